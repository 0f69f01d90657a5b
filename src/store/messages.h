// Message records: the header row of each message, its stored raw body and
// its full-text row (row id = message id), one message at a time.
// Storing a message reports what became of it (stored, already there,
// failed). The other functions report no database failure: a failed write
// is dropped and a failed read gives the neutral result (none, 0, false, an
// empty list). Only insert_message opens a transaction of its own, and only
// when none is open; callers storing many messages wrap them in one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mime/header_summary.h"
#include "store/sqlite.h"

namespace corvid {

// What the folder holding a message knows of it beside its content.
struct MailboxFields {
    int64_t size = 0;  // the whole message in bytes
    bool seen = false;
    bool flagged = false;
    bool answered = false;

    bool operator==(const MailboxFields &) const = default;
};

// What is stored for one message: the fields of its header summary
// completed by the caller with the uid, the size and the three flags.
struct MessageSummary : MessageFields, MailboxFields {
    int64_t uid = 0;  // >0 server UID, <0 local-only copy in a server folder
};

// The summary's fields (all but its addresses); the caller sets uid, size
// and the flags.
MessageSummary message_summary_from(const HeaderSummary &summary);

// Where a message lives.
struct MessageLocation {
    int64_t account_id = 0;
    int64_t folder_id = 0;
    std::string path;
    int64_t uid = 0;
    std::string role;
};

// One cached server message of a folder with its flags.
struct UidFlags {
    int64_t uid = 0;
    int64_t id = 0;
    bool seen = false;
    bool flagged = false;
    bool answered = false;
};

// Stores a message row with its full-text row, and its body when `raw` is
// given, as one write: either all of it is stored or nothing is (in a
// transaction of its own when none is open). A server copy (uid > 0) stored
// whole replaces the folder's local-only copies with the same Message-ID.
// The new message id; a `duplicate` error when the folder already holds that
// uid (the stored row keeps its values); a `store` error when the write
// failed.
Result<int64_t> insert_message(const DbLock &db, int64_t account_id, int64_t folder_id,
                               const MessageSummary &summary, std::optional<std::string_view> raw);

// Lets the full-text index gather up to 8 MiB of new terms in memory before
// it writes them out, instead of SQLite's 1 MiB: a bulk import then writes
// fewer, larger index segments and merges them less, which takes about a
// third off its storing time. The setting belongs to the index and stays
// with the database; the rows it indexes are the same either way.
Result<void> use_large_full_text_buffer(const DbLock &db);

// insert_message for message after message on one connection (an import, a
// sync batch): the same rows and outcomes, through statements prepared once
// instead of for every message. Lives no longer than the lock it was made
// with.
class MessageWriter {
public:
    explicit MessageWriter(const DbLock &db);
    MessageWriter(DbLock &&) = delete;  // the lock must outlive the writer
    Result<int64_t> insert(int64_t account_id, int64_t folder_id, const MessageSummary &summary,
                           std::optional<std::string_view> raw);

