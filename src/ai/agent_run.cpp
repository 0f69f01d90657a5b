// The agent's child process, its two reader threads and Stop.
#include "ai/agent_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"

extern char **environ;

namespace corvid {
namespace {

constexpr size_t kReadBuffer = 8192;

// The process groups of the agents not reaped yet, for kill_all_agent_groups,
// which may run in a signal handler: plain atomics, no lock. A run beyond
// the table's size is simply not listed.
std::array<std::atomic<pid_t>, 64> g_groups{};

void list_group(pid_t pid) {
    for (auto &slot : g_groups) {
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, pid)) return;
    }
}

void unlist_group(pid_t pid) {
    for (auto &slot : g_groups) {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

// Reads `fd` to its end in pieces of kReadBuffer bytes and hands each line to
// `on_line` without its line feed and a carriage return before it; a last
// line without a line feed counts too. Stops early at a read error or when
// `on_line` returns false. Interrupted reads are retried.
template <class OnLine>
void read_lines(int fd, OnLine on_line) {
    std::string pending;
    std::array<char, kReadBuffer> buf;
    while (true) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0 && !pending.empty()) (void)on_line(std::string_view(pending));
            return;
        }
        size_t search = pending.size();
        pending.append(buf.data(), static_cast<size_t>(n));
        size_t start = 0;
        for (size_t lf; (lf = pending.find('\n', search)) != std::string::npos; search = start) {
            std::string_view line(pending.data() + start, lf - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!on_line(line)) return;
            start = lf + 1;
        }
        pending.erase(0, start);
    }
}

struct Pipe {
    int read = -1, write = -1;
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
    int take_read() { return std::exchange(read, -1); }
};

struct SpawnedAgent {
    pid_t pid = -1;
    int stdout_fd = -1, stderr_fd = -1;
};

Result<SpawnedAgent> spawn_process(const AgentCommand &command) {
    Pipe out, err;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(ErrorKind::io, std::strerror(errno));
    out.read = fds[0], out.write = fds[1];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(ErrorKind::io, std::strerror(errno));
    err.read = fds[0], err.write = fds[1];

    std::vector<std::string> argv_text{command.exe.string()};
    argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env_text;
    for (char **e = environ; *e != nullptr; ++e) {
        if (command.path && std::strncmp(*e, "PATH=", 5) == 0) continue;
        env_text.emplace_back(*e);
    }
    if (command.path) env_text.push_back("PATH=" + *command.path);
    std::vector<char *> argv, envp;
    for (auto &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, command.working_folder.c_str());
    // Whatever another part of the program opened without close-on-exec
    // (the store, the display connection) stays out of the agent.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that Stop reaches whatever the agent started;
    // no blocked or ignored signal carried over from this program.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv_text.front().c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(ErrorKind::io, std::strerror(rc));
    list_group(pid);
    return SpawnedAgent{pid, out.take_read(), err.take_read()};
}

}  // namespace

AgentChild::AgentChild(pid_t pid) : pid_(pid) {}

void AgentChild::kill_group() {
    std::lock_guard lock(mutex_);
    // Until it is reaped the child's pid (and with it the group's id) cannot
    // pass to another process.
    if (!reaped_) (void)::kill(-pid_, SIGKILL);
}

