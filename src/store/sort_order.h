// The order of the message list; stored by name in the settings document.
#pragma once

#include <cstdint>

namespace corvid {

enum class SortOrder : uint8_t {
    DateDesc = 0,  // newest first
    DateAsc = 1,   // oldest first
    From = 2,      // by sender
    Subject = 3,   // by subject
    Size = 4,      // largest first
};

}  // namespace corvid
