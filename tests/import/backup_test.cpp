/*
 * Checks writing a backup of the store and restoring one, on real SQLite files in temporary
 * folders. A restore has two steps: stage_restore puts a copy into the data folder as restore.db,
 * and apply_pending_restore, run once the store is closed, makes it mail.db and keeps the old
 * store as mail.before-restore.db. The fixture holds one open store in one folder and writes
 * backups to another. Tests put an obstacle in the way of a step or kill a child process, then
 * compare snapshots, digests and account names taken before and after. The log and the message
 * language outlive a single test, so the fixture resets both.
 */
#include "import/backup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>

#include "base/text.h"
#include "platform/data_dir.h"
#include "store/schema.h"
#include "support/file_rights.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;

// A short fingerprint of some bytes: their size and hash.
std::string digest(const std::string &bytes) {
    // The digest keeps failure messages short where whole databases are compared. std::hash need
    // not give the same value in another run, so digests are only compared within one process and
    // are not stored.
    return std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
}

// Every entry of a folder with a digest of its bytes ("<dir>" for folders).
std::map<std::string, std::string> snapshot(const fs::path &dir) {
    // A map orders entries by name, so two snapshots compare equal whatever order the directory
    // iterator yields.
    std::map<std::string, std::string> out;
    // The walk is not recursive: a change inside a subfolder does not show, only that the
    // subfolder is there.
    for (const auto &e : fs::directory_iterator(dir))
        out[e.path().filename().string()] = e.is_directory() ? "<dir>" : digest(test::read_file(e.path()));
    return out;
}

// Reads the account names in the order of their ids. A file that cannot be opened or has no
// accounts table gives an empty list, the same as a store without accounts, so callers compare
// with a list that has names in it.
std::vector<std::string> account_names(const fs::path &db_path) {
    std::vector<std::string> names;
    auto c = Connection::open(db_path.string(), SQLITE_OPEN_READONLY);
    if (!c) return names;
    auto st = Statement::prepare(*c, "SELECT name FROM accounts ORDER BY id");
    if (!st) return names;
    while (st->step() == Statement::Step::Row) names.push_back(st->get_text(0).value_or("?"));
    return names;
}

// Gives "ok" when SQLite finds no damage. Otherwise the text returned is the open error or the
// first problem found, so a failed comparison with "ok" prints the reason.
std::string integrity(const fs::path &db_path) {
    auto c = Connection::open(db_path.string(), SQLITE_OPEN_READONLY);
    if (!c) return c.error();
    return query_text(DbLock::unshared(*c), "PRAGMA integrity_check").value_or("no answer");
}

// The log lies in data_dir(), not in the fixture's data_ folder, so it is shared by the tests and
// does not appear in snapshots of data_.
std::string log_text() { return test::read_file(data_dir() / "corvidmail.log"); }

