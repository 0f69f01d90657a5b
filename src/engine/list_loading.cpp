// The panel reads: every job reads through the list connection under its
// lock and emits after releasing it (a long list's first page goes out
// while the rest is read).
#include "engine/list_loading.h"

#include <iterator>
#include <memory>
#include <span>
#include <utility>

#include "engine/blocking_job.h"
#include "store/accounts.h"
#include "store/contacts.h"
#include "store/drafts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/outbox.h"

namespace corvid {

void sidebar_job(Db &list_db, const EngineShared &shared) {
    event::SidebarLoaded loaded;
    {
        const DbLock db = list_db.lock();
        // One snapshot, so the counts agree with the folders they sit beside.
        const ReadTransaction snapshot(db);
        loaded.accounts = list_accounts(db, false);
        loaded.folders = list_folders(db);
        loaded.unread_inbox = count_unread_inbox(db);
        loaded.outbox_pending = count_pending_outbox(db);
        loaded.drafts = query_int(db, "SELECT COUNT(*) FROM drafts").value_or(0);
    }
    shared.emit(std::move(loaded));
}

void list_job(Db &list_db, const EngineShared &shared, uint64_t generation, const ListFilter &filter,
              const std::string &search, SortOrder sort) {
    switch (filter.kind) {
        case ListFilter::Kind::Outbox: {
            event::OutboxLoaded loaded;
            loaded.items = list_outbox(list_db.lock());
            shared.emit(std::move(loaded));
            return;
        }
        case ListFilter::Kind::LocalDrafts: {
            event::DraftsLoaded loaded;
            loaded.drafts = list_drafts(list_db.lock());
            shared.emit(std::move(loaded));
            return;
        }
        default: break;
    }
    event::MessagesLoaded loaded;
    loaded.generation = generation;
    {
        const DbLock db = list_db.lock();
        // Both answers come from one snapshot, so the first page is the
        // whole list's beginning.
        const ReadTransaction snapshot(db);
        const std::vector<int64_t> ids = list_message_ids(db, filter, search, sort, kMaxListRows);
        const std::span<const int64_t> all(ids);
        const size_t page = static_cast<size_t>(kFirstListPage);
        if (ids.size() > page) {
            // The newest rows go out before the rest is read: the reading of
            // thousands of rows need not hold back the first screen.
            event::MessagesLoaded first;
            first.generation = generation;
            first.first_page = true;
            first.rows = load_message_rows(db, all.first(page));
            loaded.rows = first.rows;
            shared.emit(std::move(first));
            std::vector<MessageRow> rest = load_message_rows(db, all.subspan(page));
            loaded.rows.insert(loaded.rows.end(), std::make_move_iterator(rest.begin()),
                               std::make_move_iterator(rest.end()));
        } else {
            loaded.rows = load_message_rows(db, all);
        }
    }
    shared.emit(std::move(loaded));
}

void correspondence_job(Db &list_db, const EngineShared &shared, const std::string &address) {
    event::CorrespondenceLoaded loaded;
    loaded.address = address;
    loaded.entries = list_correspondence(list_db.lock(), address, kMaxCorrespondence);
    shared.emit(std::move(loaded));
}

void contacts_job(Db &list_db, const EngineShared &shared) {
    event::ContactsLoaded loaded;
    loaded.contacts = list_contacts(list_db.lock());
    shared.emit(std::move(loaded));
}

void refresh_sidebar(Engine &engine) {
    start_blocking_job(*engine.runtime, [db = engine.list_db, shared = engine.shared] { sidebar_job(*db, *shared); });
}

void refresh_list(Engine &engine, uint64_t generation, ListFilter filter, std::string search, SortOrder sort) {
    start_blocking_job(*engine.runtime, [db = engine.list_db, shared = engine.shared, generation, filter,
                                         search = std::move(search), sort] {
        list_job(*db, *shared, generation, filter, search, sort);
    });
}

void load_correspondence(Engine &engine, std::string address) {
    start_blocking_job(*engine.runtime, [db = engine.list_db, shared = engine.shared, address = std::move(address)] {
        correspondence_job(*db, *shared, address);
    });
}

void refresh_contacts(Engine &engine) {
    start_blocking_job(*engine.runtime, [db = engine.list_db, shared = engine.shared] { contacts_job(*db, *shared); });
}

}  // namespace corvid
