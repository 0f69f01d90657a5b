// Registration as the mailto: handler and the autostart entry, in a private
// XDG tree, for an executable whose path holds every character the Exec line
// must escape and for a plain one; the desktop's own tools
// (desktop-file-validate, xdg-mime, gio, xdg-open without a desktop
// environment) judge what was written.
#include "platform/registration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/process.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_command;
using test::shell_quote;
using test::write_file;

class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
        fs::create_directories(fake.parent_path());
        write_file(fake, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$CORVID_FAKE_OUT\"\n");
        fs::permissions(fake, fs::perms::owner_all);
        ::setenv("CORVID_FAKE_OUT", (tmp / "args").c_str(), 1);
    }
    // The desktop's tools with this test's XDG tree.
    int tool(const std::string &command, std::string *out = nullptr) {
        return run_command("env XDG_DATA_HOME=" + shell_quote((tmp / "data").string()) +
                               " XDG_CONFIG_HOME=" + shell_quote((tmp / "config").string()) + " " + command,
                           out);
    }
    test::TempDir tmp;
    // A blank, "%", "$", a double quote and a backslash in the folder's name.
    fs::path fake = tmp / "bin/my mail %d $HOME \"x\" a\\b/corvidmail";
    fs::path icon = tmp / "data folder/icon.png";
};

TEST_F(Registration, MailtoHandlerIsValidDefaultAndGetsTheUrlAsOneArgument) {
    register_mail_client_for(fake.string(), icon);
    const fs::path entry = tmp / "data/applications/corvidmail.desktop";
    ASSERT_TRUE(fs::exists(entry));
    std::string out;
    EXPECT_EQ(tool("desktop-file-validate " + shell_quote(entry.string()), &out), 0) << out;
    EXPECT_EQ(out, "");
    out.clear();
    EXPECT_EQ(tool("xdg-mime query default x-scheme-handler/mailto", &out), 0);
    EXPECT_EQ(out, "corvidmail.desktop\n");
    const std::string text = read_file(entry);
    EXPECT_NE(text.find("MimeType=x-scheme-handler/mailto;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("StartupWMClass=corvidmail\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Icon=" + icon.string() + "\n"), std::string::npos) << text;

    out.clear();
    ASSERT_EQ(tool("gio open " + shell_quote("mailto:a@b?subject=x y"), &out), 0) << out;
    // gio starts the handler without waiting for it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(tmp / "args") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string args;
    for (int i = 0; i < 200 && (args = read_file(tmp / "args")).find('\n', 2) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(args, "1\nmailto:a@b?subject=x y\n");
}

// Outside a desktop environment xdg-open reads the entry itself: the first
// word of Exec must be the program, without quotes around it.
TEST_F(Registration, XdgOpenInGenericModeStartsTheHandler) {
    const fs::path plain = tmp / "bin" / "corvidmail";
    write_file(plain, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$CORVID_FAKE_OUT\"\n");
    fs::permissions(plain, fs::perms::owner_all);
    register_mail_client_for(plain.string(), icon);
    EXPECT_NE(read_file(tmp / "data/applications/corvidmail.desktop").find("\nExec=" + plain.string() + " %u\n"),
              std::string::npos);
    // No desktop named anywhere, a display that xdg-open only checks is set,
    // no browser to fall back on: only the entry can take the link.
    const std::string generic = "env -i PATH=/usr/bin:/bin HOME=" + shell_quote((tmp / "home").string()) +
                                " XDG_DATA_HOME=" + shell_quote((tmp / "data").string()) +
                                " XDG_CONFIG_HOME=" + shell_quote((tmp / "config").string()) +
                                " CORVID_FAKE_OUT=" + shell_quote((tmp / "args").string()) + " DISPLAY=:31999 ";
    std::string out;
    EXPECT_EQ(run_command(generic + "xdg-mime query default x-scheme-handler/mailto", &out), 0) << out;
    EXPECT_EQ(out, "corvidmail.desktop\n");
    out.clear();
    EXPECT_EQ(run_command(generic + "xdg-open " + shell_quote("mailto:a@b?subject=x y&body=1%0D%0A2") + " 2>&1", &out),
              0)
        << out;
    // xdg-open waits for the handler in this mode.
    EXPECT_EQ(read_file(tmp / "args"), "1\nmailto:a@b?subject=x y&body=1%0D%0A2\n");
}

TEST_F(Registration, ExecArgumentEscapes) {
    const struct {
        const char *arg, *want;
    } cases[] = {
        // Bare unless the rules ask for quotes.
        {"/usr/bin/corvidmail", "/usr/bin/corvidmail"},
        {"/opt/corvid-mail_2.0/bin/corvidmail+x,y=z@w", "/opt/corvid-mail_2.0/bin/corvidmail+x,y=z@w"},
        {"/\xD0\xBF\xD0\xBE\xD1\x89\xD0\xB0/corvidmail", "/\xD0\xBF\xD0\xBE\xD1\x89\xD0\xB0/corvidmail"},
        {"", R"("")"},
        {"/a b/c", R"("/a b/c")"},
        {"/a\tb", R"("/a\tb")"},
        {"/it's", R"("/it's")"},
        {"/a~b/c#d(e)&f;g|h<i>j*k?l", R"("/a~b/c#d(e)&f;g|h<i>j*k?l")"},
        {"/a\x01b", "\"/a\x01b\""},
        {"/a\"b`c$d", R"("/a\\"b\\`c\\$d")"},
        {"/a\\b", R"("/a\\\\b")"},
        {"/100%", R"("/100%%")"},
        {"/a\nb", R"("/a\nb")"},
    };
    for (const auto &c : cases) EXPECT_EQ(desktop_exec_argument(c.arg), c.want) << c.arg;
}

TEST_F(Registration, Autostart) {
    EXPECT_FALSE(is_autostart_enabled());
    set_autostart_for(true, fake.string(), icon);
    const fs::path entry = tmp / "config/autostart/corvidmail.desktop";
    ASSERT_TRUE(fs::exists(entry));
    std::string out;
    EXPECT_EQ(tool("desktop-file-validate " + shell_quote(entry.string()), &out), 0) << out;
    EXPECT_NE(read_file(entry).find(" --tray\n"), std::string::npos);
    EXPECT_TRUE(is_autostart_enabled());
    set_autostart_for(true, "/usr/bin/corvidmail", icon);
    EXPECT_NE(read_file(entry).find("\nExec=/usr/bin/corvidmail --tray\n"), std::string::npos) << read_file(entry);
    set_autostart_for(false, fake.string(), icon);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(is_autostart_enabled());
    set_autostart_for(false, fake.string(), icon);  // off twice is harmless
    EXPECT_FALSE(is_autostart_enabled());
    // An entry of an older copy at another path counts; one the user switched off does not.
    write_file(entry, "[Desktop Entry]\nType=Application\nName=x\nExec=/old/corvidmail --tray\n");
    EXPECT_TRUE(is_autostart_enabled());
    write_file(entry, "[Desktop Entry]\nType=Application\nName=x\nExec=/old/corvidmail --tray\nHidden = true\n");
    EXPECT_FALSE(is_autostart_enabled());
    write_file(entry, "[Desktop Entry]\nHidden=false\n[Other]\nHidden=true\n");
    EXPECT_TRUE(is_autostart_enabled());
}

}  // namespace
}  // namespace corvid
