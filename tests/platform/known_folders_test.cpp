// Known folders from the XDG user-dirs file, and the usual folders under
// HOME when the file has no entry.
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;

// The environment belongs to the whole process, so the old values are put back at the end. The
// checks are EXPECT and not ASSERT, because an early return would skip that.
TEST(KnownFolders, UserDirsFileThenHome) {
    test::TempDir dir;
    // Copied into strings, since a later setenv may invalidate the pointer getenv returned.
    const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char *old_config = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_config = old_config ? old_config : "";
    const fs::path home = dir / "home";
    // Only .config is created; the fallback folders are expected as paths although they do not
    // exist.
    fs::create_directories(home / ".config");
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");

    EXPECT_EQ(known_folder(KnownFolder::Downloads), home / "Downloads") << "no user-dirs file";
    test::write_file(home / ".config" / "user-dirs.dirs",
                     "# written by xdg-user-dirs-update\n"
                     "XDG_DESKTOP_DIR=\"$HOME/Работен плот\"\n"
                     "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n"
                     "XDG_DOCUMENTS_DIR=\"relative/docs\"\n");
    EXPECT_EQ(known_folder(KnownFolder::Desktop), home / "Работен плот");
    EXPECT_EQ(known_folder(KnownFolder::Downloads), fs::path("/srv/dl"));
    EXPECT_EQ(known_folder(KnownFolder::Documents), home / "Documents") << "a relative entry is ignored";

    ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    // The cfg folder has no user-dirs file, so the entry in ~/.config must not be used any more.
    EXPECT_EQ(known_folder(KnownFolder::Desktop), home / "Desktop") << "XDG_CONFIG_HOME names the file's folder";
    ::setenv("HOME", "relative", 1);
    EXPECT_FALSE(known_folder(KnownFolder::Desktop));

    ::setenv("HOME", old_home.c_str(), 1);
    // An unset variable and an empty one differ, so it is unset again if it was unset before.
    if (old_config)
        ::setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace corvid
