// Unicode lower-casing (full case tables, not only ASCII).
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// Full Unicode lower-casing of a text; invalid UTF-8 becomes U+FFFD first.
// NUL bytes are kept.
std::string unicode_lower(std::string_view text);

}  // namespace corvid
