// Covers the panel reads of the engine on a real engine with its two store
// connections: the sidebar's figures (and its drafts count when that table
// cannot be read), each list answer carrying its own request's generation
// while a receiver keeps only the newest, a long list's first page sent
// ahead of the whole and matching its beginning, the Outbox and Local drafts views
// ignoring search, reads that go on while the writer connection is held, and
// the correspondence and contact answers.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/list_loading.h"
#include "store/folders.h"
#include "store/messages.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

// Each test writes rows through the engine's writer connection, asks the engine for a panel's
// data, and checks the event that comes back. The requests return no data themselves: answers
// arrive on the engine's event queue, where next() waits for one type and throws away whatever
// comes before it. Rows must be committed before a request is made, because the reads use another
// connection and see committed data only. Each test starts its own engine in its own temporary
// directory.
class ListLoading : public ::testing::Test {
protected:
    // A failed save becomes id 0 through value_or, and the one ASSERT at the end catches all
    // three, since ids that SQLite assigns here start at 1. The writer lock is a local, so it is
    // released before the test body runs.
    void SetUp() override {
        auto started = start_engine_in(dir_.path(), {});
        ASSERT_TRUE(started.ok()) << started.error();
        started_.emplace(std::move(started).value());
        const DbLock db = writer();
        Account a;
        a.kind = AccountKind::Imap;
        a.email = "ann@corvid.bg";
        account_ = save_account(db, a).value_or(0);
        inbox_ = upsert_folder(db, account_, "INBOX", "INBOX", "/", "inbox", false).value_or(0);
        archive_ = upsert_folder(db, account_, "Archive", "Archive", "/", "archive", false).value_or(0);
        ASSERT_TRUE(account_ && inbox_ && archive_);
    }

    Engine &engine() { return started_->engine; }
    // The lock lasts as long as the returned object. In writer()->exec(...) that is one statement;
    // a named DbLock keeps the writer until its scope ends.
    DbLock writer() { return started_->engine.shared->db->lock(); }

    // The date grows with the uid, so a higher uid is a newer message. A failed insert returns 0
    // without failing the test; it shows up later as a wrong count or subject.
    int64_t message(int64_t folder, int64_t uid, std::string subject, bool seen = false,
                    std::string from = "bob@corvid.bg") {
        MessageSummary m;
        m.uid = uid;
        m.subject = std::move(subject);
        m.from_addr = std::move(from);
        m.date = 1700000000 + uid;
        m.seen = seen;
        return insert_message(writer(), account_, folder, m, std::nullopt).value_or(0);
    }

    // Events of other types are dropped on the way, so a test that needs two types in unknown
    // order must read the queue itself. The 20 seconds apply to each wait, not to the whole call.
    // On a timeout the test is marked as failed but goes on with an empty T.
    template <class T>
    T next() {
        for (;;) {
            auto e = started_->events.wait_one(20s);
            if (!e) break;
            if (auto *t = std::get_if<T>(&*e)) return std::move(*t);
        }
        ADD_FAILURE() << "no such event";
        return T{};
    }

    // Members are destroyed in reverse order, so declaring the directory first keeps it in place
    // until the engine that uses it is gone.
    test::TempDir dir_;
    std::optional<StartedEngine> started_;
    int64_t account_ = 0, inbox_ = 0, archive_ = 0;
};

// A set forgets order and repeats, so comparing these checks which messages are listed, not how
// they are sorted.
std::set<std::string> subjects(const std::vector<MessageRow> &rows) {
    std::set<std::string> out;
    for (const auto &r : rows) out.insert(r.subject);
    return out;
}

