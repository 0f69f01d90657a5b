/*
 * Runs the imports of MBOX files, trees of .eml files and chosen message files, and the MBOX
 * export, against a real SQLite store in a temporary directory. Tests write their source files,
 * call an import on the fixture's connection and compare the returned summary with what SQL finds
 * in the tables. To look inside a running import they pass a progress callback or a clock that
 * queries the store, often through a second, read-only connection that sees committed rows alone.
 * Refusals by the store are played by SQL triggers that raise an error for chosen rows, and a
 * crash by a forked child that kills itself.
 */
#include "import/mail_import.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "base/text.h"
#include "import/mbox.h"
#include "import/vcard.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/schema.h"
#include "support/file_rights.h"
#include "support/temp_dir.h"
#include "python_mbox.h"

namespace corvid {
namespace {
namespace fs = std::filesystem;

// Builds one message with CR LF header ends and a fixed date. An empty id leaves the Message-ID
// header out, and such a message is stored anew on each import because nothing marks it as a
// duplicate. The body is appended as given, so a caller can leave off its last line end. The "From
// " line of an MBOX is added by the callers.
std::string eml(const std::string &id, const std::string &subject, const std::string &body = "text\r\n") {
    std::string m = "From: Sender <sender@x.bg>\r\nTo: me@x.bg\r\nSubject: " + subject + "\r\n";
    if (!id.empty()) m += "Message-ID: <" + id + ">\r\n";
    return m + "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n" + body;
}

// A clock that stands still: batches end on their message and byte bounds
// alone, however slowly the machine stores.
const ImportClock kStoppedClock = [] { return std::chrono::steady_clock::time_point{}; };

// Gives each test a new directory and a new store in it, so row counts and ids start from nothing.
// The language is a setting outside the fixture: SetUp switches it to English, because tests look
// up default folder names such as "Imported", and TearDown switches it back.
class MailImport : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = open_store((dir / "store.db").string());
        ASSERT_TRUE(c.ok()) << c.error();
        conn_ = std::move(c).value();
        set_english(true);
    }
    void TearDown() override { set_english(false); }
    DbLock db() { return DbLock::unshared(conn_); }
    // Gives -1 when the query yields no value, which no COUNT can return, so a query that fails
    // cannot pass for an empty table.
    int64_t count(const std::string &q) { return query_int(db(), q).value_or(-1); }
    // Uses EXPECT because an ASSERT would return without a value, which a function returning
    // int64_t cannot do. It goes through ensure_local_account, so a test that checks that no
    // account was made must query the tables directly.
    int64_t local_account() {
        auto id = ensure_local_account(db());
        EXPECT_TRUE(id.ok()) << id.error();
        return id.value_or(0);
    }

    // path -> (name, delimiter) of the local account's folders.
    std::map<std::string, std::pair<std::string, std::string>> local_folders() {
        std::map<std::string, std::pair<std::string, std::string>> out;
        const int64_t local = local_account();
        for (const auto &f : list_folders(db()))
            if (f.account_id == local) out[f.path] = {f.name, f.delim};
        return out;
    }
    // Looks through the folders of all accounts and returns the first with this path, or 0 when
    // there is none.
    int64_t folder_id(const std::string &path) {
        for (const auto &f : list_folders(db()))
            if (f.path == path) return f.id;
        return 0;
    }
    // Takes the total that list_folders reports, not a count of message rows. A missing folder
    // gives -1 and an empty one 0, so tests can tell the two apart.
    int64_t messages_in(const std::string &path) {
        for (const auto &f : list_folders(db()))
            if (f.path == path) return f.total;
        return -1;
    }

    // Declared before the connection on purpose: members are destroyed in reverse order, so the
    // connection goes first and the directory holding its database file after it.
    test::TempDir dir;
    Connection conn_;
};

TEST_F(MailImport, EmlTreeWithTwoLevelsAndMixedCaseExtensions) {
    const fs::path root = dir / "Tree";
    fs::create_directories(root / "sub1" / "sub2");
    // A folder without messages gets no folder in the store: the count of 3 below is Tree, sub1
    // and sub2.
    fs::create_directories(root / "empty");
    test::write_file(root / "a.eml", eml("a@x", "A"));
    test::write_file(root / "b.EML", eml("b@x", "B"));
    test::write_file(root / "sub1" / "c.Eml", eml("c@x", "C"));
    test::write_file(root / "sub1" / "sub2" / "d.eMl", eml("d@x", "D"));
    test::write_file(root / "sub1" / "sub2" / "e.eml", eml("", "no id"));
    // The next three files must be passed over: ".eml" is a bare name without an extension by the
    // rules of std::filesystem, and .txt and .emlx are other extensions. That leaves a, b, c, d
    // and e, the five messages expected below.
    test::write_file(root / "sub1" / ".eml", eml("hidden@x", "hidden"));
    test::write_file(root / "sub1" / "f.txt", eml("f@x", "F"));
    test::write_file(root / "sub1" / "g.emlx", eml("g@x", "G"));
    // The link leads back into the tree. If it were followed, the three messages under sub1 would
    // be found a second time in folders below Tree/link.
    fs::create_symlink(root / "sub1", root / "link");

    int64_t last_done = 0, last_total = 0;
    // With the slash at its end the path has an empty last component, yet the top folder must
    // still be called "Tree".
    const auto first = import_eml_tree(db(), root.string() + "/", [&](int64_t done, int64_t total) {
        last_done = done;
        last_total = total;
    }).value();
    EXPECT_TRUE(first.errors.empty());
    EXPECT_EQ(first.messages, 5);
    EXPECT_EQ(first.folders, 3);
    EXPECT_EQ(first.contacts, 0);
    EXPECT_EQ(last_done, 5);
    EXPECT_EQ(last_total, 5);
    const auto folders = local_folders();
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders.at("Tree"), std::make_pair(std::string("Tree"), std::string("/")));
    EXPECT_EQ(folders.at("Tree/sub1"), std::make_pair(std::string("sub1"), std::string("/")));
    EXPECT_EQ(folders.at("Tree/sub1/sub2"), std::make_pair(std::string("sub2"), std::string("/")));
    EXPECT_EQ(messages_in("Tree"), 2);
    EXPECT_EQ(messages_in("Tree/sub1"), 1);
    EXPECT_EQ(messages_in("Tree/sub1/sub2"), 2);
    // Stored as read, with the body, uids counting up in local folders.
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE seen=1 AND have_body=1 AND uid>0"), 5);
    // One use for each of the five messages, though the summary reports no contacts: its contact
    // count does not cover senders noted along the way.
    EXPECT_EQ(count("SELECT uses FROM contacts WHERE email='Sender <sender@x.bg>' OR email='sender@x.bg'"), 5);

    // Again (the same folder written with a trailing "."): no new folder;
    // only the message without Message-ID comes twice.
    const auto again = import_eml_tree(db(), root / ".").value();
    EXPECT_EQ(again.folders, 0);
    EXPECT_EQ(again.messages, 1);
    EXPECT_EQ(messages_in("Tree/sub1/sub2"), 3);
}

