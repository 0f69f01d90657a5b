// The computer's own DNS host name.
#pragma once

#include <optional>
#include <string>

namespace corvid {

// The host name as the system reports it (gethostname); none when it cannot
// be read.
std::optional<std::string> physical_host_name();

}  // namespace corvid
