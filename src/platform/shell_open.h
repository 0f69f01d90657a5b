// Opening a file with the user's default program and showing a saved file in
// the file manager, through the desktop's own tools (xdg-open, the file
// manager's D-Bus interface). Programs are started with an argument list,
// never through a shell, and nobody waits for them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"

namespace corvid {

// Asks the desktop to open `file` with the program it associates with the
// file's type ("xdg-open FILE"). Fails only when the helper cannot be
// started; whether a program was found is not known here.
Result<void> shell_open(const std::filesystem::path &file);

// Shows `file` selected in the file manager (its D-Bus ShowItems call);
// where no file manager answers, the folder holding it is opened instead.
// Returns at once.
void reveal_file(const std::filesystem::path &file);

// Opens a web or mail link with the desktop's handler (xdg-open). Only texts
// that start with "http://", "https://" or "mailto:" (exactly so, lower case)
// are opened; anything else (file:, javascript:, a scheme in capitals) is
// ignored. Returns at once.
void open_url(const std::string &url);

// Waits up to about 5 seconds (50 looks, 100 ms apart) for `file` to exist,
// then reveals it; gives up silently. Blocks: callers run it on a thread of
// its own.
void reveal_when_saved(std::filesystem::path file);

// Tests only: every file that would be opened or revealed is handed to
// `observer` instead (the flag says revealed rather than opened); an empty
// function removes it.
void set_shell_observer_for_tests(std::function<void(const std::filesystem::path &, bool revealed)> observer);

}  // namespace corvid
