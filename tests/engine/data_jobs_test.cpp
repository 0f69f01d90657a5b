// Covers the engine's data jobs: the import summary text in both languages,
// each kind of job's notice followed by the three refresh events (failures
// included), a backup with the store's rows, a staged restore, and a flag
// change from another thread that gets the store while a long import runs.
#include "engine/data_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "base/text.h"
#include "import/backup.h"
#include "platform/data_dir.h"
#include "store/accounts.h"
#include "store/contacts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/schema.h"
#include "support/store_ids.h"
#include "support/temp_dir.h"
#include "trigger_wait.h"

namespace corvid {
namespace {

using test::kFoldersChanged, test::kMessagesChanged, test::kAccountsChanged;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The number goes into both the subject and the Message-ID, so two messages with different numbers
// differ in more than their place in the file.
std::string eml(int n) {
    return "From: Sender <sender@x.bg>\r\nTo: me@x.bg\r\nSubject: m" + std::to_string(n) + "\r\nMessage-ID: <" +
           std::to_string(n) + "@x>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\ntext\r\n";
}

// In front of each message goes a "From " line, the mbox separator. The message text ends in a
// line break, so the extra "\n" makes the blank line before the next separator. Numbers run from 0
// to count - 1, and a count of 0 gives an empty file.
std::string mbox_of(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "From x\n" + eml(i) + "\n";
    return out;
}

// The events as texts: an Info's text, or "#" and the kind number.
std::vector<std::string> names(const std::vector<EngineEvent> &events) {
    // Keeps the order of the events, which the tests compare as strictly as the texts. An event
    // that isn't an Info and sits at index 3 of the variant becomes "#3", the form in which the
    // refresh events are compared.
    std::vector<std::string> out;
    for (const auto &e : events) {
        if (const auto *info = std::get_if<event::Info>(&e)) out.push_back(info->text);
        else out.push_back("#" + std::to_string(e.index()));
    }
    return out;
}

TEST(ImportSummaryText, CountsAndTheErrorSuffixInBothLanguages) {
    // The rows pair each language with and without errors. With 2 errors the text gains " —
    // errors: 2"; with 0 it stops after the contacts, while zero messages, folders or contacts are
    // still written out.
    const struct {
        bool english;
        int64_t messages, folders, contacts;
        size_t errors;
        const char *text;
    } cases[] = {
        {true, 12, 3, 0, 2, "Messages: 12, folders: 3, contacts: 0 \u2014 errors: 2"},
        {true, 3, 1, 0, 0, "Messages: 3, folders: 1, contacts: 0"},
        {false, 0, 0, 5, 0, "Писма: 0, папки: 0, контакти: 5"},
        {false, 0, 1, 0, 1, "Писма: 0, папки: 1, контакти: 0 \u2014 грешки: 1"},
    };
    for (const auto &c : cases) {
        set_english(c.english);
        ImportSummary s;
        s.messages = c.messages;
        s.folders = c.folders;
        s.contacts = c.contacts;
        // Fills the list with the wanted number of equal entries. The expected texts show just how
        // many there are, not what they say.
        s.errors.assign(c.errors, "some failure");
        EXPECT_EQ(import_summary_text(s), c.text);
    }
    // The language is a setting of the whole process, so it is put back for the tests that run
    // after this one.
    set_english(false);
}

// Gives every test its own store file and event channel. Jobs started through run() execute on the
// test's thread, so their events are already waiting when the call returns and no timeout is
// needed.
class DataJobs : public ::testing::Test {
protected:
    void SetUp() override {
        set_english(true);
        auto conn = open_store((dir / "mail.db").string());
        ASSERT_TRUE(conn.ok()) << conn.error();
        channel_ = std::make_shared<EventChannel>();
        shared_ = std::make_shared<EngineShared>(channel_, std::function<void()>{});
        shared_->db = std::make_shared<Db>(std::move(conn).value());
        shared_->settings = std::make_shared<SharedSettings>();
    }
    // A staged restore is written to the data folder, not to the test's temporary one, so nothing
    // else here would remove it, and a leftover would break the check that a refused restore
    // stages nothing. The error code keeps a missing file from throwing.
    void TearDown() override {
        set_english(false);
        std::error_code ec;
        fs::remove(data_dir() / "restore.db", ec);
    }

