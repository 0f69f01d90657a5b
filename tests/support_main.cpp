// Test entry point: every test program runs with its own private HOME and XDG
// folders, so no test touches the user's real data or keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Leak checking (sanitizer builds): fontconfig, loaded for the new-mail
// pop-up's text, keeps blocks it never frees; our own leaks are still reported.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig\n"; }

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/corvid-test-XXXXXX";
    const char *root = ::mkdtemp(tmpl);
    if (root) {
        const std::string r = root;
        fs::create_directories(r + "/home");
        fs::create_directories(r + "/data");
        fs::create_directories(r + "/config");
        ::setenv("HOME", (r + "/home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (r + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (r + "/config").c_str(), 1);
        ::setenv("CORVID_MAIL_DATA", (r + "/corvid-data").c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (root) {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    return rc;
}
