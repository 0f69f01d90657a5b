// Encoded-word decoding for header texts, display names and parameter values.
#include "mime/encoded_words.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/utf8.h"
#include "mime/gmime_seam.h"

namespace corvid {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool all_blank(std::string_view s) {
    for (char c : s)
        if (!is_blank(c)) return false;
    return true;
}

// The value without its line breaks: a folded line keeps the blank or tab
// that starts its continuation.
std::string unfold(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (char c : raw)
        if (c != '\r' && c != '\n') out.push_back(c);
    return out;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int base64_digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// One word's base64 text: padding ends it, characters outside the alphabet
// are skipped. False when a lone sextet is left over, which no encoder writes.
bool decode_b(std::string_view text, std::string &out) {
    uint32_t bits = 0;
    int pending = 0;
    size_t sextets = 0;
    for (char c : text) {
        if (c == '=') break;
        const int v = base64_digit(c);
        if (v < 0) continue;
        bits = ((bits << 6) | static_cast<uint32_t>(v)) & 0xFFFF;
        pending += 6;
        ++sextets;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<char>((bits >> pending) & 0xFF));
        }
    }
    return sextets % 4 != 1;
}

// One word's Q text: "_" is a blank, "=XX" a byte; anything else stays itself.
void decode_q(std::string_view text, std::string &out) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out.push_back(' ');
        } else if (c == '=' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
}

struct Word {
    size_t end = 0;       // one past the closing "?="
    std::string charset;  // lower-cased, without a language suffix
    std::string bytes;    // the decoded bytes, still in `charset`
};

// The encoded word "=?charset?B|Q?text?=" that starts at `pos` (where s holds
// "=?"); nullopt when it is not well formed. The text may hold blanks, as
// some senders write them, but no "?".
std::optional<Word> parse_word(std::string_view s, size_t pos) {
    size_t q1 = pos + 2;
    while (q1 < s.size() && s[q1] != '?') {
        if (static_cast<unsigned char>(s[q1]) <= ' ') return std::nullopt;
        ++q1;
    }
    if (q1 + 2 >= s.size() || s[q1 + 2] != '?') return std::nullopt;
    const char encoding = static_cast<char>(s[q1 + 1] | 0x20);
    if (encoding != 'b' && encoding != 'q') return std::nullopt;
    const size_t text_start = q1 + 3;
    const size_t q3 = s.find('?', text_start);
    if (q3 == std::string_view::npos || q3 + 1 >= s.size() || s[q3 + 1] != '=') return std::nullopt;
    std::string_view charset = s.substr(pos + 2, q1 - pos - 2);
    charset = charset.substr(0, charset.find('*'));  // "utf-8*bg": a language suffix
    if (charset.empty()) return std::nullopt;
    Word w;
    w.end = q3 + 2;
    w.charset = ascii_lower(charset);
    const std::string_view text = s.substr(text_start, q3 - text_start);
    if (encoding == 'b') {
        if (!decode_b(text, w.bytes)) return std::nullopt;
    } else {
        decode_q(text, w.bytes);
    }
    return w;
}

// The text of a run of adjacent words: the bytes of neighbours in one charset
// are joined before conversion, so a character split between them survives.
std::string join_run(const std::vector<Word> &run) {
    std::string out;
    for (size_t i = 0; i < run.size();) {
        std::string bytes;
        size_t j = i;
        for (; j < run.size() && run[j].charset == run[i].charset; ++j) bytes += run[j].bytes;
        out += text_to_utf8(bytes, run[i].charset.c_str());
        i = j;
    }
    return out;
}

// Walks `s`: on_plain(text) for the text outside encoded words (white space
// between two words of a run is dropped), on_run(decoded, written) for each
// run of words separated only by blanks.
template <class OnPlain, class OnRun>
void scan_words(std::string_view s, OnPlain on_plain, OnRun on_run) {
    std::vector<Word> run;
    size_t run_start = 0, plain_start = 0, i = 0;
    auto flush = [&] {
        if (run.empty()) return;
        on_run(join_run(run), s.substr(run_start, run.back().end - run_start));
        run.clear();
    };
    while (true) {
        const size_t at = s.find("=?", i);
        if (at == std::string_view::npos) break;
        std::optional<Word> w = parse_word(s, at);
        if (!w) {
            i = at + 1;
            continue;
        }
        const std::string_view gap = s.substr(plain_start, at - plain_start);
        if (run.empty() || !all_blank(gap)) {
            flush();
            if (!gap.empty()) on_plain(gap);
            run_start = at;
        }
        plain_start = i = w->end;
        run.push_back(std::move(*w));
    }
    flush();
    if (plain_start < s.size()) on_plain(s.substr(plain_start));
}

}  // namespace

