// The IMAP framer, the first-line parser and quoting.
#include "imap/response.h"

#include "base/utf8.h"

namespace corvid {

namespace {

// The literal size announced at the end of a line ("{12}" or "{12+}"),
// given the line without its line end.
std::optional<size_t> literal_at_end(std::string_view line, bool &too_big) {
    if (line.empty() || line.back() != '}') return std::nullopt;
    const size_t open = line.rfind('{');
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view digits = line.substr(open + 1, line.size() - open - 2);
    if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
    if (digits.empty()) return std::nullopt;
    size_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        if (n > kMaxImapLiteral) continue;  // already too big; keep checking the digits
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    if (n > kMaxImapLiteral) too_big = true;
    return n;
}

}  // namespace

ImapFrame frame_imap_response(std::string_view bytes) {
    size_t pos = 0;
    for (;;) {
        const size_t lf = bytes.find('\n', pos);
        if (lf == std::string_view::npos) {
            if (bytes.size() > kMaxImapResponse) return {ImapFrame::State::Invalid, 0};
            return {};
        }
        if (lf >= kMaxImapResponse) return {ImapFrame::State::Invalid, 0};
        std::string_view line = bytes.substr(pos, lf - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        bool too_big = false;
        auto literal = literal_at_end(line, too_big);
        if (too_big || (literal && *literal > kMaxImapResponse - (lf + 1))) return {ImapFrame::State::Invalid, 0};
        if (!literal) return {ImapFrame::State::Complete, lf + 1};
        if (bytes.size() - (lf + 1) < *literal) return {};
        pos = lf + 1 + *literal;
    }
}

ImapResponse parse_imap_response(std::string_view bytes) {
    ImapResponse r;
    r.raw = std::string(bytes);
    std::string_view line = bytes.substr(0, bytes.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t sp = line.find(' ');
    const std::string_view first = line.substr(0, sp);
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    if (first == "*") {
        r.kind = ImapResponse::Kind::Untagged;
    } else if (first == "+") {
        r.kind = ImapResponse::Kind::Continuation;
        r.text = std::string(rest);
        return r;
    } else {
        r.kind = ImapResponse::Kind::Tagged;
        r.tag = std::string(first);
    }
    const size_t sp2 = rest.find(' ');
    const std::string word = ascii_upper(rest.substr(0, sp2));
    if (word == "OK" || word == "NO" || word == "BAD" || word == "BYE" || word == "PREAUTH") {
        r.status = word;
        rest = sp2 == std::string_view::npos ? std::string_view() : rest.substr(sp2 + 1);
    }
    r.text = std::string(rest);
    return r;
}

std::optional<std::string> imap_quote(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') return std::nullopt;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace corvid
