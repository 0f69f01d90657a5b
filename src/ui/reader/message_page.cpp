// Escaping, link detection, the plain-text markup and the page assembly.
#include "ui/reader/message_page.h"

#include <glib.h>

#include "base/utf8.h"
#include "ui/reader/html_sanitizer.h"

namespace corvid {
namespace {

// Turns message text into markup and wraps body markup in a full HTML document. Plain text is
// split into lines and words, and linkify_word escapes each word and makes addresses into anchors.
// build_web_view_page takes such markup, or a message's own HTML, sanitizes the part from
// html_start on, and writes policy, styles and theme before the body. The body then passes through
// append_linked, which tells tags from text runs and sends runs that may hold an address back
// through linkify_word, this time without escaping because they are HTML already. The functions
// share no state; everything travels in their arguments and results.
constexpr size_t npos = std::string_view::npos;

// Folds only ASCII letters of `text`, without regard to the locale. `lower_prefix` is compared as
// it stands, so it must be given in lower case: a capital in it could match nothing.
bool starts_with_folded(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

bool one_of(char c, std::string_view set) { return set.find(c) != npos; }

bool email_core(std::string_view core) {
    // An empty core leaves here, before front() and back() are called, which need at least one
    // character. The dot may stand on either side of the "@", so "a.b@c" passes.
    if (core.find('@') == npos || core.find('.') == npos) return false;
    if (core.front() == '@' || core.back() == '.' || core.back() == '@') return false;
    size_t pos = 0;
    while (pos < core.size()) {
        const char32_t c = utf8_next(core, pos);
        if (c == '@' || c == '.' || c == '_' || c == '-' || c == '+') continue;
        // Invalid bytes decode as U+FFFD, which is no letter.
        if (!g_unichar_isalnum(static_cast<gunichar>(c))) return false;
    }
    return true;
}

// The shown text of a long web address: its host and "/…".
std::string short_link_text(std::string_view core) {
    std::string_view rest = core;
    if (const size_t scheme = core.find("://"); scheme != npos) rest = core.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("#/?"));
    std::string out(rest);
    out += "/\u2026";
    return out;
}

void append_escaped(std::string &out, std::string_view text, bool escape) {
    if (escape) {
        out += html_escape(text);
    } else {
        out += text;
    }
}

// The text run's words through linkify_word, its white space as it was.
void link_run(std::string_view run, std::string &out) {
    size_t word = 0, pos = 0;
    while (pos < run.size()) {
        // A space may take several bytes, so its start is kept before utf8_next moves `pos` past
        // it. The word ends at `at` and the next one begins at `pos`; the bytes between are copied
        // unchanged.
        const size_t at = pos;
        if (is_unicode_space(utf8_next(run, pos))) {
            if (at > word) out += linkify_word(run.substr(word, at - word), false);
            out.append(run.substr(at, pos - at));
            word = pos;
        }
    }
    if (run.size() > word) out += linkify_word(run.substr(word), false);
}

// Where the tag that starts at `from` ends (just after its ">"), or the end
// of the text. A ">" inside a quoted attribute value does not end it.
size_t tag_end(std::string_view body, size_t from) {
    size_t k = from + 1;
    while (k < body.size()) {
        const char c = body[k];
        if (c == '>') return k + 1;
        if (c == '=') {
            size_t v = k + 1;
            while (v < body.size() && one_of(body[v], " \t\n\f\r")) ++v;
            if (v < body.size() && (body[v] == '"' || body[v] == '\'')) {
                const size_t mark = body.find(body[v], v + 1);
                // A quote that is not closed makes the rest of the body part of this tag, so
                // append_linked copies all of it unchanged and looks for no more links.
                if (mark == npos) return body.size();
                k = mark + 1;
                continue;
            }
            // For an unquoted value the scan goes on at its first character without skipping it,
            // so the ">" in "<a href=>" still ends the tag.
            k = v;
            continue;
        }
        ++k;
    }
    return body.size();
}

// Ends inside the policy's content attribute. One of the two image policies and kPolicyRest must
// follow, and the quotation mark that opens kBaseStyle closes the attribute. The style element
// opened there stays open through the theme until kStyleEnd, so the pieces work only in this
// order.
constexpr std::string_view kPageStart =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"";
// Kinds of content that the policy does not name, scripts among them, fall back to default-src
// 'none'. The sources are written with single quotation marks because a double one would end the
// attribute.
constexpr std::string_view kPolicyImagesBlocked = "default-src 'none'; img-src data:;";
constexpr std::string_view kPolicyImagesAllowed = "default-src 'none'; img-src data: http: https:;";
constexpr std::string_view kPolicyRest = " style-src 'unsafe-inline' http: https:; font-src data: http: https:; media-src data:;";
constexpr std::string_view kBaseStyle =
    "\"><style>html,body{margin:0;padding:0} body{padding:8px 2px;font-family:'Segoe UI',Arial,sans-serif;"
    "font-size:14px;line-height:1.45;word-wrap:break-word;overflow-wrap:anywhere} a{text-decoration:underline} "
    ".plain{white-space:pre-wrap;font-family:'Segoe UI',Arial,sans-serif;font-size:14px;line-height:1.35} "
    ".q{color:#8E9097} img{max-width:100%;height:auto} table{max-width:100%} pre{white-space:pre-wrap} ";
constexpr std::string_view kThemeLight = "html,body{background:#FFFFFF;color:#202124} a{color:#0B63CE}";
constexpr std::string_view kThemeDarkPlain = "html,body{background:#1E1F22;color:#E2E2E5} a{color:#4DA3FF}";
// The page stays white under a message's own HTML even in the dark theme. The !important keeps an
// ordinary background rule of the message for html or body from winning over it.
constexpr std::string_view kThemeDarkHtml =
    "html,body{background:#FFFFFF !important;color:#202124} body{display:flow-root;min-height:100%;padding:12px "
    "14px} a{color:#0B63CE}";
constexpr std::string_view kStyleEnd =
    " ::-webkit-scrollbar{width:10px;height:10px} ::-webkit-scrollbar-thumb{background:#55575c;border-radius:5px} "
    "::-webkit-scrollbar-track{background:transparent}</style></head><body>";
constexpr std::string_view kPageEnd = "</body></html>";

}  // namespace

// The replaced characters are ASCII, so multi-byte UTF-8 sequences pass through untouched. Apply
// it once, to raw text: a second pass would turn "&lt;" into "&amp;lt;" and show the reference
// itself.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string html_escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string linkify_word(std::string_view word, bool escape) {
    // Trailing punctuation, then leading quotes and brackets, then closing
    // angle brackets; what is left is the core.
    size_t end = word.size();
    while (end > 0 && one_of(word[end - 1], ".,!\"')):;?]")) --end;
    size_t begin = 0;
    while (begin < end && one_of(word[begin], "\"'(<[")) ++begin;
    size_t core_end = end;
    while (core_end > begin && word[core_end - 1] == '>') --core_end;
    const std::string_view lead = word.substr(0, begin), core = word.substr(begin, core_end - begin),
                           closing = word.substr(core_end, end - core_end), trail = word.substr(end);