TEST_F(MailImport, EmlTreeCommitsEvery200Messages) {
    const fs::path root = dir / "Many";
    fs::create_directories(root);
    for (int i = 0; i < 300; ++i) test::write_file(root / (std::to_string(i) + ".eml"), eml(std::to_string(i) + "@x", "m"));
    // A second connection sees only committed rows.
    auto reader = Connection::open((dir / "store.db").string(), SQLITE_OPEN_READONLY);
    ASSERT_TRUE(reader.ok());
    Connection other = std::move(reader).value();
    std::vector<int64_t> seen;
    const auto summary = import_eml_tree(db(), root, [&](int64_t, int64_t) {
        seen.push_back(query_int(DbLock::unshared(other), "SELECT COUNT(*) FROM messages").value_or(-1));
    }, kStoppedClock).value();
    EXPECT_EQ(summary.messages, 300);
    // At the first call 256 files are done: one batch of 200 is committed and 56 messages are
    // still open. At the second, 300 are done and 100 are open, so the reader sees 200 both times.
    // The last 100 are committed after the final progress call and before the import returns.
    ASSERT_EQ(seen.size(), 2u);  // after 256 files and after all 300
    EXPECT_EQ(seen[0], 200);
    EXPECT_EQ(seen[1], 200);
    EXPECT_EQ(query_int(DbLock::unshared(other), "SELECT COUNT(*) FROM messages").value_or(-1), 300);
}

TEST_F(MailImport, LargeFilesAreReadInChunksBoundedByBytes) {
    // Files of about a MiB each: the files read together, told by the
    // progress after each chunk, stay within the byte bound of a chunk.
    const fs::path root = dir / "Large";
    fs::create_directories(root);
    std::string body;
    while (body.size() < (1u << 20)) body += "A line of a large message, repeated until it weighs a MiB.\r\n";
    std::vector<fs::path> paths;
    for (int i = 0; i < 24; ++i) {
        paths.push_back(root / (std::to_string(i) + ".eml"));
        test::write_file(paths.back(), eml(std::to_string(i) + "@large", "large", body));
    }
    const size_t file_size = fs::file_size(paths[0]);
    const std::pair<const char *, std::function<ImportSummary(const ImportProgress &)>> imports[] = {
        {"tree", [&](const ImportProgress &p) { return import_eml_tree(db(), root, p).value(); }},
        {"chosen files", [&](const ImportProgress &p) { return import_message_files(db(), paths, std::nullopt, p); }},
    };
    // Both imports take the same 24 files into one store. The second still adds 24 messages
    // because it puts them into another folder, and duplicates are judged within a folder.
    for (const auto &[what, run] : imports) {
        SCOPED_TRACE(what);
        // The leading 0 lets the first chunk be measured like the later ones, as the difference
        // between two neighbouring entries.
        std::vector<int64_t> done{0};
        const ImportSummary s = run([&](int64_t d, int64_t total) {
            EXPECT_EQ(total, 24);
            done.push_back(d);
        });
        EXPECT_EQ(s.messages, 24);
        ASSERT_EQ(done.back(), 24);
        // More than two entries means at least two chunks, so the files were really divided and
        // not read in one go.
        ASSERT_GT(done.size(), 2u);
        for (size_t i = 1; i < done.size(); ++i)
            EXPECT_LE(static_cast<size_t>(done[i] - done[i - 1]) * file_size, kImportChunkBytes) << done[i];
    }
}

