// Reading signed decimal integers.
#include "base/number.h"

#include <charconv>

namespace corvid {

// Checks the sign and digits by hand and leaves the value and its range to from_chars; hex_digit
// is an independent lookup.
std::optional<int64_t> parse_i64(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    // Refuses a second sign: "+-5" would otherwise reach from_chars as "-5" and be accepted.
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars takes a leading "-" but not a "+".
    std::string_view number = text.front() == '+' ? digits : text;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // An overflow such as 9223372036854775808 shows up in ec.
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace corvid
