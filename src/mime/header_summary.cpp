// The header summary of a raw message, and the two text helpers it shares
// with the display model.
#include "mime/header_summary.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode_case.h"
#include "base/utf8.h"
#include "mime/html_text.h"
#include "mime/text_utils.h"

namespace corvid {
namespace {

// Fills a HeaderSummary from one parsed MimeMessage: header fields first, then attachment names,
// then the snippet and the body text, both cut from the same decoded text. From, To and Cc add
// their pairs to one shared vector, so the order of those steps is the order of the collected
// addresses.
constexpr size_t kSnippetChars = 180;
constexpr size_t kBodyTextChars = 65536;

// X-Priority wins over Importance, but only when its first character after trimming is a digit; "2
// (High)" gives 2. Any other value falls through to Importance, and 3 stands when neither header
// decides.
int64_t priority_of(const MimeMessage &m) {
    if (auto xp = m.header("X-Priority")) {
        const std::string_view v = trim_unicode(*xp);
        if (!v.empty() && v[0] >= '0' && v[0] <= '9') return v[0] - '0';
    }
    if (auto imp = m.header("Importance")) {
        const std::string v = unicode_lower(*imp);
        if (v.find("high") != std::string::npos) return 1;
        if (v.find("low") != std::string::npos) return 5;
    }
    return 3;
}

// True when the text holds a character that is not white space: the test of
// a non-empty trim_unicode, without decoding a long text to its end.
bool has_non_space(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        if (!is_unicode_space(utf8_next(text, pos))) return true;
    }
    return false;
}

}  // namespace

std::string collapse_whitespace(std::string_view text, size_t max) {
    std::string out;
    size_t count = 0, pos = 0;
    bool gap = false;
    while (pos < text.size() && count < max) {
        const char32_t c = utf8_next(text, pos);
        // U+200C is not Unicode white space, so it needs its own test.
        if (is_unicode_space(c) || c == 0x200C) {
            gap = true;
            continue;
        }
        // The blank is written only before a later visible character, so leading and trailing runs
        // vanish. With max 3, "ab c" reaches count 2, then adds a blank and "c" and ends at 4.
        if (gap && !out.empty()) {
            out.push_back(' ');
            ++count;
        }
        gap = false;
        utf8_append(out, c);
        ++count;
    }
    return out;
}

std::string format_address_list(const std::optional<AddressList> &list,
                                std::vector<std::pair<std::string, std::string>> &collected) {
    if (!list) return {};
    std::string out;
    for (const MailAddress &a : *list) {
        // The pair is (address, name), the reverse of MailAddress's field order.
        collected.emplace_back(a.addr, a.name);
        if (!out.empty()) out += ", ";
        if (!a.name.empty())
            out += fmt::format("{} <{}>", a.name, a.addr);
        else
            out += a.addr;
    }
    return out;
}

HeaderSummary summarize_message(std::string_view raw) {
    HeaderSummary s;
    auto m = MimeMessage::parse(raw);
    if (!m) {
        s.subject = tr("(неразчетено писмо)", "(unreadable message)");
        s.priority = 0;
        return s;
    }
    s.msgid = m->message_id();
    if (auto ids = m->message_ids("In-Reply-To"); !ids.empty()) s.in_reply_to = ids.front();
    s.subject = m->header("Subject").value_or("");
    // The header can be present yet hold no entries, and front() on an empty list is undefined.
    if (auto from = m->addresses("From"); from && !from->empty()) {
        s.from_name = from->front().name;
        s.from_addr = from->front().addr;
        s.addresses.emplace_back(s.from_addr, s.from_name);
    }
    s.to_list = format_address_list(m->addresses("To"), s.addresses);
    s.cc_list = format_address_list(m->addresses("Cc"), s.addresses);
    s.date = m->date("Date").value_or(0);
    s.priority = priority_of(*m);

    for (size_t index : m->attachments()) {
        const auto &name = m->parts()[index].name;
        if (!name) continue;
        // has_att also tells whether a name was already written; unnamed attachments never set it.
        if (s.has_att) s.attachment_names += ' ';
        s.attachment_names += *name;
        s.has_att = true;
    }

    std::string text;
    std::optional<std::string> first_text;
    if (!m->text_body().empty()) first_text = m->part_text(m->text_body().front());
    // A blank first text part counts as missing, so the HTML body supplies the text instead.
    if (first_text && has_non_space(*first_text)) {
        text = std::move(*first_text);
    } else if (!m->html_body().empty()) {
        text = html_to_text(m->part_html(m->html_body().front()).value_or(""));
    }
    text = decode_html_entities(text);
    s.snippet = collapse_whitespace(text, kSnippetChars);
    s.body_text = std::string(utf8_prefix(text, kBodyTextChars));
    return s;
}

}  // namespace corvid