// Gives each test a store with the accounts Work and Home, open through conn_. Tests that call
// apply_pending_restore on data_ close conn_ first, as the swap is meant for a store nobody has
// open.
class Backup : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = open_store((data_ / "mail.db").string());
        ASSERT_TRUE(c.ok()) << c.error();
        conn_ = std::move(c).value();
        add_account("Work");
        add_account("Home");
        // The error_code form keeps a missing log from throwing. Without the removal, a search for
        // a log line could match one written by an earlier test.
        std::error_code ec;
        fs::remove(data_dir() / "corvidmail.log", ec);
    }
    // Runs even after a failed assertion, so a test that stops while English is on does not change
    // the messages the next test sees.
    void TearDown() override { set_english(false); }
    DbLock db() { return DbLock::unshared(conn_); }
    void add_account(const std::string &name) {
        ASSERT_TRUE(exec_sql(db(), "INSERT INTO accounts(name) VALUES(?)", name).ok());
    }
    // Makes a backup file holding the given accounts.
    fs::path make_backup(const std::string &file, const std::vector<std::string> &names) {
        const fs::path p = out_ / file;
        auto c = open_store((out_ / (file + ".src")).string());
        // EXPECT_ is used because ASSERT_ returns without a value and so does not compile in a
        // function that returns a path.
        EXPECT_TRUE(c.ok());
        for (const auto &n : names) EXPECT_TRUE(exec_sql(DbLock::unshared(*c), "INSERT INTO accounts(name) VALUES(?)", n).ok());
        EXPECT_TRUE(backup_to(DbLock::unshared(*c), p).ok());
        return p;
    }

    // Commits a row the way a program killed right afterwards leaves it:
    // only in the database's -wal file, never written back to the database.
    void leave_row_in_wal(const std::string &name) { leave_row_in_wal(data_ / "mail.db", name); }
    // Commits the row in a child process that ends without closing its connection. A normal close
    // of the last connection would write the log back into the database and delete it. Callers
    // must have closed their own connections to this file first: SQLite connections may not be
    // carried across a fork, and a parent's connection would later fold the log in by itself.
    void leave_row_in_wal(const fs::path &db_path, const std::string &name) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto c = open_store(db_path.string());
            // With automatic checkpoints off, no commit can move the row out of the log. _exit
            // then skips destructors, so c is not closed either.
            bool good = c.ok() && c->exec("PRAGMA wal_autocheckpoint=0").ok() &&
                        exec_sql(DbLock::unshared(*c), "INSERT INTO accounts(name) VALUES(?)", name).ok();
            ::_exit(good ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Both parts matter: a child killed by a signal has no exit status to read, and status 1
        // means that the store did not open or the row was not committed.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    test::TempDir data_;  // stands for the data folder
    test::TempDir out_;   // where backups are written
    // Declared after the folders so that it is destroyed first, and SQLite closes its files before
    // the folders holding them go away.
    Connection conn_;
};

