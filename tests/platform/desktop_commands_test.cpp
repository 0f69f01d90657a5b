// The save dialog through stand-in zenity programs on PATH: a chosen path,
// the user's cancel, and every way the dialog can fail to appear, which is
// never taken for a cancel.
#include "platform/desktop_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;

TEST(SaveDialog, ZenityAnswersCancelsAndFailures) {
    struct Case {
        const char *name;
        std::optional<std::string> script;  // none: no zenity on PATH
        bool executable;
        std::optional<std::string> path;    // the answer
        std::string error;                  // when not empty: the start of the error text
    } cases[] = {
        {"chosen", "printf '/tmp/a b/Corvid Mail.db\\n'", true, "/tmp/a b/Corvid Mail.db", ""},
        {"cancelled", "exit 1", true, std::nullopt, ""},
        {"missing", std::nullopt, true, std::nullopt, "zenity: No such file or directory"},
        {"not executable", "exit 0", false, std::nullopt, "zenity: Permission denied"},
        {"failed", "exit 255", true, std::nullopt, "zenity: exit status 255"},
        {"killed", "kill -9 $$", true, std::nullopt, "zenity: ended by a signal"},
    };
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir tools;
        if (c.script) {
            test::write_file(tools / "zenity", "#!/bin/sh\n" + *c.script + "\n");
            fs::permissions(tools / "zenity", c.executable ? fs::perms::owner_all : fs::perms::owner_read);
        }
        ::setenv("PATH", tools.path().c_str(), 1);
        ZenitySaveDialog dialog;
        const auto answer = dialog.ask({"Corvid Mail.db", "Corvid Mail backup", "db"});
        ::setenv("PATH", old_path.c_str(), 1);
        if (!c.error.empty()) {
            ASSERT_FALSE(answer.ok());
            EXPECT_TRUE(answer.error().starts_with(c.error)) << answer.error();
        } else {
            ASSERT_TRUE(answer.ok()) << answer.error();
            EXPECT_EQ(*answer, c.path ? std::optional<fs::path>(*c.path) : std::nullopt);
        }
    }
}

}  // namespace
}  // namespace corvid
