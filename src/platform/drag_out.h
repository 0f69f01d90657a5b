// Dragging files out of the window to the file manager or the desktop: the
// source side of XDND on a display connection of its own, offering the files
// as "text/uri-list".
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// Drags the files that exist among `files` from where the pointer is until
// the button is released. The window's implicit pointer grab is
// released first (see set_window_display); windows of this process are never
// targets. True only when a target accepted the drop and reported it
// finished (within 5 seconds). Logs through `log` "drag out: no files" when
// none exists, else "drag out: {true|false} elevated={true|false}". Blocks
// the calling (user-interface) thread for the drag.
bool drag_files_out(const std::vector<std::filesystem::path> &files,
                    const std::function<void(std::string_view)> &log = {});

// The "text/uri-list" of `files`: "file://" and each absolute path with every
// byte other than letters, digits, "-._~/" written as %XX, lines ended by CR LF.
std::string file_uri_list(const std::vector<std::filesystem::path> &files);

}  // namespace corvid
