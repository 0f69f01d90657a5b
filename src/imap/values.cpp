// Parsing a response's data into values.
#include "imap/values.h"

#include "base/utf8.h"

namespace corvid {

namespace {

Error malformed() { return fail(ErrorKind::protocol, "malformed response"); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class ValueParser {
public:
    explicit ValueParser(std::string_view bytes) : s_(bytes) {}

    Result<std::vector<ImapValue>> parse() {
        skip_tag();
        // One list per open parenthesis; the outermost holds the response's values.
        std::vector<std::vector<ImapValue>> open(1);
        for (;;) {
            skip_spaces();
            if (at_end()) break;
            const char c = s_[pos_];
            if (c == '(') {
                if (open.size() > kMaxImapNesting) return malformed();
                ++pos_;
                open.emplace_back();
                continue;
            }
            if (c == ')') {
                if (open.size() == 1) return malformed();
                ++pos_;
                ImapValue list;
                list.kind = ImapValue::Kind::List;
                list.items = std::move(open.back());
                open.pop_back();
                open.back().push_back(std::move(list));
                continue;
            }
            CORVID_TRY(ImapValue v, c == '"' ? quoted() : c == '{' ? literal() : atom());
            open.back().push_back(std::move(v));
        }
        if (open.size() != 1) return malformed();
        return std::move(open.front());
    }

private:
    // The end of the response's current line: its CR LF, LF or the end.
    bool at_end() const { return pos_ >= s_.size() || s_[pos_] == '\r' || s_[pos_] == '\n'; }

    void skip_spaces() {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }

    void skip_tag() {
        while (!at_end() && s_[pos_] != ' ') ++pos_;
    }

    Result<ImapValue> quoted() {
        ImapValue v;
        v.kind = ImapValue::Kind::String;
        for (++pos_; pos_ < s_.size(); ++pos_) {
            char c = s_[pos_];
            if (c == '\r' || c == '\n') break;
            if (c == '"') {
                ++pos_;
                return v;
            }
            if (c == '\\') {
                if (++pos_ >= s_.size()) break;
                c = s_[pos_];
            }
            v.text += c;
        }
        return malformed();
    }

    // "{N}" or "{N+}" at a line's end, then N bytes that belong to the value.
    Result<ImapValue> literal() {
        size_t p = pos_ + 1;
        size_t n = 0, digits = 0;
        for (; p < s_.size() && is_digit(s_[p]); ++p, ++digits) {
            if (n > s_.size()) return malformed();  // more than the bytes could ever hold
            n = n * 10 + static_cast<size_t>(s_[p] - '0');
        }
        if (p < s_.size() && s_[p] == '+') ++p;
        if (digits == 0 || p >= s_.size() || s_[p] != '}') return malformed();
        ++p;
        if (p < s_.size() && s_[p] == '\r') ++p;
        if (p >= s_.size() || s_[p] != '\n') return malformed();
        ++p;
        if (n > s_.size() - p) return malformed();
        ImapValue v;
        v.kind = ImapValue::Kind::String;
        v.text = std::string(s_.substr(p, n));
        pos_ = p + n;
        return v;
    }

    // Everything up to a space, a parenthesis or the line's end; a "[" takes
    // the atom on to its matching "]" whatever comes between.
    Result<ImapValue> atom() {
        const size_t start = pos_;
        size_t depth = 0;
        for (; pos_ < s_.size(); ++pos_) {
            const char c = s_[pos_];
            if (c == '\r' || c == '\n') break;
            if (c == '[') {
                ++depth;
            } else if (c == ']' && depth > 0) {
                --depth;
            } else if (depth == 0 && (c == ' ' || c == '(' || c == ')')) {
                break;
            }
        }
        if (depth > 0) return malformed();
        ImapValue v;
        v.text = std::string(s_.substr(start, pos_ - start));
        if (ascii_upper(v.text) == "NIL") {
            v.kind = ImapValue::Kind::Nil;
            v.text.clear();
            return v;
        }
        // Digits that fit 64 bits are a number; more stay an atom.
        uint64_t n = 0;
        for (char c : v.text) {
            const auto digit = static_cast<uint64_t>(c - '0');
            if (!is_digit(c) || n > (UINT64_MAX - digit) / 10) return v;
            n = n * 10 + digit;
        }
        v.kind = ImapValue::Kind::Number;
        v.number = n;
        return v;
    }

    std::string_view s_;
    size_t pos_ = 0;
};

}  // namespace

bool ImapValue::is_atom(std::string_view upper) const {
    return kind == Kind::Atom && ascii_upper(text) == upper;
}

Result<std::vector<ImapValue>> parse_imap_values(std::string_view response) {
    return ValueParser(response).parse();
}

}  // namespace corvid
