// Network namespaces for tests, and the child processes they start.
#include "support/netns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char **environ;

namespace corvid::test {
namespace {

// Its presence alone marks the inner run; the value is the namespace's name.
constexpr const char *kNetnsEnv = "CORVID_TEST_NETNS";
// Namespaces are named kNamePrefix + the test process id + "-" + a counter.
constexpr const char *kNamePrefix = "corvid-t";

// Looks in fixed places because the sbin folders are often missing from PATH. An empty result
// makes enter_private_netns() answer Unavailable.
std::string ip_tool() {
    for (const char *p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (::access(p, X_OK) == 0) return p;
    }
    return "";
}

// Starts a program without a shell, so arguments need no quoting; `argv` must not be empty.
// Returns -1 when the start fails, otherwise a pid that the caller must wait for.
pid_t spawn(const std::vector<std::string> &argv, char **env) {
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env) != 0) return -1;
    return pid;
}

// A signal that interrupts the wait only repeats it. A child killed by a signal gives -1, so a
// crash never looks like exit status 0.
int wait_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_program(const std::vector<std::string> &argv) {
    pid_t pid = spawn(argv, environ);
    return pid < 0 ? -1 : wait_status(pid);
}

// The output of a program (no shell).
std::string program_output(const std::vector<std::string> &argv) {
    int fds[2];
    if (::pipe(fds) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent must close its own write end before it reads, or the read loop would never see
    // the end of the output. Reading comes before waiting, since a child that fills the pipe
    // blocks until someone empties it.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    if (rc == 0) wait_status(pid);
    return out;
}

// The namespace of one test and its resolver files; removed with every
// process still in it when the object goes, whatever happened.
class Namespace {
public:
    // "ip netns exec" shows the files in /etc/netns/<name> as those in /etc to the program it
    // runs. name_ is declared before etc_, so it is ready when the path is built.
    explicit Namespace(std::string name) : name_(std::move(name)), etc_("/etc/netns/" + name_) {}
    ~Namespace() {
        if (created_) remove();
    }
    // Ends every process in the namespace and removes it with its files.
    void remove() {
        // Servers that the inner run left behind (it stops its own normally).
        std::istringstream pids(program_output({ip_tool(), "netns", "pids", name_}));
        pid_t pid;
        while (pids >> pid) {
            // kill treats 0 and negative numbers as groups of processes and 1 is init, so none of
            // these may get through.
            if (pid > 1) ::kill(pid, SIGKILL);
        }
        // Comes after the kills, because a running process would keep the namespace alive without
        // its name.
        run_program({ip_tool(), "netns", "del", name_});
        std::error_code ec;
        std::filesystem::remove_all(etc_, ec);
    }
    bool create() {
        std::error_code ec;
        std::filesystem::create_directories(etc_, ec);
        if (ec) return false;
        std::ofstream(etc_ / "resolv.conf") << "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n";
        std::ofstream(etc_ / "hosts") << "127.0.0.1 localhost\n::1 localhost\n";
        created_ = run_program({ip_tool(), "netns", "add", name_}) == 0;
        if (!created_) std::filesystem::remove_all(etc_, ec);
        return created_ && run_program({ip_tool(), "netns", "exec", name_, ip_tool(), "link", "set", "lo", "up"}) == 0;
    }
    const std::string &name() const { return name_; }

private:
    std::string name_;
    std::filesystem::path etc_;
    bool created_ = false;
};

// Namespaces of earlier test runs that were killed before they could clean
// up: named after a test process that no longer exists.
void remove_stale_namespaces() {
    // With the error code, a missing folder gives an empty listing instead of an exception.
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/var/run/netns", ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kNamePrefix)) continue;
        // atol stops at the dash: "corvid-t4321-0" gives 4321.
        const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + std::strlen(kNamePrefix)));
        // Signal 0 only asks whether the process exists. Only ESRCH proves it gone; any other
        // error, such as EPERM, leaves the namespace alone.
        if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
        Namespace(name).remove();
    }
}

std::string self_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

}  // namespace

// Must be called while a test is running, since the filter is built from the current test. The
// inner run comes through here too and leaves at the first line, which ends the recursion.
NetnsRole enter_private_netns() {
    if (std::getenv(kNetnsEnv) != nullptr) return NetnsRole::Inside;
    if (::geteuid() != 0 || ip_tool().empty()) return NetnsRole::Unavailable;

    remove_stale_namespaces();
    // Keeps the names apart when several tests of one process each make a namespace.
    static std::atomic<int> counter{0};
    Namespace ns(kNamePrefix + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    if (!ns.create()) return NetnsRole::Unavailable;

    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::vector<std::string> env_text;
    for (char **e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    env_text.push_back(std::string(kNetnsEnv) + "=" + ns.name());
    // Pointers are taken only once env_text is complete: adding to it could move the strings and
    // leave them dangling.
    std::vector<char *> env;
    for (auto &e : env_text) env.push_back(e.data());
    env.push_back(nullptr);

    const pid_t pid = spawn({ip_tool(), "netns", "exec", ns.name(), self_path(), filter}, env.data());
    const int status = pid < 0 ? -1 : wait_status(pid);
    // Records the failure and carries on, so Outside is still returned and `ns` is removed on the
    // way out.
    EXPECT_EQ(status, 0) << "the test failed inside network namespace " << ns.name();
    return NetnsRole::Outside;
}

bool wait_for_address(const std::string &ipv4, int port, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1) return false;
    while (std::chrono::steady_clock::now() < end) {
        // Each try takes a new socket, because one whose connect failed can't be reliably used
        // again. The limit is checked only between tries.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return false;
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string python3() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

}  // namespace corvid::test
