// What the window asks of the mail engine: every call returns at once and its
// answer comes back later as an event. The window holds this seam rather than
// the engine itself, so that tests drive it with a recording double.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "engine/data_jobs.h"
#include "engine/events.h"
#include "store/accounts.h"
#include "store/drafts.h"
#include "store/message_list.h"
#include "store/settings.h"
#include "store/sort_order.h"

namespace corvid {

class EnginePort {
public:
    virtual ~EnginePort() = default;
    // The settings the engine loaded at its start.
    virtual Settings settings() = 0;
    // Stores a changed settings record.
    virtual void apply_settings(const Settings &settings) = 0;
    // Starts every account's worker, the outbox sender and the snooze timer.
    virtual void start_background_work() = 0;
    virtual void refresh_sidebar() = 0;
    virtual void refresh_contacts() = 0;
    // Asks for the shown list; the answer carries `generation`.
    virtual void refresh_list(uint64_t generation, ListFilter filter, std::string search, SortOrder sort) = 0;
    virtual void open_message(int64_t id) = 0;
    virtual void delete_messages(std::vector<int64_t> ids, bool permanently) = 0;
    // The important-sender addresses (lower case), read from the store on a
    // connection that no data job holds, so it never waits behind one.
    virtual std::vector<std::string> list_vips() = 0;
    // Every event waiting since the last call, oldest first; never blocks.
    virtual std::vector<EngineEvent> drain_events() = 0;

    // The operations below start work whose outcome arrives as events. A
    // double that does not care about one leaves it empty.
    // Wakes every account's sync, or says there is no account to check.
    virtual void check_all_now() {}
    // The statistics window's rows (label, value), counted at once.
    virtual std::vector<std::pair<std::string, std::string>> collect_statistics() { return {}; }
    // Sets "seen" or "flag" on the messages.
    virtual void set_messages_flag(std::vector<int64_t> ids, std::string flag, bool on) {
        (void)ids, (void)flag, (void)on;
    }
    virtual void archive_messages(std::vector<int64_t> ids) { (void)ids; }
    // Writes one local column (pinned, category, priority, snooze_until) of
    // the messages; no server change. Other columns change nothing.
    virtual void set_messages_column(std::vector<int64_t> ids, std::string column, int64_t value) {
        (void)ids, (void)column, (void)value;
    }
    // Marks every unread message of the folder read.
    virtual void mark_folder_read(int64_t folder_id) { (void)folder_id; }
    // Starts the account's sync pass now; nothing for an account without a worker.
    virtual void wake_account(int64_t account_id) { (void)account_id; }
    // Moves the folder below the folder at `new_parent_path`; none: the
    // account's top level. A failure arrives as an error notice.
    virtual void move_folder(int64_t folder_id, std::optional<std::string> new_parent_path) {
        (void)folder_id, (void)new_parent_path;
    }
    // Writes each (folder id, sort order) pair, in list order.
    virtual void reorder_folder(std::vector<std::pair<int64_t, int64_t>> orders) { (void)orders; }
    virtual void mark_folder_favorite(int64_t folder_id, bool on) { (void)folder_id, (void)on; }
    // Moves the messages into the folder (also across accounts); those
    // already there stay.
    virtual void move_messages(std::vector<int64_t> ids, int64_t target_folder_id) {
        (void)ids, (void)target_folder_id;
    }
    // Fetches up to 1000 messages of an IMAP folder older than its oldest stored one.
    virtual void load_older_messages(int64_t folder_id) { (void)folder_id; }
    // Runs an import or export; its outcome arrives as a notice.
    virtual void run_data_job(DataJob job) { (void)job; }
    // Takes a queued message back into a compose window (an OpenDraft event).
    virtual void edit_queued_message(int64_t outbox_id) { (void)outbox_id; }
    // Puts a failed outbox item back into the queue, due now.
    virtual void retry_outbox(int64_t outbox_id) { (void)outbox_id; }
    // Removes an outbox item unless it is being sent.
    virtual void delete_outbox_item(int64_t outbox_id) { (void)outbox_id; }
    // Discards a stored draft; a save of that id still on its way is dropped.
    virtual void delete_draft(int64_t draft_id) { (void)draft_id; }
    // Stores an edited account and restarts its worker; gives its id, or the
    // store's error when nothing was saved.
    virtual Result<int64_t> update_account(Account account) { return account.id; }
    // Whether the sender's remote images always load (the trusted senders,
    // letter case ignored), read like list_vips; false on any store failure.
    virtual bool is_trusted_sender(const std::string &address) { (void)address; return false; }
    // Adds the address to the trusted senders as given; a failure stays silent.
    virtual void trust_sender(std::string address) { (void)address; }
    // Fetches a remote style sheet or picture of the HTML view's page number
    // `page` (http and https only; the window asks only with the user's
    // consent). The answer arrives as a PageResourceFetched event; a newer
    // page drops the older pages' fetches and their answers.
    virtual void fetch_page_resource(uint64_t page, std::string url) { (void)page, (void)url; }
    // The account editor's requests; each answer carries `request`
    // (SettingsDiscovered, ConnectionTested events).
    virtual void discover_settings(uint64_t request, std::string address) { (void)request, (void)address; }
    virtual void test_connection(uint64_t request, Account account) { (void)request, (void)account; }
    // Creates a folder in the account, below `parent` or at its top level.
    virtual void create_folder(int64_t account_id, std::optional<int64_t> parent, std::string name) {
        (void)account_id, (void)parent, (void)name;
    }
    virtual void rename_folder(int64_t folder_id, std::string new_name) { (void)folder_id, (void)new_name; }
    // Deletes the folder and its messages, on the server too.
    virtual void delete_folder(int64_t folder_id) { (void)folder_id; }
    // Deletes every message of the folder permanently.
    virtual void empty_folder(int64_t folder_id) { (void)folder_id; }
    // Removes the account and its local cache; mail on the server stays.
    virtual void delete_account(int64_t account_id) { (void)account_id; }
    // Saves a compose window's draft and sets its id; the store's error when
    // nothing was written (a draft already queued or discarded is not
    // written, and that is no error).
    virtual Result<void> save_draft(Draft &draft) { (void)draft; return {}; }
    // Queues a finished draft for sending, after the undo delay or at
    // `send_at` (Unix seconds); the outcome arrives as Queued or an error notice.
    virtual void queue_message(Draft draft, std::optional<int64_t> send_at) { (void)draft, (void)send_at; }

