// The scripted SMTP server.
#include "support/smtp_script.h"

namespace corvid::test {

// Answers SMTP commands from configured replies on a ScriptedPeer thread and records what arrives.
// run() copies the configuration when a connection opens, so set_config() affects later
// connections only. Lines and contents are appended under the mutex and the getters return copies,
// so a test can read them while a client is being served. The peer is created last because a
// script may run at once, and as the last member it is destroyed first, which joins its thread
// before the shared state goes.
SmtpScript::SmtpScript(SmtpScriptConfig config) : config_(std::move(config)) {
    peer_ = std::make_unique<ScriptedPeer>([this](PeerConnection &c) { run(c); });
}

std::vector<std::string> SmtpScript::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> SmtpScript::lines_starting(const std::string &prefix) const {
    std::vector<std::string> out;
    for (auto &l : lines())
        if (l.starts_with(prefix)) out.push_back(l);
    return out;
}

std::vector<std::string> SmtpScript::contents() const {
    std::lock_guard lock(mutex_);
    return contents_;
}

void SmtpScript::set_config(SmtpScriptConfig config) {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
}

void SmtpScript::run(PeerConnection &c) {
    SmtpScriptConfig cfg;
    {
        std::lock_guard lock(mutex_);
        cfg = config_;
    }
    c.send("220 scripted ESMTP\r\n");
    size_t rcpt = 0;
    for (std::string line = c.read_line(); !line.empty(); line = c.read_line()) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        }
        // Called without the mutex held, so the callback may itself call lines() or set_config()
        // without a deadlock.
        if (cfg.on_command) cfg.on_command(line);
        if (!cfg.stall_at.empty() && line.starts_with(cfg.stall_at)) {
            c.wait_closed();
            return;
        }
        if (line.starts_with("EHLO")) {
            std::string reply = "250";
            reply += cfg.extensions.empty() ? " scripted\r\n" : "-scripted\r\n";
            // A hyphen after the code announces more lines and a space marks the last. Two
            // extensions give "250-scripted", "250-DSN", "250 8BITMIME".
            for (size_t i = 0; i < cfg.extensions.size(); ++i)
                reply += (i + 1 == cfg.extensions.size() ? "250 " : "250-") + cfg.extensions[i] + "\r\n";
            c.send(reply);
        } else if (line.starts_with("AUTH PLAIN")) {
            c.send("235 ok\r\n");
        } else if (line.starts_with("MAIL FROM")) {
            c.send(cfg.mail_reply + "\r\n");
        } else if (line.starts_with("RCPT TO")) {
            // The position counts over the whole connection and a new MAIL FROM does not reset it:
            // after a message with two recipients, the next one's first recipient has position 2.
            auto it = cfg.rcpt_replies.find(rcpt++);
            c.send((it == cfg.rcpt_replies.end() ? std::string("250 ok") : it->second) + "\r\n");
        } else if (line == "DATA") {
            c.send(cfg.data_reply + "\r\n");
            // Without a 354 the client sends no content, so the next line must be read as a
            // command.
            if (!cfg.data_reply.starts_with("354")) continue;
            std::string content;
            // A connection lost before the terminator also ends this loop, and the part received
            // so far is still recorded.
            for (std::string l = c.read_line(); !l.empty(); l = c.read_line()) {
                content += l;
                if (l == ".\r\n") break;  // a lone dot in the content would have been doubled
            }
            {
                std::lock_guard lock(mutex_);
                contents_.push_back(content);
            }
            if (cfg.stall_after_content) {
                c.wait_closed();
                return;
            }
            if (cfg.drop_after_content) return;
            c.send(cfg.final_reply + "\r\n");
        } else if (line == "QUIT") {
            c.send("221 bye\r\n");
            return;
        } else {
            c.send("250 ok\r\n");
        }
    }
}

}  // namespace corvid::test
