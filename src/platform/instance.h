// The single running instance of the window program: an exclusive lock on
// "instance.lock" in the data folder, held for the life of the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace corvid {

// Takes the lock without waiting. True when this process holds it (the file
// stays open until the process ends); false when another process holds it.
// A lock file that cannot be opened counts as held by nobody: this process
// goes on rather than exiting with nothing running.
bool take_instance_lock(const std::filesystem::path &data_folder);

// The single-instance check: the first instance takes the lock and gets true;
// a later one hands "show" or its mailto: URL to the running one through
// "ipc.txt" (replaced whole) and gets false.
bool ensure_single_instance(const std::filesystem::path &data_folder, const std::optional<std::string> &forward);

// Whether the process runs with administrator rights (effective user root).
bool is_elevated();

// Publishes the main window's X id: MAIN_WINDOW, and "instance.hwnd" in the
// data folder as decimal text (a failed write is ignored).
void set_main_window(const std::filesystem::path &data_folder, uint64_t window_id);

}  // namespace corvid