// The connection stays open from SetUp, which is why the two accounts can still be in the log. The
// size check on mail.db-wal proves that this is the case being tested.
TEST_F(Backup, CopyHoldsEveryCommittedRowAndPassesIntegrityCheck) {
    // Rows still in the live write-ahead log belong in the copy too.
    ASSERT_TRUE(fs::file_size(data_ / "mail.db-wal") > 0);
    const fs::path dest = out_ / "mail.corvidbak";
    auto r = backup_to(db(), dest);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(integrity(dest), "ok");
    EXPECT_EQ(account_names(dest), (std::vector<std::string>{"Work", "Home"}));
    // One entry means only the destination is left: no temporary file, journal or log beside it.
    EXPECT_EQ(snapshot(out_.path()).size(), 1u) << "temporary file left behind";
    // The mask makes this an exact match: owner read and write and nothing for group or others,
    // since the copy holds the user's mail data.
    EXPECT_EQ(fs::status(dest).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Replaces first a file that is no database, then an earlier backup. The added account tells the
// second copy from the first, so a backup that silently kept the old file would be noticed.
TEST_F(Backup, ExistingDestinationIsReplaced) {
    const fs::path dest = out_ / "b.corvidbak";
    test::write_file(dest, "an older file that is not even a database");
    ASSERT_TRUE(backup_to(db(), dest).ok());
    EXPECT_EQ(account_names(dest), (std::vector<std::string>{"Work", "Home"}));

    add_account("Later");
    ASSERT_TRUE(backup_to(db(), dest).ok());
    EXPECT_EQ(account_names(dest), (std::vector<std::string>{"Work", "Home", "Later"}));
    EXPECT_EQ(snapshot(out_.path()).size(), 1u);
}

// Makes the backup fail in three ways, in the copying, in a folder without write permission and in
// a missing folder, and compares the old destination's bytes after the first two.
TEST_F(Backup, FailedBackupLeavesTheOldDestination) {
    const fs::path dest = out_ / "b.corvidbak";
    ASSERT_TRUE(backup_to(db(), dest).ok());
    const std::string old = test::read_file(dest);
    add_account("Later");

    // The copy itself fails (a transaction is open on the store).
    ASSERT_TRUE(conn_.exec("BEGIN").ok());
    auto r = backup_to(db(), dest);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
    ASSERT_TRUE(conn_.exec("ROLLBACK").ok());
    EXPECT_EQ(digest(test::read_file(dest)), digest(old));

    // The folder cannot be written.
    {
        test::ScopedFileRights rights;
        // Read and search rights still let the old backup be opened, but no entry can be created
        // or renamed in the folder. Full rights come back before the checks, as the later steps
        // and the cleanup of the folder need them.
        fs::permissions(out_.path(), fs::perms::owner_read | fs::perms::owner_exec);
        r = backup_to(db(), dest);
        fs::permissions(out_.path(), fs::perms::owner_all);
    }
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(digest(test::read_file(dest)), digest(old));

    // The folder does not exist.
    EXPECT_FALSE(backup_to(db(), out_ / "missing/b.corvidbak").ok());
    // A count of one also shows that the missing folder was not created on the way.
    EXPECT_EQ(snapshot(out_.path()).size(), 1u);
}

TEST_F(Backup, RelativeDestinationWithoutAWorkingFolderIsAnError) {
    // Must be read before the working folder is deleted, because current_path fails once that
    // folder is gone.
    const fs::path old_cwd = fs::current_path();
    {
        test::TempDir gone;
        fs::current_path(gone.path());
        fs::remove(gone.path());
        // A relative name can only be resolved against the working folder, which no longer exists,
        // so the call has to return an error rather than throw.
        const auto r = backup_to(db(), "b.corvidbak");
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.error().empty());
        // Later tests need a valid working folder. The checks above are EXPECT_, which do not
        // leave the test, so this line is reached even when they fail.
        fs::current_path(old_cwd);
    }
}

// Names the live store directly, by its two side files, through a "." component and through a link
// in another folder. The last two show that comparing path texts is not enough to recognise it.
TEST_F(Backup, TheLiveStoreIsNeverTheDestination) {
    const auto before = snapshot(data_.path());
    fs::create_symlink(data_ / "mail.db", out_ / "link.db");
    const fs::path live[] = {data_ / "mail.db", data_ / "mail.db-wal", data_ / "mail.db-shm",
                             data_ / "." / "mail.db", out_ / "link.db"};
    for (bool english : {true, false}) {
        set_english(english);
        for (const auto &p : live) {
            auto r = backup_to(db(), p);
            ASSERT_FALSE(r.ok()) << p;
            EXPECT_EQ(r.error(), english ? "A backup cannot be written over the database in use"
                                         : "Резервното копие не може да се запише върху базата данни, която е в употреба");
        }
    }
    // Ten refused calls, five paths in two languages, must leave the store's files byte for byte
    // as they were.
    EXPECT_EQ(snapshot(data_.path()), before);
    EXPECT_EQ(query_int(db(), "SELECT COUNT(*) FROM accounts"), 2);
}

// Tries a file that is not SQLite at all and a sound SQLite database without an accounts table.
// Both must give the same message.
TEST_F(Backup, StagingRefusesWhatIsNotABackupAndStagesNothing) {
    test::write_file(out_ / "notes.txt", "Dear diary,\nnot a database.\n");
    {
        // The block closes this connection before staging reads the file.
        auto other = Connection::open((out_ / "other.sqlite").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE(other->exec("CREATE TABLE photos(id INTEGER PRIMARY KEY, path TEXT); INSERT INTO photos VALUES(1,'a');").ok());
    }
    const auto before = snapshot(data_.path());
    for (const char *file : {"notes.txt", "other.sqlite"}) {
        SCOPED_TRACE(file);
        set_english(true);
        auto r = stage_restore(out_ / file, data_.path());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Not a Corvid Mail backup");
        set_english(false);
        r = stage_restore(out_ / file, data_.path());
        EXPECT_EQ(r.error(), "Файлът не е резервно копие на Corvid Mail");
    }
    auto missing = stage_restore(out_ / "missing.corvidbak", data_.path());
    ASSERT_FALSE(missing.ok());
    // The loop ended with English off, so comparing with the Bulgarian text is a real check: a
    // file that cannot be found must not be reported as one of the wrong kind.
    EXPECT_NE(missing.error(), "Файлът не е резервно копие на Corvid Mail");
    EXPECT_FALSE(missing.error().empty());
    EXPECT_EQ(snapshot(data_.path()), before);
}

TEST_F(Backup, StagingRefusesADamagedCopyThatStillAnswersTheAccountsQuery) {
    const fs::path damaged = make_backup("damaged.corvidbak", {"Restored"});
    {
        // 300 rows of 900 bytes add about 270,000 bytes, so the file grows by many pages that hold
        // nothing of the accounts table.
        auto c = Connection::open(damaged.string(), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(c->exec("CREATE TABLE filler(b BLOB);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                            " INSERT INTO filler SELECT randomblob(900) FROM n;")
                        .ok());
    }
    // One page near the end (a leaf of the filler table) overwritten with garbage.
    std::string bytes = test::read_file(damaged);
    // SQLite keeps its page size in bytes 16 and 17 of the file, high byte first: 0x10 and 0x00
    // give 16 * 256 = 4096.
    const size_t page = static_cast<size_t>(static_cast<unsigned char>(bytes[16])) << 8 |
                        static_cast<unsigned char>(bytes[17]);
    ASSERT_GT(bytes.size(), 8 * page);
    // Pages count from 0 here, so this is the third from the end: in a file of 80 pages it is page
    // 77, at byte 77 * 4096 = 315392. The check above keeps it well away from the first page,
    // whose damage would make the file unreadable at once.
    const size_t at = (bytes.size() / page - 3) * page;
    // The cast keeps the low byte, so the pattern changes from byte to byte and repeats every 256.
    // It starts with 0xA5, which is not a valid type for a b-tree page.
    for (size_t i = 0; i < page; ++i) bytes[at + i] = static_cast<char>(0xA5 ^ i);
    test::write_file(damaged, bytes);
    {
        // The first check alone would take it.
        auto c = Connection::open(damaged.string(), SQLITE_OPEN_READONLY);
        ASSERT_TRUE(c.ok());
        // Shows that counting accounts still works on the damaged file, so the refusal below must
        // come from a check that reads further.
        EXPECT_GT(query_int(DbLock::unshared(*c), "SELECT COUNT(*) FROM accounts").value_or(0), 0);
    }
    const auto before = snapshot(data_.path());
    set_english(false);
    auto r = stage_restore(damaged, data_.path());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Файлът не е резервно копие на Corvid Mail");
    EXPECT_EQ(snapshot(data_.path()), before) << "nothing staged";
}

// A backup without accounts is still a valid one. Staging it first and a full one second shows
// that the later choice wins, and the equal digests show that the staged file is an exact copy.
TEST_F(Backup, StagingCopiesTheFileAndReplacesAnEarlierOne) {
    const fs::path empty = make_backup("empty.corvidbak", {});
    ASSERT_TRUE(stage_restore(empty, data_.path()).ok());
    EXPECT_EQ(digest(test::read_file(data_ / "restore.db")), digest(test::read_file(empty)));

    const fs::path full = make_backup("full.corvidbak", {"Restored"});
    ASSERT_TRUE(stage_restore(full, data_.path()).ok());
    EXPECT_EQ(digest(test::read_file(data_ / "restore.db")), digest(test::read_file(full)));
    // Only the staged file joined the store's own files.
    for (const auto &[name, bytes] : snapshot(data_.path()))
        EXPECT_TRUE(name == "restore.db" || name.rfind("mail.db", 0) == 0) << name;

    // The store in use is untouched.
    EXPECT_EQ(query_int(db(), "SELECT COUNT(*) FROM accounts"), 2);
}

// Runs the whole restore: stage while the store is open, close it, then swap, as would happen at
// the next start.
TEST_F(Backup, RestoreSwapsInTheBackupAndKeepsTheOldStore) {
    const fs::path backup = make_backup("b.corvidbak", {"Restored"});
    ASSERT_TRUE(stage_restore(backup, data_.path()).ok());
    conn_.close();

    apply_pending_restore(data_.path());
    const auto files = snapshot(data_.path());
    EXPECT_EQ(files.count("restore.db"), 0u);
    // A log of the old store left beside the new mail.db could be replayed into it by SQLite and
    // damage it, so both side files must be gone.
    EXPECT_EQ(files.count("mail.db-wal"), 0u);
    EXPECT_EQ(files.count("mail.db-shm"), 0u);
    EXPECT_EQ(account_names(data_ / "mail.db"), (std::vector<std::string>{"Restored"}));
    EXPECT_EQ(account_names(data_ / "mail.before-restore.db"), (std::vector<std::string>{"Work", "Home"}));
    EXPECT_NE(log_text().find("restore: the staged backup is now mail.db"), std::string::npos) << log_text();

    // The swap happens once.
    const auto after = snapshot(data_.path());
    // With restore.db used up, a second run finds nothing to do. Otherwise it would move the
    // restored store over the kept old one.
    apply_pending_restore(data_.path());
    EXPECT_EQ(snapshot(data_.path()), after);

    // Opening through open_store shows that the restored file also serves as a working store, not
    // only as a readable database.
    auto reopened = open_store((data_ / "mail.db").string());
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    EXPECT_EQ(query_text(DbLock::unshared(*reopened), "SELECT name FROM accounts"), "Restored");
}

// A swap that moved only mail.db aside would lose rows still in its log. The log has to be written
// back into the database before the move.
TEST_F(Backup, RowsOnlyInTheWriteAheadLogSurviveTheSwap) {
    conn_.close();
    leave_row_in_wal("wal-only");
    ASSERT_GT(fs::file_size(data_ / "mail.db-wal"), 0u);
    {
        // Without its log the database file does not have the row.
        test::TempDir probe;
        // Copies the database without its log and finds just the first two accounts, which proves
        // that the third row is in the log alone.
        fs::copy_file(data_ / "mail.db", probe / "copy.db");
        EXPECT_EQ(account_names(probe / "copy.db"), (std::vector<std::string>{"Work", "Home"}));
    }

    ASSERT_TRUE(stage_restore(make_backup("b.corvidbak", {"Restored"}), data_.path()).ok());
    apply_pending_restore(data_.path());
    EXPECT_FALSE(fs::exists(data_ / "mail.db-wal"));
    // With no log beside the kept store, the row found below must be in the database file itself.
    EXPECT_FALSE(fs::exists(data_ / "mail.before-restore.db-wal"));
    EXPECT_EQ(account_names(data_ / "mail.before-restore.db"),
              (std::vector<std::string>{"Work", "Home", "wal-only"}));
    EXPECT_EQ(integrity(data_ / "mail.before-restore.db"), "ok");
    EXPECT_EQ(account_names(data_ / "mail.db"), (std::vector<std::string>{"Restored"}));
}

TEST_F(Backup, ABackupInWriteAheadLogModeIsRestoredWithTheRowsOfItsLog) {
    // A store file chosen as the backup, with its newest row only in its log.
    const fs::path chosen = out_ / "copied-store.db";
    {
        // Leaving the block closes the only connection, so this row is written into the database
        // file, while the next one stays in the log.
        auto c = open_store(chosen.string());
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(exec_sql(DbLock::unshared(*c), "INSERT INTO accounts(name) VALUES('Restored')").ok());
    }
    leave_row_in_wal(chosen, "only-in-log");
    ASSERT_GT(fs::file_size(out_ / "copied-store.db-wal"), 0u);

    // Only the database's path is passed, yet the row in the log next to it must arrive too; a
    // plain copy of the named file would miss it.
    ASSERT_TRUE(stage_restore(chosen, data_.path()).ok());
    conn_.close();
    apply_pending_restore(data_.path());
    EXPECT_EQ(account_names(data_ / "mail.db"), (std::vector<std::string>{"Restored", "only-in-log"}));
    EXPECT_EQ(integrity(data_ / "mail.db"), "ok");
}

TEST_F(Backup, TemporaryFilesLeftByAnInterruptedRunAreRemovedNextTime) {
    // What the folders may hold: temporary files of earlier runs that were
    // killed (empty, part of a database, a first page not yet written), one of a
    // run still going (locked), and files of the user's that only look alike.
    const std::string database = test::read_file(make_backup("source.corvidbak", {"X"}));
    // Clears away what make_backup produced, so that out_ holds just the entries below. fs::remove
    // does not mind a file that is already gone.
    fs::remove(out_ / "source.corvidbak");
    fs::remove(out_ / "source.corvidbak.src");
    fs::remove(out_ / "source.corvidbak.src-wal");
    fs::remove(out_ / "source.corvidbak.src-shm");
    const std::string journal = std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + std::string(504, '\0');
    // Locked entries are held with flock during the run, and removed tells what must be gone
    // afterwards. The names that go start with a dot and end in ".tmp-" and six letters or digits,
    // perhaps with "-journal" after them. Five or seven characters, a dot among them or no leading
    // dot keeps even an empty file, and so does content that is the user's own text.
    struct Entry {
        const char *name;
        std::string bytes;
        bool locked;
        bool removed;
    } const entries[] = {
        {".b.corvidbak.tmp-a1B2c3", "", false, true},
        {".b.corvidbak.tmp-Zz9Yy8", database.substr(0, 3000), false, true},
        {".older name.corvidbak.tmp-000000", std::string(8192, '\0') + "tail", false, true},
        {".restore.db.tmp-q1w2e3", database, false, true},
        {".b.corvidbak.tmp-RuNnIn", "", true, false},
        {".notes.tmp-abc123", "my own notes", false, false},
        {"b.corvidbak.tmp-abc123", "", false, false},
        {".b.corvidbak.tmp-abc12", "", false, false},
        {".b.corvidbak.tmp-abc1234", "", false, false},
        {".b.corvidbak.tmp-ab.c12", "", false, false},
        // Rollback journals of such files: gone with their file, or left
        // alone beside a running copy's file or a file of the user's.
        {".b.corvidbak.tmp-a1B2c3-journal", journal, false, true},
        {".c.corvidbak.tmp-x1y2z3-journal", journal, false, true},
        {".d.corvidbak.tmp-x1y2z3-journal", std::string(12, '\0') + "\xf2\xc5\x43\x7a" + std::string(496, '\0'), false, true},
        {".b.corvidbak.tmp-RuNnIn-journal", journal, false, false},
        {".notes.tmp-abc123-journal", journal, false, false},
        {".e.corvidbak.tmp-x1y2z3-journal", "my own notes, long enough", false, false},
    };
    // The same entries are tried in both folders: backup_to must clean the backup folder, and
    // stage_restore the data folder.
    for (const fs::path &folder : {out_.path(), data_.path()}) {
        SCOPED_TRACE(folder);
        std::vector<int> held;
        for (const auto &e : entries) {
            test::write_file(folder / e.name, e.bytes);
            if (!e.locked) continue;
            // flock belongs to the open file, not to the process, so a lock taken through this
            // descriptor also stops the tested code's own open in the same process. That lets the
            // test play a second running copy. The descriptor must stay open until the checks are
            // done.
            held.push_back(::open((folder / e.name).c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
        }
        // A link with such a name is not followed.
        fs::create_symlink(out_ / "elsewhere.db", folder / ".link.corvidbak.tmp-abcdef");
        // The link's target is empty, like some of the files that are removed, so following the
        // link would delete it and fail the check below.
        test::write_file(out_ / "elsewhere.db", "");

        if (folder == out_.path()) ASSERT_TRUE(backup_to(db(), folder / "b.corvidbak").ok());
        else ASSERT_TRUE(stage_restore(make_backup("r.corvidbak", {"R"}), folder).ok());
        for (const auto &e : entries) EXPECT_EQ(fs::exists(folder / e.name), !e.removed) << e.name;
        EXPECT_TRUE(fs::is_symlink(folder / ".link.corvidbak.tmp-abcdef"));
        EXPECT_TRUE(fs::exists(out_ / "elsewhere.db"));
        // Closing the descriptors releases the locks. It comes after the checks, since an unlocked
        // empty file with such a name may be removed.
        for (int fd : held) ::close(fd);
        for (const auto &e : entries) fs::remove(folder / e.name);
        fs::remove(folder / ".link.corvidbak.tmp-abcdef");
    }
}

// A backup killed while SQLite writes the copy leaves the copy and its
// rollback journal beside the destination; the next backup there removes
// both and leaves only the finished file.
TEST_F(Backup, BackupsKilledMidWayLeaveNothingBehindTheNextOne) {
    // 400 rows of 16384 bytes make about 6.5 MB, so that writing the copy takes long enough to be
    // caught in the middle.
    ASSERT_TRUE(exec_sql(db(), "CREATE TABLE filler(b BLOB)").ok());
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(exec_sql(db(), "INSERT INTO filler VALUES(randomblob(16384))").ok());
    const fs::path dest = out_ / "b.corvidbak";
    // SQLite keeps a rollback journal beside a database while a transaction writes to it, so such
    // a file shows that a copy is under way.
    auto journal_there = [&] {
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(out_.path(), ec))
            if (e.path().filename().string().ends_with("-journal")) return true;
        return false;
    };
    for (int kill = 0; kill < 3; ++kill) {
        SCOPED_TRACE(kill);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child opens its own connection, because conn_ was opened before the fork and
            // must not be used here. It then writes backups over and over until it is killed or
            // one fails.
            auto c = open_store((data_ / "mail.db").string());
            while (c.ok() && backup_to(DbLock::unshared(*c), dest).ok()) {
            }
            ::_exit(1);
        }
        bool seen = false;
        // The time limit keeps the test from hanging if no journal ever shows up, for example
        // because the child stopped early.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!seen && std::chrono::steady_clock::now() < until) seen = journal_there();
        ::kill(pid, SIGKILL);
        // The child is killed and waited for before seen is checked, so a failing test leaves no
        // process writing into the folder.
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(seen) << "no backup was caught writing";
    }
    ASSERT_TRUE(backup_to(db(), dest).ok());
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(out_.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"b.corvidbak"});
    EXPECT_EQ(integrity(dest), "ok");
}

// Without a restore.db, the store kept by an earlier restore must not be touched, and nothing is
// logged.
TEST_F(Backup, NothingStagedChangesNothing) {
    conn_.close();
    test::write_file(data_ / "mail.before-restore.db", "older");
    const auto before = snapshot(data_.path());
    apply_pending_restore(data_.path());
    EXPECT_EQ(snapshot(data_.path()), before);
    EXPECT_EQ(log_text(), "");
}

TEST_F(Backup, FreshFolderStillGetsTheBackup) {
    conn_.close();
    test::TempDir fresh;
    const fs::path backup = make_backup("b.corvidbak", {"Restored"});
    ASSERT_TRUE(stage_restore(backup, fresh.path()).ok());
    apply_pending_restore(fresh.path());
    // The folder has no store to move aside, so the result is the backup's exact bytes as mail.db
    // and no mail.before-restore.db.
    EXPECT_EQ(snapshot(fresh.path()), (std::map<std::string, std::string>{{"mail.db", digest(test::read_file(backup))}}));
}

// Blocks the swap at two places in turn, with the same staged file throughout. After each failure
// the store, its log and restore.db must be as before, so that the last call can still complete
// the restore.
TEST_F(Backup, AFailingStepStopsTheSwapAndKeepsEverything) {
    ASSERT_TRUE(stage_restore(make_backup("b.corvidbak", {"Restored"}), data_.path()).ok());
    conn_.close();

    // mail.db cannot be moved aside: a folder is in the way.
    fs::create_directory(data_ / "mail.before-restore.db");
    // The file inside makes the folder non-empty, so neither a rename over it nor a plain remove
    // can clear the way.
    test::write_file(data_ / "mail.before-restore.db" / "x", "x");
    auto before = snapshot(data_.path());
    apply_pending_restore(data_.path());
    EXPECT_EQ(snapshot(data_.path()), before);
    EXPECT_NE(log_text().find("restore: not applied"), std::string::npos) << log_text();
    fs::remove_all(data_ / "mail.before-restore.db");

    // The store's log cannot be folded back into it: nothing moves either.
    leave_row_in_wal("wal-only");
    // The three digests are taken after the row was left in the log, because opening the store for
    // that may change its files.
    const std::string db_bytes = digest(test::read_file(data_ / "mail.db"));
    const std::string wal_bytes = digest(test::read_file(data_ / "mail.db-wal"));
    const std::string staged = digest(test::read_file(data_ / "restore.db"));
    {
        test::ScopedFileRights rights;
        // With mail.db read-only, the log cannot be written back into it. Moving the store aside
        // in that state would part it from the rows in its log.
        fs::permissions(data_ / "mail.db", fs::perms::owner_read);
        apply_pending_restore(data_.path());
        fs::permissions(data_ / "mail.db", fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(digest(test::read_file(data_ / "mail.db")), db_bytes);
    EXPECT_EQ(digest(test::read_file(data_ / "mail.db-wal")), wal_bytes);
    EXPECT_EQ(digest(test::read_file(data_ / "restore.db")), staged);
    EXPECT_FALSE(fs::exists(data_ / "mail.before-restore.db"));
    EXPECT_NE(log_text().find("could not be checkpointed"), std::string::npos) << log_text();

    // Once the fault is gone the next start completes the swap.
    apply_pending_restore(data_.path());
    // The kept store has the row that was only in the log, so the earlier failures lost nothing.
    EXPECT_EQ(account_names(data_ / "mail.before-restore.db"),
              (std::vector<std::string>{"Work", "Home", "wal-only"}));
    EXPECT_EQ(account_names(data_ / "mail.db"), (std::vector<std::string>{"Restored"}));
}

// Here the failure comes after mail.db was renamed, so stopping is not enough: the rename has to
// be undone, or the next start would find no store.
TEST_F(Backup, AFailureAfterTheStoreWasMovedAsidePutsItBack) {
    ASSERT_TRUE(stage_restore(make_backup("b.corvidbak", {"Restored"}), data_.path()).ok());
    conn_.close();
    const std::string store = digest(test::read_file(data_ / "mail.db"));
    const std::string staged = digest(test::read_file(data_ / "restore.db"));

    // The old write-ahead log cannot be removed: a folder is in its place.
    fs::remove(data_ / "mail.db-wal");
    // A folder with a file in it cannot be deleted as a plain file, so removing the old log fails.
    fs::create_directory(data_ / "mail.db-wal");
    test::write_file(data_ / "mail.db-wal" / "x", "x");
    apply_pending_restore(data_.path());
    EXPECT_EQ(digest(test::read_file(data_ / "mail.db")), store);
    EXPECT_EQ(digest(test::read_file(data_ / "restore.db")), staged);
    // The kept copy is gone and mail.db has its old bytes, so the store was moved back and not
    // merely copied.
    EXPECT_FALSE(fs::exists(data_ / "mail.before-restore.db"));
    EXPECT_NE(log_text().find("restore: not applied"), std::string::npos) << log_text();

    // The next start, with the fault gone, completes the swap.
    fs::remove_all(data_ / "mail.db-wal");
    apply_pending_restore(data_.path());
    EXPECT_EQ(account_names(data_ / "mail.before-restore.db"), (std::vector<std::string>{"Work", "Home"}));
    EXPECT_EQ(account_names(data_ / "mail.db"), (std::vector<std::string>{"Restored"}));
}

}  // namespace
}  // namespace corvid