TEST_F(MailImport, AKilledImportLosesAtMostItsOpenBatchAndARerunCompletesIt) {
    // The process dies (SIGKILL) in the middle of each import: what was
    // committed stays, the open batch is gone, the store passes its check;
    // running the import again adds exactly what is missing.
    const fs::path tree = dir / "Tree";
    fs::create_directories(tree);
    auto message = [](int i) {
        return eml(std::to_string(i) + "@crash", "crash " + std::to_string(i), std::string(2000, 'x') + "\r\n");
    };
    for (int i = 0; i < 700; ++i) test::write_file(tree / (std::to_string(i) + ".eml"), message(i));
    // Two and a half batches, so that after two commits there is still half a batch in which the
    // process can die.
    const int64_t mbox_total = kMboxBatchMessages * 5 / 2;
    std::string mbox;
    for (int i = 0; i < mbox_total; ++i) mbox += "From x\n" + message(i) + "\n";
    test::write_file(dir / "Crash.mbox", mbox);
    // SQLite connections must not be carried across a fork, so the fixture's own is closed first.
    // Parent and child then open the store of each case for themselves, one after the other.
    conn_.close();
    // For the tree, progress comes after 256 files and then after 512, the first figure to reach
    // 500. By then two batches of 200 are committed and 112 messages are open, so 400 survive. For
    // the MBOX the kill comes past the second full batch and before the end of the file, so
    // exactly two batches survive.
    const struct {
        const char *what;
        std::function<ImportSummary(const DbLock &, const ImportProgress &)> run;
        int64_t total, kill_at, stored;  // kill once this many are done; committed by then
    } cases[] = {
        {"EML tree",
         [&](const DbLock &db, const ImportProgress &p) { return import_eml_tree(db, tree, p, kStoppedClock).value(); },
         700, 500, 400},
        {"MBOX",
         [&](const DbLock &db, const ImportProgress &p) {
             return import_mbox(db, dir / "Crash.mbox", p, kStoppedClock).value();
         },
         mbox_total, 2 * kMboxBatchMessages + 1, 2 * kMboxBatchMessages},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path store = dir / (std::string(c.what) + ".db");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must leave by _exit or by the signal. A normal return would carry on with the
        // test run in a second process and destroy the copied fixture, whose directory the parent
        // still uses. The exit codes 1 and 2 tell a store that did not open from an import that
        // ended too early.
        if (pid == 0) {
            auto conn = open_store(store.string());
            if (!conn) ::_exit(1);
            const DbLock db = DbLock::unshared(*conn);
            (void)c.run(db, [&](int64_t done, int64_t) {
                // SIGKILL cannot be caught, so no destructor runs, nothing is rolled back and the
                // database is not closed, just as when the system ends the process.
                if (done >= c.kill_at) ::kill(::getpid(), SIGKILL);
            });
            ::_exit(2);  // the import ended before the kill
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        // Opening the store again makes SQLite recover from the log the dead process left behind:
        // committed batches are kept and the open one is dropped.
        auto after = open_store(store.string());
        ASSERT_TRUE(after.ok()) << after.error();
        const DbLock db = DbLock::unshared(*after);
        EXPECT_EQ(query_text(db, "PRAGMA integrity_check"), "ok");
        const int64_t stored = query_int(db, "SELECT COUNT(*) FROM messages").value_or(-1);
        EXPECT_EQ(stored, c.stored);
        // Message, body and index row of a message belong to one transaction, so after the crash
        // the three tables must agree in number.
        EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM bodies"), stored);
        EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM fts"), stored);
        EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM fts WHERE fts MATCH 'crash'"), stored);

        // The same import without a progress callback, so nothing kills it. For the tree it adds
        // 700 - 400 = 300 messages; the 400 already stored are skipped by their Message-ID.
        const ImportSummary rerun = c.run(db, {});
        EXPECT_TRUE(rerun.errors.empty()) << rerun.errors.front();
        EXPECT_EQ(rerun.messages, c.total - stored);
        EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM messages"), c.total);
        EXPECT_EQ(query_int(db, "SELECT COUNT(DISTINCT msgid) FROM messages"), c.total);
        EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM fts WHERE fts MATCH 'crash'"), c.total);
    }
}

TEST_F(MailImport, MboxCommitsOnceABatchHoldsItsBytesAndEmptiesTheLog) {
    // Messages of a MiB: a batch ends on its byte bound long before its
    // message bound. A second connection sees only committed rows.
    const std::string body = [] {
        std::string b;
        while (b.size() < (1u << 20)) b += "A line of a large message, repeated until it weighs a MiB.\r\n";
        return b;
    }();
    // The byte bound in MiB plus 8 messages of slightly more than a MiB, so the file holds one
    // full batch and a remainder.
    const int64_t total = static_cast<int64_t>(kMboxBatchBytes >> 20) + 8;
    std::string mbox;
    size_t message_bytes = 0;
    for (int64_t i = 0; i < total; ++i) {
        const std::string m = eml(std::to_string(i) + "@big", "big", body) + "\n";
        message_bytes = m.size();
        mbox += "From x\n" + m;
    }
    test::write_file(dir / "Big.mbox", mbox);
    mbox.clear();
    // Rounds up, since a batch ends with the message that brings it to the bound or past it. With
    // a bound of 10 and messages of 3 this gives (10 + 3 - 1) / 3 = 4 messages, because three make
    // only 9.
    const int64_t per_batch = static_cast<int64_t>((kMboxBatchBytes + message_bytes - 1) / message_bytes);
    ASSERT_LT(per_batch, total);

    auto reader = Connection::open((dir / "store.db").string(), SQLITE_OPEN_READONLY);
    ASSERT_TRUE(reader.ok());
    Connection other = std::move(reader).value();
    std::vector<int64_t> committed;
    uintmax_t last_log = 0;
    const auto summary = import_mbox(db(), dir / "Big.mbox", [&](int64_t, int64_t of) {
        // While the file is being read its number of messages is unknown and the total is passed
        // as 0. The final call carries a total and is left out of the samples.
        if (of != 0) return;  // the call after the end
        committed.push_back(query_int(DbLock::unshared(other), "SELECT COUNT(*) FROM messages").value_or(-1));
        std::error_code ec;
        // If the log is missing, this overload returns the largest uintmax_t instead of throwing,
        // so the upper bound checked below fails rather than passing on a size of 0.
        last_log = fs::file_size(dir / "store.db-wal", ec);
    }, kStoppedClock).value();
    EXPECT_EQ(summary.messages, total);
    EXPECT_TRUE(summary.errors.empty());
    ASSERT_FALSE(committed.empty());
    // The second connection may see no messages or whole batches. A remainder would mean that a
    // batch was committed before it held its bytes.
    for (const int64_t n : committed) EXPECT_EQ(n % per_batch, 0) << n;
    EXPECT_GE(committed.back(), per_batch);
    // The log was emptied when the last batch was committed: it holds only
    // what came after, not every message of the file.
    EXPECT_LT(last_log, message_bytes * static_cast<size_t>(total - per_batch + 4));
    EXPECT_EQ(query_int(DbLock::unshared(other), "SELECT COUNT(*) FROM messages").value_or(-1), total);
}

TEST_F(MailImport, ALongImportOfSmallBatchesStartsTheLogOverInsideItsFile) {
    // Batches of a few messages each, committed as the clock moves on, and
    // six checkpoints' worth of messages: the log is copied into the
    // database as the import goes and started over at each checkpoint, so
    // its file never holds much more than one checkpoint's worth of log, let
    // alone the whole file's. (Here that is about four times the messages'
    // bytes: the messages, the text of their index rows, the index, and the
    // pages each commit writes again.)
    const std::string body = [] {
        std::string b;
        while (b.size() < (32u << 10)) b += "Words of a message of 32 KiB, repeated until it weighs that much.\r\n";
        return b;
    }();
    // Enough messages of about 32 KiB to fill six checkpoints. At roughly four bytes of log for
    // each byte of message, a log that was never started over would grow to about 24 times
    // kCheckpointBytes, far above the limit of 8 tested below.
    const size_t total = 6 * kCheckpointBytes / body.size();
    {
        // The stream lives in a block of its own so that it is flushed and closed before the
        // import opens the file.
        std::ofstream mbox(dir / "Long.mbox", std::ios::binary);
        for (size_t i = 0; i < total; ++i) mbox << "From x\n" << eml(std::to_string(i) + "@long", "long", body) << "\n";
    }
    uintmax_t largest_log = 0;
    std::chrono::steady_clock::time_point now;
    // The clock doubles as a probe: each time the import asks for the time, the size of the log
    // file is sampled and the largest kept. Time moves by a third of the batch bound at each
    // reading, so a batch runs out of time after about three readings, whatever the speed of the
    // machine.
    const ImportClock clock = [&] {
        std::error_code ec;
        largest_log = std::max(largest_log, fs::file_size(dir / "store.db-wal", ec));
        return now += kImportBatchTime / 3;
    };
    const auto summary = import_mbox(db(), dir / "Long.mbox", {}, clock).value();
    EXPECT_TRUE(summary.errors.empty());
    EXPECT_EQ(summary.messages, static_cast<int64_t>(total));
    // The lower bound shows that the log did grow past one checkpoint's worth, without which the
    // upper bound would prove nothing.
    EXPECT_GT(largest_log, kCheckpointBytes);
    EXPECT_LT(largest_log, 8 * kCheckpointBytes);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts WHERE fts MATCH 'long'"), static_cast<int64_t>(total));
}

TEST_F(MailImport, EveryBulkImportCommitsABatchOnceItHasBeenWrittenForItsTime) {
    // Each reading of the import's clock moves it on by a third of the time
    // bound: whatever the message and byte bounds, no batch may stay open
    // for more than a few messages. With the clock standing still, the same
    // import is one batch. Read after each message: how many the import has
    // stored on its connection and how many a second one sees committed.
    constexpr int kCount = 60;
    const fs::path tree = dir / "Tree";
    fs::create_directories(tree);
    std::vector<fs::path> files;
    std::string mbox;
    for (int i = 0; i < kCount; ++i) {
        files.push_back(tree / (std::to_string(i) + ".eml"));
        test::write_file(files.back(), eml(std::to_string(i) + "@timed", "timed"));
        mbox += "From x\n" + eml(std::to_string(i) + "@timed", "timed") + "\n";
    }
    test::write_file(dir / "Timed.mbox", mbox);
    const struct {
        const char *what;
        std::function<ImportSummary(const DbLock &, const ImportClock &)> run;
    } imports[] = {
        {"MBOX", [&](const DbLock &db, const ImportClock &c) { return import_mbox(db, dir / "Timed.mbox", {}, c).value(); }},
        {"EML tree", [&](const DbLock &db, const ImportClock &c) { return import_eml_tree(db, tree, {}, c).value(); }},
        {"chosen files",
         [&](const DbLock &db, const ImportClock &c) { return import_message_files(db, files, std::nullopt, {}, c); }},
    };
    // With steps of a third, three readings use up the time bound. Between 2 and 4 open messages
    // are accepted, which leaves room for where in a batch the clock is first read. With a step of
    // zero the time bound is not reached, and all 60 messages are open at the last reading.
    const struct {
        std::chrono::steady_clock::duration step;
        int64_t min_open, max_open;  // the most messages stored but not committed at one reading
    } clocks[] = {{kImportBatchTime / 3, 2, 4}, {{}, kCount, kCount}};
    int n = 0;
    for (const auto &import : imports) {
        for (const auto &c : clocks) {
            SCOPED_TRACE(std::string(import.what) + (c.step.count() ? ", clock moving" : ", clock standing still"));
            // A store of its own for each pairing of import and clock, since messages left from an
            // earlier run would be skipped as duplicates.
            const fs::path store = dir / ("timed" + std::to_string(n++) + ".db");
            auto conn = open_store(store.string());
            ASSERT_TRUE(conn.ok()) << conn.error();
            auto reader = Connection::open(store.string(), SQLITE_OPEN_READONLY);
            ASSERT_TRUE(reader.ok());
            const DbLock db = DbLock::unshared(*conn), other = DbLock::unshared(*reader);
            int64_t most_open = 0, readings = 0;
            std::chrono::steady_clock::time_point now;
            // The importing connection sees its own uncommitted rows and the second one does not,
            // so the difference between the two counts is the size of the open batch at this
            // moment.
            const ImportClock clock = [&] {
                const int64_t stored = query_int(db, "SELECT COUNT(*) FROM messages").value_or(-1);
                const int64_t committed = query_int(other, "SELECT COUNT(*) FROM messages").value_or(-1);
                most_open = std::max(most_open, stored - committed);
                ++readings;
                return now += c.step;
            };
            const ImportSummary s = import.run(db, clock);
            EXPECT_TRUE(s.errors.empty()) << s.errors.front();
            EXPECT_EQ(s.messages, kCount);
            // At least one reading per message, so the largest open batch cannot have slipped by
            // between two samples.
            EXPECT_GE(readings, kCount);
            EXPECT_GE(most_open, c.min_open);
            EXPECT_LE(most_open, c.max_open);
            EXPECT_EQ(query_int(other, "SELECT COUNT(*) FROM messages"), kCount);
            EXPECT_EQ(query_int(other, "SELECT COUNT(*) FROM fts WHERE fts MATCH 'timed'"), kCount);
            // The log was copied into the database beside the batches that
            // followed each commit: nothing of either was damaged.
            EXPECT_EQ(query_text(other, "PRAGMA integrity_check"), "ok");
            // This special insert makes the full-text index check itself and fails if it finds
            // damage. It is a write in form, so it goes through the importing connection, as the
            // other was opened read-only.
            EXPECT_TRUE(exec_sql(db, "INSERT INTO fts(fts) VALUES('integrity-check')").ok());
        }
    }
}

TEST_F(MailImport, FailedCommitIsNotCounted) {
    ASSERT_TRUE(conn_.exec("PRAGMA foreign_keys=ON; CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                           "CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
                           "CREATE TRIGGER orphan AFTER INSERT ON messages BEGIN INSERT INTO child VALUES(1); END;")
                    .ok());
    test::write_file(dir / "one.mbox", "From x\n" + eml("1@x", "one") + "\nFrom y\n" + eml("2@x", "two"));
    const auto summary = import_mbox(db(), dir / "one.mbox").value();
    // Both messages were in the same batch, so the failed commit gives one error, not two, and
    // takes both out of the count.
    ASSERT_EQ(summary.errors.size(), 1u);
    EXPECT_EQ(summary.messages, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
}

TEST_F(MailImport, MessageTheStoreRefusesIsReportedAsFailedNotAsDuplicate) {
    // The store turns one message down, as a full disk would.
    ASSERT_TRUE(conn_.exec("CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.subject='refused' "
                           "BEGIN SELECT RAISE(ABORT,'no room for this message'); END")
                    .ok());
    const fs::path tree = dir / "Tree";
    fs::create_directories(tree);
    const struct {
        const char *what;
        std::function<ImportSummary()> run;
        // For an MBOX the error names the mailbox; for separate files it names the one file that
        // was refused.
        fs::path source;  // named in the error
    } cases[] = {
        {"mbox",
         [&] {
             test::write_file(dir / "box.mbox", "From a\n" + eml("m1@x", "one") + "\nFrom b\n" +
                                                    eml("m2@x", "refused") + "\nFrom c\n" + eml("m3@x", "three"));
             return import_mbox(db(), dir / "box.mbox").value();
         },
         dir / "box.mbox"},
        {"chosen files",
         [&] {
             test::write_file(dir / "f1.eml", eml("f1@x", "one"));
             test::write_file(dir / "f2.eml", eml("f2@x", "refused"));
             test::write_file(dir / "f3.eml", eml("f3@x", "three"));
             return import_message_files(db(), std::vector<fs::path>{dir / "f1.eml", dir / "f2.eml", dir / "f3.eml"},
                                         std::nullopt);
         },
         dir / "f2.eml"},
        {"tree",
         [&] {
             test::write_file(tree / "t2.eml", eml("t2@x", "refused"));
             test::write_file(tree / "t1.eml", eml("t1@x", "one"));
             test::write_file(tree / "t3.eml", eml("t3@x", "three"));
             return import_eml_tree(db(), tree).value();
         },
         tree / "t2.eml"},
    };
    for (const auto &c : cases) {
        const ImportSummary s = c.run();
        EXPECT_EQ(s.messages, 2) << c.what;
        ASSERT_EQ(s.errors.size(), 1u) << c.what;
        EXPECT_TRUE(s.errors[0].starts_with(c.source.string() + ": ")) << c.what << ": " << s.errors[0];
        EXPECT_NE(s.errors[0].find("no room for this message"), std::string::npos) << s.errors[0];
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE subject='refused'"), 0);
    // Three imports with two stored messages each.
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 6);

    // One message at a time: refused, stored, then already there.
    const int64_t box = folder_id("box");
    const int64_t local = local_account();
    // A single import tells its two refusals apart by kind: a store error for a row the database
    // turned down, a duplicate for a Message-ID the folder already holds.
    EXPECT_EQ(import_message(db(), local, box, eml("s1@x", "refused")).kind(), ErrorKind::store);
    EXPECT_TRUE(import_message(db(), local, box, eml("s2@x", "fine")).ok());
    EXPECT_EQ(import_message(db(), local, box, eml("s2@x", "fine")).kind(), ErrorKind::duplicate);
}

TEST_F(MailImport, AMessageWhoseIndexRowTheStoreRefusesIsTakenBackAndReported) {
    // The full-text index turns one message down, as a full disk would; the
    // bulk imports write index rows after the message rows, so the message
    // row and body already stored are taken back, its contact use is not
    // counted and its Message-ID stays free for a later message.
    ASSERT_TRUE(conn_.exec("DROP TABLE fts; CREATE TABLE fts(subject, sender, recipients, body, attachments);"
                           "CREATE TRIGGER refuse BEFORE INSERT ON fts WHEN NEW.subject='refused' "
                           "BEGIN SELECT RAISE(ABORT,'no room for the index'); END")
                    .ok());
    const auto refused = [](const std::string &id) {
        return "From: Lost <lost@x.bg>\r\nSubject: refused\r\nMessage-ID: <" + id + ">\r\n\r\ntext\r\n";
    };
    const fs::path tree = dir / "Tree";
    fs::create_directories(tree);
    const struct {
        const char *what;
        std::function<ImportSummary()> run;
        fs::path source;  // named in the error
    } cases[] = {
        {"mbox",
         [&] {
             // The third message carries the Message-ID of the refused second one. It is stored
             // only if the import gave that id up again when it took the message back.
             test::write_file(dir / "box.mbox", "From a\n" + eml("m1@x", "one") + "\nFrom b\n" + refused("m2@x") +
                                                    "\nFrom c\n" + eml("m2@x", "two again"));
             return import_mbox(db(), dir / "box.mbox").value();
         },
         dir / "box.mbox"},
        {"chosen files",
         [&] {
             test::write_file(dir / "f1.eml", eml("f1@x", "one"));
             test::write_file(dir / "f2.eml", refused("f2@x"));
             test::write_file(dir / "f3.eml", eml("f2@x", "two again"));
             return import_message_files(db(), std::vector<fs::path>{dir / "f1.eml", dir / "f2.eml", dir / "f3.eml"},
                                         std::nullopt);
         },
         dir / "f2.eml"},
        {"tree",
         [&] {
             test::write_file(tree / "t1.eml", eml("t1@x", "one"));
             // The expected result needs t2 to be taken before t3. In the other order t3 would
             // already hold the Message-ID, and t2 would be skipped as a duplicate without an
             // error.
             test::write_file(tree / "t2.eml", refused("t2@x"));
             test::write_file(tree / "t3.eml", eml("t2@x", "two again"));
             return import_eml_tree(db(), tree).value();
         },
         tree / "t2.eml"},
    };
    for (const auto &c : cases) {
        const ImportSummary s = c.run();
        EXPECT_EQ(s.messages, 2) << c.what;
        ASSERT_EQ(s.errors.size(), 1u) << c.what;
        EXPECT_TRUE(s.errors[0].starts_with(c.source.string() + ": ")) << c.what << ": " << s.errors[0];
        EXPECT_NE(s.errors[0].find("no room for the index"), std::string::npos) << s.errors[0];
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE subject='refused'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE subject='two again'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 6);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bodies"), 6);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts"), 6);
    // The kept totals of the folders must follow the removal as well: a count raised for a message
    // and not lowered again would make this 9 instead of 6.
    EXPECT_EQ(count("SELECT SUM(total) FROM folder_counts"), 6);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE email='lost@x.bg'"), 0);
    // One use for each stored message: two from each of the three imports.
    EXPECT_EQ(count("SELECT uses FROM contacts WHERE email='sender@x.bg'"), 6);
}

