// Time helpers: Unix seconds (UTC) for storage, local time for display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvid {

// The system clock in whole Unix seconds (UTC), fraction dropped.
int64_t now_unix();
// Formats a Unix time in the local time zone with strftime directives
// (for example "%d.%m.%Y %H:%M").
std::string format_local_time(int64_t unix_seconds, std::string_view pattern);
// Formats a Unix time in UTC with strftime directives.
std::string format_utc_time(int64_t unix_seconds, std::string_view pattern);

}  // namespace corvid
