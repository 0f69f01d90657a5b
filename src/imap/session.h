// The IMAP session: a connection with its read buffer and command tags,
// `imap_connect` that opens and logs in, and LOGOUT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "imap/response.h"
#include "net/framing.h"
#include "net/stream.h"
#include "store/accounts.h"

namespace corvid {

inline constexpr Millis kImapGreetingDeadline{20'000};
inline constexpr Millis kImapLoginDeadline{30'000};
// Bounds the STARTTLS exchange, which has no deadline of its own otherwise.
inline constexpr Millis kImapStartTlsDeadline{20'000};

// Bounds what the client holds for one command's untagged responses, all
// of them together: more is refused (too_large) instead of growing memory
// without end while the tagged answer is still to come.
inline constexpr size_t kMaxImapUntaggedBytes = 256u * 1024 * 1024;
inline constexpr size_t kMaxImapUntaggedCount = 500'000;

// The answer to one command.
struct ImapExchange {
    ImapResponse tagged;                 // the command's tagged answer
    std::vector<ImapResponse> untagged;  // responses that came before it
};

class ImapSession {
public:
    explicit ImapSession(Stream stream) : stream_(std::move(stream)) {}
    ImapSession(ImapSession &&) noexcept = default;
    ImapSession &operator=(ImapSession &&) noexcept = default;

    Stream &stream() { return stream_; }
    ReadBuffer &buffer() { return buffer_; }

    // Reads one whole response (line and literals) within `limit`. Errors:
    // those of read_frame, with "timed out", "connection closed by the
    // server" and "response too large" among their texts.
    asio::awaitable<Result<ImapResponse>> read_response(Millis limit);
    // Sends "{tag} {command}" and reads up to its tagged answer; the whole
    // exchange must finish within `limit`. Untagged responses beyond
    // kMaxImapUntaggedBytes or kMaxImapUntaggedCount close the connection
    // and fail (too_large). A tagged NO or BAD is an answer, not an error.
    asio::awaitable<Result<ImapExchange>> command(std::string_view command, Millis limit);

private:
    Stream stream_;
    ReadBuffer buffer_{4096};
    uint32_t next_tag_ = 1;
};

// Opens a logged-in session to the account's incoming IMAP server, or an
// error text for the user.
asio::awaitable<Result<ImapSession>> imap_connect(Account account);

// Sends LOGOUT and reads its answer (within 20 seconds); the outcome is not
// reported. The connection is closed afterwards.
asio::awaitable<void> imap_logout(ImapSession &session);

}  // namespace corvid
