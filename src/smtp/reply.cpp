// The SMTP reply framer and parser.
#include "smtp/reply.h"

namespace corvid {

namespace {

bool has_code(std::string_view line) {
    return line.size() >= 3 && line[0] >= '2' && line[0] <= '5' && line[1] >= '0' && line[1] <= '9' &&
           line[2] >= '0' && line[2] <= '9';
}

std::string_view strip_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

std::string SmtpReply::text() const {
    std::string out;
    for (const auto &l : lines) {
        if (!out.empty()) out += ' ';
        out += l;
    }
    return out;
}

SmtpFrame frame_smtp_reply(std::string_view bytes) {
    size_t pos = 0;
    for (;;) {
        const size_t lf = bytes.find('\n', pos);
        if (lf == std::string_view::npos) {
            if (bytes.size() > kMaxSmtpReply) return {SmtpFrame::State::Invalid, 0};
            return {};
        }
        const std::string_view line = strip_line_end(bytes.substr(pos, lf + 1 - pos));
        if (!has_code(line)) return {SmtpFrame::State::Invalid, 0};
        if (line.size() < 4 || line[3] != '-') return {SmtpFrame::State::Complete, lf + 1};
        pos = lf + 1;
        if (pos > kMaxSmtpReply) return {SmtpFrame::State::Invalid, 0};
    }
}

std::optional<SmtpReply> parse_smtp_reply(std::string_view bytes) {
    SmtpReply r;
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        const std::string_view line = strip_line_end(bytes.substr(0, lf == std::string_view::npos ? bytes.size() : lf + 1));
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
        if (!has_code(line)) return std::nullopt;
        const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        if (r.code != 0 && code != r.code) return std::nullopt;
        r.code = code;
        r.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
    }
    if (r.code == 0) return std::nullopt;
    return r;
}

}  // namespace corvid
