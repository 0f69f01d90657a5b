// The recording relay: one thread accepts, one thread per connection moves
// bytes both ways with poll() and keeps a copy of the client's.
#include "support/recording_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

namespace corvid::test {

namespace {

// Relays loopback connections to a target port and turns the recorded bytes into transcripts. The
// constructor binds a port and starts the accept thread, which gives each client to relay(); that
// dials the target and copies bytes until one side ends or stopping_ is set. All connections
// append to the same sent_, received_ and marks_ under mutex_, and client_lines() and
// server_lines() cut copies of them into lines on demand. The destructor ends the acceptor before
// joining the relays, because the acceptor is what adds to relays_.
int connect_loopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send() may take only part of the data, so this goes on from where it stopped. MSG_NOSIGNAL turns
// a closed peer into a false result instead of a SIGPIPE.
bool write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

RecordingProxy::RecordingProxy(uint16_t target_port) : target_port_(target_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // On failure port_ stays 0, which is what ok() tests, and no thread is started.
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return;
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

RecordingProxy::~RecordingProxy() {
    stopping_ = true;
    // Wakes the acceptor out of its blocking accept4(); stopping_ is already set by then. The
    // descriptor is closed only after the join, so its number can't be reused under the running
    // thread.
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    if (listener_ >= 0) ::close(listener_);
    std::vector<std::thread> relays;
    {
        // Swapped out under the lock but joined outside it: a relay takes mutex_ to record, so
        // joining with it held could deadlock.
        std::lock_guard lock(mutex_);
        relays.swap(relays_);
    }
    for (auto &t : relays) t.join();
}

void RecordingProxy::accept_loop() {
    for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (stopping_ || errno != EINTR) return;
            continue;
        }
        std::lock_guard lock(mutex_);
        relays_.emplace_back([this, client] { relay(client); });
    }
}

void RecordingProxy::relay(int client) {
    const int server = connect_loopback(target_port_);
    if (server < 0) {
        ::close(client);
        return;
    }
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buf[64 * 1024];
    std::string mine;  // what this connection's client sent
    std::string held;  // server bytes held back (hold_answers_after)
    std::chrono::steady_clock::time_point held_since;
    const auto pass_on = [&](const char *data, size_t size) {
        {
            std::lock_guard lock(mutex_);
            // Noted before the bytes go out, so a client's reaction to them can't be counted as
            // earlier. With 40 bytes received and 12 sent so far, the mark is (40, 12).
            marks_.emplace_back(received_.size(), sent_.size());
            received_.append(data, size);
        }
        return write_all(client, data, size);
    };
    // Gives the held bytes to the client as one piece, marked at the time of release; with nothing
    // held it does nothing and returns true.
    const auto release = [&] {
        const std::string out = std::exchange(held, std::string());
        return out.empty() || pass_on(out.data(), out.size());
    };
    while (!stopping_) {
        // The 200 ms timeout lets a quiet connection still notice stopping_ and the 20 s limit
        // below.
        const int ready = ::poll(fds, 2, 200);
        if (ready < 0 && errno != EINTR) break;
        if (!held.empty() && std::chrono::steady_clock::now() - held_since > std::chrono::seconds(20) && !release())
            break;
        if (ready <= 0) continue;
        bool done = false;
        // The client comes first, so when both sides are ready its new bytes are in `mine` before
        // the server's are judged.
        for (int i = 0; i < 2 && !done; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
            if (n <= 0) {
                done = true;
                break;
            }
            const size_t size = static_cast<size_t>(n);
            if (i == 0) {
                {
                    std::lock_guard lock(mutex_);
                    sent_.append(buf, size);
                }
                mine.append(buf, size);
                // The new command is already in sent_ when the held answer is released, so
                // server_lines() counts it as sent before that answer.
                if (!write_all(server, buf, size) || !release()) done = true;
                continue;
            }
            std::string suffix;
            {
                std::lock_guard lock(mutex_);
                suffix = hold_suffix_;
            }
            // Once something is held, later server bytes join it whatever the suffix is now, or
            // they would overtake it.
            bool hold = !held.empty();
            if (!hold && !suffix.empty() && mine.ends_with("\n")) {
                std::string_view last(mine.data(), mine.size() - 1);
                if (last.ends_with('\r')) last.remove_suffix(1);
                // Keeps only the last line: "a1 NOOP\r\nb2 IDLE" has its last '\n' at 8, so 9
                // characters go and "b2 IDLE" is compared with the suffix.
                last.remove_prefix(last.rfind('\n') == std::string_view::npos ? 0 : last.rfind('\n') + 1);
                hold = last.ends_with(suffix);
                // Set only when holding begins, so further server bytes don't extend the 20 s.
                if (hold) held_since = std::chrono::steady_clock::now();
            }
            if (hold) {
                held.append(buf, size);
            } else if (!pass_on(buf, size)) {
                done = true;
            }
        }
        if (done) break;
    }
    (void)release();
    ::close(client);
    ::close(server);
}

void RecordingProxy::hold_answers_after(std::string suffix) {
    std::lock_guard lock(mutex_);
    hold_suffix_ = std::move(suffix);
}

// Works on a copy, so the relays wait only while it is made. An unfinished last line is listed
// too: "A\r\nB" gives "A" and "B".
std::vector<std::string> RecordingProxy::client_lines() const {
    std::string sent;
    {
        std::lock_guard lock(mutex_);
        sent = sent_;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < sent.size()) {
        size_t end = sent.find('\n', start);
        if (end == std::string::npos) end = sent.size();
        std::string line = sent.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::vector<RecordingProxy::ServerLine> RecordingProxy::server_lines() const {
    std::string sent;
    std::string received;
    std::vector<std::pair<size_t, size_t>> marks;
    {
        std::lock_guard lock(mutex_);
        sent = sent_;
        received = received_;
        marks = marks_;
    }
    std::vector<ServerLine> lines;
    size_t start = 0;
    // Index of the last piece that starts at or before the current line; a line spread over
    // several pieces takes the mark of the one it starts in. It only moves forward, as the marks
    // are in order of offset.
    size_t mark = 0;
    while (start < received.size()) {
        while (mark + 1 < marks.size() && marks[mark + 1].first <= start) ++mark;
        size_t end = received.find('\n', start);
        if (end == std::string::npos) end = received.size();
        ServerLine line;
        line.text = received.substr(start, end - start);
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        const size_t client_bytes = marks.empty() ? 0 : marks[mark].second;
        // Counts line ends, so a half-sent command is left out: for the 12 bytes "a1 NOOP\r\nb2 "
        // the result is 1.
        line.client_lines_before =
            static_cast<size_t>(std::count(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(client_bytes), '\n'));
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The three go together, since marks_ holds offsets into the other two.
void RecordingProxy::clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
    received_.clear();
    marks_.clear();
}

}  // namespace corvid::test
