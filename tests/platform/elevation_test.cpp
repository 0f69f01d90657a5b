// Leaving root: who is behind sudo or pkexec, whether their desktop session
// is reachable, the environment they get, and the start as that user (run
// as root, the start drops to "nobody" for real).
#include "platform/elevation.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;

// The returned lookup owns its own copy of the map, so it stays valid after the argument is gone.
// A name not in the map gives nullopt, while a name set to "" gives an empty string; the tables
// below test both cases.
EnvLookup env_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char *name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

// Null when the system has no such account, so the tests assert the result before reading it. The
// entry belongs to the C library and must not be freed.
struct passwd *nobody() { return ::getpwnam("nobody"); }

TEST(Elevation, TheUserBehindSudoOrPkexec) {
    const struct passwd *pw = nobody();
    ASSERT_NE(pw, nullptr);
    const std::string uid = std::to_string(pw->pw_uid);
    // A row with found = false never has its gid compared, because the loop moves on first; the 0
    // there is only a filler. The rows want a complete decimal number, so a trailing blank, a sign
    // or an empty value yields no user, and neither does uid 0.
    const struct {
        std::map<std::string, std::string> env;
        bool found;
        gid_t gid;
    } cases[] = {
        {{{"SUDO_UID", uid}, {"SUDO_GID", "4242"}}, true, 4242},
        {{{"SUDO_UID", uid}, {"SUDO_GID", "staff"}}, true, pw->pw_gid},  // no number: the user's own group
        {{{"PKEXEC_UID", uid}}, true, pw->pw_gid},
        {{{"SUDO_UID", "x"}, {"PKEXEC_UID", uid}}, true, pw->pw_gid},
        {{}, false, 0},
        {{{"SUDO_UID", "0"}}, false, 0},
        {{{"SUDO_UID", ""}}, false, 0},
        {{{"SUDO_UID", uid + " "}}, false, 0},
        {{{"SUDO_UID", "-1"}}, false, 0},
        {{{"PKEXEC_UID", "3999999999"}}, false, 0},  // no such user
    };
    for (const auto &c : cases) {
        const std::optional<RealUser> user = elevating_user(env_of(c.env));
        // The map is sorted by name, so a failure prints the value of the alphabetically first
        // variable, for example that of SUDO_GID before SUDO_UID.
        ASSERT_EQ(user.has_value(), c.found) << (c.env.empty() ? "" : c.env.begin()->second);
        if (!user) continue;
        EXPECT_EQ(user->uid, pw->pw_uid);
        EXPECT_EQ(user->gid, c.gid);
        EXPECT_EQ(user->name, "nobody");
        EXPECT_EQ(user->home, pw->pw_dir);
    }
}

// The socket is bound but never listens, so a connection to it would be refused. The row that
// expects true therefore holds only while the check asks for no successful connection.
TEST(Elevation, ReachableDesktopSession) {
    test::TempDir dir;
    const fs::path socket_path = dir / "wayland-1";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zeroed, because copy_n below copies the path without its closing NUL. The strict size check
    // leaves at least one zero byte after it.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.string().size(), sizeof addr.sun_path);
    std::copy_n(socket_path.c_str(), socket_path.string().size(), addr.sun_path);
    // Binding is what creates the socket file at the path; closing the descriptor later does not
    // remove it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    test::write_file(dir / "plain-file", "x");
    const RealUser user{65534, 65534, "nobody", "/nonexistent", ""};
    const struct {
        std::map<std::string, std::string> env;
        bool reachable;
    } cases[] = {
        {{{"DISPLAY", ":0"}}, true},
        {{{"WAYLAND_DISPLAY", socket_path.string()}}, true},
        {{}, false},
        {{{"DISPLAY", ""}}, false},
        {{{"WAYLAND_DISPLAY", (dir / "plain-file").string()}}, false},
        {{{"WAYLAND_DISPLAY", "wayland-corvid-test-none"}}, false},  // not in /run/user/65534
    };
    for (const auto &c : cases)
        EXPECT_EQ(desktop_session_reachable(env_of(c.env), user), c.reachable)
            << (c.env.empty() ? "" : c.env.begin()->second);
    ::close(fd);
}

