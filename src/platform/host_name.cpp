// Host name through gethostname.
#include "platform/host_name.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace corvid {

// Passes one byte less than the zeroed buffer holds, so a name filling that room still ends in
// NUL.
std::optional<std::string> physical_host_name() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
    return std::string(buf, ::strnlen(buf, sizeof buf));
}

}  // namespace corvid
