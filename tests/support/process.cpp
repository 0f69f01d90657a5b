// Child processes and loopback ports for the live-server tests.
#include "support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <mutex>
#include <set>
#include <cstdio>
#include <thread>

namespace corvid::test {

// A port the system reports free right now.
static uint16_t ask_free_port();

int run_command(const std::string &command, std::string *output) {
    FILE *p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::array<char, 4096> buf{};
    std::string out;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    const int status = ::pclose(p);
    if (output) *output = std::move(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_quote(const std::string &text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

namespace {

// Whether 127.0.0.1:port can be bound right now (nothing bound there, no
// connection of it waiting out its close).
bool can_bind(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// The first port the system hands out on its own for outgoing connections
// and for binds to port 0.
uint16_t system_range_start() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 0, high = 0;
    if (!(in >> low >> high) || low > 65535) return 32768;
    return static_cast<uint16_t>(low);
}

bool process_alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The ledger: one "port pid" line per port handed out. A port stays taken
// while the process that took it lives. Read and rewritten whole under an
// exclusive flock; 0 when the ledger can't be used.
uint16_t take_from_ledger() {
    const std::string path = "/tmp/corvid-test-ports-" + std::to_string(::getuid());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return 0;
    if (::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return 0;
    }
    std::string text;
    std::array<char, 4096> buf{};
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) text.append(buf.data(), static_cast<size_t>(n));
    std::map<uint16_t, pid_t> taken;
    std::istringstream lines(text);
    for (unsigned port = 0; lines >> port;) {
        long pid = 0;
        if (!(lines >> pid)) break;
        if (port > 0 && port <= 65535 && process_alive(static_cast<pid_t>(pid)))
            taken[static_cast<uint16_t>(port)] = static_cast<pid_t>(pid);
    }
    const uint16_t first = kLedgerFirstPort, end = system_range_start();
    uint16_t port = 0;
    if (end > first) {
        const unsigned count = end - first;
        std::mt19937 pick(static_cast<unsigned>(::getpid()) ^
                          static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
        const unsigned start = pick() % count;
        for (unsigned i = 0; i < count && port == 0; ++i) {
            const auto candidate = static_cast<uint16_t>(first + (start + i) % count);
            if (!taken.contains(candidate) && can_bind(candidate)) port = candidate;
        }
    }
    if (port != 0) {
        taken[port] = ::getpid();
        std::string out;
        for (const auto &[p, pid] : taken) out += std::to_string(p) + " " + std::to_string(pid) + "\n";
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()))
            port = 0;
    }
    ::close(fd);  // also lets go of the lock
    return port;
}

}  // namespace

uint16_t free_port() {
    // The system may offer a port again soon after it was closed; a port is
    // handed out only once per process so that servers started together
    // never get the same one.
    static std::mutex mutex;
    static std::set<uint16_t> given;
    std::lock_guard lock(mutex);
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint16_t port = take_from_ledger();
        if (port == 0) port = ask_free_port();
        if (port != 0 && given.insert(port).second) return port;
    }
    return 0;
}

static uint16_t ask_free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        socklen_t len = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0) port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

bool wait_for_port(uint16_t port, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

UnansweredPort::UnansweredPort() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 0) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return;
    port_ = ntohs(addr.sin_port);
    // A backlog of 0 still takes a connection or two; fill it.
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        (void)::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        fillers_.push_back(fd);
    }
}

UnansweredPort::~UnansweredPort() {
    for (int fd : fillers_) ::close(fd);
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::string &log_file) {
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        // Own process group, so that stop() reaches every process the child
        // starts; and a test that dies takes the child with it.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0) ::dup2(in, 0);
        const int out = log_file.empty() ? ::open("/dev/null", O_WRONLY)
                                         : ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // The parent sets the group too, so that a stop() that comes before the
    // child has run still reaches it.
    if (pid_ > 0) ::setpgid(pid_, pid_);
}

ChildProcess::ChildProcess(ChildProcess &&other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

ChildProcess &ChildProcess::operator=(ChildProcess &&other) noexcept {
    if (this != &other) {
        stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace corvid::test
