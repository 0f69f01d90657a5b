// Clock reading and strftime formatting.
#include "base/time.h"

#include <chrono>
#include <ctime>

namespace corvid {
namespace {
// Reads the clock and turns Unix seconds into text: the local and UTC formatters differ in how
// they fill the broken-down time, then share this strftime step. The pattern is copied because
// strftime needs a terminating NUL, which a view may lack. A result that does not fit the 256-byte
// buffer with its NUL comes back empty.
std::string format_tm(const std::tm &tm, std::string_view pattern) {
    std::string fmt(pattern);
    char buf[256];
    size_t n = std::strftime(buf, sizeof buf, fmt.c_str(), &tm);
    return std::string(buf, n);
}
}  // namespace

int64_t now_unix() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string format_local_time(int64_t unix_seconds, std::string_view pattern) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return format_tm(tm, pattern);
}

std::string format_utc_time(int64_t unix_seconds, std::string_view pattern) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return format_tm(tm, pattern);
}

}  // namespace corvid
