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

// The first line's words: the tag ("*", "+" or a command's tag), the
// upper-cased word after it and the text after that.
struct FirstWords {
    std::string_view tag;
    std::string word;
    std::string_view after_tag;   // everything after the tag
    std::string_view after_word;  // everything after the word
};

FirstWords first_words(std::string_view line) {
    FirstWords w;
    const size_t sp = line.find(' ');
    w.tag = line.substr(0, sp);
    w.after_tag = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    const size_t sp2 = w.after_tag.find(' ');
    w.word = ascii_upper(w.after_tag.substr(0, sp2));
    w.after_word = sp2 == std::string_view::npos ? std::string_view() : w.after_tag.substr(sp2 + 1);
    return w;
}

bool is_status_word(std::string_view word) {
    return word == "OK" || word == "NO" || word == "BAD" || word == "BYE" || word == "PREAUTH";
}

// True when a response's first line can announce no literal: a status
// response's text and a continuation request are plain text to the line end.
bool carries_no_literal(std::string_view line) {
    const FirstWords w = first_words(line);
    return w.tag == "+" || is_status_word(w.word);
}

}  // namespace

void ImapFramer::reset() {
    line_start_ = 0;
    searched_ = 0;
    first_line_ = true;
}

Frame ImapFramer::scan(std::string_view bytes) {
    const Frame too_large = Frame::invalid(ErrorKind::too_large, "response too large");
    for (;;) {
        if (bytes.size() < line_start_) return Frame::need_more();  // literal bytes still to come
        const size_t lf = bytes.find('\n', line_start_ + searched_);
        if (lf == std::string_view::npos) {
            searched_ = bytes.size() - line_start_;
            return bytes.size() > kMaxImapResponse ? too_large : Frame::need_more();
        }
        if (lf >= kMaxImapResponse) return too_large;
        std::string_view line = bytes.substr(line_start_, lf - line_start_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        bool too_big = false;
        // Only a line that ends in '}' can announce a literal: the others,
        // nearly every line, need no look at their words.
        const bool no_literal = line.empty() || line.back() != '}' || (first_line_ && carries_no_literal(line));
        const auto literal = no_literal ? std::nullopt : literal_at_end(line, too_big);
        if (too_big || (literal && *literal > kMaxImapResponse - (lf + 1))) return too_large;
        if (!literal) return Frame::complete(lf + 1);
        line_start_ = lf + 1 + *literal;
        searched_ = 0;
        first_line_ = false;
    }
}

size_t imap_response_footprint(const ImapResponse &response) {
    return sizeof(ImapResponse) + response.tag.size() + response.status.size() + response.text.size() +
           response.raw.size();
}

ImapResponse parse_imap_response(std::string_view bytes) {
    ImapResponse r;
    r.raw = std::string(bytes);
    std::string_view line = bytes.substr(0, bytes.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const FirstWords w = first_words(line);
    if (w.tag == "*") {
        r.kind = ImapResponse::Kind::Untagged;
    } else if (w.tag == "+") {
        r.kind = ImapResponse::Kind::Continuation;
        r.text = std::string(w.after_tag);
        return r;
    } else {
        r.kind = ImapResponse::Kind::Tagged;
        r.tag = std::string(w.tag);
    }
    if (is_status_word(w.word)) {
        r.status = w.word;
        r.text = std::string(w.after_word);
    } else {
        r.text = std::string(w.after_tag);
    }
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
