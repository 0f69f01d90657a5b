// Covers account and contact administration on a real engine: saving keeps a
// stored password when none is typed and replaces the old worker, a failed
// save is reported and changes nothing, deletion removes the worker and the
// account's mail and outbox but leaves contacts, drafts and sender lists,
// the statistics figures, and contact cards.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/text.h"
#include "engine/account_admin.h"
#include "store/contacts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/schema.h"
#include "store/sender_lists.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

class AccountAdmin : public ::testing::Test {
protected:
    // English is switched on first because the tests compare message texts and labels. If the
    // engine does not start, the fatal assertion makes gtest skip the test body; TearDown still
    // runs, and it touches the language alone, so it does not need a started engine.
    void SetUp() override {
        set_english(true);
        auto started = start_engine_in(dir_.path(), {});
        ASSERT_TRUE(started.ok()) << started.error();
        started_.emplace(std::move(started).value());
    }
    void TearDown() override { set_english(false); }

    Engine &engine() { return started_->engine; }
    // The lock lasts as long as the returned object. Used inside an expression it is released at
    // the end of that statement; a test that keeps it in a variable closes the block before it
    // calls the engine.
    DbLock writer() { return started_->engine.shared->db->lock(); }
    // A query without a value becomes -1, which no COUNT can give, so a failed query is not
    // mistaken for zero rows.
    int64_t number(const char *sql, int64_t id) { return query_int(writer(), sql, id).value_or(-1); }

    // Leaves the id untouched, so saving the result creates an account. A test that edits an
    // existing one fills in the id itself.
    static Account imap(std::string password) {
        Account a;
        a.kind = AccountKind::Imap;
        a.email = "ann@corvid.bg";
        a.in_host = "imap.corvid.bg";
        a.password = std::move(password);
        return a;
    }

    // The kinds of the events waiting now (each within a few seconds).
    std::vector<size_t> events(size_t count) {
        std::vector<size_t> kinds;
        while (kinds.size() < count) {
            // When nothing arrives within 20 seconds the loop stops and returns a shorter list, so
            // the caller's comparison fails instead of the test hanging.
            auto e = started_->events.wait_one(20s);
            if (!e) break;
            // Contact lists are skipped without being counted, because they say nothing about the
            // account change under test. A skipped event starts a new 20 second wait.
            if (std::holds_alternative<event::ContactsLoaded>(*e)) continue;
            kinds.push_back(e->index());
        }
        return kinds;
    }

    // A worker whose one task waits on its trigger until aborted.
    TaskHandle fake_worker(int64_t account_id) {
        // Builds the worker and registers it under the account id, and gives the caller a handle
        // to its task, through which the test later sees whether the engine aborted it.
        AccountWorker worker;
        worker.tasks.push_back(
            spawn_task(*engine().runtime, [](std::shared_ptr<SyncTrigger> t) -> asio::awaitable<void> {
                // The loop has no way out of its own, so a finished task means it was aborted. The
                // trigger is a parameter and not a capture: parameters live in the coroutine's
                // frame, while captures would die with the temporary lambda.
                for (;;) co_await t->wait();
            }(worker.wake)));
        // Copied before the worker is moved into the map, since the moved-from object no longer
        // has a usable task list.
        TaskHandle handle = worker.tasks.front();
        std::lock_guard lock(engine().workers->mutex);
        // Assignment replaces whatever worker the save had registered for this account, so the map
        // then holds the one whose task the test can watch.
        engine().workers->workers[account_id] = std::move(worker);
        return handle;
    }

    // An abort need not take effect at once, so this polls for up to 200 times 10 ms, about two
    // seconds. The last read also counts a task that finished during the final sleep.
    static bool ends(const TaskHandle &task) {
        for (int i = 0; i < 200 && !task.finished(); ++i) std::this_thread::sleep_for(10ms);
        return task.finished();
    }

    // Members are destroyed in reverse order, so the engine declared below goes before the
    // directory its files are in.
    test::TempDir dir_;
    std::optional<StartedEngine> started_;
};

