// The clipboard reader against real owners on a private Xvfb screen: the test
// peer (several types, INCR, silence), xclip, and a selection this process
// owns itself; the uri-list reading as a table.
#include "platform/clipboard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/png.h"
#include "support/fake_agent.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/x_peer.h"
#include "support/xvfb.h"

// Last: Xlib's macros (None, Bool...) would break the headers above.
#include "platform/x11_api.h"

namespace fs = std::filesystem;

namespace corvid {
namespace {

using Clock = std::chrono::steady_clock;
using test::wait_until;
using test::XClipboardOwner;

// A refused entry drops out alone: with a %00 line between "/ok" and "/also", those two still come
// back in order. Scheme and localhost match in either letter case, another host is refused, and so
// is an escape that is cut short, not hexadecimal or a NUL.
TEST(FileUriPaths, LocalFilesOnlyInOrder) {
    struct Case {
        const char *list;
        std::vector<fs::path> paths;
    };
    const Case cases[] = {
        {"file:///tmp/a.txt\r\nfile:///tmp/b.txt\r\n", {"/tmp/a.txt", "/tmp/b.txt"}},
        {"file:///home/u/Report%20(1).pdf", {"/home/u/Report (1).pdf"}},
        {"FILE:///x\nFile://localhost/y\nfile://LOCALHOST/z", {"/x", "/y", "/z"}},
        {"file:/short/form", {"/short/form"}},
        {"# a comment\n\n  file:///padded  \n", {"/padded"}},
        {"file:///%D0%B0%2Fb", {"/\xD0\xB0/b"}},
        {"file:///latin%E9", {"/latin\xE9"}},  // file names are bytes, not text
        {"http://x.test/a\nhttps://x.test/b\nmailto:a@b", {}},
        {"file://elsewhere.test/etc/passwd", {}},
        {"file://elsewhere.test", {}},
        {"file:relative/path\nfile:", {}},
        {"file:///a%00b\nfile:///bad%zz\nfile:///cut%4", {}},
        {"file:///ok\nfile:///a%00b\nfile:///also", {"/ok", "/also"}},
        {"", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(file_uri_paths(c.list), c.paths) << c.list;
}

// A 2x2 24-bit BMP file, bottom row first: red, green over blue, white.
std::string bmp_2x2() {
    std::string dib(40, '\0');
    // Lowest byte first, as BMP stores its numbers. It writes in place, so the string must already
    // hold at + 4 bytes.
    auto put32 = [](std::string &s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(dib, 0, 40);
    put32(dib, 4, 2);
    // A positive height is what makes the rows run from the bottom up.
    put32(dib, 8, 2);
    dib[12] = 1;
    dib[14] = 24;
    // A row is 2 x 3 = 6 bytes in blue, green, red order plus 2 zero bytes to reach a multiple of
    // 4. The length is passed because a literal alone would end at its first NUL.
    dib += std::string("\xFF\x00\x00\xFF\xFF\xFF\0\0", 8);  // blue, white (bottom row)
    dib += std::string("\x00\x00\xFF\x00\xFF\x00\0\0", 8);  // red, green (top row)
    // The file header takes 14 bytes: the total size, 14 + 40 + 16 = 70, goes at offset 2 and the
    // start of the pixels, 14 + 40 = 54, at offset 10.
    std::string file = "BM" + std::string(12, '\0');
    put32(file, 2, static_cast<uint32_t>(14 + dib.size()));
    put32(file, 10, 54);
    return file + dib;
}

// The same four pixels from the top row down, as RGBA with full alpha. The pasted file is compared
// with this byte for byte, not pixel by pixel.
std::string bmp_2x2_as_png() {
    const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    return *png_bytes(rgba, 2, 2);
}

// A PNG of `side` x `side` pixels of changing colours (large sizes need INCR).
std::string png_picture(uint32_t side) {
    std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
    // The bytes depend on i alone, so a test can call this again with the same side to rebuild
    // what it expects. Without i / 13 the values would repeat every 256 bytes.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7 + i / 13);
    return *png_bytes(rgba, side, side);
}

// Gives each test its own X server and cache folder. A connection that relies on DISPLAY must be
// opened in the test body, after SetUp has set it.
class ClipboardOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running without a screen.
        ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", xvfb.display().c_str(), 1);
        // Copied at once, since setenv may invalidate the pointer that getenv returned.
        if (const char *old = std::getenv("XDG_CACHE_HOME")) old_cache = old;
        ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    }
    void TearDown() override {
        if (old_cache.empty())
            ::unsetenv("XDG_CACHE_HOME");
        else
            ::setenv("XDG_CACHE_HOME", old_cache.c_str(), 1);
    }
    // Pastes until the owner's files arrive (a new owner may need a moment).
    std::vector<fs::path> paste_when_ready() {
        std::vector<fs::path> got;
        // Each try is a whole paste, and the first one that is not empty is kept. If the wait
        // gives up, the test is marked failed and the empty list is returned.
        EXPECT_TRUE(wait_until([&] { return !(got = paste_clipboard_files()).empty(); }));
        return got;
    }
    static unsigned mode_of(const fs::path &p) {
        struct stat st{};
        // lstat reports a link itself, not its target. A path that cannot be read gives 0, which
        // equals none of the expected modes.
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }

    test::Xvfb xvfb{"640x480x24"};
    test::TempDir home;
    std::string old_cache;
};

TEST_F(ClipboardOnScreen, CopiedFilesComeBeforeThePicture) {
    // The picture is offered first, so the files cannot win merely by their place in the offers.
    XClipboardOwner owner({{"image/png", png_picture(4)},
                           {"text/uri-list", "file:///tmp/a%20b.txt\r\nhttp://x.test/\r\nfile://localhost/tmp/c.pdf\r\n"}});
    ASSERT_TRUE(owner.owns());
    EXPECT_EQ(paste_clipboard_files(), (std::vector<fs::path>{"/tmp/a b.txt", "/tmp/c.pdf"}));
    // No folder means that the picture was not stored on the way either.
    EXPECT_FALSE(fs::exists(pasted_pictures_folder()));
}

TEST_F(ClipboardOnScreen, PicturesBecomePrivatePngFiles) {
    struct Case {
        const char *name;
        std::vector<XClipboardOwner::Offer> offers;
        size_t incr_chunk;
        std::string expected;
    };
    const std::string big = png_picture(300);  // about 360 KB
    // PNG bytes are kept as offered, while a BMP is turned into a PNG. The BMP file has 70 bytes,
    // so chunks of 16 make four full ones and one of 6. "GIF89a" offered as image/png must be
    // found out by its content, and the BMP is used instead.
    const Case cases[] = {
        {"png", {{"image/png", png_picture(3)}}, 0, png_picture(3)},
        {"png in chunks", {{"image/png", big}}, 65536, big},
        {"bmp", {{"image/bmp", bmp_2x2()}}, 0, bmp_2x2_as_png()},
        {"bmp in chunks", {{"image/bmp", bmp_2x2()}}, 16, bmp_2x2_as_png()},
        {"png before bmp", {{"image/bmp", bmp_2x2()}, {"image/png", big}}, 0, big},
        {"not a png: the bmp", {{"image/png", "GIF89a"}, {"image/bmp", bmp_2x2()}}, 0, bmp_2x2_as_png()},
        {"list without files", {{"text/uri-list", "https://x.test/p.png\r\n"}, {"image/png", big}}, 0, big},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop, so this owner is gone before the next case claims the clipboard.
        XClipboardOwner owner(c.offers, {.incr_chunk = c.incr_chunk});
        ASSERT_TRUE(owner.owns());
        const auto got = paste_clipboard_files();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].parent_path(), home.path() / "cache" / "corvidmail" / "clip");
        EXPECT_EQ(got[0].extension(), ".png");
        EXPECT_EQ(test::read_file(got[0]), c.expected);
        // Exact modes: the file, the clip folder and the folder above it are open to their owner
        // only.
        EXPECT_EQ(mode_of(got[0]), 0600u);
        EXPECT_EQ(mode_of(got[0].parent_path()), 0700u);
        EXPECT_EQ(mode_of(got[0].parent_path().parent_path()), 0700u);
    }
}

TEST_F(ClipboardOnScreen, PastesInOneSecondKeepEveryPicture) {
    XClipboardOwner owner({{"image/png", png_picture(5)}});
    ASSERT_TRUE(owner.owns());
    std::vector<fs::path> all;
    for (int i = 0; i < 3; ++i) {
        const auto got = paste_clipboard_files();
        ASSERT_EQ(got.size(), 1u);
        all.push_back(got[0]);
    }
    // unique finds only equal neighbours, hence the sort; it returns end() when the three paths
    // all differ.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
    for (const fs::path &p : all) EXPECT_EQ(test::read_file(p), png_picture(5)) << p;
}

TEST_F(ClipboardOnScreen, NothingIsWrittenThroughALink) {
    XClipboardOwner owner({{"image/png", png_picture(2)}});
    ASSERT_TRUE(owner.owns());
    const fs::path elsewhere = home.path() / "elsewhere";
    fs::create_directories(elsewhere / "clip");
    // Both target folders get mode 0700, so that a refusal below comes from the link and not from
    // loose permissions.
    fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(elsewhere / "clip", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(home.path() / "cache");
    // The program's folder a link...
    fs::create_directory_symlink(elsewhere, home.path() / "cache" / "corvidmail");
    EXPECT_TRUE(paste_clipboard_files().empty());
    // ...or its clip folder a link.
    fs::remove(home.path() / "cache" / "corvidmail");
    fs::create_directory(home.path() / "cache" / "corvidmail", elsewhere);
    fs::permissions(home.path() / "cache" / "corvidmail", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(elsewhere / "clip", home.path() / "cache" / "corvidmail" / "clip");
    EXPECT_TRUE(paste_clipboard_files().empty());
    // Both links lead to this same folder, so one look at the end covers both pastes.
    EXPECT_TRUE(fs::is_empty(elsewhere / "clip"));
}

TEST_F(ClipboardOnScreen, ASilentOwnerCostsOneRequestTime) {
    XClipboardOwner owner({{"text/uri-list", "file:///x"}}, {.silent = true});
    ASSERT_TRUE(owner.owns());
    const auto start = Clock::now();
    EXPECT_TRUE(paste_clipboard_files().empty());
    EXPECT_FALSE(read_clipboard_text());
    // Only TARGETS was asked each time, and each gave up on its own.
    EXPECT_EQ(owner.requests(), 2);
    // A wide bound for the two calls together, so a slow machine does not fail the test.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
}

TEST_F(ClipboardOnScreen, NoOwnerNoResult) {
    // The private screen has just started, so nobody has claimed its clipboard yet.
    EXPECT_TRUE(paste_clipboard_files().empty());
    EXPECT_FALSE(read_clipboard_text());
}

TEST_F(ClipboardOnScreen, Text) {
    struct Case {
        const char *name;
        std::vector<XClipboardOwner::Offer> offers;
        std::optional<std::string> text;
    };
    // An empty text is a result of its own, unlike no text type at all, which gives nullopt. In
    // the case of invalid bytes the literal is split after \xFF because the b would be read as one
    // more hexadecimal digit.
    const Case cases[] = {
        {"utf-8", {{"UTF8_STRING", "Здравей, свят"}}, "Здравей, свят"},
        {"mime utf-8", {{"text/plain;charset=utf-8", "a\r\nb"}}, "a\r\nb"},
        {"utf-8 first", {{"STRING", "latin"}, {"UTF8_STRING", "utf8"}}, "utf8"},
        {"latin-1", {{"STRING", "caf\xE9"}}, "caf\xC3\xA9"},
        {"cut at NUL", {{"UTF8_STRING", std::string("top\0secret", 10)}}, "top"},
        {"invalid bytes", {{"UTF8_STRING", "a\xFF" "b"}}, "a\xEF\xBF\xBD" "b"},
        {"empty", {{"UTF8_STRING", ""}}, ""},
        {"no text", {{"image/png", png_picture(2)}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Chunks of 3 bytes cut two-byte letters in half: the first chunk of the Cyrillic text
        // ends inside its second letter. Decoding chunk by chunk would spoil it.
        XClipboardOwner owner(c.offers, {.incr_chunk = 3});
        ASSERT_TRUE(owner.owns());
        EXPECT_EQ(read_clipboard_text(), c.text);
    }
    // Four chunks of 262144 bytes make exactly 1048576, the most that is returned; the last 10
    // bytes come in a fifth chunk and are dropped.
    XClipboardOwner huge({{"UTF8_STRING", std::string(1048576 + 10, 'x')}}, {.incr_chunk = 262144});
    const auto text = read_clipboard_text();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 1048576u);
}

// The window's own selection: nobody would answer while the caller waits, so
// no request is sent; text comes from the window's own reader.
TEST_F(ClipboardOnScreen, OwnSelectionIsNotAsked) {
    Display *own = XOpenDisplay(nullptr);
    ASSERT_NE(own, nullptr);
    // The window is never mapped; it is there only because a selection needs a window as its
    // owner.
    const Window w = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(own, XInternAtom(own, "CLIPBOARD", False), w, CurrentTime);
    // The server must have handled the claim before the reader asks, on whatever connection, who
    // owns the clipboard.
    XSync(own, False);
    set_window_display(own);
    // The 8 bytes include the NUL and the x after it, so the result "copied" shows that the
    // window's own text is cut at a NUL too.
    set_window_clipboard_reader([] { return std::optional<std::string>(std::string("copied\0x", 8)); });
    EXPECT_TRUE(paste_clipboard_files().empty());
    EXPECT_EQ(read_clipboard_text(), "copied");
    set_window_clipboard_reader({});
    EXPECT_FALSE(read_clipboard_text());
    // A round trip brings in events the server has already sent, so a stray request would be in
    // the queue for the check below, which does not wait.
    XSync(own, False);
    XEvent e;
    EXPECT_FALSE(XCheckTypedEvent(own, SelectionRequest, &e));
    // Taken back before the connection closes, so the program is not left holding a closed
    // display.
    set_window_display(nullptr);
    XCloseDisplay(own);
}

// xclip as the owner, as a user's copy would be.
TEST_F(ClipboardOnScreen, FromXclip) {
    const fs::path list = home / "list", png = home / "p.png";
    test::write_file(list, "file:///srv/one%20two.eml\nfile:///srv/three.pdf\n");
    test::write_file(png, png_picture(6));
    {
        // -quiet keeps xclip in the foreground, so the child started here is the process that
        // serves the selection. The inner block ends this object before the second xclip starts.
        test::ChildProcess xclip({"xclip", "-quiet", "-selection", "clipboard", "-t", "text/uri-list", "-i", list});
        // xclip claims the clipboard some time after it starts, so a single paste could come too
        // early.
        EXPECT_EQ(paste_when_ready(), (std::vector<fs::path>{"/srv/one two.eml", "/srv/three.pdf"}));
    }
    test::ChildProcess xclip({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png});
    const auto got = paste_when_ready();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(test::read_file(got[0]), png_picture(6));
    EXPECT_EQ(got[0].parent_path(), pasted_pictures_folder());
}

}  // namespace
}  // namespace corvid
