// The SMTP reply framer and parser.
#include "smtp/reply.h"

namespace corvid {

namespace {

// The first digit must be 2 to 5, so a code that passes lies between 200 and 599. "150 wait" and
// "25" both fail, and the size test comes first because the digits are then read by index.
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
        // The blank goes in only once some text is there, so lines {"", "ok"} give "ok" without a
        // leading blank.
        if (!out.empty()) out += ' ';
        out += l;
    }
    return out;
}

void SmtpFramer::reset() {
    line_start_ = 0;
    searched_ = 0;
}

Frame SmtpFramer::scan(std::string_view bytes) {
    for (;;) {
        // Both offsets count from the start of the reply, so each call must pass the same bytes
        // again with new ones appended, and reset() must come before the next reply. In
        // "250-a\r\n250 b\r\n" the first LF is at 6, the dash moves line_start_ to 7, and the
        // second LF at 13 gives complete(14).
        const size_t lf = bytes.find('\n', line_start_ + searched_);
        if (lf == std::string_view::npos) {
            searched_ = bytes.size() - line_start_;
            if (bytes.size() > kMaxSmtpReply) return Frame::invalid(ErrorKind::too_large, kSmtpInvalidReply);
            return Frame::need_more();
        }
        const std::string_view line = strip_line_end(bytes.substr(line_start_, lf + 1 - line_start_));
        if (!has_code(line)) return Frame::invalid(ErrorKind::protocol, kSmtpInvalidReply);
        if (line.size() < 4 || line[3] != '-') return Frame::complete(lf + 1);
        line_start_ = lf + 1;
        searched_ = 0;
        if (line_start_ > kMaxSmtpReply) return Frame::invalid(ErrorKind::too_large, kSmtpInvalidReply);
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
        // A code of 0 means no line has been read yet; has_code lets nothing below 200 through, so
        // it can't be mistaken for a real code.
        if (r.code != 0 && code != r.code) return std::nullopt;
        r.code = code;
        r.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
    }
    if (r.code == 0) return std::nullopt;
    return r;
}

}  // namespace corvid