// Variables that describe root or the elevation are dropped, the others pass through, and the
// target user's identity is added. The vectors are compared whole, so order counts too: kept
// entries in their input order, then HOME, USER, LOGNAME and SHELL.
TEST(Elevation, TheUsersEnvironment) {
    test::TempDir dir;
    test::write_file(dir / "root-cookie", "x");
    const RealUser user{65534, 65534, "nobody", "/nonexistent", "/usr/sbin/nologin"};
    const std::vector<std::string> env = user_environment(
        {"PATH=/usr/bin:/bin", "HOME=/root", "USER=root", "LOGNAME=root", "MAIL=/var/mail/root", "SHELL=/bin/bash",
         "SUDO_UID=65534", "SUDO_GID=65534", "SUDO_USER=nobody", "SUDO_COMMAND=/usr/bin/corvidmail", "PKEXEC_UID=1",
         "XDG_RUNTIME_DIR=/run/user/0", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/0/bus", "DISPLAY=:3",
         "XAUTHORITY=" + (dir / "root-cookie").string(), "LANG=bg_BG.UTF-8", "CORVID_MAIL_DATA=/data"},
        user);
    std::vector<std::string> want = {"PATH=/usr/bin:/bin", "DISPLAY=:3", "LANG=bg_BG.UTF-8", "CORVID_MAIL_DATA=/data",
                                     "HOME=/nonexistent", "USER=nobody", "LOGNAME=nobody", "SHELL=/usr/sbin/nologin"};
    // Run as uid 65534, the test itself owns the cookie file, so XAUTHORITY would rightly stay and
    // `want` would not match.
    if (::geteuid() != 65534) {
        // The root-owned cookie file is dropped; a cookie file of the user's stays.
        EXPECT_EQ(env, want);
    }
    // Giving the file to another user takes root. After the change of owner the same path must be
    // kept, and it comes first because the identity entries follow the kept ones.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((dir / "root-cookie").c_str(), 65534, 65534), 0);
        const std::vector<std::string> kept = user_environment({"XAUTHORITY=" + (dir / "root-cookie").string()}, user);
        EXPECT_EQ(kept.front(), "XAUTHORITY=" + (dir / "root-cookie").string());
    }
}

// As root the start is real: the program runs as the user, with the user's
// groups only, in a session of its own, in the user's home (or "/").
TEST(Elevation, StartsTheProgramAsTheUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can start a program as another user";
    const struct passwd *pw = nobody();
    ASSERT_NE(pw, nullptr);
    test::TempDir dir;
    // The started program runs as "nobody" and has to create and rename its output file in this
    // folder.
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path program = dir / "who";
    const fs::path out = dir / "out";
    // The script reports uid, gid, all groups, HOME, working folder and argument count. It writes
    // to a .tmp name and then renames it, so the loop below never sees a half-written result.
    test::write_file(program, "#!/bin/sh\nprintf '%s|%s|%s|%s|%s|%s\\n' \"$(id -u)\" \"$(id -g)\" \"$(id -G)\" "
                              "\"$HOME\" \"$(pwd)\" \"$#\" > " + out.string() + ".tmp\nmv " + out.string() +
                              ".tmp " + out.string() + "\n");
    // The shell opens the script as the target user, so others need read permission as well as
    // execute.
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    const RealUser user{pw->pw_uid, pw->pw_gid, "nobody", pw->pw_dir, pw->pw_shell};
    ASSERT_TRUE(start_as_user(program.string(), user, user_environment({"PATH=/usr/bin:/bin"}, user)).ok());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The start does not wait for the program to finish, so the test polls for its output, for at
    // most 60 seconds.
    while (!fs::exists(out) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string id = std::to_string(pw->pw_uid), gid = std::to_string(pw->pw_gid);
    const std::string where = fs::exists(pw->pw_dir) ? pw->pw_dir : "/";
    // With uid and gid 65534 and a home /nonexistent that is missing, the line reads
    // 65534|65534|65534|/nonexistent|/|0. A single number in the third field shows that none of
    // root's extra groups were kept.
    EXPECT_EQ(test::read_file(out), id + "|" + gid + "|" + gid + "|" + pw->pw_dir + "|" + where + "|0\n");

    // A program that cannot be run must come back as an error to the caller, with the system's own
    // text for the cause.
    const Result<void> missing = start_as_user((dir / "none").string(), user, {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace corvid
