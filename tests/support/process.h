// Child processes (each in its own process group, stopped with it), loopback ports and shell commands for tests that start
// real servers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corvid::test {

// Runs a command through /bin/sh; its exit status, and its combined output in `output`.
int run_command(const std::string &command, std::string *output = nullptr);
// Quotes a text for /bin/sh.
std::string shell_quote(const std::string &text);

// The lowest port free_port() hands out.
inline constexpr uint16_t kLedgerFirstPort = 20000;
// A free TCP port on 127.0.0.1 for a server a test starts. Taken from below
// the range the system gives outgoing connections their own ports from, so
// that no connection takes it before the server binds it; and written with
// this process's id into a ledger that every test process of this user shares
// (under a lock), so that test programs running side by side never get the
// same port while its taker lives. Without the ledger, a port the system
// reports free at the moment of asking.
uint16_t free_port();
// Waits until something accepts TCP connections on 127.0.0.1:port.
bool wait_for_port(uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(15));

// A loopback port whose listener never accepts and whose queue is full, so
// that a connection attempt to it hangs until the connecting side gives up.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort &) = delete;
    UnansweredPort &operator=(const UnansweredPort &) = delete;
    uint16_t port() const { return port_; }

private:
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
};

// A child process started from an argument list; stopped (SIGTERM, then
// SIGKILL) and reaped when the object goes.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(const std::vector<std::string> &argv, const std::string &log_file = {});
    ChildProcess(ChildProcess &&other) noexcept;
    ChildProcess &operator=(ChildProcess &&other) noexcept;
    ~ChildProcess();
    pid_t pid() const { return pid_; }
    bool running();
    void stop();

private:
    pid_t pid_ = -1;
};

}  // namespace corvid::test
