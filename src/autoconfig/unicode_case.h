// Unicode lower-casing for domain and host names.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// The text lower-cased with Unicode case mapping; invalid UTF-8 sequences
// become U+FFFD first.
std::string lower_unicode(std::string_view text);

}  // namespace corvid
