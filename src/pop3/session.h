// The POP3 session: a connection with its 8192-byte read buffer, opening and
// logging in with USER and PASS, and single-line commands.
#pragma once

#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "net/read_buffer.h"
#include "net/stream.h"
#include "store/accounts.h"

namespace corvid {

inline constexpr Millis kPop3LineDeadline{60'000};

class Pop3Session {
public:
    explicit Pop3Session(Stream stream) : stream_(std::move(stream)) {}
    Pop3Session(Pop3Session &&) noexcept = default;
    Pop3Session &operator=(Pop3Session &&) noexcept = default;

    Stream &stream() { return stream_; }
    ReadBuffer &buffer() { return buffer_; }

private:
    Stream stream_;
    ReadBuffer buffer_{8192};
};

// Opens a logged-in session to the account's incoming POP3 server, or an
// error text for the user.
asio::awaitable<Result<Pop3Session>> pop3_connect(Account account);

// Reads one line (line end kept, invalid UTF-8 replaced) within 60 seconds.
asio::awaitable<Result<std::string>> pop3_read_line(Pop3Session &session);

// Writes one command line and reads its one-line reply; a reply that does not
// start with "+OK" gives "{command}: {reply}" (a PASS command shown as "PASS ***").
asio::awaitable<Result<std::string>> pop3_command(Pop3Session &session, std::string command);

// The command as an error text may show it: never a password.
std::string pop3_command_for_display(std::string_view command);

}  // namespace corvid
