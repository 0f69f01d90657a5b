// Single IMAP commands: fetching one message's source without marking it
// seen, creating, renaming and appending to a folder, and the selection,
// flag, copy, move and expunge commands that queued operations are carried
// out with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "imap/session.h"
#include "store/accounts.h"

namespace corvid {

// The tagged answer to a command the server may turn down. A failure to
// send or read the command is not an answer but the error of the Result
// that carries it.
struct ImapAnswer {
    bool ok = false;
    // A NO with the response code [NONEXISTENT]: the mailbox does not exist.
    bool nonexistent = false;
    // For a refusal: "no response: {server text}" or "bad response: {server text}".
    std::string text;
};

// The answer to a NO or BAD, as above.
ImapAnswer imap_answer(const ImapResponse &tagged);

// A folder made the selected one (SELECT) or examined read-only (EXAMINE).
struct ImapSelection {
    ImapAnswer answer;
    // The folder's UIDVALIDITY from the [UIDVALIDITY n] response code.
    std::optional<uint32_t> uidvalidity;
    // The number of messages from the "* n EXISTS" response; 0 without one.
    uint32_t exists = 0;
    // The uid the next message will get, from the [UIDNEXT n] response code.
    std::optional<uint32_t> uidnext;
};

// The SELECT (or, with read_only, EXAMINE) command of a folder by its server
// path; fails (invalid_input) when the path holds CR, LF or NUL.
Result<ImapCommand> select_command(std::string_view path, bool read_only);
// What the answer to a SELECT or EXAMINE carries.
ImapSelection selection_of(const ImapExchange &ex);

// Selects (or, with read_only, examines) a folder by its server path. Fails
// (invalid_input) before anything is sent when the path holds CR, LF or NUL.
asio::awaitable<Result<ImapSelection>> imap_select(ImapSession &session, std::string_view path, bool read_only);

// Whether the server lists a selectable mailbox of exactly this name
// ("LIST "" {path}"): false when no LIST answer names it, or the one that
// does carries \NonExistent or \Noselect. A refused LIST fails (protocol).
asio::awaitable<Result<bool>> imap_mailbox_exists(ImapSession &session, std::string_view path);

// Fetches one message's complete source with BODY.PEEK, so its \Seen flag
// stays as it is: EXAMINE the folder, then "UID FETCH {uid} (UID BODY.PEEK[])".
// The first FETCH answer that carries data (BODY[] or RFC822) gives it, empty
// data included; none when no answer does (the uid is gone). A refused
// EXAMINE or FETCH fails (protocol) with the refusal's text. The session is
// left open in the examined folder; no LOGOUT.
asio::awaitable<Result<std::optional<std::string>>> imap_fetch_body(ImapSession &session, std::string_view path,
                                                                     uint32_t uid);

// Each of these opens a session of its own, sends its command, and logs
// out (outcome ignored) after a success; after a failure the connection is
// dropped without LOGOUT. Connect failures come back unchanged, a refusal
// (protocol) with its text.
//
// With `limit`, each command's whole exchange must end within it (the
// connection is closed and the command fails as timeout otherwise); without
// it, only the server's silence is bounded.
//
// CREATE, then SUBSCRIBE, whose refusal does not make the creation fail.
asio::awaitable<Result<void>> imap_create_folder(Account account, std::string path,
                                                 std::optional<Millis> limit = std::nullopt);
asio::awaitable<Result<void>> imap_rename_folder(Account account, std::string old_path, std::string new_path);
// DELETE of the folder.
asio::awaitable<Result<void>> imap_delete_folder(Account account, std::string path);
// APPEND of `data` as one literal, with the flag list `flags` ("(\\Seen)")
// when given and no internal date. A flag list that is not one parenthesized
// line without literals fails (invalid_input) before connecting.
asio::awaitable<Result<void>> imap_append(Account account, std::string path, std::optional<std::string> flags,
                                          std::string data, std::optional<Millis> limit = std::nullopt);

// "UID STORE {uid} {operand}" with an operand such as "+FLAGS.SILENT (\\Seen)";
// the untagged FETCH answers are dropped.
asio::awaitable<Result<ImapAnswer>> imap_uid_store(ImapSession &session, int64_t uid, std::string_view operand);
// "UID COPY {uid} {target}" and "UID MOVE {uid} {target}". Fail
// (invalid_input) before anything is sent when the target holds CR, LF or NUL.
asio::awaitable<Result<ImapAnswer>> imap_uid_copy(ImapSession &session, int64_t uid, std::string_view target);
asio::awaitable<Result<ImapAnswer>> imap_uid_move(ImapSession &session, int64_t uid, std::string_view target);

// The most uids one UID EXPUNGE line carries; longer lists go in several commands.
inline constexpr size_t kMaxExpungeUids = 1000;

// Removes messages marked \Deleted from the selected folder: with UIDPLUS
// "UID EXPUNGE" of the uids joined by ",", otherwise a plain "EXPUNGE"
// (which removes every message marked \Deleted there). Errors are dropped.
asio::awaitable<void> imap_expunge(ImapSession &session, std::span<const int64_t> uids, bool has_uidplus);

}  // namespace corvid
