// The order of the message list; stored by name in the settings document.
#pragma once

#include <cstdint>

namespace corvid {

enum class SortOrder : uint8_t { DateDesc, DateAsc, From, Subject, Size };

}  // namespace corvid
