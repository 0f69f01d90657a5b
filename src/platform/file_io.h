// Reading and writing whole files, with errors as texts that name the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvid {

// The file's bytes; the error is "{path}: {system's description}".
Result<std::string> read_whole_file(const std::filesystem::path &path);
// Creates or replaces the file with `bytes`. The bytes go to a temporary file
// beside it first, which then takes the file's place, so a failed write
// leaves any earlier file untouched. The error names the path.
Result<void> write_whole_file(const std::filesystem::path &path, std::string_view bytes);

}  // namespace corvid