TEST_F(MailImport, FolderAndContactWritesTheStoreRefusesAreReported) {
    const fs::path tree = dir / "Tree";
    fs::create_directories(tree / "bad");
    test::write_file(tree / "kept.eml", eml("kept@x", "kept"));
    test::write_file(tree / "bad" / "lost.eml", eml("lost@x", "lost"));
    ASSERT_TRUE(conn_.exec("CREATE TRIGGER refuse_folder BEFORE INSERT ON folders WHEN NEW.path='Tree/bad' "
                           "BEGIN SELECT RAISE(ABORT,'no folder'); END;"
                           "CREATE TRIGGER refuse_contact BEFORE INSERT ON contacts "
                           "BEGIN SELECT RAISE(ABORT,'no contact'); END;")
                    .ok());
    const auto s = import_eml_tree(db(), tree).value();
    // The refused contact costs an error but not the message: kept.eml is stored and counted. The
    // message in "bad" is lost because its folder could not be made, and its error names the file.
    EXPECT_EQ(s.messages, 1);
    EXPECT_EQ(s.folders, 1);
    ASSERT_EQ(s.errors.size(), 2u);
    EXPECT_TRUE(s.errors[0].starts_with((tree / "bad" / "lost.eml").string() + ": no folder")) << s.errors[0];
    EXPECT_NE(s.errors[1].find("no contact"), std::string::npos) << s.errors[1];
    // Nothing went into a folder that does not exist.
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE folder_id NOT IN (SELECT id FROM folders)"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);
}

