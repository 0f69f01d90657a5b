// Starting zenity and xdg-open without a shell.
#include "platform/desktop_commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char **environ;

namespace corvid {
namespace {

std::vector<char *> c_argv(std::vector<std::string> &argv) {
    std::vector<char *> out;
    for (auto &a : argv) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::vector<std::string> zenity_save_argv(const SaveFileRequest &r) {
    return {"zenity", "--file-selection", "--save", "--filename=" + r.proposed_name,
            "--file-filter=" + r.filter_name + " | *." + r.extension};
}

std::optional<std::string> run_for_output(const std::vector<std::string> &args) {
    if (args.empty()) return std::nullopt;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> argv = args;
    auto cargv = c_argv(argv);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

std::optional<std::filesystem::path> ZenitySaveDialog::ask(const SaveFileRequest &request) {
    auto out = run_for_output(zenity_save_argv(request));
    if (!out) return std::nullopt;
    // zenity ends the path with one line feed; a path may itself hold other white space.
    if (!out->empty() && out->back() == '\n') out->pop_back();
    if (out->empty()) return std::nullopt;
    return std::filesystem::path(*out);
}

void open_with_desktop(const std::filesystem::path &path) {
    std::vector<std::string> argv = {"xdg-open", path.string()};
    auto cargv = c_argv(argv);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0) return;
    // Reaped in the background so no finished child is left behind.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace corvid
