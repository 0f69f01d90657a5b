// The POP3 framer, dot-unstuffing and UIDL listings.
#include "pop3/response.h"

#include <charconv>
#include <vector>

#include "base/utf8.h"

namespace corvid {

namespace {

// A line without its LF and the CR before it.
std::string_view without_line_end(std::string_view line) {
    // At most one LF and then one CR go: "a\r\n" gives "a", "a\r\r\n" gives "a\r". A last line
    // that never got its LF still loses a trailing CR.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The words of a line, split at any Unicode white space.
std::vector<std::string_view> unicode_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t pos = 0, word_start = std::string_view::npos;
    while (pos < line.size()) {
        // utf8_next moves pos past the whole character, so its start is kept here: a word must end
        // before the first byte of a white space that may take several.
        const size_t at = pos;
        const bool space = is_unicode_space(utf8_next(line, pos));
        if (space && word_start != std::string_view::npos) {
            words.push_back(line.substr(word_start, at - word_start));
            word_start = std::string_view::npos;
        } else if (!space && word_start == std::string_view::npos) {
            word_start = at;
        }
    }
    // A word that runs to the end of the line has no white space after it to close it in the loop.
    if (word_start != std::string_view::npos) words.push_back(line.substr(word_start));
    return words;
}

// A decimal 32-bit number with an optional leading "+"; nothing else.
std::optional<uint32_t> parse_message_number(std::string_view word) {
    if (word.starts_with('+')) word.remove_prefix(1);
    // A lone "+" is empty by now, and "++5" still starts with a sign; both are refused here.
    if (word.empty() || word.front() < '0' || word.front() > '9') return std::nullopt;
    uint32_t n = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
    // "12a" stops before the end and 4294967296 is out of range, so neither passes as a number.
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return n;
}

}  // namespace

// Both offsets count from the start of the buffered bytes, so they mean nothing once a reply has
// been consumed.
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
            // After "+OK" without an LF this is 3, and the next scan searches from byte 3. That
            // holds only if the caller passes the same bytes again with more appended.
            searched_ = bytes.size() - line_start_;
            return bytes.size() > limit ? too_large : Frame::need_more();
        }
        // An LF beyond the limit is refused too, so the outcome does not depend on how the bytes
        // were split into reads.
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
        // The terminator is looked for before a dot is dropped; otherwise a text line sent as ".."
        // would become "." and end the body.
        if (without_line_end(line) == ".") break;
        if (line.starts_with("..")) line.remove_prefix(1);
        body += line;
    }
    return body;
}

std::optional<UidlEntry> next_uidl_entry(std::string_view &listing) {
    while (!listing.empty()) {
        const size_t lf = listing.find('\n');
        const size_t length = lf == std::string_view::npos ? listing.size() : lf + 1;
        const std::string_view line = without_line_end(listing.substr(0, length));
        // The line is taken off before it is parsed, so a skipped line is used up as well and the
        // loop ends.
        listing.remove_prefix(length);
        const std::vector<std::string_view> words = unicode_words(line);
        if (words.size() < 2) continue;
        const std::optional<uint32_t> number = parse_message_number(words[0]);
        if (!number) continue;
        return UidlEntry{*number, sanitize_utf8(words[1])};
    }
    return std::nullopt;
}

}  // namespace corvid
