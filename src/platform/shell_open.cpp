// Opening and revealing files on a Linux desktop: xdg-open and the
// org.freedesktop.FileManager1 interface, started with posix_spawnp.
#include "platform/shell_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

// Starts desktop helper programs to open files and links and to show files in a file manager. File
// requests go first to an observer, if one is set, and then no program is started; links do not
// pass through it. Otherwise a child process is spawned and its exit collected on a detached
// thread, so the caller does not wait for the helper. The observer is the state shared between
// threads and is guarded by a mutex.
extern char **environ;

namespace corvid {

namespace {

std::mutex g_observer_mutex;
std::function<void(const std::filesystem::path &, bool)> g_observer;

bool observed(const std::filesystem::path &file, bool revealed) {
    std::function<void(const std::filesystem::path &, bool)> observer;
    {
        // The observer is copied under the lock and called after it is released, so it may itself
        // call set_shell_observer_for_tests without a deadlock.
        std::lock_guard lock(g_observer_mutex);
        observer = g_observer;
    }
    if (!observer) return false;
    observer(file, revealed);
    return true;
}

// Starts `argv[0]` (looked up in PATH) with these arguments; the child's pid.
Result<pid_t> start(const std::vector<std::string> &args) {
    // The pointers refer to the strings in `args`, which must stay unchanged until the spawn
    // returns; the null entry ends the list.
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    // posix_spawnp returns the error number itself, so `rc` is used here and not errno.
    if (rc != 0) return fail(ErrorKind::io, std::string(args[0]) + ": " + std::strerror(rc));
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1, which reveal_file treats like a failed exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Collects the child's exit on a thread of its own, so that no zombie stays.
void reap_later(pid_t pid) { std::thread([pid] { (void)wait_for(pid); }).detach(); }

// A file: URI with every byte outside the unreserved set and "/" escaped.
std::string file_uri(const std::filesystem::path &file) {
    static const char *hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : file.string()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 15]);
        }
    }
    return uri;
}

}  // namespace

Result<void> shell_open(const std::filesystem::path &file) {
    if (observed(file, false)) return ok();
    // "--" is not understood by xdg-open; an absolute path can never be
    // taken for an option.
    const std::filesystem::path absolute = std::filesystem::absolute(file);
    CORVID_TRY(pid_t pid, start({"xdg-open", absolute.string()}));
    reap_later(pid);
    return ok();
}

void reveal_file(const std::filesystem::path &file) {
    if (observed(file, true)) return;
    // Made absolute before the thread starts, so a later change of working directory has no
    // effect; the thread keeps its own copy.
    const std::filesystem::path absolute = std::filesystem::absolute(file);
    std::thread([absolute] {
        // --print-reply makes dbus-send wait for the answer, so its exit status tells whether the
        // call worked and the folder must be opened instead.
        auto shown = start({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                            "--type=method_call", "/org/freedesktop/FileManager1",
                            "org.freedesktop.FileManager1.ShowItems", "array:string:" + file_uri(absolute),
                            "string:"});
        if (shown && wait_for(*shown) == 0) return;
        auto opened = start({"xdg-open", absolute.parent_path().string()});
        if (opened) (void)wait_for(*opened);
    }).detach();
}

void open_url(const std::string &url) {
    constexpr std::string_view allowed[] = {"http://", "https://", "mailto:"};
    bool ok_scheme = false;
    // A text with one of these prefixes can't begin with "-", so xdg-open won't read it as an
    // option.
    for (const auto prefix : allowed) ok_scheme = ok_scheme || url.starts_with(prefix);
    if (!ok_scheme) return;
    if (auto pid = start({"xdg-open", url})) reap_later(*pid);
}

void reveal_when_saved(std::filesystem::path file) {
    for (int i = 0; i < 50; ++i) {
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as present. An error
        // counts as not there yet, and the loop goes on.
        if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found && !ec) {
            reveal_file(file);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void set_shell_observer_for_tests(std::function<void(const std::filesystem::path &, bool)> observer) {
    std::lock_guard lock(g_observer_mutex);
    g_observer = std::move(observer);
}

}  // namespace corvid
