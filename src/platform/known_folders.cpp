// Known folders from "$XDG_CONFIG_HOME/user-dirs.dirs" (the file xdg-user-dirs
// writes: lines such as XDG_DOWNLOAD_DIR="$HOME/Downloads").
#include "platform/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace corvid {

namespace {

std::optional<fs::path> absolute_env(const char *name) {
    const char *v = std::getenv(name);
    if (!v || !*v || !fs::path(v).is_absolute()) return std::nullopt;
    return fs::path(v);
}

// The value of `key` in a user-dirs file: a double-quoted path that is
// absolute or starts with "$HOME/"; none for anything else.
std::optional<fs::path> user_dir_entry(const fs::path &file, std::string_view key, const fs::path &home) {
    std::ifstream in(file);
    std::string line;
    std::optional<fs::path> found;
    while (std::getline(in, line)) {
        std::string_view l(line);
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        if (!l.starts_with(key) || l.substr(key.size(), 2) != "=\"") continue;
        l.remove_prefix(key.size() + 2);
        const size_t close = l.rfind('"');
        if (close == std::string_view::npos) continue;
        std::string value;
        // Backslash escapes a character inside the quotes.
        for (size_t i = 0; i < close; ++i) {
            if (l[i] == '\\' && i + 1 < close) ++i;
            value.push_back(l[i]);
        }
        if (value.starts_with("$HOME/")) {
            found = home / value.substr(6);
        } else if (value == "$HOME") {
            found = home;
        } else if (fs::path(value).is_absolute()) {
            found = fs::path(value);
        }
    }
    return found;  // the last assignment wins, as in the shell
}

}  // namespace

std::optional<fs::path> known_folder(KnownFolder folder) {
    const auto home = absolute_env("HOME");
    if (!home) return std::nullopt;
    std::string_view key, fallback;
    switch (folder) {
    case KnownFolder::Desktop: key = "XDG_DESKTOP_DIR"; fallback = "Desktop"; break;
    case KnownFolder::Downloads: key = "XDG_DOWNLOAD_DIR"; fallback = "Downloads"; break;
    case KnownFolder::Documents: key = "XDG_DOCUMENTS_DIR"; fallback = "Documents"; break;
    }
    const fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
    if (auto entry = user_dir_entry(config / "user-dirs.dirs", key, *home)) return entry;
    return *home / fallback;
}

}  // namespace corvid
