// Element removal, handler removal and script addresses, each a linear pass.
//
// Element removal is specified as "find the first opening tag, cut it (with
// its element when the closing tag follows), search again from the start".
// Searching from the start again after every cut, and looking to the end for
// a closing tag each time, is quadratic: a few hundred kilobytes of unclosed
// tags took seconds. The pass below gives the same text in one sweep: what
// lies before a cut has already been searched and can only form a new match
// across the junction of the cut, so only the bytes around that junction are
// looked at again; and once no closing tag follows a point, none can appear
// later (a closing tag starts with "</", and what a cut leaves before the
// junction is "<" and letters at most).
#include "ui/reader/html_sanitizer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ui/reader/message_page.h"

namespace corvid {
namespace {

constexpr size_t npos = std::string_view::npos;

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool ascii_alnum(char c) { return ascii_letter(c) || (c >= '0' && c <= '9'); }

// The first position at or after `from` where `pattern` (lower case) occurs,
// ASCII letters compared without regard to case; npos when it does not.
size_t find_folded(std::string_view text, std::string_view pattern, size_t from) {
    if (pattern.empty() || from > text.size() || text.size() - from < pattern.size()) return npos;
    const size_t last = text.size() - pattern.size();
    const char first = pattern[0];
    const bool letter = ascii_letter(first);
    for (size_t i = from; i <= last; ++i) {
        if (!letter) {
            const void *hit = std::memchr(text.data() + i, first, last - i + 1);
            if (!hit) return npos;
            i = static_cast<size_t>(static_cast<const char *>(hit) - text.data());
        } else if (fold(text[i]) != first) {
            continue;
        }
        size_t k = 1;
        while (k < pattern.size() && fold(text[i + k]) == pattern[k]) ++k;
        if (k == pattern.size()) return i;
    }
    return npos;
}

// Every element `name` taken out of `src` as the specification of the
// sanitizer orders it (first opening tag, its element up to the first closing
// tag, else up to the first ">", else to the end; again from the start until
// none is left), written to `out`. Returns whether anything was removed.
//
// The text being worked on is always `out` followed by src[i..]. `out` holds
// no opening tag of its own, so the next one either crosses the junction
// (starts in the last bytes of `out`) or lies wholly in src[i..].
bool remove_elements(std::string_view src, std::string_view name, std::string &out) {
    std::string open = "<", close = "</";
    open += name;
    close += name;
    close += '>';
    const size_t P = open.size();
    out.clear();
    out.reserve(src.size());
    size_t i = 0;
    bool changed = false;
    bool no_close_in_src = false;  // no closing tag starts in src at i or later
    for (;;) {
        // The next opening tag: first one formed across the junction, else the first in src[i..].
        size_t start = npos;
        if (!out.empty() && i < src.size()) {
            const size_t tail = std::min(out.size(), P - 1);
            std::string window = out.substr(out.size() - tail);
            window.append(src.substr(i, P - 1));
            const size_t f = find_folded(window, open, 0);
            if (f != npos && f < tail) start = out.size() - tail + f;
        }
        if (start == npos) {
            const size_t j = find_folded(src, open, i);
            if (j == npos) {
                out.append(src.substr(i));
                return changed;
            }
            out.append(src.substr(i, j - i));
            i = j;
            start = out.size();
        }
        // Where the cut ends, in src. out[start..] is "<" and letters of the
        // name, so neither a closing tag nor a ">" starts there: both are
        // searched for in src[i..] alone.
        size_t end = npos;
        if (!no_close_in_src) {
            const size_t c = find_folded(src, close, i);
            if (c == npos) {
                no_close_in_src = true;
            } else {
                end = c + close.size();
            }
        }
        if (end == npos) {
            const size_t gt = src.find('>', i);
            end = gt == npos ? src.size() : gt + 1;
        }
        out.resize(start);
        i = end;
        changed = true;
    }
}

bool handler_separator(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '"' || c == '\'';
}

bool value_end(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '>'; }

// Event-handler attributes dropped, in one pass; whether any was.
bool remove_handlers(std::string_view t, std::string &out) {
    out.clear();
    out.reserve(t.size());
    const size_t n = t.size();
    bool changed = false;
    size_t k = 0;
    while (k < n) {
        const char c = t[k];
        if (handler_separator(c) && k + 3 < n && fold(t[k + 1]) == 'o' && fold(t[k + 2]) == 'n' &&
            ascii_letter(t[k + 3])) {
            size_t q = k + 4;
            while (q < n && ascii_alnum(t[q])) ++q;
            if (q < n && t[q] == '=') {
                // A quotation mark ends the attribute before: it stays.
                if (c == '"' || c == '\'') out += c;
                const size_t v = q + 1;
                if (v < n && (t[v] == '"' || t[v] == '\'')) {
                    const size_t mark = t.find(t[v], v + 1);
                    k = mark == npos ? n : mark + 1;
                } else {
                    k = v;
                    while (k < n && !value_end(t[k])) ++k;
                }
                changed = true;
                continue;
            }
        }
        // Copy up to the next separator in one piece.
        size_t next = k + 1;
        while (next < n && !handler_separator(t[next])) ++next;
        out.append(t.substr(k, next - k));
        k = next;
    }
    return changed;
}

// Every "javascript:" (ASCII case folded) as "blocked:", left to right.
std::string block_script_addresses(std::string text) {
    constexpr std::string_view scheme = "javascript:";
    size_t at = find_folded(text, scheme, 0);
    if (at == npos) return text;
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    while (at != npos) {
        out.append(text, from, at - from);
        out += "blocked:";
        from = at + scheme.size();
        at = find_folded(text, scheme, from);
    }
    out.append(text, from, npos);
    return out;
}

}  // namespace

std::string sanitize_html(std::string_view html) {
    static constexpr std::array<std::string_view, 5> kElements = {"script", "iframe", "object", "embed", "form"};
    std::string text(html), next;
    bool settled = false;
    for (int round = 0; round < kSanitizeRounds && !settled; ++round) {
        bool changed = false;
        for (std::string_view name : kElements) {
            if (remove_elements(text, name, next)) {
                text.swap(next);
                changed = true;
            }
        }
        if (remove_handlers(text, next)) {
            text.swap(next);
            changed = true;
        }
        settled = !changed;
    }
    // Pieces that keep forming new tags round after round: the body is shown as text.
    if (!settled) text = html_escape_text(html);
    return block_script_addresses(std::move(text));
}

}  // namespace corvid
