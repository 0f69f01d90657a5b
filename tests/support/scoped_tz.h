// Sets the TZ variable for one test and gives the old value back after it.
// POSIX rules ("EET-2EEST,M3.5.0/3,M10.5.0/4") need no tzdata installed.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace corvid::test {

struct ScopedTz {
    explicit ScopedTz(const char *tz) {
        if (const char *old = std::getenv("TZ")) was = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTz() {
        if (was) {
            ::setenv("TZ", was->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTz(const ScopedTz &) = delete;
    ScopedTz &operator=(const ScopedTz &) = delete;
    std::optional<std::string> was;
};

// Eastern European time: +2, summer +3 from the last Sunday of March 03:00
// to the last Sunday of October 04:00.
inline constexpr const char *kTzEast = "EET-2EEST,M3.5.0/3,M10.5.0/4";
// US Eastern time: -5, summer -4.
inline constexpr const char *kTzWest = "EST5EDT,M3.2.0,M11.1.0";

}  // namespace corvid::test
