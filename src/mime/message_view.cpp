// Building the display model of a message.
#include "mime/message_view.h"

#include <fmt/format.h>
#include <glib.h>

#include <utility>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "mime/header_summary.h"
#include "mime/html_text.h"
#include "mime/receipts.h"
#include "mime/text_utils.h"

namespace corvid {
namespace {

// Limits the header text when a message has no blank line to end its headers.
constexpr size_t kHeaderBlockFallbackBytes = 65536;

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The needle must not be empty,
// because the search moves on by its length and would otherwise never end.
size_t count_occurrences(std::string_view hay, std::string_view needle) {
    size_t n = 0, pos = 0;
    while ((pos = hay.find(needle, pos)) != std::string_view::npos) {
        ++n;
        pos += needle.size();
    }
    return n;
}

// RFC 2045 token characters (printable ASCII except blank and tspecials).
bool is_token_char(char c) {
    // Bytes of 0x80 and above fail here whether char is signed (they are negative) or unsigned
    // (they are over 127).
    if (c <= 32 || c >= 127) return false;
    return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// Only "image/" and a token may go into a data: URI inside the HTML.
bool embeddable_image_type(std::string_view ctype) {
    // The size test turns down a bare "image/", whose subtype is empty and would pass the loop
    // below unchecked.
    if (!ctype.starts_with("image/") || ctype.size() == 6) return false;
    for (char c : ctype.substr(6))
        if (!is_token_char(c)) return false;
    return true;
}

std::string base64(std::string_view bytes) {
    // GLib allocates the result, so it is copied into the string and then released with g_free.
    gchar *b = g_base64_encode(reinterpret_cast<const guchar *>(bytes.data()), bytes.size());
    std::string out = b ? b : "";
    g_free(b);
    return out;
}

// Replaces "cid:" references to the message's pictures by data: URIs. The
// pictures are taken in part order; each replaces every occurrence of its
// reference that an earlier picture has not already taken. The positions of
// "cid:" are found once and the new HTML is assembled in one pass, so many
// pictures or many references do not copy the document again and again.
void embed_inline_images(const MimeMessage &m, std::string &html) {
    // Ascending, which lets the overlap loops below stop at the first position past a reference.
    std::vector<size_t> refs;  // positions of "cid:"
    for (size_t p = html.find("cid:"); p != std::string::npos; p = html.find("cid:", p + 1)) refs.push_back(p);
    if (refs.empty()) return;
    // Both marks are negative, so owner[k] >= 0 means that a picture replaces the reference at
    // refs[k].
    constexpr int kFree = -1, kCovered = -2;
    std::vector<int> owner(refs.size(), kFree);  // index into `uris`, or a mark
    std::vector<std::pair<std::string, size_t>> uris;  // (URI, length of the reference it replaces)
    // Counted in the picture's own bytes, once for each place it is inserted, not in the longer
    // base64 text.
    uint64_t budget = kMaxInlineImageBytesPerView;
    for (size_t i = 0; i < m.parts().size(); ++i) {
        const MimePart &part = m.parts()[i];
        std::string_view cid = part.content_id;
        while (!cid.empty() && (cid.front() == '<' || cid.front() == '>')) cid.remove_prefix(1);
        while (!cid.empty() && (cid.back() == '<' || cid.back() == '>')) cid.remove_suffix(1);
        if (cid.empty()) continue;
        const std::string ctype = part.content_type();
        if (!embeddable_image_type(ctype)) continue;
        const size_t ref_len = 4 + cid.size();
        std::vector<size_t> hits;
        // Keeps two hits of the same picture from overlapping when its identifier itself contains
        // "cid:".
        size_t free_from = 0;
        for (size_t k = 0; k < refs.size(); ++k) {
            const size_t p = refs[k];
            if (owner[k] != kFree || p < free_from) continue;
            if (html.compare(p + 4, cid.size(), cid) != 0) continue;
            // Not across a reference that an earlier picture has taken.
            bool clear = true;
            for (size_t j = k + 1; j < refs.size() && refs[j] < p + ref_len; ++j)
                if (owner[j] >= 0) clear = false;
            if (!clear) continue;
            hits.push_back(k);
            free_from = p + ref_len;
        }
        if (hits.empty()) continue;
        const uint64_t size = m.part_size(i);
        // A picture skipped here or below leaves its references free, so a later part with the
        // same identifier can still take them.
        if (size > kMaxInlineImageBytes) continue;
        // Dividing avoids the overflow that size * hits.size() could cause, and keeps the
        // subtraction below from wrapping. With 10 bytes left and a 3-byte picture, three hits fit
        // and four do not. An empty picture must not reach the division.
        if (size > 0 && hits.size() > budget / size) continue;  // over the per-view total
        budget -= size * hits.size();
        // The content is fetched and encoded only after the limits have passed, and once however
        // many hits there are.
        uris.emplace_back(fmt::format("data:{};base64,{}", ctype, base64(m.part_content(i))), ref_len);
        const int id = static_cast<int>(uris.size() - 1);
        for (size_t k : hits) {
            owner[k] = id;
            // Positions inside the replaced reference must not be matched again. For the
            // identifier "a-cid:b" the reference is 11 bytes long and holds a second "cid:" at
            // offset 6, which is marked as covered.
            for (size_t j = k + 1; j < refs.size() && refs[j] < refs[k] + ref_len; ++j) owner[j] = kCovered;
        }
    }
    if (uris.empty()) return;
    // The replaced references are not subtracted, so the reserved size is at least what the result
    // needs.
    size_t grow = 0;
    for (size_t k = 0; k < refs.size(); ++k)
        if (owner[k] >= 0) grow += uris[static_cast<size_t>(owner[k])].first.size();
    std::string out;
    out.reserve(html.size() + grow);
    size_t last = 0;
    for (size_t k = 0; k < refs.size(); ++k) {
        // Free references stay in the text copied by the next append; covered ones vanish with the
        // reference around them.
        if (owner[k] < 0) continue;
        const auto &[uri, ref_len] = uris[static_cast<size_t>(owner[k])];
        out.append(html, last, refs[k] - last);
        out += uri;
        last = refs[k] + ref_len;
    }
    out.append(html, last, std::string::npos);
    html = std::move(out);
}

}  // namespace

// The blank line itself is left out: "A: 1\r\n\r\nbody" gives "A: 1". Sanitizing follows the cut,
// since the fallback limit may fall inside a multi-byte character.
std::string header_block_text(std::string_view raw) {
    size_t end = std::string_view::npos;
    if (raw.size() >= 4) end = raw.find("\r\n\r\n");
    if (end == std::string_view::npos && raw.size() >= 2) end = raw.find("\n\n");
    if (end == std::string_view::npos) end = std::min(raw.size(), kHeaderBlockFallbackBytes);
    return sanitize_utf8(raw.substr(0, end));
}

// Fills the view in dependency order: the body text must exist before the links are scanned, and
// the sender, Reply-To and anchors before the warnings are collected.
MessageView parse_message_view(std::string_view raw, int64_t id, int64_t account_id, int64_t folder_id) {
    MessageView v;
    v.headers = header_block_text(raw);
    v.id = id;
    v.account_id = account_id;
    v.folder_id = folder_id;
    auto parsed = MimeMessage::parse(raw);
    if (!parsed) {
        // An unparsable message is shown whole as text; apart from the header block and the ids,
        // the view keeps its defaults.
        v.text = sanitize_utf8(raw);
        return v;
    }
    const MimeMessage &m = *parsed;

    v.subject = m.header("Subject").value_or("");
    v.message_id = m.message_id();
    // format_address_list needs this argument, but nothing below reads it.
    std::vector<std::pair<std::string, std::string>> discarded;
    const auto from = m.addresses("From");
    const auto to = m.addresses("To");
    const auto cc = m.addresses("Cc");
    v.from = format_address_list(from, discarded);
    v.to = format_address_list(to, discarded);
    v.cc = format_address_list(cc, discarded);
    v.from_mailboxes = from.value_or(AddressList{});
    v.to_mailboxes = to.value_or(AddressList{});
    v.cc_mailboxes = cc.value_or(AddressList{});
    if (from && !from->empty()) v.from_addr = from->front().addr;
    if (auto reply = m.addresses("Reply-To"); reply && !reply->empty()) v.reply_to = reply->front().addr;
    v.date = m.date("Date").value_or(0);
    for (const std::string &ref : m.message_ids("References")) {
        if (!v.references.empty()) v.references += ' ';
        v.references += fmt::format("<{}>", ref);
    }
    v.receipt_to = read_receipt_request(m);

    ReportSummary report = summarize_report(m);
    v.report = std::move(report.report);
    v.report_read = report.read;

    // Only the first HTML body part is shown, whereas has_html is set if any part in the list is
    // text/html.
    std::string html;
    if (!m.html_body().empty()) html = m.part_html(m.html_body().front()).value_or("");
    for (size_t index : m.html_body())
        if (iequals_ascii(m.parts()[index].effective_type, "text/html")) v.has_html = true;

    std::optional<std::string> candidate;
    if (!m.text_body().empty()) candidate = m.part_text(m.text_body().front());
    bool some_text_not_html = false;
    for (size_t index : m.text_body())
        if (!iequals_ascii(m.parts()[index].effective_type, "text/html")) some_text_not_html = true;
    std::string text;
    // When every text body part is itself HTML, the candidate would be markup, so the HTML is
    // rendered instead. A blank candidate also falls back to the HTML.
    if (candidate && !trim_unicode(*candidate).empty() && (!v.has_html || some_text_not_html))
        text = std::move(*candidate);
    else
        text = html_to_text(html);
    v.text = decode_html_entities(text);

    if (v.has_html) {
        // Lower-cased for counting and searching only; the view gets the HTML as written.
        const std::string lower = ascii_lower(html);
        const size_t images = count_occurrences(lower, "<img");
        const size_t sources = count_occurrences(lower, "src=\"http") + count_occurrences(lower, "src='http") +
                               count_occurrences(lower, "src=http");
        // An estimate: sources also counts other elements with a web src, so the number of <img
        // tags caps it. One picture beside two remote scripts gives min(1, 3) = 1 if all three are
        // remote.
        v.remote_images = std::min(images, sources);
        // Pictures are embedded in this copy, so the link scan below reads the HTML without the
        // long data: URIs.
        v.html = html;
        if (lower.find("cid:") != std::string::npos) embed_inline_images(m, v.html);
    }

    LinkScan scanned = scan_links(html, v.has_html, v.text);
    // Only the links are moved out; scanned.anchors must stay intact for collect_warnings at the
    // end.
    v.links = std::move(scanned.links);

    for (size_t i = 0; i < m.attachments().size(); ++i) {
        const MimePart &part = m.parts()[m.attachments()[i]];
        const std::string mime = part.content_type();
        std::string name;
        if (part.name) {
            name = *part.name;
        } else if (mime.starts_with("message/")) {
            name = fmt::format("{}{}.eml", tr("писмо-", "message-"), i + 1);
        } else {
            name = fmt::format("{}{}", tr("прикачен-", "attachment-"), i + 1);
        }
        // Unnamed inline pictures are not listed but still use up a number: if the first of two
        // unnamed attachments is skipped, the other is "attachment-2".
        if (part.inline_mark && !part.name && mime.starts_with("image/")) continue;
        // The stored index i refers to m.attachments(), not to m.parts().
        v.attachments.push_back({std::move(name), mime, i, m.part_size(m.attachments()[i])});
    }

    v.authentication = summarize_authentication(m, v.warnings);
    collect_warnings(m, v.from_addr, v.reply_to, scanned.anchors, v.warnings);
    return v;
}

}  // namespace corvid