TEST_F(MailImport, MessageFilesGoToImportedOrTheChosenFolder) {
    const fs::path a = dir / "a.eml", b = dir / "b.eml";
    test::write_file(a, eml("a@x", "A"));
    test::write_file(b, eml("b@x", "B"));
    // The missing file stands between the other two, to show that the import reports it and goes
    // on with the next.
    const std::vector<fs::path> files{a, dir / "missing.eml", b};
    const auto en = import_message_files(db(), files, std::nullopt);
    ASSERT_EQ(en.errors.size(), 1u);
    EXPECT_EQ(en.errors[0], (dir / "missing.eml").string() + ": No such file or directory");
    EXPECT_EQ(en.messages, 2);
    EXPECT_EQ(en.folders, 1);
    EXPECT_EQ(messages_in("Imported"), 2);

    // The default folder is named in the current language, so switching it makes a second folder.
    // The message a@x is stored there again, because the copy in "Imported" does not count as a
    // duplicate in another folder.
    set_english(false);
    const auto bg = import_message_files(db(), std::vector<fs::path>{a}, std::nullopt);
    EXPECT_EQ(bg.folders, 1);
    EXPECT_EQ(messages_in("\xD0\x92\xD0\xBD\xD0\xB5\xD1\x81\xD0\xB5\xD0\xBD\xD0\xB8"), 1);  // "Внесени"
    set_english(true);

    // Into a folder of a server account: stored there under that account,
    // with local-only uids below the server's numbers.
    Account imap;
    imap.email = "me@x.bg";
    imap.kind = AccountKind::Imap;
    auto acc = save_account(db(), imap);
    ASSERT_TRUE(acc.ok()) << acc.error();
    const int64_t inbox = upsert_folder(db(), *acc, "INBOX", "INBOX", "/", "inbox", false).value_or(0);
    ASSERT_GT(inbox, 0);
    MessageSummary server;
    // A message the server has numbered, with a positive uid. The imported ones must stay clear of
    // such numbers.
    server.uid = 70;
    ASSERT_TRUE(insert_message(db(), *acc, inbox, server, std::nullopt));
    const auto into = import_message_files(db(), files, inbox);
    EXPECT_EQ(into.messages, 2);
    EXPECT_EQ(into.folders, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE folder_id=" + std::to_string(inbox) +
                    " AND account_id=" + std::to_string(*acc) + " AND uid<0"),
              2);
    // The two messages were given the uids -1 and -2, counting down from zero.
    EXPECT_EQ(count("SELECT MIN(uid) FROM messages WHERE folder_id=" + std::to_string(inbox)), -2);
}

