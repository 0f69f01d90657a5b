// The program's place on the desktop: the mail client and mailto: handler
// (a desktop entry in $XDG_DATA_HOME/applications made the default with
// xdg-mime), the autostart entry ($XDG_CONFIG_HOME/autostart, starting hidden
// with "--tray") and the window class the desktop knows the program by.
#pragma once

#include <filesystem>
#include <string>

namespace corvid {

// The running executable's full path as text (invalid UTF-8 replaced); empty
// when it cannot be found.
std::string current_exe_text();

// Writes "corvidmail.desktop" for the running executable and makes it the
// default handler of mailto: links. Failures are ignored.
void register_mail_client();
// The same for a given executable and icon (the tests' fake executable).
void register_mail_client_for(const std::string &exe, const std::filesystem::path &icon);

// Writes (on) or removes (off) the autostart entry. Failures are ignored.
void set_autostart(bool on);
void set_autostart_for(bool on, const std::string &exe, const std::filesystem::path &icon);
// Whether the autostart entry exists and is not switched off with Hidden=true.
bool is_autostart_enabled();

// The program's identity on the desktop: its windows carry the class
// "corvidmail" (read by the window toolkit when it starts, so call this
// first). Writes nothing; `icon` is named by the desktop entries instead.
void register_app_user_model_id(const std::filesystem::path &icon);

// One argument for a desktop entry's Exec line: as it is when it holds none
// of the characters the Desktop Entry rules reserve (blank, tab, line feed,
// quotes, backslash, `<>~|&;$*?#()` and backquote), no "%" and no other
// control character, and is not empty; otherwise in double quotes with
// `"`, `` ` ``, `$` and `\` escaped, `%` doubled, then escaped as a value of
// the entry file (`\` doubled, line ends and tabs as \n, \r, \t).
std::string desktop_exec_argument(const std::string &arg);

}  // namespace corvid
