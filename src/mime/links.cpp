// Links, authentication summary and trust warnings.
#include "mime/links.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "base/text.h"
#include "base/unicode_case.h"
#include "base/utf8.h"
#include "mime/header_summary.h"
#include "mime/html_text.h"
#include "mime/text_utils.h"

namespace corvid {
namespace {

constexpr size_t kLinkTextChars = 80;
// The visible text of a link is rendered from at most this much of the
// anchor's text outline (its text with only the markup that shapes it; see
// html_text_outline), which holds 80 characters even when each is written as
// a long character reference. Pictures, styles and other markup inside the
// anchor do not count. Without a bound, anchors that share one far end tag
// would each render the rest of the document again.
constexpr size_t kMaxLinkOutlineBytes = 4 * 1024;

std::string_view prefix_on_boundary(std::string_view s, size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    size_t n = max_bytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

bool accepted_target(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:");
}

// The target of an href value: quoted up to the matching quote, else up to
// white space.
std::string_view href_target(std::string_view v) {
    if (!v.empty() && (v[0] == '"' || v[0] == '\'')) {
        const size_t end = v.find(v[0], 1);
        return end == std::string_view::npos ? v.substr(1) : v.substr(1, end - 1);
    }
    size_t pos = 0;
    while (pos < v.size()) {
        size_t next = pos;
        const char32_t c = utf8_next(v, next);
        if (is_unicode_space(c) || c == '>') break;
        pos = next;
    }
    return v.substr(0, pos);
}

// Where an anchor's tag starts, and where its inner HTML starts and ends (an
// anchor without a later end tag has none).
struct AnchorSpan {
    size_t tag, begin, end;
};

// Renders the text of each anchor (texts[k] is that of spans[k]) from one
// outline of the HTML the anchors cover, so anchors that share a far end tag
// do not each read the markup up to it again.
std::vector<std::string> link_texts(std::string_view html, const std::vector<AnchorSpan> &spans) {
    std::vector<std::string> texts;
    if (spans.empty()) return texts;
    // The outline starts at the first anchor's tag, so that tag is read as
    // one even when a quoted attribute value in it holds a ">".
    const size_t from = spans.front().tag;
    size_t to = from;
    std::vector<size_t> marks;
    for (const AnchorSpan &s : spans) {
        marks.push_back(s.begin - from);
        marks.push_back(s.end - from);
        to = std::max(to, s.end);
    }
    std::sort(marks.begin(), marks.end());
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    std::vector<size_t> places = marks;
    const std::string outline = html_text_outline(html.substr(from, to - from), places);
    auto place = [&](size_t pos) {
        return places[static_cast<size_t>(std::lower_bound(marks.begin(), marks.end(), pos - from) - marks.begin())];
    };
    for (size_t k = 0; k < spans.size(); ++k) {
        const size_t begin = place(spans[k].begin), end = place(spans[k].end);
        const std::string_view inner =
            prefix_on_boundary(std::string_view(outline).substr(begin, end > begin ? end - begin : 0),
                               kMaxLinkOutlineBytes);
        // Text without markup or references renders as itself once white
        // space is collapsed, so the HTML parser is needed only otherwise.
        const bool plain = inner.find_first_of(std::string_view("<&\0", 3)) == std::string_view::npos;
        texts.push_back(collapse_whitespace(plain ? sanitize_utf8(inner) : html_to_text(inner), kLinkTextChars));
    }
    return texts;
}

bool link_trim_char(char c) {
    return c == '"' || c == '(' || c == ')' || c == ',' || c == '<' || c == '>' || c == '[' || c == ']';
}

// Marks that may enclose a web address in a link's text without being part
// of what the reader takes for the address.
bool enclosing_mark(char32_t c) {
    switch (c) {
        case U'"': case U'\'': case U'(': case U')': case U'<': case U'>': case U'[': case U']':
        case U'{': case U'}': case U'\u201C': case U'\u201D': case U'\u201E': case U'\u201F':
        case U'\u2018': case U'\u2019': case U'\u201A': case U'\u201B': case U'\u2039': case U'\u203A':
        case U'\u00AB': case U'\u00BB':
            return true;
        default:
            return is_unicode_space(c);
    }
}

// A link's text as the reader sees it, for comparing with its target:
// without invisible format characters (a zero-width space or byte-order
// mark would otherwise hide the address from the check), without the quotes
// or brackets around it, and with ASCII letters in lower case (a scheme in
// capitals reads the same).
std::string text_as_seen(std::string_view text) {
    std::vector<char32_t> chars;
    for (size_t pos = 0; pos < text.size();) {
        const char32_t c = utf8_next(text, pos);
        if (g_unichar_type(static_cast<gunichar>(c)) != G_UNICODE_FORMAT) chars.push_back(c);
    }
    size_t begin = 0, end = chars.size();
    while (begin < end && enclosing_mark(chars[begin])) ++begin;
    while (end > begin && enclosing_mark(chars[end - 1])) --end;
    std::string out;
    for (size_t i = begin; i < end; ++i) utf8_append(out, chars[i]);
    return ascii_lower(out);
}

}  // namespace

std::vector<std::string> header_values_named(const MimeMessage &message, std::string_view name) {
    std::vector<std::string> out = message.raw_headers(name);
    for (std::string &v : out) {
        v = sanitize_utf8(v);
        for (char &c : v)
            if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    }
    return out;
}

std::string address_domain(std::string_view address) {
    const size_t at = address.rfind('@');
    if (at != std::string_view::npos) address.remove_prefix(at + 1);
    address = trim_unicode(address);
    while (!address.empty() && address.back() == '>') address.remove_suffix(1);
    return unicode_lower(address);
}

std::string url_host(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
        const size_t second = url.find("://");
        if (second != std::string_view::npos) url = url.substr(0, second);
    }
    const size_t cut = url.find_first_of("/?:#");
    if (cut != std::string_view::npos) url = url.substr(0, cut);
    return unicode_lower(url);
}

std::vector<MessageLink> collect_links(std::string_view html, bool has_html, std::string_view text) {
    return scan_links(html, has_html, text).links;
}

LinkScan scan_links(std::string_view html, bool has_html, std::string_view text) {
    LinkScan scan;
    std::vector<MessageLink> &links = scan.links;
    std::unordered_set<std::string> seen;
    if (has_html) {
        // Every anchor whose text is rendered, with its target and the list
        // entry it starts (none for a target listed before).
        std::vector<AnchorSpan> spans;
        std::vector<std::string> span_urls;
        std::vector<std::optional<size_t>> span_entries;
        size_t repeats = 0;
        const std::string lower = ascii_lower(html);
        size_t pos = 0;
        // The first "</a>" at or after the current anchor; found once and
        // reused while the scan has not passed it.
        size_t close = std::string::npos;
        bool close_known = false;
        while (true) {
            const size_t start = lower.find("<a ", pos);
            if (start == std::string::npos) break;
            const size_t gt = lower.find('>', start);
            if (gt == std::string::npos) break;
            const std::string_view tag = html.substr(start, gt - start);
            const std::string_view tag_lower = std::string_view(lower).substr(start, gt - start);
            if (!close_known || (close != std::string::npos && close < start)) {
                close = lower.find("</a>", start);
                close_known = true;
            }
            const size_t href = tag_lower.find("href=");
            pos = gt;
            if (href == std::string_view::npos) continue;
            const std::string url(href_target(tag.substr(href + 5)));
            if (!accepted_target(url)) continue;
            const bool listed = seen.contains(url);
            if (listed && repeats >= kMaxCheckedAnchors) continue;
            const bool closed = close != std::string::npos && close > gt;
            spans.push_back({start, gt + 1, closed ? close : gt + 1});
            span_urls.push_back(url);
            if (listed) {
                ++repeats;
                span_entries.emplace_back();
                continue;
            }
            span_entries.emplace_back(links.size());
            seen.insert(url);
            links.push_back({std::string(), url});
            if (links.size() > kMaxLinks) break;
        }
        std::vector<std::string> texts = link_texts(html, spans);
        std::unordered_set<std::string> checked;
        for (size_t k = 0; k < spans.size(); ++k) {
            if (span_entries[k]) links[*span_entries[k]].text = texts[k];
            std::string pair = span_urls[k];
            pair.push_back('\0');
            pair += texts[k];
            if (checked.insert(std::move(pair)).second)
                scan.anchors.push_back({std::move(texts[k]), std::move(span_urls[k])});
        }
    }
    size_t pos = 0;
    while (pos < text.size()) {
        // One word: the run up to the next white space.
        size_t word_start = pos;
        while (word_start < text.size()) {
            size_t next = word_start;
            if (!is_unicode_space(utf8_next(text, next))) break;
            word_start = next;
        }
        size_t word_end = word_start;
        while (word_end < text.size()) {
            size_t next = word_end;
            if (is_unicode_space(utf8_next(text, next))) break;
            word_end = next;
        }
        pos = word_end;
        std::string_view word = text.substr(word_start, word_end - word_start);
        while (!word.empty() && link_trim_char(word.front())) word.remove_prefix(1);
        while (!word.empty() && link_trim_char(word.back())) word.remove_suffix(1);
        if (!(word.starts_with("http://") || word.starts_with("https://"))) continue;
        std::string url(word);
        if (seen.contains(url)) continue;
        seen.insert(url);
        links.push_back({std::string(), std::move(url)});
        if (links.size() > kMaxLinks) break;
    }
    return scan;
}

std::string summarize_authentication(const MimeMessage &message, std::vector<std::string> &warnings) {
    const auto values = header_values_named(message, "Authentication-Results");
    if (values.empty()) return {};
    const std::string a = unicode_lower(values.front());
    std::string summary;
    for (std::string_view method : {"spf", "dkim", "dmarc"}) {
        const size_t at = a.find(fmt::format("{}=", method));
        if (at == std::string::npos) continue;
        size_t pos = at + method.size() + 1, end = pos;
        while (end < a.size()) {
            size_t next = end;
            if (!g_unichar_isalnum(static_cast<gunichar>(utf8_next(a, next)))) break;
            end = next;
        }
        const std::string result = a.substr(pos, end - pos);
        const std::string name = ascii_upper(method);
        if (!summary.empty()) summary += "  ";
        summary += fmt::format("{}={}", name, result);
        if (result == "fail" || result == "softfail")
            warnings.push_back(fmt::format("{} {} ({})", name, tr("не мина проверката", "check failed"), result));
    }
    return summary;
}

void collect_warnings(const MimeMessage &message, std::string_view from_addr, std::string_view reply_to,
                      const std::vector<MessageLink> &anchors, std::vector<std::string> &warnings) {
    const std::string from_domain = address_domain(from_addr);
    const std::string from_base = base_domain(from_domain);
    if (auto from = message.addresses("From"); from && !from->empty()) {
        const std::string &name = from->front().name;
        if (name.find('@') != std::string::npos) {
            const std::string nd = address_domain(name);
            if (!nd.empty() && base_domain(nd) != from_base)
                warnings.push_back(fmt::format("{} \u201E{}\u201C {} {}",
                                               tr("Името на подателя показва адрес", "Sender name shows address"),
                                               name, tr("различен от истинския", "different from the real"),
                                               from_addr));
        }
    }
    if (!reply_to.empty()) {
        const std::string rd = address_domain(reply_to);
        if (base_domain(rd) != from_base)
            warnings.push_back(fmt::format(
                "{} {}", tr("Отговорът ще отиде до друг домейн:", "Replies go to a different domain:"), reply_to));
    }
    for (const MessageLink &link : anchors) {
        const std::string seen_text = text_as_seen(link.text);
        const std::string_view t = seen_text;
        if (t.find('.') == std::string_view::npos || t.size() <= 3) continue;
        if (!t.starts_with("http") && !t.starts_with("www.")) continue;
        const std::string ht = url_host(t), hu = url_host(link.url);
        if (!ht.empty() && !hu.empty() && base_domain(ht) != base_domain(hu))
            warnings.push_back(fmt::format("{} {} \u2192 {}", tr("Връзката изглежда като", "Link looks like"), ht, hu));
    }
}

}  // namespace corvid
