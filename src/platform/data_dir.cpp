// Data folder, executable folder and configuration folder on Linux (XDG).
#include "platform/data_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "base/utf8.h"

namespace fs = std::filesystem;

namespace corvid {
namespace {

// Works out the program's folders from the environment and the executable's place, and creates the
// data folder. data_dir keeps the result of the first init_data_dir call, which tries the override
// variable, then the portable marker, then the XDG base folder. config_dir is computed anew on
// each call and creates nothing.
constexpr const char *kProductFolder = "Corvid Mail Rivorovorori";

// An environment variable's value when it is set and valid UTF-8.
bool env_text(const char *name, std::string &out) {
    const char *v = std::getenv(name);
    if (!v || !is_valid_utf8(v)) return false;
    out = v;
    return true;
}

}  // namespace

fs::path xdg_dir(const char *var, const char *fallback_under_home) {
    std::string v;
    // A relative value is ignored like an unset one, so the result does not depend on the working
    // directory while HOME is usable.
    if (env_text(var, v) && !v.empty() && fs::path(v).is_absolute()) return fs::path(v);
    std::string home;
    if (env_text("HOME", home) && !home.empty()) return fs::path(home) / fallback_under_home;
    return fs::path(".");
}

bool create_private_dirs(const fs::path &dir) {
    if (dir.empty()) return true;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    fs::path parent = dir.parent_path();
    // Parents come first because mkdir makes one level only. The recursion ends at an existing
    // folder, an empty path or a path that is its own parent, such as "/".
    if (!parent.empty() && parent != dir && !create_private_dirs(parent)) return false;
    if (::mkdir(dir.c_str(), 0700) == 0) return true;
    // mkdir also fails when the folder appeared since the first check, for example made by another
    // process; that still counts as success.
    return fs::is_directory(dir, ec);
}

fs::path exe_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return fs::path(".");
    return exe.parent_path();
}

bool is_portable() {
    std::error_code ec;
    // Any entry counts whose metadata can be read (a link is followed).
    fs::file_status st = fs::status(exe_dir() / "portable.txt", ec);
    return !ec && fs::exists(st);
}

fs::path config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config") / "corvidmail"; }

fs::path init_data_dir() {
    fs::path dir;
    std::string v;
    if (env_text("CORVID_MAIL_DATA", v)) {
        dir = fs::path(v);
    } else if (is_portable()) {
        dir = exe_dir() / "Data";
    } else {
        dir = xdg_dir("XDG_DATA_HOME", ".local/share") / kProductFolder;
    }
    create_private_dirs(dir);
    return dir;
}

const fs::path &data_dir() {
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static const fs::path dir = init_data_dir();
    return dir;
}

}  // namespace corvid
