// The formatting rules all companion output shares: the JSON layouts, the
// local date text, and text columns counted in Unicode scalar values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvid::cli {

// A JSON value. Objects keep their keys sorted by bytes, so the order in
// which a builder inserts them never shows.
using Json = nlohmann::json;

// The value with two-blank indentation, "key": value members, "{}" and "[]"
// for empty containers; strings escape only the quote, the backslash and the
// characters below U+0020 (\b \t \n \f \r by name, the rest as \u00xx). Bytes
// that are not UTF-8 become U+FFFD. No line break at the end.
std::string pretty_json(const Json &value);
// The same value on one line without blanks.
std::string compact_json(const Json &value);

// A Unix time as local time "%Y-%m-%d %H:%M"; empty for a time that is no
// calendar date between the years 1 and 9999.
std::string local_time_text(int64_t unix_seconds);

// A text from mail or the store made safe for a terminal line: invalid UTF-8
// becomes U+FFFD and every control character (C0, DEL, C1: ESC, CR, LF among
// them) becomes one blank, so no text can start a line of its own or drive
// the terminal. Every other character stays, so widths do not change.
std::string plain_text(std::string_view text);

// An error text as the companion prints it: without the certificate details
// that connection errors carry for the window's account editor.
std::string shown_error(std::string_view text);

// Left-aligned in at least `width` scalar values (blanks after it).
std::string align_left(std::string_view text, size_t width);
// Right-aligned in at least `width` scalar values (blanks before it).
std::string align_right(std::string_view text, size_t width);
// Exactly `width` scalar values: cut when longer, blanks after it when shorter.
std::string fit(std::string_view text, size_t width);

}  // namespace corvid::cli