TEST_F(MailImport, MboxFolderNames) {
    const std::string box = "From a\n" + eml("1@x", "one");
    // Only the last extension is dropped, so "two.points.mbox" keeps its first dot. A name that
    // starts with its only dot has no extension and stays whole.
    const std::pair<const char *, const char *> cases[] = {
        {"Archive 2024.mbox", "Archive 2024"},
        {"two.points.mbox", "two.points"},
        {".hidden", ".hidden"},
        {"plain", "plain"},
    };
    for (const auto &[file, folder] : cases) {
        test::write_file(dir / file, box);
        const auto s = import_mbox(db(), dir / file).value();
        EXPECT_EQ(s.folders, 1) << file;
        EXPECT_EQ(s.messages, 1) << file;
        EXPECT_EQ(messages_in(folder), 1) << file;
    }
    // Paths without a file name name no file that can be read: no folder.
    for (const fs::path &nameless : {fs::path("/"), dir / "sub" / ".."}) {
        // "/" has an empty file name, and the other path ends in "..", which must not become a
        // folder name either, as is checked after the loop.
        EXPECT_FALSE(import_mbox(db(), nameless).ok()) << nameless;
        EXPECT_EQ(messages_in("MBOX"), -1) << nameless;
    }
    EXPECT_EQ(local_folders().count(".."), 0u);
    EXPECT_FALSE(find_emclient_data().has_value());
}

