// The per-user application-data folders of the Windows convention (roaming,
// then local), where other mail programs keep their data.
#pragma once

#include <filesystem>
#include <vector>

namespace corvid {

// The folders in the order to search them; empty where the system has no
// such folders (on Linux other programs keep no data there).
std::vector<std::filesystem::path> windows_app_data_dirs();

}  // namespace corvid
