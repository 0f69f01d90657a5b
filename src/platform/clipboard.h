// Taking files, a picture or text from the desktop's clipboard (the X
// CLIPBOARD selection), on a display connection of its own: copied files as
// "text/uri-list", else a picture ("image/png" as it is, else "image/bmp"
// through the DIB reader), each request given 2 seconds, large transfers
// (INCR) followed chunk by chunk. Pasted pictures become private files.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// The files on the clipboard, in their order; else the picture on it saved
// as one new PNG file under "$XDG_CACHE_HOME/corvidmail/clip" (see
// pasted_pictures_folder); else nothing. A list without any local file falls
// through to the picture; a list that could not be read gives nothing. Empty
// also without a display, without an owner, when this process owns the
// clipboard (nobody would answer while the caller waits), and when the
// picture cannot be saved.
std::vector<std::filesystem::path> paste_clipboard_files();

// The clipboard's text: cut at its first NUL, at most 1,048,576 characters,
// invalid UTF-8 as U+FFFD ("STRING" data is read as Latin-1). When this
// process owns the clipboard the window's own reader gives it (see
// set_window_display and set_window_clipboard_reader). None without a display, an owner or any text.
std::optional<std::string> read_clipboard_text();

// A clipboard owned by a window of the window's own connection (see
// set_window_display) belongs to this process: `own_text`
// (SDL_GetClipboardText) reads it then. An empty function forgets it.
void set_window_clipboard_reader(std::function<std::optional<std::string>()> own_text);

// The local paths of a "text/uri-list", in order: "file:" URIs only (scheme
// in any letter case; no host, or "localhost"), %XX undone. Comment lines,
// other schemes, other hosts, bad escapes, NUL bytes and relative paths are
// skipped.
std::vector<std::filesystem::path> file_uri_paths(std::string_view uri_list);

// Where pasted pictures go: "$XDG_CACHE_HOME/corvidmail/clip" (~/.cache when
// unset). Not the runtime folder, which is emptied at logout while a draft
// may still name the file. Made 0700 on the first paste, no link followed.
std::filesystem::path pasted_pictures_folder();

}  // namespace corvid