TEST_F(ListLoading, SidebarCarriesAccountsFoldersAndTheThreeCounts) {
    message(inbox_, 1, "a");
    message(inbox_, 2, "b", true);
    message(archive_, 1, "c");
    // Of the three outbox rows the queued and the failed one count as pending, and the sent one
    // does not, which gives 2. The literal account id 1 is the account saved in SetUp, the first
    // in a new database.
    ASSERT_TRUE(writer()->exec("INSERT INTO outbox(account_id,raw,env_from,env_to,send_at,state) VALUES"
                               "(1,x'00','a','b',5,'queued'),(1,x'00','a','b',5,'error'),(1,x'00','a','b',5,'sent');"
                               "INSERT INTO drafts(data,updated) VALUES('{}',1),('{}',2)")
                    .ok());
    ASSERT_TRUE(ensure_local_account(writer()).ok());

    refresh_sidebar(engine());
    auto loaded = next<event::SidebarLoaded>();
    ASSERT_EQ(loaded.accounts.size(), 2u);
    EXPECT_EQ(loaded.accounts.back().kind, AccountKind::Local) << "the local account comes last";
    std::map<std::string, std::pair<int64_t, int64_t>> counts;
    // A path that is missing from the answer reads as {0, 0} below, because operator[] creates it,
    // and so fails the comparison.
    for (const auto &f : loaded.folders) counts[f.path] = {f.unread, f.total};
    EXPECT_EQ(counts["INBOX"], (std::pair<int64_t, int64_t>{1, 2}));
    EXPECT_EQ(counts["Archive"], (std::pair<int64_t, int64_t>{1, 1}));
    // The unread message in Archive is left out: this figure covers the inbox only.
    EXPECT_EQ(loaded.unread_inbox, 1);
    EXPECT_EQ(loaded.outbox_pending, 2);
    EXPECT_EQ(loaded.drafts, 2);

    // A drafts count that cannot be read is 0; the rest still arrives.
    ASSERT_TRUE(writer()->exec("DROP TABLE drafts").ok());
    refresh_sidebar(engine());
    loaded = next<event::SidebarLoaded>();
    EXPECT_EQ(loaded.drafts, 0);
    EXPECT_EQ(loaded.unread_inbox, 1);
}

TEST_F(ListLoading, EachListAnswerCarriesItsRequestsGenerationAndOnlyTheNewestIsUsed) {
    message(inbox_, 1, "inbox one");
    message(inbox_, 2, "inbox two");
    message(archive_, 1, "archived");

    // Requests in flight together, each for a different view.
    const std::map<uint64_t, std::set<std::string>> want = {
        {1, {"inbox one", "inbox two"}},
        {2, {"archived"}},
        {3, {"inbox two"}},
    };
    // Requests 1 and 3 read the same folder and differ only in the search, so a mixed-up
    // generation would show as the wrong set of subjects. The Outbox request is put between them
    // to check that it does not disturb the list answers.
    refresh_list(engine(), 1, ListFilter::folder(inbox_), "", SortOrder::DateDesc);
    refresh_list(engine(), 0, ListFilter::outbox(), "", SortOrder::DateDesc);
    refresh_list(engine(), 2, ListFilter::folder(archive_), "", SortOrder::DateDesc);
    refresh_list(engine(), 3, ListFilter::folder(inbox_), "two", SortOrder::DateDesc);

    // The receiver's side: the newest request is 3; older answers are
    // dropped whatever order they arrive in.
    const uint64_t latest = 3;
    std::optional<std::vector<MessageRow>> shown;
    std::set<uint64_t> seen;
    bool outbox = false;
    // Reads the queue directly, because next() would discard list answers while waiting for the
    // Outbox, or the reverse. The loop ends once all three generations and the Outbox have
    // arrived, in any order.
    while (seen.size() < 3 || !outbox) {
        auto e = started_->events.wait_one(20s);
        ASSERT_TRUE(e.has_value()) << "an answer is missing";
        if (std::holds_alternative<event::OutboxLoaded>(*e)) outbox = true;
        auto *loaded = std::get_if<event::MessagesLoaded>(&*e);
        if (!loaded) continue;
        // Checked before at(), which would throw on an unknown generation.
        ASSERT_TRUE(want.contains(loaded->generation)) << loaded->generation;
        EXPECT_EQ(subjects(loaded->rows), want.at(loaded->generation)) << "generation " << loaded->generation;
        EXPECT_TRUE(seen.insert(loaded->generation).second) << "one answer per request";
        if (loaded->generation == latest) shown = loaded->rows;
    }
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(subjects(*shown), want.at(latest));
}

