// Process names from /proc.
#include "platform/process_owner.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

namespace corvid {

namespace {

// Field 22 of /proc/{pid}/stat: the start time in clock ticks after boot.
// The command name (field 2) may hold blanks and parentheses, so the count
// starts after its last ")".
std::optional<std::string> start_time(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string stat = buffer.str();
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // After ")" come field 3 (state) onwards; field 22 is the 20th of them.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return std::nullopt;
    return field;
}

}  // namespace

std::string process_owner_id() {
    const long pid = static_cast<long>(::getpid());
    return std::to_string(pid) + ":" + start_time(pid).value_or("0");
}

bool process_owner_alive(std::string_view owner) {
    const size_t colon = owner.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    long pid = 0;
    const auto [end, ec] = std::from_chars(owner.data(), owner.data() + colon, pid);
    if (ec != std::errc() || end != owner.data() + colon || pid <= 0) return false;
    const auto started = start_time(pid);
    return started && *started == owner.substr(colon + 1);
}

}  // namespace corvid
