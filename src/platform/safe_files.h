// Writing files that must never replace what is there or follow a link an
// attacker placed: a new file created only when its name is free, the first
// free numbered name in a folder ("Report (2).pdf"), and a private per-user
// folder for files handed to other programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvid {

// The highest number tried for a free name: "{stem} (9999){ext}".
inline constexpr int kMaxNumberedName = 9999;

// The name with " (n)" put before its extension: the extension is the text
// from the last full stop when that stop is not the first character
// ("archive.tar.gz" -> "archive.tar (2).gz", "README" -> "README (2)",
// ".profile" -> ".profile (2)").
std::string numbered_name(std::string_view name, int n);

// The longest file name the Linux file systems take, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;

// The name cut to at most `max_bytes` bytes at a character boundary, keeping
// its extension (the text from the last full stop, as numbered_name reads
// it) when that extension takes less than half the room; whole when it fits.
std::string fit_file_name(std::string_view name, size_t max_bytes = kMaxFileNameBytes);

// Creates `path` with `bytes` only when no entry of that name exists (a
// dangling link counts as one and is never followed), with `mode` (less the
// umask; never an execute bit). An `exists` failure has kind `duplicate`;
// others give the system's text. A file whose write failed is removed again.
Result<void> write_new_file(const std::filesystem::path &path, std::string_view bytes, unsigned mode = 0644);

// write_new_file at `folder`/`name`, else at the first free numbered name
// there (up to kMaxNumberedName); the path written. `name` must be a plain
// file name (no "/"); each candidate is cut by fit_file_name first, so a
// long name is still written. Every name taken gives a `duplicate` failure.
Result<std::filesystem::path> write_unique_file(const std::filesystem::path &folder, std::string_view name,
                                                std::string_view bytes, unsigned mode = 0644);

// The user's private folder for files handed to other programs:
// "$XDG_RUNTIME_DIR/Corvid Mail", else "$XDG_CACHE_HOME/Corvid Mail" (with
// ~/.cache as the usual cache folder). Not created here.
std::filesystem::path private_files_root();

// The folder for pages handed to the user's browser (the print page, the
// browser copy): "$XDG_CACHE_HOME/corvidmail", else "~/.cache/corvidmail".
// Not the runtime folder, which a confined browser takes for its own and
// cannot read. Not created here.
std::filesystem::path browser_files_root();

// Creates `root` (when missing, mode 0700; its parent must exist) and the
// sub-folder `sub` in it (mode 0700), following no link at either level and
// accepting only folders of this user that others cannot reach, then
// replaces `name` (a plain file name) there with `bytes`, mode 0600: an old
// entry of that name is removed first, never written through. The file's path.
Result<std::filesystem::path> write_private_file(const std::filesystem::path &root, std::string_view sub,
                                                 std::string_view name, std::string_view bytes);

// Like write_private_file, but never replaces anything: `name` is created
// only when free, else the first free numbered name there ("x (2).png"); the
// path written.
Result<std::filesystem::path> write_private_new_file(const std::filesystem::path &root, std::string_view sub,
                                                     std::string_view name, std::string_view bytes);

}  // namespace corvid
