// The reads behind the window's panels: the sidebar, the message list (with
// the Outbox and Local drafts views), the correspondence with one address and
// the contact list. Each call copies its inputs into one blocking job that
// reads through the engine's second store connection (never the writer) and
// answers with exactly one event; the calls return at once.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "store/message_list.h"
#include "store/sort_order.h"

namespace corvid {

// The most rows one MessagesLoaded carries.
inline constexpr int64_t kMaxListRows = 30000;
// The rows of a list longer than this go out in two answers: these first,
// enough for the first screens of the tallest window, then the whole list.
inline constexpr int64_t kFirstListPage = 200;
// The most entries one CorrespondenceLoaded carries.
inline constexpr int64_t kMaxCorrespondence = 200;

// Answers with SidebarLoaded: accounts (the local one last), folders with
// their counts, the unread inbox count, the pending outbox count and the
// number of stored drafts.
void refresh_sidebar(Engine &engine);
// Answers with OutboxLoaded for the Outbox view, DraftsLoaded for the Local
// drafts view (neither uses the search or the sort), and otherwise with
// MessagesLoaded carrying the rows and `generation` unchanged, so that the
// receiver can drop answers to requests it has since replaced. A list of
// more than kFirstListPage rows is answered twice from one snapshot: its
// first kFirstListPage rows (marked `first_page`) as soon as they are read,
// then every row.
void refresh_list(Engine &engine, uint64_t generation, ListFilter filter, std::string search, SortOrder sort);
// Answers with CorrespondenceLoaded for `address` (echoed back).
void load_correspondence(Engine &engine, std::string address);
// Answers with ContactsLoaded.
void refresh_contacts(Engine &engine);

// The jobs themselves, on any thread: each takes the list connection's lock
// for its reads only, releases it, then emits its event (the list's first
// page goes out while the rest is still read). A failing read gives an empty
// list or a count of 0; the event is always sent.
void sidebar_job(Db &list_db, const EngineShared &shared);
void list_job(Db &list_db, const EngineShared &shared, uint64_t generation, const ListFilter &filter,
              const std::string &search, SortOrder sort);
void correspondence_job(Db &list_db, const EngineShared &shared, const std::string &address);
void contacts_job(Db &list_db, const EngineShared &shared);

}  // namespace corvid
