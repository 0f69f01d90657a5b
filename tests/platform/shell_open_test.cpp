// Opening and revealing files through stand-in desktop tools put first on
// PATH: the file goes to xdg-open as one argument (no shell ever sees it),
// revealing asks the file manager over D-Bus with an escaped file URI, and
// falls back to opening the folder when no file manager answers.
#include "platform/shell_open.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <cstdlib>
#include <thread>

#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Puts a folder of scripts in front of PATH, so xdg-open and dbus-send are found there before any
// real tool. The old PATH stays behind it because the scripts need mv.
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
        // The arguments go to a .tmp file that mv renames, so the log appears only once complete
        // and wait_for can take its existence as the sign to read. A second run replaces the log.
        test::write_file(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + log.string() +
                                ".tmp\"\nmv \"" + log.string() + ".tmp\" \"" + log.string() + "\"\nexit " +
                                std::to_string(status) + "\n");
        fs::permissions(p, fs::perms::owner_all);
    }
    // The tool is a separate process that may outlast the call that started it, so this polls for
    // up to 200 * 20 ms = 4 s.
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
    // A shell would run all three touch commands, through the semicolon, $( ) and the backticks.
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
    // UTF-8 bytes are escaped one by one: the first letter becomes %D0%9E, the space %20 and the
    // percent sign %25. The folder part is compared as it stands, so the temporary path must need
    // no escaping.
    EXPECT_NE(asked.find("array:string:file://" + files_.path().string() +
                         "/%D0%9E%D1%82%D1%87%D0%B5%D1%82%201%25.pdf\n"),
              std::string::npos)
        << asked;
    // An absent log can't be waited for, so a wrong fallback gets 200 ms to show itself.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(open_log)) << "the file manager answered";

    fs::remove(dbus_log);
    // With status 1 the request counts as unanswered, and the folder is opened instead of the
    // file.
    tool("dbus-send", dbus_log, 1);
    reveal_file(file);
    EXPECT_EQ(wait_for(open_log), files_.path().string() + "\n");
}

TEST_F(ShellOpen, OnlyWebAndMailLinksAreOpened) {
    // Each start appends its one argument to the log.
    const fs::path log = files_ / "urls.log";
    // tool() would not do here: its rename would keep just the last link.
    const fs::path p = tools_ / "xdg-open";
    test::write_file(p, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + log.string() + "\"\n");
    fs::permissions(p, fs::perms::owner_all);
    // The scheme must match from the first character, so capitals and a leading space are refused.
    for (const char *refused : {"HTTPS://x.test/", "file:///etc/passwd", "javascript:alert(1)", "ms-settings:defaultapps",
                                " http://x.test/", ""})
        open_url(refused);
    for (const char *url : {"http://a.test/", "https://b.test/x?y=1&z", "mailto:c@d.test"}) open_url(url);
    std::string got;
    for (int i = 0; i < 500; ++i) {
        got = test::read_file(log);
        if (std::count(got.begin(), got.end(), '\n') >= 3) break;
        std::this_thread::sleep_for(20ms);
    }
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = got.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(got.substr(at, end - at));
    // Separate processes may write in any order.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"http://a.test/", "https://b.test/x?y=1&z", "mailto:c@d.test"}));
}

TEST(RevealWhenSaved, RevealsAFileThatAppearsLaterOnce) {
    test::TempDir dir;
    std::mutex m;
    std::vector<fs::path> revealed;
    set_shell_observer_for_tests([&](const fs::path &f, bool is_reveal) {
        std::lock_guard lock(m);
        if (is_reveal) revealed.push_back(f);
    });
    const fs::path file = dir / "saved.pdf";
    std::thread waiter(reveal_when_saved, file);
    std::this_thread::sleep_for(2s);  // the save finishes two seconds after the call
    test::write_file(file, "x");
    waiter.join();
    // Cleared before m and revealed, which it refers to, go out of scope.
    set_shell_observer_for_tests({});
    EXPECT_EQ(revealed, std::vector<fs::path>{file});
}

TEST(RevealWhenSaved, GivesUpWithinSixSecondsWhenTheFileNeverComes) {
    test::TempDir dir;
    bool any = false;
    set_shell_observer_for_tests([&](const fs::path &, bool) { any = true; });
    // A deferred task would not start, and wait_for would report deferred instead of ready.
    auto done = std::async(std::launch::async, reveal_when_saved, dir / "never.pdf");
    EXPECT_EQ(done.wait_for(6s), std::future_status::ready);
    // After a timeout the task still runs; waiting here keeps it from touching any while it is
    // read below.
    done.wait();
    set_shell_observer_for_tests({});
    EXPECT_FALSE(any);
}

}  // namespace
}  // namespace corvid
