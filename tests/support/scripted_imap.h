// A scripted IMAP server for the faults a real one won't show on request:
// it logs in anybody and answers every other command from a function, and
// keeps the commands it was sent.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/scripted_peer.h"

namespace corvid::test {

// A server that logs in anybody and answers every later command with what
// `answer` gives for the command without its tag: the whole reply (untagged
// lines, then the tagged status and text, e.g. "OK done"), or empty to hang up.
class ScriptedImap {
public:
    using Answer = std::function<std::string(const std::string &command)>;
    // `receive_limit`: how long it waits for the client's next command.
    explicit ScriptedImap(Answer answer, std::chrono::seconds receive_limit = std::chrono::seconds(10))
        : answer_(std::move(answer)), receive_limit_(receive_limit), peer_([this](PeerConnection &c) { run(c); }) {}

    uint16_t port() const { return peer_.port(); }
    // Connections accepted so far.
    int accepted() const { return peer_.accepted(); }
    std::vector<std::string> commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }

private:
    void run(PeerConnection &c) {
        c.set_receive_limit(receive_limit_);
        c.send("* OK ready\r\n");
        for (std::string line = c.read_line(); !line.empty(); line = c.read_line()) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            const auto space = line.find(' ');
            const std::string tag = line.substr(0, space);
            const std::string command = space == std::string::npos ? "" : line.substr(space + 1);
            std::string reply;
            if (command.starts_with("LOGIN ")) {
                reply = "OK logged in";
            } else {
                {
                    std::lock_guard lock(mutex_);
                    commands_.push_back(command);
                }
                reply = answer_(command);
                if (reply.empty()) return;
            }
            // The last line of the reply is the tagged one.
            const auto last = reply.rfind("\r\n");
            const std::string untagged = last == std::string::npos ? "" : reply.substr(0, last + 2);
            const std::string tagged = last == std::string::npos ? reply : reply.substr(last + 2);
            c.send(untagged + tag + " " + tagged + "\r\n");
        }
    }

    Answer answer_;
    std::chrono::seconds receive_limit_;
    std::mutex mutex_;
    std::vector<std::string> commands_;
    ScriptedPeer peer_;
};

}  // namespace corvid::test