bool AgentChild::wait_for_exit() {
    // Wait without reaping, and without the lock, so that a Stop meanwhile is
    // neither blocked nor aimed at a pid that was already given back.
    siginfo_t info{};
    int rc = 0;
    while ((rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT)) != 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    unlist_group(pid_);
    reaped_ = true;
    if (rc != 0) return false;
    int status = 0;
    pid_t got = -1;
    while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    return got == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string agent_stopped_text() { return tr("AI спря без отговор.", "AI stopped without an answer."); }

void collect_agent_stderr(std::shared_ptr<AgentErrorText> error_text, int stderr_fd) {
    read_lines(stderr_fd, [&](std::string_view line) {
        if (!is_valid_utf8(line)) return false;
        std::lock_guard lock(error_text->mutex);
        // Reading goes on either way, so that the agent never blocks on a full pipe.
        if (error_text->text.size() <= kAgentErrorKeep) {
            error_text->text += line;
            error_text->text += '\n';
        }
        return true;
    });
    ::close(stderr_fd);
    {
        std::lock_guard lock(error_text->mutex);
        error_text->complete = true;
    }
    error_text->ended.notify_all();
}

void run_agent_output(AiEventSender sender, RepaintFn repaint, std::shared_ptr<AgentChild> child,
                      std::shared_ptr<AgentErrorText> error_text, int stdout_fd, bool codex) {
    const auto send = [&](AiEvent event) {
        sender.send(std::move(event));
        if (repaint) repaint();
    };
    std::optional<std::string> final_text;
    read_lines(stdout_fd, [&](std::string_view line) {
        if (!is_valid_utf8(line)) return false;
        const nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
        if (value.is_discarded()) return true;  // progress text, warnings
        for (auto &event : parse_agent_event(codex, value, final_text)) send(std::move(event));
        return true;
    });
    ::close(stdout_fd);
    const bool success = child->wait_for_exit();
    std::optional<std::string> text = std::move(final_text);
    if (!text && !success) {
        std::unique_lock lock(error_text->mutex);
        // The child has ended, but the collector may still hold the last of
        // its error output in the pipe: let it finish reading. A descendant
        // that keeps the pipe open must not hold the run's end back for long.
        error_text->ended.wait_for(lock, kAgentErrorDrain, [&] { return error_text->complete; });
        const std::string_view trimmed = trim_unicode(error_text->text);
        text = trimmed.empty() ? agent_stopped_text() : std::string(trimmed);
    }
    send({AiEvent::Kind::Finished, std::move(text)});
}

Result<AgentRun> start_agent(const AgentCommand &command, bool codex, RepaintFn repaint) {
    CORVID_TRY(SpawnedAgent spawned, spawn_process(command));
    auto child = std::make_shared<AgentChild>(spawned.pid);
    auto error_text = std::make_shared<AgentErrorText>();
    auto [sender, receiver] = make_ai_channel();
    const auto thread_failed = [&](const std::system_error &e) {
        return fail(ErrorKind::other, fmt::format("{}: {}", tr("AI не тръгна", "AI did not start"), e.code().message()));
    };
    try {
        std::thread(collect_agent_stderr, error_text, spawned.stderr_fd).detach();
    } catch (const std::system_error &e) {
        ::close(spawned.stderr_fd);
        ::close(spawned.stdout_fd);
        child->kill_group();
        (void)child->wait_for_exit();
        return thread_failed(e);
    }
    try {
        std::thread(run_agent_output, std::move(sender), std::move(repaint), child, error_text, spawned.stdout_fd,
                    codex)
            .detach();
    } catch (const std::system_error &e) {
        ::close(spawned.stdout_fd);
        child->kill_group();
        (void)child->wait_for_exit();
        return thread_failed(e);
    }
    return AgentRun{std::move(receiver), std::move(child)};
}

Result<AgentRun> spawn_agent(bool codex, std::string_view prompt, const std::optional<std::string> &session,
                             RepaintFn repaint) {
    const auto exe = find_agent_exe(codex);
    if (!exe) return fail(ErrorKind::not_found, agent_missing_text(codex));
    return start_agent(build_agent_command(codex, *exe, prompt, session), codex, std::move(repaint));
}

void stop_ai_run(const std::shared_ptr<AgentChild> &child) {
    if (child) child->kill_group();
}

void kill_all_agent_groups() noexcept {
    for (auto &slot : g_groups) {
        const pid_t pid = slot.load();
        if (pid > 0) (void)::kill(-pid, SIGKILL);
    }
}

}  // namespace corvid
