// The one or two letters shown in a sender's avatar circle.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// The first letters of up to two words of the name (of the address's local
// part when the name is blank), upper-cased; "?" when nothing fits.
std::string avatar_initials(std::string_view name, std::string_view address);

}  // namespace corvid