// The indexes are taken from real events, so they stay right when the alternatives of the event
// variant are reordered.
const size_t kAccounts = EngineEvent(event::AccountsChanged{}).index();
const size_t kFolders = EngineEvent(event::FoldersChanged{}).index();
const size_t kMessages = EngineEvent(event::MessagesChanged{}).index();

TEST_F(AccountAdmin, SavingKeepsAStoredPasswordAndReplacesTheWorker) {
    auto id = update_account(engine(), imap("first secret"));
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(events(2), (std::vector<size_t>{kAccounts, kFolders}));
    EXPECT_EQ(load_account(writer(), *id)->password, "first secret");

    const TaskHandle old = fake_worker(*id);
    Account edited = imap("");
    edited.id = *id;
    edited.interval_min = 9;
    auto again = update_account(engine(), edited);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, *id);
    // Reading the two events also proves that an edit reports the same pair as a new account.
    EXPECT_EQ(events(2), (std::vector<size_t>{kAccounts, kFolders}));
    const auto stored = load_account(writer(), *id);
    EXPECT_EQ(stored->password, "first secret") << "an empty password field keeps the stored one";
    EXPECT_EQ(stored->interval_min, 9u);
    EXPECT_TRUE(ends(old)) << "the old worker's task is aborted";
    std::lock_guard lock(engine().workers->mutex);
    // This one is an ASSERT because at() on the next line would throw if the entry were absent.
    ASSERT_TRUE(engine().workers->workers.contains(*id)) << "a fresh worker runs from the saved row";
    EXPECT_FALSE(engine().workers->workers.at(*id).tasks.empty());
}

TEST_F(AccountAdmin, AFailedSaveIsReportedAndKeepsTheWorker) {
    auto id = update_account(engine(), imap("secret"));
    ASSERT_TRUE(id.ok());
    events(2);
    const TaskHandle worker = fake_worker(*id);
    // The trigger aborts an UPDATE on the accounts table, so the edit fails inside the store while
    // reading the account still works.
    ASSERT_TRUE(writer()->exec("CREATE TRIGGER no_update BEFORE UPDATE ON accounts BEGIN SELECT RAISE(ABORT,'x'); END")
                    .ok());
    Account edited = imap("");
    edited.id = *id;
    edited.email = "changed@corvid.bg";
    auto saved = update_account(engine(), edited);
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(saved.kind(), ErrorKind::store);
    // The pair of events is sent for a failed save too, so a client reloads the unchanged row.
    EXPECT_EQ(events(2), (std::vector<size_t>{kAccounts, kFolders}));
    EXPECT_EQ(load_account(writer(), *id)->email, "ann@corvid.bg");
    EXPECT_FALSE(worker.finished());
    worker.abort();
}

