// The POP3 session: a connection with its 8192-byte read buffer, opening and
// logging in with USER and PASS, single-line commands, multi-line answers and
// the commands a download needs (UIDL, RETR, DELE, QUIT).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "net/read_buffer.h"
#include "net/stream.h"
#include "pop3/response.h"
#include "store/accounts.h"

namespace corvid {

// How long one reply line may take to arrive.
inline constexpr Millis kPop3LineDeadline{60'000};
// How long each line of a multi-line answer may take; the limit starts again
// with every line, so a long answer on a slow line is not cut off.
inline constexpr Millis kPop3AnswerLineDeadline{120'000};
// How long a multi-line answer may take in all, however its lines come: a
// server that trickles lines within their limit can't hold a pass (or the
// companion, which runs passes without a limit of their own) for ever.
inline constexpr Millis kPop3AnswerDeadline{1'800'000};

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

// Reads the body of a multi-line answer whose status line the caller has
// already read: its lines dot-unstuffed, line ends kept, the terminator
// dropped. Errors: "POP3 EOF" (closed) when the stream ends first, "POP3
// timeout" when a line takes longer than its limit or the answer longer
// than `total` (a test's deadline cap does not shorten it), "POP3 answer too
// large" (too_large) as soon as more than `max_bytes` (as sent) have come
// without the terminator, else the stream's error. After any of these the
// connection is closed: a server that never ends its answer is not read
// for ever.
asio::awaitable<Result<std::string>> pop3_read_long(Pop3Session &session, size_t max_bytes = kMaxPop3Answer,
                                                    Millis total = kPop3AnswerDeadline);

// "UIDL": every message's number and unique id, lines that don't read as
// such skipped; a listing of more than `max_bytes` as pop3_read_long says.
asio::awaitable<Result<std::vector<UidlEntry>>> pop3_uidl(Pop3Session &session, size_t max_bytes = kMaxPop3Answer);
// "RETR n": the message's bytes exactly as stored on the server; a message
// of more than `max_bytes` as pop3_read_long says.
asio::awaitable<Result<std::string>> pop3_retr(Pop3Session &session, uint32_t number,
                                               size_t max_bytes = kMaxPop3Answer);
// "DELE n": marks the message deleted; the server removes it at "QUIT".
asio::awaitable<Result<void>> pop3_dele(Pop3Session &session, uint32_t number);
// "QUIT": ends the session, which makes the server remove what DELE marked.
asio::awaitable<Result<void>> pop3_quit(Pop3Session &session);

}  // namespace corvid
