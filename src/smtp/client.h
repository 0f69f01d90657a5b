// The SMTP client's connection: settings made from an account (with the
// certificate pins checked by a probe and again on the session's own
// handshake), connect with greeting, EHLO, STARTTLS and AUTH, commands and QUIT.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "net/framing.h"
#include "net/stream.h"
#include "smtp/reply.h"
#include "store/accounts.h"

namespace corvid {

inline constexpr Millis kSmtpCommandTimeout{60'000};

enum class SmtpTlsMode { Tls, StartTls, None };

// How the SMTP client connects to an account's outgoing server.
struct SmtpTlsSettings {
    std::string out_host;
    uint16_t out_port = 0;
    SmtpTlsMode mode = SmtpTlsMode::Tls;
    // TLS parameters: ordinary (trust store and host name, TLS 1.2 at least)
    // or pinned (only the leaf certificate's fingerprint, one of `pins`, decides).
    bool pinned = false;
    std::string pins;
    // Credentials: the login name and the password.
    std::string username;
    std::string password;
    // Bounds the connection, the TLS handshake and each command.
    Millis timeout = kSmtpCommandTimeout;
    std::string ehlo_name;

    // AUTH is sent only when a password is configured.
    bool has_credentials() const { return !password.empty(); }
};

// Builds the settings for an account. With pins (and a TLS mode) the
// server's certificate is probed first and must be one of the pins.
asio::awaitable<Result<SmtpTlsSettings>> prepare_smtp_tls(Account account);

class SmtpSession {
public:
    explicit SmtpSession(Stream stream, Millis timeout) : stream_(std::move(stream)), timeout_(timeout) {}
    SmtpSession(SmtpSession &&) noexcept = default;
    SmtpSession &operator=(SmtpSession &&) noexcept = default;

    Stream &stream() { return stream_; }
    ReadBuffer &buffer() { return buffer_; }
    Millis timeout() const { return timeout_; }
    // The extension lines of the last EHLO reply (without the greeting line).
    std::vector<std::string> extensions;

private:
    Stream stream_;
    ReadBuffer buffer_{8192};
    Millis timeout_;
};

// Connects: greeting, EHLO, STARTTLS with a second EHLO when the mode asks
// for it, then AUTH (PLAIN, else LOGIN) when the settings carry credentials.
// Errors are the client's texts ("Connection error: ...", "tls error: ...",
// "permanent error (535): ...", ...). When a negative reply ended it, its
// code is written to `refusal_code` (when given; it must outlive the call),
// so that a caller can tell a permanent refusal from a passing failure.
asio::awaitable<Result<SmtpSession>> smtp_connect(SmtpTlsSettings settings, int *refusal_code = nullptr);

// Reads one whole reply within the session's timeout.
asio::awaitable<Result<SmtpReply>> smtp_read_reply(SmtpSession &session);
// Writes one command line (CR LF added) and reads its reply, whatever its code.
asio::awaitable<Result<SmtpReply>> smtp_command(SmtpSession &session, std::string line);
// Writes bytes as they are (message content) within `limit`; failures get
// the client's network texts.
asio::awaitable<Result<void>> smtp_write(SmtpSession &session, std::string_view bytes, Millis limit);
// Sends QUIT; fails when it can't be sent or its reply is not positive.
asio::awaitable<Result<void>> smtp_quit(SmtpSession &session);

// The client's text for a negative reply: "permanent error (550): ..." or
// "transient error (451): ...".
std::string smtp_reply_error(const SmtpReply &reply);

// True when an EHLO extension line starts with `keyword` (any letter case).
bool smtp_offers(const std::vector<std::string> &extensions, std::string_view keyword);

// The name this computer gives in EHLO: its host name, or "[127.0.0.1]".
std::string smtp_ehlo_name();

}  // namespace corvid
