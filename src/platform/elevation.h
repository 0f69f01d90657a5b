// Leaving root: the window program started with root rights by sudo or
// pkexec starts itself again as the user who asked for it, so that the mail
// client, its store and its agents never run as root unasked; where that
// cannot be done the program goes on as root and says so.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvid {

// The user behind an elevated start, from the user database.
struct RealUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name, home, shell;
};

// Reads one environment variable; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char *name)>;
// The process's own environment.
std::optional<std::string> process_env(const char *name);

// The user SUDO_UID (with SUDO_GID as the group when it is a number, else
// the user's own) or else PKEXEC_UID names; none when neither is a decimal
// number, it names root, or the user database has no such user.
std::optional<RealUser> elevating_user(const EnvLookup &env);

// Whether `user` can reach the desktop session this start was given: an X
// display in DISPLAY, or a Wayland socket that WAYLAND_DISPLAY names (a
// path, or a name in the user's runtime folder /run/user/{uid}).
bool desktop_session_reachable(const EnvLookup &env, const RealUser &user);

// The environment the program gets when started again as `user`: this one
// without what describes root or the elevation (SUDO_*, PKEXEC_UID, HOME,
// USER, LOGNAME, USERNAME, MAIL, SHELL, XDG_RUNTIME_DIR,
// DBUS_SESSION_BUS_ADDRESS, and an XAUTHORITY file the user does not own),
// with HOME, USER, LOGNAME and SHELL of the user, and XDG_RUNTIME_DIR and
// the session bus of /run/user/{uid} when they exist and are the user's.
std::vector<std::string> user_environment(const std::vector<std::string> &current, const RealUser &user);

// Starts `exe` without arguments as `user` (groups, group and user set and
// checked, a session of its own, in the user's home folder), not waited
// for. An error when the process could not be made or the program not run.
Result<void> start_as_user(const std::string &exe, const RealUser &user, const std::vector<std::string> &env);

// How an elevated start goes on.
enum class ElevatedStart : uint8_t {
    NotElevated,  // a normal start
    Allowed,      // root, and CORVID_ALLOW_ADMIN is set: nothing is said
    Restarted,    // started again as the user behind sudo or pkexec: this process ends
    StaysRoot,    // root without a way back to that user: logged; the window says so
};

// The start-up step of the window program. For a root start that is not
// allowed: when `may_restart` (a start without arguments that is no child
// run), the user is known and their desktop session reachable, writes the
// log line "стартирана като администратор — рестарт като обикновен
// потребител", then starts the program again as that user (a failure is
// logged too); otherwise logs why it stays root.
ElevatedStart leave_elevation(bool may_restart, const std::function<void(std::string_view)> &log);

// The red notice of a window that runs as root.
std::string runs_as_root_text();

}  // namespace corvid
