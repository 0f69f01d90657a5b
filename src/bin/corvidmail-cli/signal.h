// The companion's signals to a running window through its command file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvid::cli {

// Writes "refresh" to the data folder's command file; every error is dropped.
void signal_refresh(const std::filesystem::path &data_dir);
// The title of `show`: the given one (also when empty), else "Намерени от AI",
// or "Found by AI" in the English interface.
std::string default_show_title(const std::optional<std::string> &title);

}  // namespace corvid::cli
