// A TCP relay on loopback that records what clients send: tests point an
// account at it instead of at the real server and read the transcript of
// the commands that went through.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvid::test {

class RecordingProxy {
public:
    // Listens on a free port of 127.0.0.1 and relays every connection to
    // 127.0.0.1:`target_port`. ok() is false when it could not listen.
    explicit RecordingProxy(uint16_t target_port);
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy &) = delete;
    RecordingProxy &operator=(const RecordingProxy &) = delete;

    bool ok() const { return port_ != 0; }
    uint16_t port() const { return port_; }

    // Every line clients sent so far, over all connections, without line ends.
    std::vector<std::string> client_lines() const;
    // One line the servers sent, and how many whole client lines (as
    // client_lines counts them) had gone through before it arrived.
    struct ServerLine {
        std::string text;
        size_t client_lines_before = 0;
    };
    // Every line the servers sent so far, over all connections, in order.
    std::vector<ServerLine> server_lines() const;
    // Forgets what was recorded.
    void clear();
    // From now on, what a server sends while its client's last whole line
    // ends with `suffix` is held back until that client sends more (or 20 s
    // pass): a client that pipelines its next command after such a line is
    // then seen to do so whatever the machine's load, and one that waits for
    // the answer waits the 20 s and is seen to wait. Empty: nothing is held.
    void hold_answers_after(std::string suffix);

private:
    void accept_loop();
    void relay(int client);

    uint16_t target_port_;
    uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> relays_;
    std::string hold_suffix_;
    std::string sent_;
    std::string received_;
    // For each piece of received_: where it starts, and sent_'s size when it
    // was passed on to the client.
    std::vector<std::pair<size_t, size_t>> marks_;
};

}  // namespace corvid::test
