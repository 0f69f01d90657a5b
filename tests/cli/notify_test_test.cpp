// The hidden notify-test command: on a screen it shows the sample pop-up and
// saves its picture; without a screen or a folder for the picture it still
// says OK and writes nothing; its sound never fills standard error with the
// sound library's diagnostics.
#include <gtest/gtest.h>

#include "cli/program.h"
#include "support/process.h"
#include "support/xvfb.h"

namespace corvid::test {
namespace {

TEST(NotifyTest, SavesThePopupsPicture) {
    Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty());
    CliDataFolder f;
    const auto png = f.file("p.png");
    const ProgramRun r = f.run({"notify-test", png.string()}, {"", {"DISPLAY=" + xvfb.display()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OK\n");
    // The sample alert's sound prints nothing of the sound library's own
    // (on a machine without a sound card ALSA has much to say).
    EXPECT_EQ(r.err.find("ALSA"), std::string::npos) << r.err;
    std::string out;
    ASSERT_EQ(run_command("python3 " + std::string(CORVID_TEST_SCRIPTS) + "/png_read.py " + shell_quote(png.string()) +
                              " --pixel 1 50 --pixel 300 95 --pixel 42 36",
                          &out),
              0)
        << out;
    EXPECT_NE(out.find("\"width\": 380"), std::string::npos) << out;
    EXPECT_NE(out.find("\"height\": 104"), std::string::npos) << out;
    EXPECT_NE(out.find("#FF7900"), std::string::npos) << out;
    EXPECT_NE(out.find("#1F2223"), std::string::npos) << out;
    EXPECT_NE(out.find("#9B6BDF"), std::string::npos) << out;
}

TEST(NotifyTest, OkWithoutScreenOrFolder) {
    Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty());
    CliDataFolder f;
    const struct {
        const char *name;
        std::string display;
        std::filesystem::path png;
        std::vector<std::string> extra;
        const char *want;
    } cases[] = {
        {"no display", "DISPLAY=", f.file("p.png"), {}, "OK\n"},
        {"no folder", "DISPLAY=" + xvfb.display(), f.file("missing/p.png"), {}, "OK\n"},
        {"json", "DISPLAY=", f.file("q.png"), {"--json"}, "{\n  \"ok\": true\n}\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"notify-test", c.png.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProgramRun r = f.run(args, {"", {c.display}});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.want) << c.name;
        EXPECT_EQ(r.err.find("ALSA"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(c.png)) << c.name;
    }
}

}  // namespace
}  // namespace corvid::test