    // [SECTION] the reader's message actions
    // A copy of the message's stored raw source, taken under the writer lock
    // and released before the caller extracts or writes anything; none when
    // the store holds no body for it.
    virtual std::optional<std::string> load_body(int64_t id) { (void)id; return std::nullopt; }
    // Opens attachment `index` with the desktop's program after the scan;
    // `confirmed` (the user accepted the executable-type warning) skips the
    // engine's name and content refusal, never the scan.
    virtual void open_attachment(int64_t id, uint64_t index, bool confirmed) {
        (void)id, (void)index, (void)confirmed;
    }
    // Writes attachment `index` to `path`; without `replace` only while that
    // name is free (a file that appeared meanwhile gives an error notice).
    virtual void save_attachment(int64_t id, uint64_t index, std::filesystem::path path, bool replace) {
        (void)id, (void)index, (void)path, (void)replace;
    }
    // Writes every attachment of the message into `folder` under free names.
    virtual void save_all_attachments(int64_t id, std::filesystem::path folder) { (void)id, (void)folder; }
    // Writes each message as an .eml file into `folder` under a free name.
    virtual void export_messages(std::vector<int64_t> ids, std::filesystem::path folder) {
        (void)ids, (void)folder;
    }
    // Moves the messages to Junk.
    virtual void mark_as_spam(std::vector<int64_t> ids) { (void)ids; }
    // Blocks the addresses or "@domain" entries and moves their mail to Junk.
    virtual void block_senders(std::vector<std::string> addresses) { (void)addresses; }
    // Marks the addresses as important senders (on) or no longer (off).
    virtual void set_vip_senders(std::vector<std::string> addresses, bool on) { (void)addresses, (void)on; }
    // The blocked senders and "@domain" entries (lower case), read like list_vips.
    virtual std::vector<std::string> list_blocked() { return {}; }
    // Takes the entry off the blocked list; mail already in Junk stays there.
    virtual void unblock_sender(std::string entry) { (void)entry; }
    // Saves a contact card (the address is its key), then the contacts reload;
    // a failure is not reported.
    virtual void update_contact(std::string email, std::string name, std::string phone, std::string company,
                                std::string note) {
        (void)email, (void)name, (void)phone, (void)company, (void)note;
    }
    // Deletes the contact with that address, then the contacts reload.
    virtual void delete_contact(std::string email) { (void)email; }
    // Asks for the messages exchanged with `address` (a CorrespondenceLoaded event).
    virtual void load_correspondence(std::string address) { (void)address; }
    // Saves a message's sender as a contact, keeping a stored card's phone,
    // company and note (and its name when `name` is empty); the store's
    // error when nothing was stored.
    virtual Result<void> save_sender_contact(std::string email, std::string name) {
        (void)email, (void)name;
        return {};
    }
};

}  // namespace corvid
