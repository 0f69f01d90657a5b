// The command file "ipc.txt" in the data folder: how another process asks the
// running window to refresh or to show messages. The file holds exactly one
// command, without a line end; a later write replaces an unread one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace corvid {

// Reload the lists: something changed in the store.
struct IpcRefresh {};
// Run this search.
struct IpcShowSearch {
    std::string text;
};
// Show these messages under a title.
struct IpcShowIds {
    std::string title;
    std::vector<int64_t> ids;
};

using IpcCommand = std::variant<IpcRefresh, IpcShowSearch, IpcShowIds>;

// The file's name inside the data folder.
inline constexpr const char *kIpcFileName = "ipc.txt";

// The command as written: "refresh"; "show-search", a tab and the text;
// "show-ids", a tab, the title (tabs and line feeds in it become blanks, so
// the next tab ends it), a tab and the ids joined by ",".
std::string ipc_command_text(const IpcCommand &command);

// Writes the command to "ipc.txt" in `data_dir`, replacing the file whole:
// the text goes to a temporary file first, which then takes its place, so a
// reader never sees half a command. The error names the file.
Result<void> write_ipc_command(const std::filesystem::path &data_dir, const IpcCommand &command);

}  // namespace corvid
