// A recording engine double for the window's headless tests: every call is
// kept in order, events queued by a test come out of drain_events.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/app/app.h"

namespace corvid::test {

// Stands in for the mail engine by appending the arguments of what the window asks for to plain
// containers or counters, which a test then reads directly. Queries are answered from fields the
// test fills beforehand, such as the sender lists and message bodies, and a few switches make the
// saves fail. Requests do no work and queue no event themselves, so the window hears an answer
// only once a test puts one in the event queue and the window drains it. No lock guards the
// fields, so the calls and the test's reads belong on one thread.
struct RecordingEngine : EnginePort {
    struct ListRequest {
        // Kept with the request because a list answer carries a generation too: a test answering
        // one particular request needs the same number in its event.
        uint64_t generation;
        ListFilter filter;
        std::string search;
        SortOrder sort;
    };
    struct ColumnChange {
        std::vector<int64_t> ids;
        std::string column;
        int64_t value;
    };
    std::vector<ListRequest> lists;
    std::vector<int64_t> opened;
    std::vector<std::vector<int64_t>> deleted, archived;
    // Parallel to `deleted`: entry i tells whether the ids in `deleted[i]` were to go for good.
    // Clear both together or the indexes stop matching.
    std::vector<bool> deleted_permanently;
    std::vector<std::string> flags;  // "seen 1 [ids]"
    std::vector<int64_t> undone;
    std::vector<Account> updated_accounts;
    std::vector<Draft> saved_drafts;                                  // as each save stored them
    int64_t next_draft_id = 500;                                      // the id the next new draft gets
    // An empty optional means the draft was queued with no send time.
    std::vector<std::pair<Draft, std::optional<int64_t>>> queued_messages;     // queue_message's drafts and send times
    std::vector<std::string> vips, blocked_list;  // what list_vips and list_blocked answer
    std::vector<std::string> unblocked;
    struct ContactUpdate {
        std::string email, name, phone, company, note;
        // Memberwise equality lets a test compare a whole vector of updates with the expected one
        // in a single check; a new field joins the comparison by itself.
        bool operator==(const ContactUpdate &) const = default;
    };
    std::vector<ContactUpdate> contact_updates;
    std::vector<std::string> contacts_deleted;
    int blocked_reads = 0;
    std::vector<EngineEvent> queued;
    // Entries stay as they were added, so two spellings of one address can both be present; case
    // is folded only at lookup.
    std::set<std::string> trusted;             // answered by is_trusted_sender, ASCII case ignored
    std::vector<std::string> trusted_added;    // every trust_sender, in order
    std::vector<std::pair<uint64_t, std::string>> page_fetches;  // every fetch_page_resource, in order
    int trust_reads = 0;
    std::vector<ColumnChange> columns;
    std::vector<int64_t> folders_read, retried, outbox_deleted, drafts_deleted;
    std::vector<Settings> saved_settings;  // every apply_settings, in order
    struct FolderMove {
        int64_t folder;
        // Text here, while FolderCreate names its parent by a numeric id. No value and an empty
        // string compare as different parents.
        std::optional<std::string> parent;
        bool operator==(const FolderMove &) const = default;
    };
    struct MessageMove {
        std::vector<int64_t> ids;
        int64_t target;
        bool operator==(const MessageMove &) const = default;
    };
    std::vector<int64_t> woken, older_loaded;
    std::vector<FolderMove> folder_moves;
    // One inner vector per call, so two reorders in a row stay distinguishable.
    std::vector<std::vector<std::pair<int64_t, int64_t>>> reorders;
    std::vector<std::pair<int64_t, bool>> favorites;
    std::vector<MessageMove> message_moves;
    std::vector<DataJob> data_jobs;
    struct FolderCreate {
        int64_t account;
        std::optional<int64_t> parent;
        std::string name;
        bool operator==(const FolderCreate &) const = default;
    };
    struct AttachmentOpen {
        int64_t message;
        uint64_t index;
        bool confirmed;
        bool operator==(const AttachmentOpen &) const = default;
    };
    std::vector<FolderCreate> folders_created;
    std::vector<std::pair<int64_t, std::string>> folders_renamed;
    std::vector<int64_t> folders_deleted, folders_emptied, accounts_deleted;
    std::vector<AttachmentOpen> attachments_opened;
    struct AttachmentSave {
        int64_t id;
        uint64_t index;
        std::filesystem::path path;
        bool replace;
        bool operator==(const AttachmentSave &) const = default;
    };
    struct Export {
        std::vector<int64_t> ids;
        std::filesystem::path folder;
        bool operator==(const Export &) const = default;
    };
    // An id without an entry is answered with no body, whereas an entry holding an empty string is
    // answered with an empty body.
    std::map<int64_t, std::string> bodies;  // what load_body answers
    std::vector<int64_t> bodies_loaded;
    std::vector<AttachmentSave> attachments_saved;
    std::vector<Export> all_saved, exports;  // save_all_attachments: one id each
    std::vector<std::vector<int64_t>> spam;
    std::vector<std::vector<std::string>> blocked;
    std::vector<std::pair<std::vector<std::string>, bool>> vip_changes;
    std::vector<std::string> correspondence_requests;
    std::vector<std::pair<std::string, std::string>> contacts_saved;  // (email, name)
    // While it holds a value, even an empty string, save_sender_contact fails with that text;
    // reset it to let saves through again.
    std::optional<std::string> contact_save_error;
    std::vector<std::pair<uint64_t, std::string>> discoveries;  // (request, address)
    std::vector<std::pair<uint64_t, Account>> tests;            // (request, account)
    // These grow with each call whatever the answer was, so a test can take a count before a step
    // and expect, say, exactly one more after it.
    int checks = 0, vip_reads = 0, contact_loads = 0, settings_saved = 0;
    // Two separate switches: the first affects only save_draft, the second only update_account.
    bool save_fails = false, account_save_fails = false;

