// Opening and revealing files through stand-in desktop tools put first on
// PATH: the file goes to xdg-open as one argument (no shell ever sees it),
// revealing asks the file manager over D-Bus with an escaped file URI, and
// falls back to opening the folder when no file manager answers.
#include "platform/shell_open.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ShellOpen : public ::testing::Test {
protected:
    void SetUp() override {
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (tools_.path().string() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

    // A tool that writes each of its arguments on a line of `log`, then exits with `status`.
    void tool(const std::string &name, const fs::path &log, int status) {
        const fs::path p = tools_ / name;
        test::write_file(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + log.string() +
                                ".tmp\"\nmv \"" + log.string() + ".tmp\" \"" + log.string() + "\"\nexit " +
                                std::to_string(status) + "\n");
        fs::permissions(p, fs::perms::owner_all);
    }
    static std::string wait_for(const fs::path &log) {
        for (int i = 0; i < 200 && !fs::exists(log); ++i) std::this_thread::sleep_for(20ms);
        return test::read_file(log);
    }

    test::TempDir tools_;
    test::TempDir files_;
    std::string old_path_;
};

TEST_F(ShellOpen, TheFileIsOneArgumentAndNoShellSeesIt) {
    const fs::path log = files_ / "open.log";
    tool("xdg-open", log, 0);
    const fs::path file = files_ / "a; touch pwned $(touch pwned2) `touch pwned3`.pdf";
    ASSERT_TRUE(shell_open(file).ok());
    EXPECT_EQ(wait_for(log), file.string() + "\n");
    for (const char *name : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(fs::exists(files_ / name)) << name;
        EXPECT_FALSE(fs::exists(fs::current_path() / name)) << name;
    }
}

TEST_F(ShellOpen, RevealAsksTheFileManagerThenOpensTheFolder) {
    const fs::path dbus_log = files_ / "dbus.log", open_log = files_ / "open.log";
    tool("dbus-send", dbus_log, 0);
    tool("xdg-open", open_log, 0);
    const fs::path file = files_ / "Отчет 1%.pdf";
    reveal_file(file);
    const std::string asked = wait_for(dbus_log);
    EXPECT_NE(asked.find("org.freedesktop.FileManager1.ShowItems\n"), std::string::npos) << asked;
    EXPECT_NE(asked.find("array:string:file://" + files_.path().string() +
                         "/%D0%9E%D1%82%D1%87%D0%B5%D1%82%201%25.pdf\n"),
              std::string::npos)
        << asked;
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(open_log)) << "the file manager answered";

    fs::remove(dbus_log);
    tool("dbus-send", dbus_log, 1);
    reveal_file(file);
    EXPECT_EQ(wait_for(open_log), files_.path().string() + "\n");
}

}  // namespace
}  // namespace corvid
