// The user behind sudo or pkexec, their session's environment, and the
// start of the program as that user.
#include "platform/elevation.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/text.h"
#include "platform/instance.h"

// Decides at start-up whether a process running as root stays that way or hands over to a copy of
// itself started as the ordinary user. leave_elevation runs the steps in order: it identifies the
// user from the environment and the user database, checks for a display, builds a new environment
// from environ and gives all of it to start_as_user, which forks, drops the rights and calls
// execve. A step that fails ends in a logged reason and the process going on as root.
extern char **environ;

namespace corvid {
namespace {

namespace fs = std::filesystem;

// Accepts the whole text or nothing: from_chars takes no sign or leading space here, and the end
// check refuses trailing characters. "1000" gives 1000, while "", "-1", "1000x" and "4294967296"
// (too large for 32 bits) give none.
std::optional<uint32_t> decimal_id(const std::optional<std::string> &text) {
    if (!text || text->empty()) return std::nullopt;
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// A path that exists as `type`, owned by `uid`.
bool owned_by(const fs::path &path, uid_t uid, mode_t type) {
    struct stat st{};
    // stat follows symbolic links, so type and owner are those of the target; a missing path fails
    // the first test.
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type && st.st_uid == uid;
}

fs::path runtime_dir(const RealUser &user) { return fs::path("/run/user") / std::to_string(user.uid); }

std::string_view variable_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::optional<std::string> process_env(const char *name) {
    const char *value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<RealUser> elevating_user(const EnvLookup &env) {
    std::optional<uint32_t> uid = decimal_id(env("SUDO_UID"));
    // SUDO_GID counts only beside a usable SUDO_UID, so a user found through PKEXEC_UID never gets
    // a group from sudo.
    std::optional<uint32_t> gid = uid ? decimal_id(env("SUDO_GID")) : std::nullopt;
    if (!uid) uid = decimal_id(env("PKEXEC_UID"));
    if (!uid || *uid == 0) return std::nullopt;
    struct passwd pw{}, *found = nullptr;
    std::string buffer(16384, '\0');
    // An unknown uid can come back as success with found null, hence both tests. The fields of pw
    // point into buffer, which is why they are copied into strings before it goes.
    if (::getpwuid_r(*uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    RealUser user;
    user.uid = found->pw_uid;
    user.gid = gid.value_or(found->pw_gid);
    user.name = found->pw_name ? found->pw_name : "";
    user.home = found->pw_dir ? found->pw_dir : "";
    user.shell = found->pw_shell ? found->pw_shell : "";
    return user;
}

bool desktop_session_reachable(const EnvLookup &env, const RealUser &user) {
    if (const auto display = env("DISPLAY"); display && !display->empty()) return true;
    const auto wayland = env("WAYLAND_DISPLAY");
    if (!wayland || wayland->empty()) return false;
    // With uid 1000, "wayland-0" becomes /run/user/1000/wayland-0. XDG_RUNTIME_DIR is not
    // consulted, since in an elevated start it may describe root.
    const fs::path socket = fs::path(*wayland).is_absolute() ? fs::path(*wayland) : runtime_dir(user) / *wayland;
    struct stat st{};
    return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::vector<std::string> user_environment(const std::vector<std::string> &current, const RealUser &user) {
    static constexpr std::string_view kDropped[] = {"HOME",   "USER",  "LOGNAME",         "USERNAME",
                                                    "MAIL",   "SHELL", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                                                    "PKEXEC_UID"};
    std::vector<std::string> out;
    for (const std::string &entry : current) {
        const std::string_view name = variable_name(entry);
        // Names dropped here that the user needs are added again below with the user's values, so
        // none of them appears twice in the result.
        if (name.starts_with("SUDO_") || std::find(std::begin(kDropped), std::end(kDropped), name) != std::end(kDropped))
            continue;
        // Root's cookie file would not open for the user; without it X finds the one in the user's home.
        if (name == "XAUTHORITY" && !owned_by(entry.substr(name.size() + 1), user.uid, S_IFREG)) continue;
        out.push_back(entry);
    }
    out.push_back("HOME=" + user.home);
    out.push_back("USER=" + user.name);
    out.push_back("LOGNAME=" + user.name);
    if (!user.shell.empty()) out.push_back("SHELL=" + user.shell);
    const fs::path runtime = runtime_dir(user);
    if (owned_by(runtime, user.uid, S_IFDIR)) {
        out.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        if (owned_by(runtime / "bus", user.uid, S_IFSOCK))
            out.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime / "bus").string());
    }
    return out;
}

Result<void> start_as_user(const std::string &exe, const RealUser &user, const std::vector<std::string> &env) {
    // Everything the child needs is made before the fork: between fork and
    // exec it only makes system calls.
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // When 64 entries are too few, getgrouplist returns -1 and writes the needed number into
    // count, so the second call has room. If that fails too, the list falls back to the primary
    // group alone, never to root's groups.
    if (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) count = 0;
    }
    groups.resize(static_cast<size_t>(count));
    if (groups.empty()) groups.push_back(user.gid);
    std::string program = exe;
    std::vector<char *> argv = {program.data(), nullptr};
    std::vector<std::string> env_copy = env;
    std::vector<char *> envp;
    // envp holds pointers into the strings of env_copy, so env_copy must not change or go before
    // execve.
    for (std::string &e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string home = user.home.empty() ? "/" : user.home;

    // The child reports a failure before exec through the pipe; a
    // successful exec closes it empty.
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) return fail(ErrorKind::io, std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return fail(ErrorKind::io, std::strerror(err));
    }
    if (pid == 0) {
        ::close(report[0]);
        int err = 0;
        // The groups go before the user: once the uid is dropped, the process no longer has the
        // right to change them. The first failing call stops the chain, so errno belongs to it.
        if (::setsid() < 0 || ::setgroups(groups.size(), groups.data()) != 0 ||
            ::setresgid(user.gid, user.gid, user.gid) != 0 || ::setresuid(user.uid, user.uid, user.uid) != 0)
            err = errno;
        // Root must be out of reach for good.
        if (err == 0 && (::setuid(0) == 0 || ::geteuid() != user.uid || ::getegid() != user.gid)) err = EPERM;
        if (err == 0) {
            if (::chdir(home.c_str()) != 0) (void)::chdir("/");
            ::execve(program.c_str(), argv.data(), envp.data());
            err = errno;
        }
        // Reached only on failure, as a successful execve does not return. _exit then skips exit
        // handlers and buffered output inherited from the parent.
        [[maybe_unused]] const ssize_t n = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(report[1]);
    int err = 0;
    ssize_t got = 0;
    // Blocks until the child execs or fails. The write end must already be closed here, or the end
    // of the pipe would never be seen.
    do {
        got = ::read(report[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // A full int is the child's errno; 0 bytes mean that execve closed the pipe.
    if (got == static_cast<ssize_t>(sizeof err)) return fail(ErrorKind::io, std::strerror(err));
    return ok();
}

ElevatedStart leave_elevation(bool may_restart, const std::function<void(std::string_view)> &log) {
    if (!is_elevated()) return ElevatedStart::NotElevated;
    // Presence is enough: an empty value also counts.
    if (std::getenv("CORVID_ALLOW_ADMIN") != nullptr) return ElevatedStart::Allowed;
    const auto stays = [&](std::string_view why) {
        log(std::string("стартирана като администратор — остава администратор: ") + std::string(why));
        return ElevatedStart::StaysRoot;
    };
    if (!may_restart) return stays("стартирана с аргументи");
    const std::optional<RealUser> user = elevating_user(process_env);
    if (!user) return stays("не се знае кой потребител я стартира (няма SUDO_UID или PKEXEC_UID)");
    if (!desktop_session_reachable(process_env, *user))
        return stays("няма работен плот, до който " + user->name + " да стигне");
    std::error_code ec;
    // The running binary's own path, independent of argv[0] and the working folder.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return stays("пътят на програмата не се чете");
    log("стартирана като администратор — рестарт като обикновен потребител");
    std::vector<std::string> current;
    for (char **e = environ; *e; ++e) current.emplace_back(*e);
    const Result<void> started = start_as_user(exe.string(), *user, user_environment(current, *user));
    if (!started) return stays("рестартът като " + user->name + " не успя: " + started.error());
    return ElevatedStart::Restarted;
}

std::string runs_as_root_text() {
    return tr("Програмата работи като root (администратор): пощата, хранилището и агентите ѝ имат пълен достъп до "
              "системата. Стартирай я като обикновен потребител.",
              "The program runs as root (administrator): its mail, store and agents have full access to the "
              "system. Start it as a normal user.");
}

}  // namespace corvid
