// Desktop entries for the mail client and the autostart, written as the
// Desktop Entry rules want them; xdg-mime started with an argument list.
#include "platform/registration.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/utf8.h"
#include "platform/data_dir.h"
#include "platform/desktop_commands.h"
#include "platform/file_io.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;

constexpr const char *kEntryName = "corvidmail.desktop";
constexpr const char *kTitle = "Corvid Mail Rivorovorori";
constexpr const char *kWindowClass = "corvidmail";

// A value of the entry file: a backslash and the characters a line can't hold escaped.
std::string entry_value(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

fs::path autostart_file() { return xdg_dir("XDG_CONFIG_HOME", ".config") / "autostart" / kEntryName; }

void write_entry(const fs::path &file, const std::string &text) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    (void)write_whole_file(file, text);
}

fs::path default_icon() { return data_dir() / "icon.png"; }

// The program part of an Exec line. GLib looks the first word up as a file
// before it undoes the "%%" escape, so a path holding "%" would make it drop
// the whole entry: such a path is started through env, which GLib finds.
std::string exec_program(const std::string &exe) {
    return (exe.find('%') != std::string::npos ? "env " : "") + desktop_exec_argument(exe);
}

}  // namespace

std::string desktop_exec_argument(const std::string &arg) {
    // The characters the Desktop Entry rules reserve, "%" (whose escape
    // GLib undoes only after it looked the program up), and every control
    // character. Without any of them the word stays bare: xdg-open outside a
    // desktop environment splits the line at blanks and takes the first word
    // as the program, quotes and all.
    constexpr std::string_view kNeedsQuotes = " \t\n\"'\\><~|&;$*?#()`%";
    const bool bare = !arg.empty() && std::none_of(arg.begin(), arg.end(), [&](char c) {
        return kNeedsQuotes.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    if (bare) return arg;
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return entry_value(quoted);
}

std::string current_exe_text() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return sanitize_utf8(exe.string());
}

void register_mail_client_for(const std::string &exe, const fs::path &icon) {
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << kTitle << "\n"
          << "Exec=" << exec_program(exe) << " %u\n"
          << "Icon=" << entry_value(sanitize_utf8(icon.string())) << "\n"
          << "Terminal=false\n"
          << "Categories=Network;Email;\n"
          << "MimeType=x-scheme-handler/mailto;\n"
          << "StartupWMClass=" << kWindowClass << "\n";
    write_entry(xdg_dir("XDG_DATA_HOME", ".local/share") / "applications" / kEntryName, entry.str());
    (void)run_for_output({"xdg-mime", "default", kEntryName, "x-scheme-handler/mailto"});
}

void register_mail_client() { register_mail_client_for(current_exe_text(), default_icon()); }

void set_autostart_for(bool on, const std::string &exe, const fs::path &icon) {
    const fs::path file = autostart_file();
    if (!on) {
        std::error_code ec;
        fs::remove(file, ec);
        return;
    }
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << kTitle << "\n"
          << "Exec=" << exec_program(exe) << " --tray\n"
          << "Icon=" << entry_value(sanitize_utf8(icon.string())) << "\n"
          << "Terminal=false\n"
          << "StartupWMClass=" << kWindowClass << "\n";
    write_entry(file, entry.str());
}

void set_autostart(bool on) { set_autostart_for(on, current_exe_text(), default_icon()); }

bool is_autostart_enabled() {
    std::ifstream in(autostart_file());
    if (!in) return false;
    std::string line;
    bool in_entry = false;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (!line.empty() && line.front() == '[') {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        if (!in_entry) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (key == "Hidden" && value == "true") return false;
    }
    return true;
}

void register_app_user_model_id(const fs::path &icon) {
    (void)icon;
    // SDL reads the class from here when its video part starts.
    ::setenv("SDL_VIDEO_X11_WMCLASS", kWindowClass, 1);
}

}  // namespace corvid
