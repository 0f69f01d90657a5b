// The store-backed engine seam: each request read at once and answered as an event.
#include "ui/store_engine.h"

#include "base/text.h"
#include "import/backup.h"
#include "store/accounts.h"
#include "store/drafts.h"
#include "store/folders.h"
#include "store/log.h"
#include "store/messages.h"
#include "store/outbox.h"
#include "store/schema.h"
#include "store/sender_lists.h"

namespace corvid {

// Answers the window's requests straight from the mail store and queues the results as events,
// which the window collects through drain_events. Reads for the sidebar, the lists and list_vips
// go through read_db_ and fall back to db_, which also takes the writes. Work runs on the calling
// thread, except a backup, which runs on job_ and calls wake_ after queuing its result. When the
// store can't be opened both connections stay null, so the methods test for that before using
// them.
StoreEngine::StoreEngine(const std::filesystem::path &folder) {
    auto conn = open_store((folder / "mail.db").string());
    if (!conn) {
        write_log("store: " + conn.error());
        return;
    }
    db_ = std::make_unique<Db>(std::move(*conn));
    settings_ = load_settings(db_->lock());
    // A second connection for reads, so they never wait behind a data job
    // holding the writer; without one the writer serves them.
    if (auto reader = open_store((folder / "mail.db").string())) {
        read_db_ = std::make_unique<Db>(std::move(*reader));
    } else {
        write_log("store: " + reader.error());
    }
}

StoreEngine::~StoreEngine() {
    // The job reaches db_, events_ and wake_ through `this`, so it must end before they are
    // destroyed; destroying a std::thread that is still joinable would also terminate the program.
    if (job_.joinable()) job_.join();
}

void StoreEngine::apply_settings(const Settings &s) {
    // The copy is kept even without a store, so settings() returns the new values for the rest of
    // the run.
    settings_ = s;
    if (db_) save_settings(db_->lock(), s);
}

void StoreEngine::refresh_sidebar() {
    event::SidebarLoaded loaded;
    // With neither connection the event still goes out with its defaults, so the request is
    // answered.
    if (Db *reader = read_db_ ? read_db_.get() : db_.get()) {
        const auto db = reader->lock();
        loaded.accounts = list_accounts(db, false);
        loaded.folders = list_folders(db);
        loaded.unread_inbox = count_unread_inbox(db);
        loaded.outbox_pending = count_pending_outbox(db);
        loaded.drafts = static_cast<int64_t>(list_drafts(db).size());
    }
    events_.send(std::move(loaded));
}

void StoreEngine::refresh_list(uint64_t generation, ListFilter filter, std::string search, SortOrder sort) {
    event::MessagesLoaded loaded;
    loaded.generation = generation;
    if (Db *reader = read_db_ ? read_db_.get() : db_.get())
        loaded.rows = list_messages(reader->lock(), filter, search, sort, kListRowLimit);
    events_.send(std::move(loaded));
}

void StoreEngine::delete_messages(std::vector<int64_t> ids, bool permanently) {
    if (!db_ || !permanently) return;
    {
        const auto db = db_->lock();
        for (int64_t id : ids) delete_message(db, id);
    }
    events_.send(event::MessagesChanged{});
    events_.send(event::FoldersChanged{});
}

void StoreEngine::check_all_now() {
    std::vector<Account> accounts;
    if (db_) accounts = list_accounts(db_->lock(), false);
    // One account of a kind other than Local is enough to stay silent; an empty list, also from an
    // unopened store, gives the notice.
    for (const auto &a : accounts)
        if (a.kind != AccountKind::Local) return;
    events_.send(event::Info{tr("Няма акаунти за проверка \u2014 добави акаунт.",
                                "No accounts to check \u2014 add an account.")});
}

void StoreEngine::run_backup(std::filesystem::path dest) {
    if (!db_) return;
    // One data job at a time: a later one starts when the earlier has ended.
    if (job_.joinable()) job_.join();
    job_ = std::thread([this, dest = std::move(dest)] {
        // The temporary lock lasts until backup_to returns, so writes wait for the whole copy.
        auto done = backup_to(db_->lock(), dest);
        if (done) {
            events_.send(event::Info{tr("Резервното копие е готово:", "Backup created:") + " " + dest.string()});
        } else {
            // A failure is shown as one, in red.
            events_.send(event::Error{done.error()});
        }
        if (wake_) wake_();
    });
}

void StoreEngine::set_messages_flag(std::vector<int64_t> ids, std::string flag, bool on) {
    // Any other name changes nothing and sends no event; "flag" is stored as the field "flagged".
    if (!db_ || (flag != "seen" && flag != "flag")) return;
    set_message_field(db_->lock(), ids, flag == "seen" ? "seen" : "flagged", on ? 1 : 0);
    events_.send(event::MessagesChanged{});
    events_.send(event::FoldersChanged{});
}

bool StoreEngine::save_draft(Draft &draft) {
    if (!db_) return false;
    // Qualified because the member of the same name hides the store's function.
    corvid::save_draft(db_->lock(), draft);
    return true;
}

std::vector<std::string> StoreEngine::list_vips() {
    Db *reader = read_db_ ? read_db_.get() : db_.get();
    return reader ? corvid::list_vips(reader->lock()) : std::vector<std::string>{};
}

}  // namespace corvid