    // Default settings each time: what apply_settings received is recorded but never comes back
    // through here.
    Settings settings() override { return {}; }
    void apply_settings(const Settings &s) override {
        ++settings_saved;
        saved_settings.push_back(s);
    }
    void start_background_work() override {}
    void refresh_sidebar() override { ++sidebar_refreshes; }
    // Declared after the method that increments it, which is legal because member function bodies
    // see the complete class.
    int sidebar_refreshes = 0;
    void refresh_contacts() override { ++contact_loads; }
    // Only the request is noted; the rows on show do not change until a test queues an answer. The
    // braces fill ListRequest in declaration order, so reordering its fields means changing this
    // call too.
    void refresh_list(uint64_t g, ListFilter f, std::string s, SortOrder sort) override {
        lists.push_back({g, f, std::move(s), sort});
    }
    void open_message(int64_t id) override { opened.push_back(id); }
    void delete_messages(std::vector<int64_t> ids, bool permanently) override {
        deleted.push_back(std::move(ids));
        deleted_permanently.push_back(permanently);
    }
    std::vector<std::string> list_vips() override {
        ++vip_reads;
        return vips;
    }
    bool is_trusted_sender(const std::string &address) override {
        ++trust_reads;
        const auto lower = [](std::string s) {
            for (char &c : s)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            return s;
        };
        for (const auto &t : trusted)
            if (lower(t) == lower(address)) return true;
        return false;
    }
    void fetch_page_resource(uint64_t page, std::string url) override {
        page_fetches.emplace_back(page, std::move(url));
    }
    void trust_sender(std::string address) override {
        // The copy has to come before the move on the next line, which leaves `address` with
        // unspecified content. Adding to the set as well makes later is_trusted_sender calls
        // answer true, while a repeated address shows up twice in the log but once in the set.
        trusted_added.push_back(address);
        trusted.insert(std::move(address));
    }
    // Hands over the queued events and leaves the queue empty in one step, so each event is
    // delivered once and a second call gives nothing until a test queues more.
    std::vector<EngineEvent> drain_events() override { return std::exchange(queued, {}); }
    void check_all_now() override { ++checks; }
    std::vector<std::pair<std::string, std::string>> collect_statistics() override {
        // The figure is the number of list requests recorded so far, not of messages: after three
        // refresh_list calls it reads "3".
        return {{"messages", std::to_string(lists.size())}};
    }
    void set_messages_flag(std::vector<int64_t> ids, std::string flag, bool on) override {
        // Builds one line per call, the ids following without brackets: "seen" switched on for 10
        // and 11 gives "seen 1 10 11", and an empty id list gives just "seen 1". The flag name is
        // not checked, so an unknown one is recorded too.
        std::string s = flag + (on ? " 1" : " 0");
        for (int64_t id : ids) s += " " + std::to_string(id);
        flags.push_back(s);
    }
    void archive_messages(std::vector<int64_t> ids) override { archived.push_back(std::move(ids)); }
    void set_messages_column(std::vector<int64_t> ids, std::string column, int64_t value) override {
        columns.push_back({std::move(ids), std::move(column), value});
    }
    void mark_folder_read(int64_t id) override { folders_read.push_back(id); }
    void wake_account(int64_t id) override { woken.push_back(id); }
    void move_folder(int64_t id, std::optional<std::string> parent) override {
        folder_moves.push_back({id, std::move(parent)});
    }
    void reorder_folder(std::vector<std::pair<int64_t, int64_t>> orders) override {
        reorders.push_back(std::move(orders));
    }
    void mark_folder_favorite(int64_t id, bool on) override { favorites.emplace_back(id, on); }
    void move_messages(std::vector<int64_t> ids, int64_t target) override {
        message_moves.push_back({std::move(ids), target});
    }
    void load_older_messages(int64_t id) override { older_loaded.push_back(id); }
    void run_data_job(DataJob job) override { data_jobs.push_back(std::move(job)); }
    // The destinations of the backup jobs among data_jobs, in order.
    std::vector<std::filesystem::path> backup_paths() const {
        std::vector<std::filesystem::path> out;
        for (const auto &j : data_jobs)
            if (const auto *b = std::get_if<data_job::Backup>(&j)) out.push_back(b->file);
        return out;
    }
    // Lands in `undone`, not in a list named after the method.
    void edit_queued_message(int64_t id) override { undone.push_back(id); }
    void retry_outbox(int64_t id) override { retried.push_back(id); }
    void delete_outbox_item(int64_t id) override { outbox_deleted.push_back(id); }
    void delete_draft(int64_t id) override { drafts_deleted.push_back(id); }
    Result<int64_t> update_account(Account a) override {
        // Recorded before the failure check, so a refused update is still visible to the test.
        // save_draft and save_sender_contact do the opposite and leave no trace of a failed save.
        updated_accounts.push_back(a);
        if (account_save_fails) return fail(ErrorKind::store, "disk full");
        // Echoes the given id; unlike save_draft, no new one is assigned, so an account with id 0
        // gets 0 back.
        return a.id;
    }
    void discover_settings(uint64_t request, std::string address) override {
        discoveries.emplace_back(request, std::move(address));
    }
    void test_connection(uint64_t request, Account account) override { tests.emplace_back(request, std::move(account)); }
    void create_folder(int64_t account, std::optional<int64_t> parent, std::string name) override {
        folders_created.push_back({account, parent, std::move(name)});
    }
    void rename_folder(int64_t id, std::string name) override { folders_renamed.emplace_back(id, std::move(name)); }
    void delete_folder(int64_t id) override { folders_deleted.push_back(id); }
    void empty_folder(int64_t id) override { folders_emptied.push_back(id); }
    void delete_account(int64_t id) override { accounts_deleted.push_back(id); }
    void open_attachment(int64_t message, uint64_t index, bool confirmed) override {
        attachments_opened.push_back({message, index, confirmed});
    }
    std::optional<std::string> load_body(int64_t id) override {
        // Logged before the lookup, so requests for ids without a body count as well.
        bodies_loaded.push_back(id);
        auto it = bodies.find(id);
        if (it == bodies.end()) return std::nullopt;
        return it->second;
    }
    void save_attachment(int64_t id, uint64_t index, std::filesystem::path path, bool replace) override {
        attachments_saved.push_back({id, index, std::move(path), replace});
    }
    void save_all_attachments(int64_t id, std::filesystem::path folder) override {
        // The inner braces make a one-element id list so that Export serves both calls: message 12
        // is recorded with ids {12}.
        all_saved.push_back({{id}, std::move(folder)});
    }
    void export_messages(std::vector<int64_t> ids, std::filesystem::path folder) override {
        exports.push_back({std::move(ids), std::move(folder)});
    }
    void mark_as_spam(std::vector<int64_t> ids) override { spam.push_back(std::move(ids)); }
    // Does not touch `blocked_list`, so list_blocked keeps answering what the test set;
    // set_vip_senders and unblock_sender leave their lists alone in the same way.
    void block_senders(std::vector<std::string> addresses) override { blocked.push_back(std::move(addresses)); }
    void set_vip_senders(std::vector<std::string> addresses, bool on) override {
        vip_changes.emplace_back(std::move(addresses), on);
    }
    std::vector<std::string> list_blocked() override {
        ++blocked_reads;
        return blocked_list;
    }
    void unblock_sender(std::string entry) override { unblocked.push_back(std::move(entry)); }
    void update_contact(std::string email, std::string name, std::string phone, std::string company,
                        std::string note) override {
        contact_updates.push_back({std::move(email), std::move(name), std::move(phone), std::move(company),
                                   std::move(note)});
    }
    void delete_contact(std::string email) override { contacts_deleted.push_back(std::move(email)); }
    void load_correspondence(std::string address) override { correspondence_requests.push_back(std::move(address)); }
    Result<void> save_sender_contact(std::string email, std::string name) override {
        if (contact_save_error) return fail(ErrorKind::store, *contact_save_error);
        contacts_saved.emplace_back(std::move(email), std::move(name));
        return {};
    }
    Result<void> save_draft(Draft &d) override {
        if (save_fails) return fail(ErrorKind::store, "disk full");
        // An id of 0 marks a draft not stored yet. The new id is written back through the
        // reference, so the caller's next save keeps it: the first new draft gets 500, its second
        // save stays 500, and another new draft gets 501. This must precede the push below, or the
        // recorded copy would still have id 0.
        if (d.id == 0) d.id = next_draft_id++;
        saved_drafts.push_back(d);
        return {};
    }
    void queue_message(Draft d, std::optional<int64_t> send_at) override { queued_messages.emplace_back(std::move(d), send_at); }
};

// An App around a recording engine, with rows 10..15 shown.
inline App recording_app(RecordingEngine *&engine, size_t rows = 6) {
    auto r = std::make_unique<RecordingEngine>();
    // Taken before the move below, which empties `r`. The app owns the engine from then on, so the
    // caller must not delete the pointer or use it after that engine is destroyed.
    engine = r.get();
    App app = init_app(std::move(r), std::nullopt, false);
    for (size_t i = 0; i < rows; ++i) {
        MessageRow row;
        // Ids start at 10, so they differ from the row indexes: index 2 is message 12. With `rows`
        // 0 the loop adds nothing. The other fields keep their defaults, and no list request is
        // involved.
        row.id = 10 + static_cast<int64_t>(i);
        app.rows.push_back(row);
    }
    return app;
}

}  // namespace corvid::test