    const bool www = starts_with_folded(core, "www.");
    const bool web = ((starts_with_folded(core, "http://") || starts_with_folded(core, "https://")) && core.size() >= 9) ||
                     (www && core.size() >= 7);
    if (!web && !email_core(core)) return escape ? html_escape(word) : std::string(word);

    std::string out;
    out.reserve(word.size() * 2 + 32);
    append_escaped(out, lead, escape);
    if (web) {
        std::string target = www ? "https://" + std::string(core) : std::string(core);
        if (escape) {
            target = html_escape(target);
        } else {
            // Already HTML text: only a quotation mark could end the attribute.
            std::string quoted;
            for (char c : target) {
                if (c == '"') {
                    quoted += "%22";
                } else {
                    quoted += c;
                }
            }
            target = std::move(quoted);
        }
        // The text is cut from the unescaped core and escaped only afterwards, so with `escape`
        // set the cut cannot split a character reference. The whole address stays in the link's
        // title.
        const std::string text = utf8_length(core) <= 70 ? std::string(core) : short_link_text(core);
        out += "<a href=\"";
        out += target;
        out += "\" title=\"";
        out += target;
        out += "\">";
        append_escaped(out, text, escape);
        out += "</a>";
    } else {
        out += "<a href=\"mailto:";
        // Needs no escaping in either mode: email_core lets through only letters, digits and "@",
        // ".", "_", "-", "+", none of which can end the attribute.
        out += core;
        out += "\">";
        append_escaped(out, core, escape);
        out += "</a>";
    }
    append_escaped(out, closing, escape);
    append_escaped(out, trail, escape);
    return out;
}

