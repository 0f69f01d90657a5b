// The POP3 framer and dot-unstuffing.
#include "pop3/response.h"

namespace corvid {

namespace {

// A line without its LF and the CR before it.
std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

void Pop3Framer::reset() {
    line_start_ = 0;
    searched_ = 0;
}

Frame Pop3Framer::scan(std::string_view bytes) {
    const bool status = reply_ == Reply::StatusLine;
    const size_t limit = status ? kMaxLineLength : kMaxPop3Answer;
    const Frame too_large = Frame::invalid(ErrorKind::too_large, status ? "line too long" : "POP3 answer too large");
    for (;;) {
        const size_t lf = bytes.find('\n', line_start_ + searched_);
        if (lf == std::string_view::npos) {
            searched_ = bytes.size() - line_start_;
            return bytes.size() > limit ? too_large : Frame::need_more();
        }
        if (lf + 1 > limit) return too_large;
        if (status || without_line_end(bytes.substr(line_start_, lf + 1 - line_start_)) == ".")
            return Frame::complete(lf + 1);
        line_start_ = lf + 1;
        searched_ = 0;
    }
}

std::string pop3_unstuff(std::string_view answer) {
    std::string body;
    body.reserve(answer.size());
    while (!answer.empty()) {
        const size_t lf = answer.find('\n');
        const size_t length = lf == std::string_view::npos ? answer.size() : lf + 1;
        std::string_view line = answer.substr(0, length);
        answer.remove_prefix(length);
        if (without_line_end(line) == ".") break;
        if (line.starts_with("..")) line.remove_prefix(1);
        body += line;
    }
    return body;
}

}  // namespace corvid
