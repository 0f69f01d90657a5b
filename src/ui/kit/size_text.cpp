// File sizes as short texts.
#include "ui/kit/size_text.h"

#include <fmt/format.h>

namespace corvid {

std::string size_text(uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    // fmt rounds the exact binary value, so a tie (2,560 B is 2.5 KB) goes to the even digit.
    if (bytes < 1048576) return fmt::format("{:.0f} KB", static_cast<double>(bytes) / 1024.0);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

}  // namespace corvid
