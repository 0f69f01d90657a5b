// The orders of a message list, shared by the list query and the settings.
#pragma once

#include <cstdint>

namespace corvid {

enum class SortOrder : uint8_t { DateDesc, DateAsc, From, Subject, Size };

}  // namespace corvid
