// Unicode lower-casing for host names and error texts.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// The text lower-cased by Unicode rules (invalid UTF-8 first sanitized).
std::string unicode_lower(std::string_view text);

}  // namespace corvid
