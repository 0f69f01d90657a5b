// A scripted SMTP server for the faults and variants a real server can't be
// made to show on demand: the extension lines it advertises, the reply to
// each RCPT TO, to DATA and after the content, or no reply at all. It keeps
// every command line and the content bytes it received.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/scripted_peer.h"

namespace corvid::test {

struct SmtpScriptConfig {
    // Extension lines after the greeting line of every EHLO reply.
    std::vector<std::string> extensions = {"DSN", "8BITMIME", "AUTH PLAIN"};
    // Replies to the RCPT TO commands by position (0 first); others "250 ok".
    std::map<size_t, std::string> rcpt_replies;
    std::string mail_reply = "250 ok";
    std::string data_reply = "354 go ahead";
    // The reply after the content's terminator.
    std::string final_reply = "250 queued";
    // Stops answering (but keeps the connection) at the first command that
    // starts with this text; empty: never.
    std::string stall_at;
    // Sends no reply after the content (the connection stays open).
    bool stall_after_content = false;
    // Closes the connection right after the content's terminator, without a reply.
    bool drop_after_content = false;
    // Called with every command line (CR LF stripped) before it is answered,
    // on the server's thread: a test's clock can move while a client waits.
    std::function<void(const std::string &)> on_command;
};

// The server's state, shared with its connections' threads.
class SmtpScript {
public:
    explicit SmtpScript(SmtpScriptConfig config = {});
    uint16_t port() const { return peer_->port(); }
    int connections() const { return peer_->accepted(); }
    // Every command line received (CR LF stripped), over all connections.
    std::vector<std::string> lines() const;
    // The command lines that start with `prefix`.
    std::vector<std::string> lines_starting(const std::string &prefix) const;
    // The content bytes of every DATA, as they came over the wire
    // (dot-stuffed, with the terminator).
    std::vector<std::string> contents() const;
    void set_config(SmtpScriptConfig config);

private:
    void run(PeerConnection &c);

    mutable std::mutex mutex_;
    SmtpScriptConfig config_;
    std::vector<std::string> lines_;
    std::vector<std::string> contents_;
    std::unique_ptr<ScriptedPeer> peer_;
};

}  // namespace corvid::test