TEST_F(AccountAdmin, DeletingRemovesTheWorkerAndTheAccountsMailButNotContactsDraftsOrSenderLists) {
    auto id = update_account(engine(), imap("secret"));
    // The second account has the same address and server as the first, so a deletion that matched
    // on anything but the id would show.
    auto other = update_account(engine(), imap("other"));
    ASSERT_TRUE(id.ok() && other.ok());
    // Two saves with two events apiece.
    events(4);
    {
        const DbLock db = writer();
        for (int64_t owner : {*id, *other}) {
            const int64_t folder = upsert_folder(db, owner, "INBOX", "INBOX", "/", "inbox", false).value_or(0);
            MessageSummary m;
            m.uid = 1;
            m.subject = "hello";
            // Passing the raw message stores a body and a search entry as well, so both tables
            // hold two rows here, one per account.
            ASSERT_TRUE(insert_message(db, owner, folder, m, std::string_view("Subject: hello\r\n\r\nbody")).ok());
        }
        // One row in each of three states, so a deletion that cleared just the waiting mail would
        // leave a count above zero.
        ASSERT_TRUE(exec_sql(db,
                             "INSERT INTO outbox(account_id,raw,env_from,env_to,send_at,state) VALUES"
                             "(?1,x'00','a','b',5,'queued'),(?1,x'00','a','b',5,'error'),(?1,x'00','a','b',5,'sent')",
                             *id)
                        .ok());
        ASSERT_TRUE(exec_sql(db, "INSERT INTO ops(account_id,kind,folder_path,uid) VALUES(?,'seen','INBOX',1)", *id).ok());
        ASSERT_TRUE(exec_sql(db, "INSERT INTO pop_seen(account_id,uidl) VALUES(?,'u1')", *id).ok());
        ASSERT_TRUE(db->exec("INSERT INTO drafts(data,updated) VALUES('{}',1)").ok());
        ASSERT_TRUE(note_contact_use(db, "bob@corvid.bg", "Bob", 1).ok());
        ASSERT_TRUE(db->exec("INSERT INTO blocked(addr) VALUES('spam@corvid.bg')").ok());
    }
    const TaskHandle worker = fake_worker(*id);

    delete_account(engine(), *id);
    EXPECT_EQ(events(3), (std::vector<size_t>{kAccounts, kFolders, kMessages}));
    EXPECT_TRUE(ends(worker));
    {
        std::lock_guard lock(engine().workers->mutex);
        EXPECT_FALSE(engine().workers->workers.contains(*id));
    }
    for (const char *sql : {"SELECT COUNT(*) FROM accounts WHERE id=?", "SELECT COUNT(*) FROM folders WHERE account_id=?",
                            "SELECT COUNT(*) FROM messages WHERE account_id=?",
                            "SELECT COUNT(*) FROM outbox WHERE account_id=?", "SELECT COUNT(*) FROM ops WHERE account_id=?",
                            "SELECT COUNT(*) FROM pop_seen WHERE account_id=?"})
        EXPECT_EQ(number(sql, *id), 0) << sql;
    EXPECT_EQ(number("SELECT COUNT(*) FROM messages WHERE account_id=?", *other), 1) << "other accounts stay";
    // number() binds one parameter, and ?>0 with 1 bound is true for every row, so this counts the
    // whole table. Two bodies were stored and one is left, the other account's.
    EXPECT_EQ(number("SELECT COUNT(*) FROM bodies WHERE ?>0", 1), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM fts WHERE ?>0", 1), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM drafts WHERE ?>0", 1), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM contacts WHERE ?>0", 1), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM blocked WHERE ?>0", 1), 1);

    // An id without a row changes nothing and still says so.
    delete_account(engine(), 9999);
    EXPECT_EQ(events(3), (std::vector<size_t>{kAccounts, kFolders, kMessages}));
    EXPECT_EQ(number("SELECT COUNT(*) FROM accounts WHERE id=?", *other), 1);
}

TEST_F(AccountAdmin, StatisticsGiveTheTenFiguresInTheCurrentLanguage) {
    // The local account has a row as well, yet "Accounts" is expected to be 1, so the figure
    // leaves it out.
    ASSERT_TRUE(ensure_local_account(writer()).ok());
    auto id = update_account(engine(), imap("secret"));
    ASSERT_TRUE(id.ok());
    {
        const DbLock db = writer();
        const int64_t folder = upsert_folder(db, *id, "INBOX", "INBOX", "/", "inbox", false).value_or(0);
        for (int64_t uid : {1, 2, 3}) {
            MessageSummary m;
            m.uid = uid;
            // Of uids 1 to 3 the first alone is seen, which gives two unread; below, uid 2 alone
            // gets a body, which gives one downloaded.
            m.seen = uid == 1;
            ASSERT_TRUE(insert_message(db, *id, folder, m, uid == 2 ? std::optional<std::string_view>("x")
                                                                     : std::nullopt)
                            .ok());
        }
        ASSERT_TRUE(exec_sql(db, "INSERT INTO outbox(account_id,raw,env_from,env_to,send_at,state) VALUES"
                                 "(?1,x'00','a','b',5,'sent'),(?1,x'00','a','b',5,'queued')",
                             *id)
                        .ok());
        ASSERT_TRUE(exec_sql(db, "INSERT INTO ops(account_id,kind,folder_path,uid) VALUES(?,'seen','INBOX',1)", *id).ok());
        ASSERT_TRUE(note_contact_use(db, "bob@corvid.bg", "Bob", 1).ok());
    }
    const auto stats = collect_statistics(engine());
    ASSERT_EQ(stats.size(), 10u);
    // The first eight figures are fixed by the rows above. Size and folder differ from run to run
    // and are compared separately.
    const std::vector<std::pair<std::string, std::string>> counts(stats.begin(), stats.begin() + 8);
    EXPECT_EQ(counts, (std::vector<std::pair<std::string, std::string>>{{"Accounts", "1"},
                                                                         {"Folders", "1"},
                                                                         {"Cached messages", "3"},
                                                                         {"With downloaded body", "1"},
                                                                         {"Unread", "2"},
                                                                         {"Contacts", "1"},
                                                                         {"Sent via Corvid Mail", "1"},
                                                                         {"Pending server operations", "1"}}));
    EXPECT_EQ(stats[8].first, "Database size");
    // The expected size is read from the file itself, in units of 1048576 bytes with one decimal:
    // 314573 bytes would show as "0.3 MB".
    const double mb = static_cast<double>(std::filesystem::file_size(dir_.path() / "mail.db")) / 1048576.0;
    EXPECT_EQ(stats[8].second, fmt::format("{:.1f} MB", mb));
    EXPECT_EQ(stats[9], (std::pair<std::string, std::string>{"Data folder", dir_.path().string()}));

    // The same engine gives the other language at the next call, so labels are chosen when the
    // figures are collected and not when the engine starts.
    set_english(false);
    EXPECT_EQ(collect_statistics(engine())[0].first, "Акаунти");
    set_english(true);
}

