// Attachment extraction on the message reader's part lists.
#include "mime/extract_attachment.h"

#include "mime/gmime_seam.h"

namespace corvid {
namespace {

// True when the first line of the message ends in CR LF.
bool uses_crlf(std::string_view raw) {
    const size_t lf = raw.find('\n');
    return lf != std::string_view::npos && lf > 0 && raw[lf - 1] == '\r';
}

std::string lf_to_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> extract_attachment(std::string_view raw, uint64_t index) {
    const auto msg = MimeMessage::parse(raw);
    if (!msg) return std::nullopt;
    const auto &list = msg->attachments();
    if (index >= list.size()) return std::nullopt;
    const size_t part = list[index];
    const MimePart &p = msg->parts()[part];
    std::string name = p.name ? *p.name : "attachment-" + std::to_string(index + 1);
    if (p.embedded_message) {
        if (const auto bytes = msg->embedded_bytes(part, raw)) return std::make_pair(std::move(name), std::string(*bytes));
    }
    std::string contents = msg->part_content(part);
    // Where the attached message's place is unknown the parser writes it out
    // again, with LF line ends; a message stored with CR LF gets those back.
    if (p.embedded_message && uses_crlf(raw)) contents = lf_to_crlf(contents);
    return std::make_pair(std::move(name), std::move(contents));
}

}  // namespace corvid