TEST_F(ListLoading, ALargeFolderListsItsFirstThirtyThousandPinnedFirst) {
    int64_t pinned = 0;
    {
        const DbLock db = writer();
        // One transaction for all the inserts avoids a commit per row, which would make a list of
        // this length very slow to build.
        ASSERT_TRUE(db->exec("BEGIN").ok());
        MessageWriter rows(db);
        // One row more than the limit, so exactly one must be left out. With N as the limit, the
        // answer holds the pinned uid 1 and then uids N+1 down to 3, which makes 1 + (N-1) = N
        // rows; uid 2 is dropped.
        for (int64_t uid = 1; uid <= kMaxListRows + 1; ++uid) {
            MessageSummary m;
            m.uid = uid;
            m.date = 1600000000 + uid;
            auto id = rows.insert(account_, inbox_, m, std::nullopt);
            ASSERT_TRUE(id.ok()) << id.error();
            if (uid == 1) pinned = *id;
        }
        ASSERT_TRUE(db->exec("COMMIT").ok());
        ASSERT_TRUE(exec_sql(db, "UPDATE messages SET pinned=1 WHERE id=?", pinned).ok());
    }
    refresh_list(engine(), 7, ListFilter::folder(inbox_), "", SortOrder::DateDesc);
    // The first page comes ahead of the whole list, from the same snapshot.
    const auto first = next<event::MessagesLoaded>();
    // next() returns events in arrival order, so this also checks that the short page comes before
    // the full list.
    EXPECT_TRUE(first.first_page);
    EXPECT_EQ(first.generation, 7u);
    ASSERT_EQ(first.rows.size(), static_cast<size_t>(kFirstListPage));
    const auto loaded = next<event::MessagesLoaded>();
    EXPECT_FALSE(loaded.first_page);
    EXPECT_EQ(loaded.generation, 7u);
    ASSERT_EQ(loaded.rows.size(), static_cast<size_t>(kMaxListRows));
    EXPECT_EQ(loaded.rows.front().id, pinned) << "the oldest message, pinned, comes first";
    EXPECT_EQ(loaded.rows[1].date, 1600000000 + kMaxListRows + 1) << "then the newest";
    EXPECT_EQ(loaded.rows.back().date, 1600000000 + 3) << "the second oldest is the one left out";
    // Compares position by position: a receiver that swaps the first page for the whole list must
    // not see its rows move.
    for (size_t i = 0; i < first.rows.size(); ++i)
        ASSERT_EQ(first.rows[i].id, loaded.rows[i].id) << "row " << i << " of the first page";
}

TEST_F(ListLoading, AListOfOnePageOrLessComesInOneAnswer) {
    // The last count is the boundary: a list of exactly one page is already complete, so no
    // separate first page may be sent. An empty folder still gets an answer.
    for (const int64_t count : {int64_t{0}, int64_t{1}, kFirstListPage}) {
        {
            const DbLock db = writer();
            // The delete shares the transaction with the inserts, so a reader never sees the
            // folder half filled.
            ASSERT_TRUE(db->exec("BEGIN; DELETE FROM messages").ok());
            MessageWriter rows(db);
            for (int64_t uid = 1; uid <= count; ++uid) {
                MessageSummary m;
                m.uid = uid;
                m.date = 1600000000 + uid;
                ASSERT_TRUE(rows.insert(account_, inbox_, m, std::nullopt).ok());
            }
            ASSERT_TRUE(db->exec("COMMIT").ok());
        }
        // An extra answer left over from one round would be read by the next, whose row count
        // differs.
        refresh_list(engine(), 3, ListFilter::folder(inbox_), "", SortOrder::DateAsc);
        const auto loaded = next<event::MessagesLoaded>();
        EXPECT_FALSE(loaded.first_page) << count;
        ASSERT_EQ(loaded.rows.size(), static_cast<size_t>(count));
        // front() on an empty list is undefined, so the first round skips this check.
        if (count > 0) {
            EXPECT_EQ(loaded.rows.front().date, 1600000001) << "oldest first, as asked";
        }
    }
}

