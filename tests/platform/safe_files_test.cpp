// Link-proof file writing: numbered names, files created only where nothing
// is, and the private folder for opened attachments refusing links and
// folders other users can reach.
#include "platform/safe_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// lstat does not follow a link, so a symlink left in place of a file reports its own mode. The
// mask drops the file type but keeps setuid, setgid and sticky, so a stray special bit also fails
// a comparison with 0700.
unsigned mode_of(const fs::path &p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(SafeFiles, NumberedNames) {
    // The number goes before the last dot, so only .gz counts as the extension of archive.tar.gz.
    // A dot that opens the name starts no extension; a closing dot is an empty one and stays last.
    const struct {
        const char *name;
        int n;
        const char *expected;
    } cases[] = {
        {"Report.pdf", 2, "Report (2).pdf"},
        {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"README", 3, "README (3)"},
        {".profile", 2, ".profile (2)"},
        {"x.", 2, "x (2)."},
    };
    for (const auto &c : cases) EXPECT_EQ(numbered_name(c.name, c.n), c.expected) << c.name;
}

// A name past the file systems' 255-byte limit could not be created at all:
// it is cut at a character boundary and keeps its extension.
TEST(SafeFiles, LongNamesAreCutToTheNameLimit) {
    std::string cyrillic;
    for (int i = 0; i < 150; ++i) cyrillic += "\xD0\xB6";  // 150 two-byte letters
    const std::string long_ext = "x." + std::string(200, 'e');
    // The .pdf cases leave 255 - 4 = 251 bytes for the stem. Two-byte letters alone fill 250,
    // giving 254 in all; with the one-byte a in front, 1 + 250 fills the room exactly. .profile
    // has no extension to keep, so it is cut to 8 + 12 = 20 bytes.
    const struct {
        std::string name;
        size_t max;
        std::string expected;
    } cases[] = {
        {"short.pdf", 255, "short.pdf"},
        {cyrillic + ".pdf", 255, cyrillic.substr(0, 250) + ".pdf"},
        // 251 bytes of room before ".pdf" would end inside a letter: one byte less.
        {"a" + cyrillic + ".pdf", 255, "a" + cyrillic.substr(0, 250) + ".pdf"},
        {std::string(300, 'n'), 255, std::string(255, 'n')},
        // An extension that would take most of the room is not kept apart.
        {long_ext + long_ext, 255, (long_ext + long_ext).substr(0, 255)},
        {".profile" + std::string(300, 'p'), 20, ".profile" + std::string(12, 'p')},
    };
    for (const auto &c : cases) {
        const std::string got = fit_file_name(c.name, c.max);
        EXPECT_EQ(got, c.expected) << c.name.size();
        EXPECT_LE(got.size(), c.max);
    }
}

TEST(SafeFiles, UniqueFilesWithLongNamesAreWritten) {
    TempDir dir;
    std::string cyrillic;
    for (int i = 0; i < 150; ++i) cyrillic += "\xD0\xAF";
    // At 304 bytes the name must be cut, and the number has to fit too: under a 255-byte limit "
    // (2).pdf" takes 8 bytes and leaves 247, room for 123 whole letters.
    const std::string name = cyrillic + ".pdf";
    auto first = write_unique_file(dir.path(), name, "1");
    auto second = write_unique_file(dir.path(), name, "2");
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_NE(*first, *second);
    for (const fs::path &p : {*first, *second}) {
        EXPECT_LE(p.filename().string().size(), kMaxFileNameBytes);
        EXPECT_TRUE(p.filename().string().ends_with(".pdf")) << p;
    }
    EXPECT_TRUE(second->filename().string().ends_with(" (2).pdf"));
    EXPECT_EQ(read_file(*second), "2");
}

TEST(SafeFiles, NewFilesNeverReplaceOrFollowAnEntry) {
    TempDir dir;
    const fs::path outside = dir / "outside.txt";
    write_file(outside, "keep");
    fs::create_symlink(outside, dir / "link.txt");
    // fs::exists would call this name free, yet the entry is there. Writing through it would
    // create nowhere, which is checked below.
    fs::create_symlink(dir / "nowhere", dir / "dangling.txt");

    for (const char *taken : {"outside.txt", "link.txt", "dangling.txt"}) {
        auto r = write_new_file(dir / taken, "new");
        ASSERT_FALSE(r.ok()) << taken;
        EXPECT_EQ(r.kind(), ErrorKind::duplicate) << taken;
    }
    EXPECT_EQ(read_file(outside), "keep");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    // A common umask of 022 would turn 0777 into 0755, so the umask alone does not satisfy the
    // check on execute bits.
    ASSERT_TRUE(write_new_file(dir / "fresh.bin", "abc", 0777).ok());
    EXPECT_EQ(read_file(dir / "fresh.bin"), "abc");
    EXPECT_EQ(mode_of(dir / "fresh.bin") & 0111, 0u) << "never an execute bit";

    auto missing = write_new_file(dir / "no-such-folder" / "f", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.kind(), ErrorKind::io);
    // 2 is ENOENT: the missing parent folder is not made on the way.
    EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}

TEST(SafeFiles, UniqueFilesTakeTheNextFreeNumber) {
    TempDir dir;
    write_file(dir / "Invoice.eml", "first");
    // A dangling link holds its number like a real file, so with the plain name taken as well the
    // first free number is 3.
    fs::create_symlink(dir / "elsewhere", dir / "Invoice (2).eml");
    std::vector<fs::path> written;
    for (int i = 0; i < 3; ++i) {
        auto p = write_unique_file(dir.path(), "Invoice.eml", "body " + std::to_string(i));
        ASSERT_TRUE(p.ok()) << p.error();
        written.push_back(*p);
    }
    EXPECT_EQ(written[0], dir / "Invoice (3).eml");
    EXPECT_EQ(written[1], dir / "Invoice (4).eml");
    EXPECT_EQ(written[2], dir / "Invoice (5).eml");
    EXPECT_EQ(read_file(dir / "Invoice.eml"), "first");
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    EXPECT_EQ(read_file(written[2]), "body 2");

    for (const char *bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(write_unique_file(dir.path(), bad, "x").ok()) << bad;
}

TEST(SafeFiles, PrivateFolderIsTheUsersAloneAndReplacesWithoutFollowing) {
    TempDir dir;
    const fs::path root = dir / "Corvid Mail";
    auto first = write_private_file(root, "42", "a.pdf", "one");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(*first, root / "42" / "a.pdf");
    EXPECT_EQ(mode_of(root), 0700u);
    EXPECT_EQ(mode_of(root / "42"), 0700u);
    EXPECT_EQ(mode_of(*first), 0600u);

    // A link put in place of the file is replaced, not written through.
    const fs::path victim = dir / "victim";
    write_file(victim, "keep");
    fs::remove(*first);
    fs::create_symlink(victim, *first);
    auto again = write_private_file(root, "42", "a.pdf", "two");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(read_file(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(*first));
    EXPECT_EQ(read_file(*first), "two");

    // A linked message folder, or one that others can reach, is refused.
    const fs::path other = dir / "other";
    fs::create_directory(other);
    fs::create_directory_symlink(other, root / "7");
    EXPECT_FALSE(write_private_file(root, "7", "a.pdf", "x").ok());
    // Still empty: the refusal came before anything was written through the link.
    EXPECT_TRUE(fs::is_empty(other));
    fs::create_directory(root / "8");
    // Set after creation, because the umask trims the mode of a new folder but not an explicit
    // change.
    fs::permissions(root / "8", fs::perms::all);
    EXPECT_FALSE(write_private_file(root, "8", "a.pdf", "x").ok());
    EXPECT_FALSE(fs::exists(root / "8" / "a.pdf"));

    // A linked root is refused as well.
    const fs::path linked_root = dir / "linked";
    fs::create_directory_symlink(other, linked_root);
    EXPECT_FALSE(write_private_file(linked_root, "1", "a.pdf", "x").ok());
    EXPECT_TRUE(fs::is_empty(other));

    // Folder 42 accepted a file above, so only the name can cause these refusals.
    for (const char *bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(write_private_file(root, "42", bad, "x").ok()) << bad;
}

TEST(SafeFiles, BrowserPagesLiveInTheCacheFolder) {
    // Copies the value, since a later setenv may invalidate the pointer from getenv. nullopt keeps
    // unset apart from empty, so put can restore either.
    const auto saved = [](const char *name) {
        const char *v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto put = [](const char *name, const std::optional<std::string> &v) {
        if (v) {
            ::setenv(name, v->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    };
    // The environment belongs to the whole process, so both values are saved before the first
    // change and put back at the end.
    const auto cache = saved("XDG_CACHE_HOME"), home = saved("HOME");
    struct Case {
        std::optional<std::string> cache;
        fs::path root;
    };
    ::setenv("HOME", "/home/u", 1);
    // A relative XDG_CACHE_HOME counts as unset, so rel falls back to .cache under HOME.
    for (const Case &c : {Case{"/c", "/c/corvidmail"}, Case{"rel", "/home/u/.cache/corvidmail"},
                          Case{std::nullopt, "/home/u/.cache/corvidmail"}}) {
        put("XDG_CACHE_HOME", c.cache);
        // EXPECT, not ASSERT: an early return would skip the restoring lines below.
        EXPECT_EQ(browser_files_root(), c.root) << c.cache.value_or("(unset)");
    }
    put("XDG_CACHE_HOME", cache);
    put("HOME", home);
}

}  // namespace
}  // namespace corvid
