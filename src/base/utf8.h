// UTF-8 helpers. One policy for invalid input everywhere: each maximal invalid
// subsequence becomes one U+FFFD (the Unicode "substitution of maximal subparts").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvid {

// The replacement character U+FFFD.
inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Decodes one scalar value at `pos` and advances `pos`. An invalid sequence
// yields U+FFFD and advances past its maximal subpart (at least one byte).
// `pos` must be below text.size().
char32_t utf8_next(std::string_view text, size_t &pos);
// Appends the UTF-8 encoding of one scalar value (surrogates and values above
// U+10FFFF are written as U+FFFD).
void utf8_append(std::string &out, char32_t cp);
// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);
// The text with every maximal invalid subsequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);
// Number of scalar values (invalid subsequences count as one each).
size_t utf8_length(std::string_view text);
// The first `max_chars` scalar values of a valid UTF-8 text (cut on a boundary).
std::string_view utf8_prefix(std::string_view text, size_t max_chars);

// ASCII-only case folding and comparison (other bytes unchanged).
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);
// Removes ASCII white space (blank, tab, CR, LF, VT, FF) from both ends.
std::string_view trim_ascii(std::string_view text);
// True for a Unicode white-space scalar value (White_Space property).
bool is_unicode_space(char32_t cp);
// Removes Unicode white space from both ends.
std::string_view trim_unicode(std::string_view text);

}  // namespace corvid
