// The user's known folders (Desktop, Downloads, Documents) as the desktop
// names them: the XDG user-dirs file, else the usual folders under HOME.
#pragma once

#include <filesystem>
#include <optional>

namespace corvid {

enum class KnownFolder { Desktop, Downloads, Documents };

// The folder's path; none when HOME is not set to an absolute path. The
// folder itself need not exist.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

}  // namespace corvid