    // The two halves of insert, for many messages in the caller's own
    // transaction: the message rows first, then their full-text rows
    // together. A message row's insert trigger makes SQLite open a statement
    // journal, and at every one the full-text index writes out the terms it
    // holds in memory as a segment of its own: rows and full-text rows
    // written in turn make one segment per message, which the index then
    // spends most of an import merging.
    //
    // Stores the message row and its body; the new message id, or the
    // outcome of insert. No search finds the message until its full-text
    // row is written (insert_full_text, before the transaction ends).
    Result<int64_t> insert_without_full_text(int64_t account_id, int64_t folder_id, const MessageSummary &summary,
                                             std::optional<std::string_view> raw);
    // Completes message `id` stored by insert_without_full_text under `uid`
    // in `folder_id`: its full-text row from `fields`, then, as insert does,
    // the replacing of the folder's local-only copies. When the full-text row
    // cannot be written the message is taken back (its row and body) and the
    // store's error returned.
    Result<void> insert_full_text(int64_t id, int64_t folder_id, int64_t uid, const MessageFields &fields);

private:
    // The message row, its full-text row when `with_full_text`, and its body
    // when given; the row id.
    Result<int64_t> insert_row(int64_t account_id, int64_t folder_id, const MessageSummary &summary,
                               std::optional<std::string_view> raw, bool with_full_text);
    // A server copy stored whole replaces the local-only copies.
    void replace_local_copies(int64_t folder_id, int64_t uid, const std::string &msgid);
    const DbLock &db_;
    ReusedStatement insert_row_;
    ReusedStatement clear_fts_;
    ReusedStatement clear_body_;
    ReusedStatement insert_fts_;
    ReusedStatement insert_body_;
    ReusedStatement local_copies_;
};
// Stores a sent message as a local-only copy (uid -1, or one below the
// folder's smallest uid), seen and with its body. As insert_message, and a
// `duplicate` error when the folder already holds a message with its
// Message-ID, `too_large` when no lower uid is left. Summarises `raw` itself.
Result<int64_t> store_local_copy(const DbLock &db, int64_t account_id, int64_t folder_id, std::string_view raw);
// The same with the summary of `raw` already made.
Result<int64_t> store_local_copy(const DbLock &db, int64_t account_id, int64_t folder_id, std::string_view raw,
                                 const HeaderSummary &summary);
// The text of the `duplicate` error of a message the folder already holds.
std::string already_stored_text();
// The text of the `too_large` error when a folder's uids are used up.
std::string no_free_uid_text();
// Stores a body fetched after its header and rewrites the full-text row from
// it. Summarises `raw` itself. Nothing is stored for a message that does not
// exist.
void save_body(const DbLock &db, int64_t message_id, std::string_view raw);
// The same with the summary of `raw` already made.
void save_body(const DbLock &db, int64_t message_id, std::string_view raw, const HeaderSummary &summary);
// The stored raw message; none when not stored locally (or the read fails).
std::optional<std::string> load_body(const DbLock &db, int64_t message_id);
// Removes the message with its full-text row and body; a row that cannot be
// removed keeps both.
void delete_message(const DbLock &db, int64_t message_id);
// The folder's server messages (uid > 0) with their flags, by ascending uid.
std::vector<UidFlags> list_uid_flags(const DbLock &db, int64_t folder_id);
// (id, uid) of messages without a stored body of at most `max_size` bytes,
// newest first, at most `limit`.
std::vector<std::pair<int64_t, int64_t>> list_bodies_to_fetch(const DbLock &db, int64_t folder_id,
                                                              int64_t max_size, int64_t limit);
// True when the folder holds a message with that Message-ID.
bool count_msgid_in_folder(const DbLock &db, int64_t folder_id, std::string_view msgid);
// Unread, not snoozed messages of all inbox folders of all accounts.
int64_t count_unread_inbox(const DbLock &db);
// Every message of the store, and the unread ones (seen=0) among them: from
// the counts the store keeps per folder, row by row where a store has none.
int64_t count_messages(const DbLock &db);
int64_t count_unread(const DbLock &db);
// The folder's largest uid; 0 for an empty folder.
int64_t max_uid(const DbLock &db, int64_t folder_id);
std::optional<MessageLocation> message_location(const DbLock &db, int64_t message_id);
// Sets one column of each message; only "seen", "pinned", "flagged",
// "answered", "category", "priority" and "snooze_until" are accepted, any
// other name changes nothing.
void set_message_field(const DbLock &db, std::span<const int64_t> ids, std::string_view column, int64_t value);
void set_message_flags(const DbLock &db, int64_t message_id, bool seen, bool flagged, bool answered);
// The uid for a message that this program places into a folder itself (an
// import or a local move): one above the folder's largest where the server
// gives no numbers (local and POP3 accounts), else one below the smallest
// local-only uid (-1 at first), so that it can never take the place of a
// message the server numbers later. None when the range is used up.
std::optional<int64_t> next_local_uid(const DbLock &db, int64_t folder_id);
// Moves the message to another folder under next_local_uid there; it stays
// where it was when that uid is taken.
void move_message_locally(const DbLock &db, int64_t message_id, int64_t target_folder_id);

}  // namespace corvid