std::string plain_text_body_html(std::string_view text) {
    std::string out = "<div class=\"plain\">";
    out.reserve(text.size() + text.size() / 4 + 32);
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        const size_t next = nl == npos ? text.size() : nl + 1;
        if (nl == npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        // Only a "\r" right before a "\n" is dropped. One at the very end of a text without a last
        // line break stays.
        if (nl < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = next;
        // The break goes before each line but the first, so "a\nb\n" gives two lines and no empty
        // third. The "plain" class has white-space:pre-wrap, which is what makes these breaks and
        // repeated spaces show.
        if (!first) out += '\n';
        first = false;
        const std::string_view rest = trim_unicode(line);
        const bool quoted = !rest.empty() && rest.front() == '>';
        if (quoted) out += "<span class=\"q\">";
        size_t word = 0;
        for (size_t k = 0; k <= line.size(); ++k) {
            // The loop runs one step past the last character so that the last word is written too.
            // Two spaces in a row give an empty word between them, and so both spaces come out
            // again.
            if (k == line.size() || line[k] == ' ') {
                if (word > 0) out += ' ';
                out += linkify_word(line.substr(word, k - word), true);
                word = k + 1;
            }
        }
        if (quoted) out += "</span>";
    }
    out += "</div>";
    return out;
}

// build_web_view_page does not sanitize what stands before html_start, so the escaping here is
// what keeps header text from acting as markup.
std::string mime_headers_html(std::string_view headers) {
    return "<pre style='font-size:11px;color:#8E9097;white-space:pre-wrap'>" + html_escape_text(headers) +
           "</pre><hr>";
}

namespace {

// The link pass, appending to `out`.
void append_linked(std::string_view body, std::string &out) {
    // Counts open anchors. Text is linked only at 0, since an anchor inside an anchor is not valid
    // HTML.
    int depth = 0;
    std::string_view awaited;  // the closing tag that ends a style sheet, title or head
    size_t pos = 0;
    while (pos < body.size()) {
        if (body[pos] != '<') {
            size_t end = body.find('<', pos);
            if (end == npos) end = body.size();
            const std::string_view run = body.substr(pos, end - pos);
            // A quick test that spares most work: a run with none of these texts is copied whole
            // and not split into words.
            if (awaited.empty() && depth == 0 &&
                (run.find("http") != npos || run.find("www.") != npos || run.find('@') != npos)) {
                link_run(run, out);
            } else {
                out += run;
            }
            pos = end;
            continue;
        }
        const size_t end = tag_end(body, pos);
        const std::string_view tag = body.substr(pos, end - pos);
        out += tag;
        pos = end;
        // While a closing tag is awaited, other tags change nothing. A style sheet inside the head
        // therefore does not replace "</head", and its "</style>" does not end the wait.
        if (!awaited.empty()) {
            if (starts_with_folded(tag, awaited)) awaited = {};
            continue;
        }
        if (tag.size() < 3) continue;
        if (starts_with_folded(tag, "<a") && (tag[2] == ' ' || tag[2] == '>')) {
            ++depth;
        } else if (starts_with_folded(tag, "</a") && tag.size() > 3 && (tag[3] == ' ' || tag[3] == '>')) {
            // A stray "</a>" must not take the count below 0, or the test for 0 above would fail
            // and the text after it would stay without links.
            if (depth > 0) --depth;
        } else if (starts_with_folded(tag, "<style")) {
            awaited = "</style";
        } else if (starts_with_folded(tag, "<title")) {
            awaited = "</title";
        } else if (starts_with_folded(tag, "<head")) {
            awaited = "</head";
        }
    }
}

}  // namespace

std::string link_bare_addresses(std::string_view body) {
    std::string out;
    out.reserve(body.size() + 512);
    append_linked(body, out);
    return out;
}

std::string build_web_view_page(std::string_view body, bool dark, bool images, std::optional<size_t> html_start) {
    // Looks for the exact opening that plain_text_body_html writes. If the two came to differ,
    // plain bodies would get the white page in the dark theme.
    const bool plain = body.find("<div class=\"plain\">") != npos;
    std::string safe;
    // With a header block of 120 bytes and html_start 120, the first 120 bytes are kept and the
    // rest is sanitized. An offset past the end cannot be used to split, so the whole body is
    // sanitized.
    if (html_start && *html_start <= body.size()) {
        safe.assign(body.substr(0, *html_start));
        safe += sanitize_html(body.substr(*html_start));
    } else if (html_start) {
        safe = sanitize_html(body);
    } else {
        safe.assign(body);
    }
    std::string page;
    page.reserve(safe.size() + 1024);
    page += kPageStart;
    page += images ? kPolicyImagesAllowed : kPolicyImagesBlocked;
    page += kPolicyRest;
    page += kBaseStyle;
    page += !dark ? kThemeLight : plain ? kThemeDarkPlain : kThemeDarkHtml;
    page += kStyleEnd;
    // Linking comes after sanitizing, so the anchors it adds do not pass through the sanitizer.
    // linkify_word has to keep quotation marks out of the targets itself.
    append_linked(safe, page);
    page += kPageEnd;
    return page;
}

}  // namespace corvid
