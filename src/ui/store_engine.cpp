// The store-backed engine seam: each request read at once and answered as an event.
#include "ui/store_engine.h"

#include "store/accounts.h"
#include "store/drafts.h"
#include "store/folders.h"
#include "store/log.h"
#include "store/messages.h"
#include "store/outbox.h"
#include "store/schema.h"
#include "store/sender_lists.h"

namespace corvid {

StoreEngine::StoreEngine(const std::filesystem::path &folder) {
    auto conn = open_store((folder / "mail.db").string());
    if (!conn) {
        write_log("store: " + conn.error());
        return;
    }
    db_ = std::make_unique<Db>(std::move(*conn));
    settings_ = load_settings(db_->lock());
}

void StoreEngine::apply_settings(const Settings &s) {
    settings_ = s;
    if (db_) save_settings(db_->lock(), s);
}

void StoreEngine::refresh_sidebar() {
    event::SidebarLoaded loaded;
    if (db_) {
        const auto db = db_->lock();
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
    if (db_) loaded.rows = list_messages(db_->lock(), filter, search, sort, kListRowLimit);
    events_.send(std::move(loaded));
}

std::vector<std::string> StoreEngine::list_vips() {
    return db_ ? corvid::list_vips(db_->lock()) : std::vector<std::string>{};
}

}  // namespace corvid