// A file or folder that cannot be read at all fails the import with its
// path and the system's reason, and nothing is made: no folder, not even
// the local account.
TEST_F(MailImport, SourcesThatCannotBeReadAreErrorsAndMakeNothing) {
    test::write_file(dir / "closed.mbox", "From a\n" + eml("1@x", "one"));
    test::write_file(dir / "closed.vcf", "BEGIN:VCARD\nEMAIL:a@x.bg\nEND:VCARD\n");
    test::write_file(dir / "file.eml", eml("2@x", "two"));
    fs::create_directories(dir / "Closed" / "Sub");
    test::write_file(dir / "Closed" / "Sub" / "a.eml", eml("3@x", "three"));
    fs::permissions(dir / "closed.mbox", fs::perms::none);
    fs::permissions(dir / "closed.vcf", fs::perms::none);
    // Without rights on this folder nothing below it can be looked up. That is why giving
    // "Closed/Sub" as an MBOX is expected to fail with "Permission denied", while the readable
    // temporary directory gives "Is a directory".
    fs::permissions(dir / "Closed", fs::perms::none);
    const test::ScopedFileRights rights;
    const struct {
        const char *what;
        std::function<Result<ImportSummary>()> run;
        fs::path path;
        const char *reason;
    } cases[] = {
        {"MBOX missing", [&] { return import_mbox(db(), dir / "gone.mbox"); }, dir / "gone.mbox",
         "No such file or directory"},
        {"MBOX unreadable", [&] { return import_mbox(db(), dir / "closed.mbox"); }, dir / "closed.mbox",
         "Permission denied"},
        {"MBOX is a folder", [&] { return import_mbox(db(), dir / "Closed" / "Sub"); }, dir / "Closed" / "Sub",
         "Permission denied"},
        {"MBOX is a readable folder", [&] { return import_mbox(db(), fs::path(dir.path())); }, dir.path(),
         "Is a directory"},
        {"tree missing", [&] { return import_eml_tree(db(), dir / "no-tree"); }, dir / "no-tree",
         "No such file or directory"},
        {"tree unreadable", [&] { return import_eml_tree(db(), dir / "Closed"); }, dir / "Closed",
         "Permission denied"},
        {"tree is a file", [&] { return import_eml_tree(db(), dir / "file.eml"); }, dir / "file.eml",
         "Not a directory"},
        {"vCard missing", [&] { return import_vcards(db(), dir / "gone.vcf"); }, dir / "gone.vcf",
         "No such file or directory"},
        {"vCard unreadable", [&] { return import_vcards(db(), dir / "closed.vcf"); }, dir / "closed.vcf",
         "Permission denied"},
        {"vCard is a folder", [&] { return import_vcards(db(), fs::path(dir.path())); }, dir.path(),
         "Is a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Result<ImportSummary> r = c.run();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.path.string() + ": " + c.reason);
        // Counted by plain SQL on purpose: local_folders() would go through ensure_local_account
        // and disturb what is being checked.
        EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM folders"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 0);
    }
    // The owner needs the rights back before the directory can be emptied and removed. The two
    // closed files can stay as they are, since deleting a file depends on the rights of its
    // folder.
    fs::permissions(dir / "Closed", fs::perms::owner_all);
}

TEST_F(MailImport, ALargeExportIsWrittenInPiecesWithEveryMessageWhole) {
    // Several megabytes, so that the export is written in several pieces;
    // quoted and unquoted "From " lines and CR LF ends among them.
    std::string box;
    // About 10.5 KB a message, so 300 of them come to just over the 3 MiB that the exported file
    // is compared with below.
    for (int i = 0; i < 300; ++i) {
        std::string body;
        for (int l = 0; l < 1000; ++l)
            body += (l % 17 == 3 ? "From line " : l % 23 == 5 ? ">From line " : "line ") + std::to_string(l) + "\r\n";
        std::string m = eml(std::to_string(i) + "@big", "big " + std::to_string(i), body);
        // Gives the messages dates one second apart, so that the export's order by date is also
        // their order in the file. Message 75, for example, gets minute 10 + 75 / 60 = 11 and
        // second 75 % 60 = 15, thus 10:11:15.
        const std::string seconds = (i % 60 < 10 ? "0" : "") + std::to_string(i % 60);
        m.replace(m.find("Mon, 1 Jan 2024 10:00:00"), 24,
                  "Mon, 1 Jan 2024 10:" + std::to_string(10 + i / 60) + ":" + seconds);  // oldest first
        append_mbox_message(box, m);
    }
    test::write_file(dir / "Big.mbox", box);
    ASSERT_EQ(import_mbox(db(), dir / "Big.mbox").value().messages, 300);
    const int64_t folder = folder_id("Big");
    std::vector<std::string> stored;
    // The store is new and these are its first messages, so their ids run from 1 to 300 in the
    // order of the file. A missing body becomes "?", which matches no exported message.
    for (int64_t id = 1; id <= 300; ++id) stored.push_back(load_body(db(), id).value_or("?"));

    const fs::path out = dir / "BigOut.mbox";
    ASSERT_EQ(export_mbox(db(), folder, out).value_or(-1), 300);
    const std::string text = test::read_file(out);
    EXPECT_GT(text.size(), 3u << 20);
    const auto back = split_mbox(text);
    ASSERT_EQ(back.size(), 300u);
    // The export puts a line feed after each message, and split_mbox hands it back as part of the
    // text. Apart from that the message must be the stored one, byte for byte.
    for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], stored[i] + "\n") << i;
}

