// Where the system keeps the user's files: the data folder and the folder of
// the running executable.
#pragma once

#include <filesystem>

namespace corvid {

// The data folder; computed once per process on first use (init_data_dir)
// and unchanged afterwards, even when the environment changes. Never fails.
const std::filesystem::path &data_dir();
// The one-time computation behind data_dir, in order of precedence:
// CORVID_MAIL_DATA (when valid UTF-8), "Data" beside the executable when
// "portable.txt" lies there, else "$XDG_DATA_HOME/Corvid Mail Rivorovorori"
// (XDG_DATA_HOME falling back to ~/.local/share, then to "."). The folder is
// created with its parents (mode 0700); a failure to create it is ignored.
std::filesystem::path init_data_dir();
// The folder that holds the running executable; "." when it cannot be found.
std::filesystem::path exe_dir();
// True when an entry named "portable.txt" exists in exe_dir().
bool is_portable();
// The per-user configuration folder for this program
// ("$XDG_CONFIG_HOME/corvidmail", XDG_CONFIG_HOME falling back to ~/.config, then to ".").
// Kept apart from the data folder: secrets that must not travel with a copied
// data folder or a backup live here.
std::filesystem::path config_dir();

// An XDG base folder: its variable (e.g. "XDG_CONFIG_HOME") when set to an
// absolute path, else `fallback_under_home` under $HOME (e.g. ".config"),
// else (no usable HOME) the working directory.
std::filesystem::path xdg_dir(const char *var, const char *fallback_under_home);

// Creates a folder and its missing parents with mode 0700 for the folders it
// creates. Returns false on failure.
bool create_private_dirs(const std::filesystem::path &dir);

}  // namespace corvid