// Runs without the fixture, so it sets and resets the language itself. list_db is the one part of
// the engine it fills in, which makes that connection the source of the figures.
TEST(AccountAdminStatistics, AStoreWithoutAFileShowsNoSize) {
    set_english(true);
    Engine engine;
    auto conn = open_store(":memory:");
    ASSERT_TRUE(conn.ok());
    engine.list_db = std::make_shared<Db>(std::move(conn).value());
    const auto stats = collect_statistics(engine);
    ASSERT_EQ(stats.size(), 10u);
    EXPECT_EQ(stats[8].second, "0.0 MB");
    EXPECT_EQ(stats[0].second, "0");
    set_english(false);
}

TEST_F(AccountAdmin, ContactCardsAreSavedAndDeletedInAnyLetterCase) {
    ASSERT_TRUE(note_contact_use(writer(), "bob@corvid.bg", "Bob", 4).ok());
    ASSERT_TRUE(update_contact(engine(), "bob@corvid.bg", "Robert", "123", "Corvid", "note").ok());
    // Read directly, because events() would skip this kind.
    auto loaded = started_->events.wait_one(20s);
    ASSERT_TRUE(loaded && std::holds_alternative<event::ContactsLoaded>(*loaded));
    const auto &contacts = std::get<event::ContactsLoaded>(*loaded).contacts;
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].name, "Robert");
    EXPECT_EQ(contacts[0].uses, 4) << "saving a card keeps the use count";
    EXPECT_TRUE(contacts[0].saved);

    // The spaces around the address are trimmed before it is stored, and a contact first made by
    // saving a card starts with a use count of 1.
    ASSERT_TRUE(update_contact(engine(), "  new@corvid.bg ", "New", "", "", "").ok());
    started_->events.wait_one(20s);
    EXPECT_EQ(query_int(writer(), "SELECT uses FROM contacts WHERE email='new@corvid.bg' AND saved=1"), 1);

    // An address of spaces alone is empty after trimming and is refused as invalid input, before a
    // row is made.
    auto blank = update_contact(engine(), "  ", "Nobody", "", "", "");
    EXPECT_EQ(blank.kind(), ErrorKind::invalid_input);
    EXPECT_EQ(blank.error(), "The contact has no e-mail address.");

    ASSERT_TRUE(delete_contact(engine(), "BOB@Corvid.BG").ok());
    started_->events.wait_one(20s);
    EXPECT_EQ(query_int(writer(), "SELECT COUNT(*) FROM contacts WHERE email='bob@corvid.bg'"), 0);
    // The other contact is still there, so the deletion matched one address.
    EXPECT_EQ(query_int(writer(), "SELECT COUNT(*) FROM contacts"), 1);
}

}  // namespace
}  // namespace corvid