TEST_F(MailImport, MboxExportQuotesFromLinesAndReimportAddsNothing) {
    test::write_file(dir / "Box.mbox", "From a\n" + eml("1@x", "one", "x\r\n>From here\r\n>>From there\r\n") + "\nFrom b\n" +
                                           eml("2@x", "two") + "\nFrom c\n" +
                                           eml("", "three", "no final line end"));
    const auto in = import_mbox(db(), dir / "Box.mbox").value();
    ASSERT_EQ(in.messages, 3);
    const int64_t box = folder_id("Box");
    // A message without a stored body is left out.
    MessageSummary header_only;
    // It has a row but no body, so there is nothing to write for it and the export counts 3
    // messages, not 4.
    header_only.uid = 99;
    header_only.msgid = "nobody@x";
    ASSERT_TRUE(insert_message(db(), local_account(), box, header_only, std::nullopt));

    const fs::path out = dir / "out" / "Box.mbox";
    fs::create_directories(out.parent_path());
    auto n = export_mbox(db(), box, out);
    ASSERT_TRUE(n.ok()) << n.error();
    EXPECT_EQ(*n, 3);
    const std::string text = test::read_file(out);
    // The quoted lines leave the store with as many ">" marks as they had in the file that was
    // imported.
    EXPECT_NE(text.find("\r\nx\r\n>From here\r\n>>From there\r\n"), std::string::npos);
    EXPECT_NE(text.find("From: Sender"), std::string::npos);
    EXPECT_EQ(split_mbox(text).size(), 3u);
    auto py = test::python_mbox(out);
    ASSERT_FALSE(py.empty());
    // The first entry is the number of messages and the rest are subjects. Sorting starts after
    // it, so the comparison does not depend on the order of messages with equal dates. The check
    // for an empty result above keeps begin() + 1 valid.
    std::sort(py.begin() + 1, py.end());
    EXPECT_EQ(py, (std::vector<std::string>{"3", "one", "three", "two"}));

    // Re-importing the export into the same folder adds only the message
    // that has no Message-ID.
    const auto again = import_mbox(db(), out).value();
    EXPECT_EQ(again.folders, 0);
    EXPECT_EQ(again.messages, 1);

    // Unwritable target: the error, and nothing else changes.
    EXPECT_FALSE(export_mbox(db(), box, dir / "no" / "such" / "x.mbox").ok());
    // A folder id that does not exist is no error for the export: it reports 0 messages and leaves
    // an empty file.
    EXPECT_EQ(export_mbox(db(), 424242, dir / "empty.mbox").value_or(-1), 0);
    EXPECT_EQ(test::read_file(dir / "empty.mbox"), "");
}

}  // namespace
}  // namespace corvid