std::string decode_header_text(std::string_view raw, std::string_view declared) {
    const std::string unfolded = unfold(raw);
    std::string out;
    scan_words(
        trim_blanks(unfolded),
        [&](std::string_view plain) { out += header_text_to_utf8(plain, declared); },
        [&](const std::string &decoded, std::string_view) { out += decoded; });
    return out;
}

MaskedAddressList::MaskedAddressList(std::string_view raw) {
    const std::string v = unfold(raw);
    // A placeholder is the marker, the run's number and "z": letters and
    // digits that the parser keeps as one word. The marker holds a longer run
    // of "q" than the value does, so every marker in the parser's output is ours.
    size_t longest = 0, q_run = 0;
    for (char c : v) {
        q_run = c == 'q' ? q_run + 1 : 0;
        longest = std::max(longest, q_run);
    }
    marker_ = "ew" + std::string(longest + 1, 'q');

    // Masks the runs in one piece of the value (an address the parser gives
    // back with a placeholder in it is put back as written).
    auto mask = [&](std::string_view piece) {
        scan_words(
            piece, [&](std::string_view plain) { text_.append(plain); },
            [&](const std::string &decoded, std::string_view written) {
                text_ += marker_ + std::to_string(runs_.size()) + "z";
                runs_.push_back({decoded, std::string(written)});
            });
    };

    size_t i = 0;
    while (i < v.size()) {
        const char c = v[i];
        if (c == '"' || c == '(') {
            // A quoted string or a (nested) comment, backslash escapes included.
            const char close = c == '"' ? '"' : ')';
            int depth = 0;
            size_t j = i;
            for (; j < v.size(); ++j) {
                if (v[j] == '\\') {
                    ++j;
                } else if (c == '(' && v[j] == '(') {
                    ++depth;
                } else if (v[j] == close && (c == '(' ? --depth == 0 : j > i)) {
                    break;
                }
            }
            const size_t inner_end = std::min(j, v.size());
            text_.push_back(c);
            mask(std::string_view(v).substr(i + 1, inner_end - i - 1));
            if (inner_end < v.size()) text_.push_back(close);
            i = inner_end + 1;
        } else if (c == '<' || c == '[') {
            // An address in angle brackets or a domain literal: kept as written.
            const size_t end = v.find(c == '<' ? '>' : ']', i);
            const size_t stop = end == std::string::npos ? v.size() : end + 1;
            text_.append(v, i, stop - i);
            i = stop;
        } else {
            const size_t end = v.find_first_of("\"(<[", i);
            const size_t stop = end == std::string::npos ? v.size() : end;
            mask(std::string_view(v).substr(i, stop - i));
            i = stop;
        }
    }
}

std::string MaskedAddressList::replace(std::string_view parsed, bool decode) const {
    if (runs_.empty()) return std::string(parsed);
    std::string out;
    size_t pos = 0;
    while (true) {
        const size_t at = parsed.find(marker_, pos);
        if (at == std::string_view::npos) break;
        size_t digits = at + marker_.size(), end = digits;
        size_t index = 0;
        while (end < parsed.size() && parsed[end] >= '0' && parsed[end] <= '9' && end - digits < 9)
            index = index * 10 + static_cast<size_t>(parsed[end++] - '0');
        out.append(parsed, pos, at - pos);
        if (end > digits && end < parsed.size() && parsed[end] == 'z' && index < runs_.size()) {
            out += decode ? runs_[index].decoded : runs_[index].written;
            pos = end + 1;
        } else {
            out.append(parsed, at, marker_.size());
            pos = at + marker_.size();
        }
    }
    out.append(parsed, pos);
    return out;
}

std::string MaskedAddressList::decoded(std::string_view parsed) const { return replace(parsed, true); }

std::string MaskedAddressList::written(std::string_view parsed) const { return replace(parsed, false); }

std::optional<std::string> raw_parameter(std::string_view header_value, std::string_view name) {
    const std::string v = unfold(header_value);
    size_t i = v.find(';');
    while (i < v.size()) {
        ++i;  // past the ";"
        const size_t eq = v.find_first_of("=;", i);
        if (eq == std::string::npos || v[eq] == ';') {
            i = eq;
            continue;
        }
        const std::string_view param = trim_blanks(std::string_view(v).substr(i, eq - i));
        size_t j = eq + 1;
        while (j < v.size() && is_blank(v[j])) ++j;
        std::string value;
        if (j < v.size() && v[j] == '"') {
            for (++j; j < v.size() && v[j] != '"'; ++j) {
                if (v[j] == '\\' && j + 1 < v.size()) ++j;
                value.push_back(v[j]);
            }
            i = v.find(';', j);
        } else {
            i = v.find(';', j);
            value = trim_blanks(std::string_view(v).substr(j, std::min(i, v.size()) - j));
        }
        const size_t star = param.find('*');
        if (iequals_ascii(param.substr(0, star), name)) {
            if (star != std::string_view::npos) return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace corvid