TEST_F(ListLoading, OutboxAndDraftViewsIgnoreTheSearch) {
    ASSERT_TRUE(writer()->exec("INSERT INTO outbox(account_id,raw,env_from,env_to,send_at,subject) VALUES"
                               "(1,x'00','a','b',5,'first'),(1,x'00','a','b',6,'second');"
                               "INSERT INTO drafts(data,updated) VALUES('{}',1)")
                    .ok());
    // The texts include one that matches no row, so a view that applied the search would come back
    // empty instead of with 2 and 1 entries.
    for (const char *search : {"", "nothing matches this", "ids:1"}) {
        refresh_list(engine(), 9, ListFilter::outbox(), search, SortOrder::Subject);
        EXPECT_EQ(next<event::OutboxLoaded>().items.size(), 2u) << search;
        refresh_list(engine(), 9, ListFilter::local_drafts(), search, SortOrder::Subject);
        EXPECT_EQ(next<event::DraftsLoaded>().drafts.size(), 1u) << search;
    }
}

TEST_F(ListLoading, ReadsGoOnWhileTheWriterIsHeldAndSeeOnlyCommittedRows) {
    message(inbox_, 1, "committed");
    // Another task holds the writer connection in an open transaction.
    DbLock held = writer();
    ASSERT_TRUE(held->exec("BEGIN").ok());
    MessageSummary m;
    m.uid = 2;
    m.subject = "not yet committed";
    // Inserts through the lock already held; message() would ask for the writer a second time.
    ASSERT_TRUE(insert_message(held, account_, inbox_, m, std::nullopt).ok());

    refresh_list(engine(), 5, ListFilter::folder(inbox_), "", SortOrder::DateDesc);
    // If the read needed the writer connection, no answer could come while this test holds it, and
    // next() would time out.
    auto loaded = next<event::MessagesLoaded>();
    EXPECT_EQ(loaded.generation, 5u);
    EXPECT_EQ(subjects(loaded.rows), std::set<std::string>{"committed"});
    refresh_sidebar(engine());
    EXPECT_EQ(next<event::SidebarLoaded>().unread_inbox, 1);
    // Ends the transaction before the lock is released, so the writer is not handed back in the
    // middle of one.
    ASSERT_TRUE(held->exec("COMMIT").ok());
}

TEST_F(ListLoading, CorrespondenceEchoesTheAddressAndContactsArrive) {
    message(inbox_, 1, "from carol", false, "carol@corvid.bg");
    ASSERT_TRUE(note_contact_use(writer(), "carol@corvid.bg", "Carol", 1).ok());

    // The capitals differ from the stored address on purpose. The match must ignore case, while
    // the answer repeats the address exactly as it was asked for, so that a receiver can compare
    // it with its own request.
    load_correspondence(engine(), "Carol@Corvid.bg");
    auto found = next<event::CorrespondenceLoaded>();
    EXPECT_EQ(found.address, "Carol@Corvid.bg");
    ASSERT_EQ(found.entries.size(), 1u);
    EXPECT_EQ(found.entries[0].subject, "from carol");

    // An address without mail still gets an answer, with no entries, so a receiver is not left
    // waiting.
    load_correspondence(engine(), "nobody@corvid.bg");
    auto none = next<event::CorrespondenceLoaded>();
    EXPECT_EQ(none.address, "nobody@corvid.bg");
    EXPECT_TRUE(none.entries.empty());

    refresh_contacts(engine());
    auto contacts = next<event::ContactsLoaded>();
    ASSERT_EQ(contacts.contacts.size(), 1u);
    EXPECT_EQ(contacts.contacts[0].email, "carol@corvid.bg");
}

}  // namespace
}  // namespace corvid
