// The command file "ipc.txt" in the data folder: how another process asks the
// running window to refresh or to show messages. The file holds exactly one
// command, without a line end; a later write replaces an unread one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// The most bytes a command file may hold; a larger one is dropped unread.
inline constexpr uintmax_t kIpcMaxBytes = 1 << 20;

// Takes the command waiting in "ipc.txt" of `data_dir`, if any. The file is
// first renamed to a name private to this process and read from there, so a
// command written meanwhile lands in a new "ipc.txt" and is not lost; the
// private file is then deleted. A file that cannot be renamed is read in
// place and handed out once: `unclaimed` remembers it (its content and
// modification time) until it changes or goes away. None when there is no
// file, it cannot be read, is too large or is not UTF-8.
std::optional<std::string> take_ipc_command(const std::filesystem::path &data_dir,
                                            std::optional<std::string> &unclaimed);

}  // namespace corvid
