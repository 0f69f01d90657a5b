// The commands of a sync pass and what their answers carry: the folder list
// (LIST), open-ended header FETCHes by sequence number or UID, the flag
// re-read and the body FETCH of the prefetch. Reading an answer is a pure function over
// the response's bytes, tested on its own; the commands collect every answer
// before they give them back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "imap/fetched_header.h"
#include "imap/header_fetch.h"
#include "imap/session.h"

namespace corvid {

// The items a flag re-read asks for.
inline constexpr std::string_view kFlagFetchItems = "(UID FLAGS)";
// The widest uid range one flag re-read command asks for: its answer then
// holds at most this many responses, far below kMaxImapUntaggedCount,
// however large the folder. A folder's cached uids are grouped in such
// ranges (cached_uids in src/store/messages.h), each from one of them to
// the last of them less than this above it, so that the gaps between them
// cost no command.
inline constexpr int64_t kFlagFetchSpan = 50'000;
// The items a body FETCH asks for; BODY.PEEK leaves \Seen as it is.
inline constexpr std::string_view kBodyFetchItems = "(UID BODY.PEEK[])";

// One mailbox of a LIST answer.
struct ListedMailbox {
    // The mailbox attributes in the server's order, as written ("\\Noselect").
    std::vector<std::string> attributes;
    // The hierarchy delimiter; empty when the server gave NIL.
    std::string delimiter;
    // The mailbox name exactly as sent (modified UTF-7).
    std::string name;

    bool operator==(const ListedMailbox &) const = default;
};

// One untagged LIST response read into its parts; none for any other
// response or one that does not read.
std::optional<ListedMailbox> parse_list_answer(std::string_view response);

// One untagged FETCH response: the header items, and the message data of a
// BODY[] or RFC822 item when there is one.
struct FetchAnswer {
    FetchedHeader header;
    std::optional<std::string> body;
};

// One untagged FETCH response read into its items; none for any other
// response or one that does not read. Unknown items are skipped.
std::optional<FetchAnswer> parse_fetch_answer(std::string_view response);

// Every mailbox at every level: LIST "" "*". A NO or BAD fails (protocol)
// with its text.
asio::awaitable<Result<std::vector<ListedMailbox>>> imap_list_all(ImapSession &session);

// The headers of the selected folder's messages from `start` to the last:
// "FETCH {start}:* {items}" by sequence numbers, or "UID FETCH {start}:*
// {items}" with `by_uid`. The FETCH answers in the server's order (a range
// ending in * always holds the last message, even below `start`); a NO or
// BAD fails (protocol) with its text.
asio::awaitable<Result<std::vector<FetchedHeader>>> imap_fetch_headers_from(ImapSession &session, int64_t start,
                                                                            bool by_uid);

// The command above as a line, and the reading of its answer, for a caller
// that pipelines it: the same line, the same results and errors.
std::string headers_from_command(int64_t start, bool by_uid);
Result<std::vector<FetchedHeader>> headers_of(ImapExchange &ex);
// The flag re-read of the messages with uids `first` to `last`: "UID FETCH
// {first}:{last} (UID FLAGS)", its answer read by flags_of (or FlagAnswers
// below): (uid, flags) of every answer that carries a UID, in the server's
// order; a NO or BAD fails (protocol) with its text.
std::string flags_command(int64_t first, int64_t last);
// The headers of the selected folder's messages with sequence numbers
// `first` to `last`: "FETCH {first}:{last} {items}", its answer read by
// headers_of (the FETCH answers in the server's order; a NO or BAD fails,
// protocol, with its text).
std::string headers_between_command(int64_t first, int64_t last);
Result<std::vector<std::pair<int64_t, MessageFlags>>> flags_of(ImapExchange &ex);

// The untagged responses of a header FETCH, a UID SEARCH and a flag FETCH
// that went out together, in the order received, each appended to the
// exchange of the command that asked for what it carries. A server may run
// such commands side by side, so their responses can come in any order
// among them: SEARCH responses go to `search`, FETCH responses whose first
// line names a header item (BODY[HEADER], RFC822.HEADER) to `headers`, and
// every other one to `flags`, whose reading skips all but FETCH responses.
void sort_sync_answers(std::vector<ImapResponse> untagged, ImapExchange &headers, ImapExchange &search,
                       ImapExchange &flags);

// The flag re-read of such commands read as its responses arrive (the
// `take` of ImapSession::read_answers), so that a large folder's thousands
// of flag lines are never held as responses. It takes every untagged
// response that sort_sync_answers would give the flag FETCH, reading it as
// flags_of does and in the order received, and leaves the others (SEARCH
// and header answers) to be sorted. Each answer is collected, for finish()
// to give what flags_of gives; or, with a sink, handed to it as it is read,
// so that the answer is never held at all.
class FlagAnswers {
public:
    using Sink = std::function<void(int64_t uid, const MessageFlags &flags)>;
    // `expected`: how many answers to make room for (one per cached message).
    explicit FlagAnswers(size_t expected);
    explicit FlagAnswers(Sink sink) : sink_(std::move(sink)) {}
    bool take(std::string_view response);
    // flags_of of `ex` (the flag FETCH's tagged answer and whatever untagged
    // responses were sorted to it), with the answers taken before.
    Result<std::vector<std::pair<int64_t, MessageFlags>>> finish(ImapExchange &ex);
    // The end of the form with a sink, for one or more flag FETCHes read
    // together: their tagged answers (`tagged`, in the order sent) each
    // checked as flags_of checks it, the first refusal failing, and the
    // answers among the untagged responses sorted to them (`rest`) handed
    // to the sink after those taken before.
    Result<void> finish(std::span<const ImapResponse> tagged, ImapExchange &rest);

private:
    std::vector<std::pair<int64_t, MessageFlags>> read_;
    Sink sink_;
};

// "UID FETCH {uids joined by ,} (UID BODY.PEEK[])": (uid, message data) of
// every answer that carries both.
asio::awaitable<Result<std::vector<std::pair<int64_t, std::string>>>> imap_fetch_bodies(
    ImapSession &session, std::span<const int64_t> uids);

// The uids joined by "," as a UID set.
std::string uid_set(std::span<const int64_t> uids);

}  // namespace corvid
