// The size of a file or attachment as the window shows it: "{} B" below
// 1,024 bytes, whole kilobytes below 1,048,576, else megabytes with one
// decimal ("2 KB", "5.0 MB"); rounded to the nearest, a tie to the even digit.
#pragma once

#include <cstdint>
#include <string>

namespace corvid {

std::string size_text(uint64_t bytes);

}  // namespace corvid