    // The store stays locked for as long as the returned object lives. Used as a temporary inside
    // an expression, it is released before the next job starts.
    DbLock db() { return shared_->db->lock(); }
    // A failed query gives -1, which no row count can equal, so it can't pass for an empty table.
    int64_t count(const char *query) { return query_int(db(), query).value_or(-1); }
    std::vector<std::string> run(DataJob job) {
        data_job_run(std::move(job), shared_);
        // Draining also empties the channel, so the next run sees just its own events.
        return names(channel_->drain());
    }

    // Declared before the shared state and therefore destroyed after it: the fixture lets go of
    // the store before the folder is removed.
    test::TempDir dir;
    std::shared_ptr<EventChannel> channel_;
    std::shared_ptr<EngineShared> shared_;
};

// The rows depend on their order: the second import finds the messages of the first, and the
// folder export needs the folder that the first row made.
TEST_F(DataJobs, EveryJobTellsItsTextThenTheThreeRefreshEvents) {
    test::write_file(dir / "Three.mbox", mbox_of(3));
    test::write_file(dir / "cards.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ana\r\nEMAIL:ana@x.bg\r\nEND:VCARD\r\n");
    test::write_file(dir / "not-a-backup.db", "plain text");
    const fs::path no_folder = dir / "missing" / "out.vcf";
    fs::create_directories(dir / "empty");
    int64_t three = 0;

    // Jobs are built by functions, not stored ready-made, because the folder export needs an id
    // that doesn't exist yet when the table is set up. The lambdas capture by reference and so
    // read the value of the moment they are called.
    const struct {
        const char *what;
        std::function<DataJob()> job;
        std::string text;  // empty: any text but a success text
    } cases[] = {
        {"MBOX of three", [&] { return DataJob(data_job::ImportMbox{dir / "Three.mbox"}); },
         "Messages: 3, folders: 1, contacts: 0"},
        {"same MBOX again", [&] { return DataJob(data_job::ImportMbox{dir / "Three.mbox"}); },
         "Messages: 0, folders: 0, contacts: 0"},
        {"missing MBOX", [&] { return DataJob(data_job::ImportMbox{dir / "Gone.mbox"}); },
         (dir / "Gone.mbox").string() + ": No such file or directory"},
        {"vCards", [&] { return DataJob(data_job::ImportVcards{dir / "cards.vcf"}); },
         "Messages: 0, folders: 0, contacts: 1"},
        {"missing vCards", [&] { return DataJob(data_job::ImportVcards{dir / "gone.vcf"}); },
         (dir / "gone.vcf").string() + ": No such file or directory"},
        {"missing EML tree", [&] { return DataJob(data_job::ImportEmlTree{dir / "nothing"}); },
         (dir / "nothing").string() + ": No such file or directory"},
        {"EML tree without files", [&] { return DataJob(data_job::ImportEmlTree{dir / "empty"}); },
         "Messages: 0, folders: 0, contacts: 0"},
        {"contacts out", [&] { return DataJob(data_job::ExportVcards{dir / "out.vcf"}); }, "Contacts exported: 3"},
        {"contacts to a missing folder", [&] { return DataJob(data_job::ExportVcards{no_folder}); }, ""},
        {"folder out", [&] { return DataJob(data_job::ExportMbox{three, dir / "out.mbox"}); },
         "Messages exported: 3"},
        {"restore of no backup", [&] { return DataJob(data_job::Restore{dir / "not-a-backup.db"}); }, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // In the first round the store has no such folder and the id stays 0. The MBOX import then
        // creates it, the second round finds it, and later rounds skip the search.
        if (three == 0) {
            for (const auto &f : list_folders(db()))
                if (f.path == "Three") three = f.id;
        }
        const auto events = run(c.job());
        // Has to stop the test on a mismatch, since the lines below index the first event and step
        // past it.
        ASSERT_EQ(events.size(), 4u);
        // Failures without a fixed text are checked by what they must not contain: "exported" and
        // "restored" are words of the success notices.
        if (c.text.empty()) {
            EXPECT_FALSE(events[0].empty());
            EXPECT_EQ(events[0].find("exported"), std::string::npos) << events[0];
            EXPECT_EQ(events[0].find("restored"), std::string::npos) << events[0];
        } else {
            EXPECT_EQ(events[0], c.text);
        }
        EXPECT_EQ(std::vector<std::string>(events.begin() + 1, events.end()),
                  (std::vector<std::string>{kFoldersChanged, kMessagesChanged, kAccountsChanged}));
    }
    // The failed export must not have created the missing parent folder and written there after
    // all.
    EXPECT_FALSE(fs::exists(no_folder));
    EXPECT_FALSE(fs::exists(data_dir() / "restore.db"));
    // The imports that found nothing to read made no folder.
    for (const auto &f : list_folders(db())) EXPECT_TRUE(f.path == "Three") << f.path;
}

TEST_F(DataJobs, BackupHoldsTheStoresRowsAndRestoreStagesIt) {
    test::write_file(dir / "Three.mbox", mbox_of(3));
    (void)run(data_job::ImportMbox{dir / "Three.mbox"});
    const fs::path backup = dir / "copy.corvidbak";
    // The target exists already, and its text is no database, so the checks below pass only if the
    // backup replaced it.
    test::write_file(backup, "an older file");

    EXPECT_EQ(run(data_job::Backup{backup}),
              (std::vector<std::string>{"Backup created: " + backup.string(), kFoldersChanged, kMessagesChanged,
                                        kAccountsChanged}));
    // Opened read-only, so that looking at the copy can't change it.
    auto copy = Connection::open(backup.string(), SQLITE_OPEN_READONLY);
    ASSERT_TRUE(copy.ok()) << copy.error();
    // Compares the row counts of copy and store table by table. Three imported messages, for
    // example, must be three in both.
    for (const char *table : {"accounts", "folders", "messages", "bodies", "contacts"}) {
        SCOPED_TRACE(table);
        const std::string q = std::string("SELECT COUNT(*) FROM ") + table;
        EXPECT_EQ(query_int(DbLock::unshared(*copy), q), query_int(db(), q));
    }
    // SQLite answers with the single word "ok" when it finds no damage; otherwise the rows
    // describe the problems.
    EXPECT_EQ(query_text(DbLock::unshared(*copy), "PRAGMA integrity_check"), "ok");

    EXPECT_EQ(run(data_job::Restore{backup}),
              (std::vector<std::string>{"The backup will be restored the next time the program starts.",
                                        kFoldersChanged, kMessagesChanged, kAccountsChanged}));
    EXPECT_TRUE(fs::exists(data_dir() / "restore.db"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 3);  // the running store is untouched
}

TEST_F(DataJobs, ABackupDoesNotWaitForTheWriter) {
    test::write_file(dir / "Three.mbox", mbox_of(3));
    (void)run(data_job::ImportMbox{dir / "Three.mbox"});
    const fs::path backup = dir / "copy.db";
    // Declared outside the block on purpose. The future of std::async waits for its thread when
    // destroyed, so if the assertion below fails, the lock has to go first; the other way round, a
    // job waiting for the store would hang the test.
    std::future<void> job;
    {
        DbLock held = db();  // a long store operation of the window
        // The launch policy forces a separate thread. A deferred job would not start during
        // wait_for, which would then never report ready.
        job = std::async(std::launch::async, [&] { data_job_run(data_job::Backup{backup}, shared_); });
        ASSERT_EQ(job.wait_for(60s), std::future_status::ready);
    }
    EXPECT_EQ(names(channel_->drain())[0], "Backup created: " + backup.string());
    auto copy = Connection::open(backup.string(), SQLITE_OPEN_READONLY);
    ASSERT_TRUE(copy.ok()) << copy.error();
    EXPECT_EQ(query_int(DbLock::unshared(*copy), "SELECT COUNT(*) FROM messages"), 3);

    // Not even over the store's own files.
    EXPECT_EQ(run(data_job::Backup{dir / "mail.db"})[0], "A backup cannot be written over the database in use");
    // The refused backup must leave the three imported messages in place.
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 3);
}

TEST_F(DataJobs, RunDataJobAnswersThroughTheChannel) {
    test::write_file(dir / "Three.mbox", mbox_of(3));
    // Only the runtime and the shared state are filled in. The shared state is the fixture's, so
    // the answers arrive in the channel read below.
    Engine engine;
    engine.runtime = std::make_unique<Runtime>();
    engine.shared = shared_;
    run_data_job(engine, data_job::ImportMbox{dir / "Three.mbox"});
    std::vector<EngineEvent> got;
    // One notice and three refresh events make four. The job may still be running here, so each
    // event is waited for instead of drained; a timeout gives an empty result and ends the test.
    while (got.size() < 4) {
        auto e = channel_->wait_one(30s);
        ASSERT_TRUE(e.has_value());
        got.push_back(std::move(*e));
    }
    EXPECT_EQ(names(got), (std::vector<std::string>{"Messages: 3, folders: 1, contacts: 0", kFoldersChanged,
                                                      kMessagesChanged, kAccountsChanged}));
}

TEST_F(DataJobs, AFlagChangeGetsTheStoreWithinOneBatchOfALongImport) {
    // Large enough to span many batches: 3000 messages at 256 a batch are 11 full ones and a rest.
    constexpr int kTotal = 3000;
    test::write_file(dir / "Big.mbox", mbox_of(kTotal));
    Account a;
    a.kind = AccountKind::Imap;
    a.email = a.name = "me@x.bg";
    int64_t message = 0;
    {
        // The block ends the lock before the import starts. The flagged message lives in an IMAP
        // inbox of its own, apart from the imported folder, so the counts below don't include it.
        DbLock lock = db();
        a.id = test::id_or_zero(save_account(lock, a));
        const int64_t inbox = test::id_or_zero(upsert_folder(lock, a.id, "INBOX", "INBOX", "/", "inbox", false));
        MessageSummary s;
        s.uid = 1;
        message = test::id_or_zero(insert_message(lock, a.id, inbox, s, std::nullopt));
    }
    // An id of 0 means that saving failed, and there would be nothing to flag.
    ASSERT_GT(message, 0);
    // A second connection sees what the import has committed.
    auto reader = Connection::open((dir / "mail.db").string(), SQLITE_OPEN_READONLY);
    ASSERT_TRUE(reader.ok());
    const DbLock peek = DbLock::unshared(*reader);
    // Counts through the second connection, which sees committed rows only. It needs no lock on
    // the shared store, so it can be called while this thread holds that lock.
    auto committed = [&] {
        return query_int(peek, "SELECT COUNT(*) FROM messages m JOIN folders f ON f.id=m.folder_id WHERE f.path='Big'")
            .value_or(-1);
    };

    // From here to the join no assertion may leave the test early: destroying a thread that is
    // still joinable ends the whole program. That is why the wait below has a deadline and the
    // checks come after the join.
    std::thread job([&] { data_job_run(data_job::ImportMbox{dir / "Big.mbox"}, shared_); });
    // The folder is made before the file is read.
    const auto until = std::chrono::steady_clock::now() + 60s;
    // Makes sure the import is under way. A flag change made before it began would find 0 messages
    // and prove nothing about waiting.
    while (query_int(peek, "SELECT COUNT(*) FROM folders WHERE path='Big'").value_or(0) == 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    int64_t when_changed = -1;
    {
        DbLock lock = db();  // the window thread's store operation
        set_message_flags(lock, message, false, true, false);
        // Read while the lock is still held, so the count is that of the moment the flag change
        // got its turn and not of some later batch.
        when_changed = committed();
    }
    job.join();

    // Rules out the -1 of a failed count, which would also satisfy the upper limit below.
    EXPECT_GE(when_changed, 0);
    // The limit is 512 of 3000 messages. An import that kept the store to its end would show 3000
    // here and fail.
    EXPECT_LE(when_changed, 2 * 256) << "the flag change waited for more than one batch";
    // The change must also outlast the batches that were written after it.
    EXPECT_EQ(query_int(db(), "SELECT flagged FROM messages WHERE id=?", message), 1);
    EXPECT_EQ(committed(), kTotal);
    const auto events = names(channel_->drain());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], "Messages: 3000, folders: 1, contacts: 0");
}

}  // namespace
}  // namespace corvid
