// Choosing the data folder: the environment, the portable marker beside the program, and folders that
// cannot be made.
#include "platform/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables and puts the old values back.
class ScopedEnv {
public:
    ~ScopedEnv() {
        // Newest first, because a name may be set twice. If X is "a", then cleared, then set to
        // "b", the saved values are "a" and none; going backwards ends with "a", going forwards
        // would leave X unset.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
    }
    void set(const std::string &name, const std::optional<std::string> &value) {
        const char *old = std::getenv(name.c_str());
        // The value is copied before apply changes the environment. nullopt records a variable
        // that was not set, which differs from one set to an empty string.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        apply(name, value);
    }

private:
    static void apply(const std::string &name, const std::optional<std::string> &value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Runs in a temporary working directory and returns to the old one.
class ScopedCwd {
public:
    // old_ is filled before the body runs, so it holds the folder from before the change.
    explicit ScopedCwd(const fs::path &to) : old_(fs::current_path()) { fs::current_path(to); }
    ~ScopedCwd() {
        // With an error code the call does not throw, which in a destructor would end the program.
        std::error_code ec;
        fs::current_path(old_, ec);
    }

private:
    fs::path old_;
};

// The folder name expected below XDG_DATA_HOME, HOME's .local/share or the working directory; the
// program's own variable names the folder itself, without it.
constexpr const char *kProduct = "Corvid Mail Rivorovorori";

TEST(InitDataDir, PrecedenceOfTheEnvironment) {
    test::TempDir tmp;
    const std::string t = tmp.path().string();
    using Opt = std::optional<std::string>;
    struct Case {
        const char *what;
        // nullopt clears the variable for the case, while "" sets it to an empty value. The two
        // differ for the program's own variable: empty gives an empty path, cleared moves on to
        // XDG_DATA_HOME.
        Opt corvid, xdg, home;
        fs::path expected;
    } cases[] = {
        {"own variable wins", t + "/own/a/b", t + "/xdg", t + "/home", tmp / "own/a/b"},
        {"own variable empty is used as is", "", t + "/xdg", t + "/home", fs::path()},
        {"own variable relative is used as is", "rel/data", t + "/xdg", t + "/home", fs::path("rel/data")},
        {"own variable not UTF-8 is ignored", "/tmp/\xff\xfe", t + "/xdg", t + "/home", tmp / "xdg" / kProduct},
        {"XDG_DATA_HOME", std::nullopt, t + "/xdg", t + "/home", tmp / "xdg" / kProduct},
        {"relative XDG_DATA_HOME is ignored", std::nullopt, "xdg", t + "/home",
         tmp / "home/.local/share" / kProduct},
        {"XDG_DATA_HOME not UTF-8 is ignored", std::nullopt, t + "/\xff", t + "/home",
         tmp / "home/.local/share" / kProduct},
        {"HOME fallback", std::nullopt, std::nullopt, t + "/home", tmp / "home/.local/share" / kProduct},
        {"working directory last", std::nullopt, std::nullopt, std::nullopt, fs::path(".") / kProduct},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir cwd;
        // Relative results such as "rel/data" are made in here. It is declared after cwd so that
        // the process leaves the folder before the folder is deleted.
        ScopedCwd in(cwd.path());
        fs::path got;
        {
            // The inner block puts the real environment back before the checks; the working
            // directory must stay, since a relative result is looked up from it.
            ScopedEnv env;
            env.set("CORVID_MAIL_DATA", c.corvid);
            env.set("XDG_DATA_HOME", c.xdg);
            env.set("HOME", c.home);
            got = init_data_dir();
        }
        EXPECT_EQ(got, c.expected);
        // An empty path names no folder, so there is nothing to look at.
        if (!got.empty()) {
            EXPECT_TRUE(fs::is_directory(got)) << got;
            struct stat st{};
            ASSERT_EQ(::stat(got.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
}

TEST(InitDataDir, FolderThatCannotBeMadeStillStands) {
    test::TempDir tmp;
    // A plain file stands where a parent folder is needed, so "sub" cannot be made; the path must
    // still be returned unchanged and without an exception.
    test::write_file(tmp / "file", "in the way");
    ScopedEnv env;
    env.set("CORVID_MAIL_DATA", (tmp / "file/sub").string());
    EXPECT_EQ(init_data_dir(), tmp / "file/sub");
}

TEST(InitDataDir, PortableMarkerBesideTheProgram) {
    const fs::path marker = exe_dir() / "portable.txt";
    const fs::path data = exe_dir() / "Data";
    // symlink_status does not follow links, so even a link to nothing left beside the program
    // stops the test here.
    ASSERT_FALSE(fs::exists(fs::symlink_status(marker)));
    ASSERT_FALSE(fs::exists(data));
    // Made only after the two checks above, so entries that were there before the test are not
    // deleted.
    struct Cleanup {
        fs::path marker, data;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(marker, ec);
            fs::remove_all(data, ec);
        }
    } cleanup{marker, data};
    ScopedEnv env;
    // The variable wins over the marker, so it must be cleared for the marker to count.
    env.set("CORVID_MAIL_DATA", std::nullopt);

    EXPECT_FALSE(is_portable());
    // A link to nothing has no metadata to read: no marker.
    fs::create_symlink(exe_dir() / "no-such-file", marker);
    EXPECT_FALSE(is_portable());
    fs::remove(marker);

    // Only the entry counts, even a folder; its contents are never read.
    fs::create_directory(marker);
    EXPECT_TRUE(is_portable());
    EXPECT_EQ(init_data_dir(), data);
    EXPECT_TRUE(fs::is_directory(data));

    // The own variable still wins over the marker.
    test::TempDir tmp;
    env.set("CORVID_MAIL_DATA", tmp.path().string());
    EXPECT_EQ(init_data_dir(), tmp.path());
}

TEST(DataDir, ComputedOnceAndKeptWhenTheEnvironmentChanges) {
    const fs::path &first = data_dir();
    // Needs CORVID_MAIL_DATA to be set before the test program starts and unchanged at the first
    // call of data_dir().
    EXPECT_EQ(first, fs::path(std::getenv("CORVID_MAIL_DATA")));
    test::TempDir tmp;
    ScopedEnv env;
    env.set("CORVID_MAIL_DATA", tmp.path().string());
    // Equal addresses show that the same stored object comes back, not a new path with equal text.
    EXPECT_EQ(&data_dir(), &first);
    EXPECT_NE(data_dir(), tmp.path());
}

TEST(ExeDir, IsTheFolderOfTheRunningProgram) {
    const fs::path dir = exe_dir();
    EXPECT_TRUE(dir.is_absolute());
    // Holds only while the test program is built under the name test_platform.
    EXPECT_TRUE(fs::exists(dir / "test_platform")) << dir;
}

}  // namespace
}  // namespace corvid
