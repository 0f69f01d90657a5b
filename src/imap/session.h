// The IMAP session: a connection with its read buffer and command tags,
// `imap_connect` that opens and logs in, and LOGOUT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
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
// The longest a command after login may wait without a byte from the
// server, so that a stalled server fails the command instead of holding its
// worker for ever. A large answer that keeps arriving is never cut off.
inline constexpr Millis kImapCommandInactivity{120'000};

// Bounds what the client holds for one command's untagged responses, all
// of them together (every byte they hold, imap_response_footprint): more
// is refused (too_large) instead of growing memory without end while the
// tagged answer is still to come.
inline constexpr size_t kMaxImapUntaggedBytes = 256u * 1024 * 1024;
inline constexpr size_t kMaxImapUntaggedCount = 500'000;

// The bound on untagged bytes in force: kMaxImapUntaggedBytes unless a test
// set a lower one.
size_t imap_untagged_byte_bound();
// For the tests of what happens at the bound: a lower bound (0 restores
// kMaxImapUntaggedBytes), so that a flood reaches it within the login and
// STARTTLS deadlines however slow the build or busy the machine.
void set_imap_untagged_bound_for_tests(size_t bytes);

// A command as it goes to the server, without its tag: text with literals
// in between. Each literal is announced as "{N}" at the end of a line and
// its bytes follow once the server has sent a continuation request.
class ImapCommand {
public:
    struct Part {
        std::string bytes;
        bool literal = false;
    };

    explicit ImapCommand(std::string_view text = {}) { parts_.push_back({std::string(text), false}); }
    // Appends text as it is.
    ImapCommand &text(std::string_view more);
    // Appends a literal carrying `bytes` exactly.
    ImapCommand &literal(std::string_view bytes);
    // Appends a string argument: a quoted string, or a literal when it holds
    // a byte above 127. False, with nothing appended, when it holds CR, LF
    // or NUL, which neither form may carry.
    [[nodiscard]] bool string(std::string_view value);

    const std::vector<Part> &parts() const { return parts_; }

private:
    std::vector<Part> parts_;  // never empty; no two text parts in a row
};

// The answer to one command.
struct ImapExchange {
    ImapResponse tagged;                 // the command's tagged answer
    std::vector<ImapResponse> untagged;  // responses that came before it
};

// The answers of pipelined commands read together (ImapSession::read_answers).
struct ImapBatch {
    std::vector<ImapResponse> tagged;    // one per command, in the order asked for
    std::vector<ImapResponse> untagged;  // all of theirs, in the order received
};

class ImapSession {
public:
    explicit ImapSession(Stream stream) : stream_(std::move(stream)) {}
    ImapSession(ImapSession &&) noexcept = default;
    ImapSession &operator=(ImapSession &&) noexcept = default;

    Stream &stream() { return stream_; }
    ReadBuffer &buffer() { return buffer_; }

    // Reads one whole response (line and literals) within `limit`, counted
    // as `kind` says. Errors: those of read_frame, with "timed out",
    // "connection closed by the server" and "response too large" among
    // their texts.
    asio::awaitable<Result<ImapResponse>> read_response(Millis limit, LimitKind kind = LimitKind::Total);
    // Waits up to `wait` for one whole response: none when the time passes
    // first, the connection then open and usable (a response begun stays
    // buffered for the next read). For a wait with an end of its own after
    // which the session goes on, as an IDLE's. Errors as read_response's,
    // but never a timeout.
    asio::awaitable<Result<std::optional<ImapResponse>>> wait_response(Millis wait);

    // Sends "{tag} {command}" and reads up to its tagged answer. A tagged NO
    // or BAD is an answer, not an error; so is one that refuses a literal
    // before its bytes were sent. Untagged responses beyond
    // kMaxImapUntaggedBytes or kMaxImapUntaggedCount close the connection
    // and fail (too_large); a continuation request where no literal waits
    // fails (protocol).
    //
    // The form for every command after login: no more than
    // kImapCommandInactivity may pass without a byte from the server, else
    // the connection is closed and the command fails (timeout) with "the
    // server stopped answering (120 s)".
    asio::awaitable<Result<ImapExchange>> command(const ImapCommand &command);
    asio::awaitable<Result<ImapExchange>> command(std::string_view command);
    // The form for the steps of connecting: the whole exchange must finish
    // within `limit`; its timeout keeps the stream's text for the caller to word.
    asio::awaitable<Result<ImapExchange>> command(const ImapCommand &command, Millis limit);
    asio::awaitable<Result<ImapExchange>> command(std::string_view command, Millis limit);

    // Pipelining, for commands whose answers do not decide what else goes
    // out with them. Sends the commands (text only: a literal would need a
    // continuation) back to back in one write, each with its own tag, and
    // gives the tags in order without waiting for an answer. Fails
    // (invalid_input) before anything is sent when a command has a literal.
    asio::awaitable<Result<std::vector<std::string>>> send_pipelined(std::span<const ImapCommand> commands);
    // The answer of one command sent with send_pipelined: its tagged answer
    // and the untagged responses between the tagged answer before it and
    // this one. Answers may be read in any order, and other commands may
    // be sent meanwhile: an answer that arrives before it is asked for is
    // kept until it is. Limits, deadline and errors as for command(); a
    // failed read leaves the session unusable (its stream is closed).
    asio::awaitable<Result<ImapExchange>> read_answer(std::string_view tag);
    // The answers of several pipelined commands read together, for commands
    // that a server may run side by side (IMAP lets it run commands that do
    // not depend on each other at the same time, and their untagged
    // responses then arrive in any order among them): each one's tagged
    // answer, in the order of `tags`, and every untagged response that came
    // before the last of them, in the order received. Limits, deadline and
    // errors as for read_answer. `take`, when given, is offered each untagged
    // response's bytes as they arrive; one it takes (returns true for) is
    // read there and not kept, but counts against the bound on their number.
    asio::awaitable<Result<ImapBatch>> read_answers(std::span<const std::string> tags,
                                                    std::function<bool(std::string_view)> take = {});
    // Reads and drops the answers of every pipelined command not yet read,
    // so that the session can carry other commands again. Gives no outcome:
    // a read that fails closes the stream.
    asio::awaitable<void> drop_pipelined();

private:
    asio::awaitable<Result<ImapExchange>> exchange(const ImapCommand &command, Millis limit, LimitKind kind);
    // Reads responses into `ex` until the tagged answer of `tag` (false) or
    // a continuation request (true). Under LimitKind::Total each read gets
    // what is left until `deadline`, otherwise `limit` afresh. The tagged
    // answer of another pipelined command still unread is kept, with the
    // untagged responses read before it.
    asio::awaitable<Result<bool>> read_until(std::string_view tag, ImapExchange &ex, Millis limit, LimitKind kind,
                                             Clock::time_point deadline);
    // The kept answer of a pipelined command, removed from the kept ones.
    std::optional<ImapExchange> take_kept(std::string_view tag);

    Stream stream_;
    // Reads ask for up to 64 KiB: a large folder's flag re-read arrives in a
    // few reads instead of dozens, each a wake-up and a deadline timer.
    ReadBuffer buffer_{ReadBuffer::kMaxReadSize};
    uint32_t next_tag_ = 1;
    // Tags of pipelined commands whose answers have not been read yet.
    std::vector<std::string> unread_;
    // Answers of pipelined commands that arrived before they were asked for.
    std::vector<std::pair<std::string, ImapExchange>> kept_;
};

// The capability atoms of a CAPABILITY answer, as the server wrote them.
using ImapCapabilities = std::vector<std::string>;

// The atoms of the untagged CAPABILITY responses among `untagged` (the
// response's name in any letter case, the atoms as they are).
ImapCapabilities capabilities_of(const std::vector<ImapResponse> &untagged);
// True when `caps` holds `atom`, compared byte for byte.
bool has_capability(const ImapCapabilities &caps, std::string_view atom);
inline bool has_uidplus(const ImapCapabilities &caps) { return has_capability(caps, "UIDPLUS"); }
inline bool has_move(const ImapCapabilities &caps) { return has_capability(caps, "MOVE"); }
inline bool has_idle(const ImapCapabilities &caps) { return has_capability(caps, "IDLE"); }

// Sends CAPABILITY (a command after login) and gives the server's atoms. A
// NO or BAD answer fails (protocol) with "CAPABILITY: {answer}".
asio::awaitable<Result<ImapCapabilities>> imap_capability(ImapSession &session);

// Opens a logged-in session to the account's incoming IMAP server, or an
// error text for the user: imap_open, then imap_login.
asio::awaitable<Result<ImapSession>> imap_connect(Account account);
// The steps before the login: the connection (TLS or STARTTLS as the
// account asks) and the server's greeting. The password is not read.
asio::awaitable<Result<ImapSession>> imap_open(Account account);
// The login on a session imap_open gave; on failure the session is to be
// dropped.
asio::awaitable<Result<void>> imap_login(ImapSession &session, const Account &account);

// Sends LOGOUT and reads its answer (within 20 seconds); the outcome is not
// reported. The connection is closed afterwards.
asio::awaitable<void> imap_logout(ImapSession &session);

}  // namespace corvid
