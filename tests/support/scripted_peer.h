// A scripted server for the faults a real server can't be made to show
// (a stall, a broken reply, bytes after a STARTTLS answer): it accepts
// connections on 127.0.0.1 in a thread of its own and runs a script on each.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace corvid::test {

// One accepted connection, plain or (after start_tls) TLS. Blocking calls
// with a 10-second receive limit so that a broken test can't hang.
class PeerConnection {
public:
    explicit PeerConnection(int fd) : fd_(fd) {}
    ~PeerConnection();
    PeerConnection(const PeerConnection &) = delete;
    PeerConnection &operator=(const PeerConnection &) = delete;

    // Sends bytes as they are; false when the connection is gone.
    bool send(const std::string &bytes);
    // Reads one line (with its line end); empty at end of stream or error.
    std::string read_line();
    // Reads exactly `n` bytes (a literal); fewer at end of stream or error.
    std::string read_bytes(size_t n);
    // Runs a TLS server handshake with the given certificate and key.
    bool start_tls(const std::filesystem::path &cert, const std::filesystem::path &key);
    // Waits until the client closes the connection (or the receive limit passes).
    void wait_closed();
    // Replaces the 10-second receive limit, for a client that may rightly
    // think long between two commands (a huge answer to work through).
    void set_receive_limit(std::chrono::seconds limit);

private:
    int fd_;
    SSL_CTX *ctx_ = nullptr;
    SSL *ssl_ = nullptr;
};

class ScriptedPeer {
public:
    using Script = std::function<void(PeerConnection &)>;
    // Listens on a free loopback port; every accepted connection runs `script`.
    explicit ScriptedPeer(Script script);
    // Stops accepting and joins the thread (running scripts end at their limits).
    ~ScriptedPeer();
    uint16_t port() const { return port_; }
    // Number of connections accepted so far.
    int accepted() const { return accepted_.load(); }

private:
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    Script script_;
    std::thread thread_;
};

}  // namespace corvid::test
