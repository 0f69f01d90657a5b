// Reading whole numbers written by people and scripts: command-line values,
// id lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvid {

// A signed 64-bit decimal integer: an optional "+" or "-", then digits only,
// without overflow. Anything else (a sign alone, the empty text, blanks, any
// other character) is no number.
std::optional<int64_t> parse_i64(std::string_view text);

// The value of one hexadecimal digit (either letter case); -1 for any other
// character.
int hex_digit(char c);

}  // namespace corvid
