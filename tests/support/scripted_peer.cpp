// The scripted loopback server.
#include "support/scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace corvid::test {

// Plays the server's side of a connection from a script function. ScriptedPeer's thread polls a
// loopback listener and gives each client a thread of its own, where the script drives a
// PeerConnection. Reads and writes there use the plain socket until start_tls() creates ssl_, and
// TLS from then on. Destroying the peer waits for every running script to return.
PeerConnection::~PeerConnection() {
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    ::close(fd_);
}

bool PeerConnection::send(const std::string &bytes) {
    // One call is enough here: on a blocking socket SSL_write by default returns success only once
    // everything is written.
    if (ssl_) return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void PeerConnection::set_receive_limit(std::chrono::seconds limit) {
    // A limit of 0 means no timeout to SO_RCVTIMEO, so reads would then wait without end.
    timeval tv{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

std::string PeerConnection::read_line() {
    std::string line;
    char c = 0;
    for (;;) {
        // Read byte by byte so that nothing after the line is consumed; a following read_bytes()
        // or start_tls() finds it still in the socket.
        const int n = ssl_ ? SSL_read(ssl_, &c, 1) : static_cast<int>(::recv(fd_, &c, 1, 0));
        // Close, error and timeout all give an empty string, and a partial line is dropped. A real
        // line is never empty, as it keeps its '\n'.
        if (n <= 0) return {};
        line += c;
        if (c == '\n') return line;
    }
}

std::string PeerConnection::read_bytes(size_t n) {
    std::string bytes(n, '\0');
    size_t got = 0;
    while (got < n) {
        // Pieces of at most 1 MiB keep the length within the int that SSL_read takes.
        const int want = static_cast<int>(std::min<size_t>(n - got, 1 << 20));
        const int r = ssl_ ? SSL_read(ssl_, bytes.data() + got, want)
                           : static_cast<int>(::recv(fd_, bytes.data() + got, static_cast<size_t>(want), 0));
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    // Cut to what came: if 10 bytes were asked for and the client closed after 4, the result has
    // 4.
    bytes.resize(got);
    return bytes;
}

bool PeerConnection::start_tls(const std::filesystem::path &cert, const std::filesystem::path &key) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1)
        return false;
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    return SSL_accept(ssl_) == 1;
}

void PeerConnection::wait_closed() {
    char buf[256];
    for (;;) {
        const int n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : static_cast<int>(::recv(fd_, buf, sizeof buf, 0));
        if (n <= 0) return;
    }
}

ScriptedPeer::ScriptedPeer(Script script) : script_(std::move(script)) {
    // A client that hangs up early must not kill the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(listen_fd_, 8) == 0) {
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    thread_ = std::thread([this] {
        std::vector<std::thread> sessions;
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // Waits 50 ms at most, so that stop_ is noticed without a client connecting.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) continue;
            ++accepted_;
            // Reads give up after 10 s by default; a script can change that with
            // set_receive_limit().
            timeval tv{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            sessions.emplace_back([this, fd] {
                PeerConnection conn(fd);
                script_(conn);
            });
        }
        // The sessions use script_ through `this`, so they must end before this thread does, which
        // the destructor joins.
        for (auto &t : sessions) t.join();
    });
}

ScriptedPeer::~ScriptedPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
}

}  // namespace corvid::test
