// Opening the store: a fresh schema in WAL mode, migrations of old files and files that are not
// databases.
#include "store/schema.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace corvid {
namespace {

std::set<std::string> schema_names(const Connection &c) {
    std::set<std::string> names;
    auto st = Statement::prepare(c, "SELECT name FROM sqlite_master WHERE type IN ('table','index') AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'fts_%'");
    EXPECT_TRUE(st.ok());
    while (st->step() == Statement::Step::Row) names.insert(*st->get_text(0));
    return names;
}

std::vector<std::string> columns(const Connection &c, const std::string &table) {
    std::vector<std::string> cols;
    auto st = Statement::prepare(c, "SELECT name FROM pragma_table_info(?)");
    st->bind_all(table);
    while (st->step() == Statement::Step::Row) cols.push_back(*st->get_text(0));
    return cols;
}

TEST(OpenStore, FreshFileGetsWholeSchemaInWalModeAndReopenChangesNothing) {
    test::TempDir dir;
    const std::string path = (dir / "mail.db").string();
    auto c = open_store(path);
    ASSERT_TRUE(c.ok()) << c.error();
    const std::set<std::string> expected = {
        "accounts", "folders", "messages", "ix_msg_folder_date", "ix_msg_account", "ix_msg_flagged",
        "ix_msg_unseen", "ix_msg_folder_list", "ix_msg_body_missing", "ix_msg_pinned_date", "ix_msg_snoozed",
        "ix_msg_folder_uid_flags", "bodies", "fts", "outbox", "ix_outbox_state", "ops", "contacts", "drafts", "settings", "pop_seen", "trusted",
        "vip", "blocked", "folder_counts", "row_counts"};
    EXPECT_EQ(schema_names(*c), expected);
    EXPECT_EQ(query_text(DbLock::unshared(*c), "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_int(DbLock::unshared(*c), "PRAGMA busy_timeout"), 5000);
    EXPECT_EQ(columns(*c, "accounts").back(), "cert_pin");
    const auto outbox = columns(*c, "outbox");
    ASSERT_GE(outbox.size(), 2u);
    EXPECT_EQ(outbox[outbox.size() - 2], "copied");
    EXPECT_EQ(outbox.back(), "claimed_by");
    EXPECT_EQ(columns(*c, "folders").back(), "sort_order");
    EXPECT_EQ(columns(*c, "ops").back(), "attempts");
    const auto before = query_text(DbLock::unshared(*c), "SELECT group_concat(sql, ';') FROM sqlite_master");

    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    c->close();
    auto again = open_store(path);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(query_text(DbLock::unshared(*again), "SELECT group_concat(sql, ';') FROM sqlite_master"), before);
    EXPECT_EQ(columns(*again, "accounts").size(), 22u);
}

TEST(OpenStore, OldDatabaseGainsMigratedColumnsWithDefaults) {
    test::TempDir dir;
    const std::string path = (dir / "mail.db").string();
    {
        auto raw = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(raw.ok());
        ASSERT_TRUE(raw->exec(kSchemaSql).ok());  // the schema before any migration
        ASSERT_TRUE(raw->exec("INSERT INTO accounts(name) VALUES('a');"
                              "INSERT INTO outbox(account_id,raw,env_from,env_to,send_at) VALUES(1,x'00','a','b',5);"
                              "INSERT INTO folders(account_id,path,name) VALUES(1,'INBOX','Inbox');"
                              "INSERT INTO ops(account_id,kind,folder_path,uid) VALUES(1,'seen','INBOX',4);")
                        .ok());
    }
    auto c = open_store(path);
    ASSERT_TRUE(c.ok()) << c.error();
    auto db = DbLock::unshared(*c);
    EXPECT_EQ(query_text(db, "SELECT cert_pin FROM accounts"), "");
    EXPECT_EQ(query_int(db, "SELECT copied FROM outbox"), 0);
    EXPECT_EQ(query_int(db, "SELECT sort_order FROM folders"), 0);
    EXPECT_EQ(query_text(db, "SELECT name FROM accounts"), "a");
    // An operation queued before its folder's UIDVALIDITY was recorded
    // carries 0: not known.
    EXPECT_EQ(query_int(db, "SELECT uidvalidity FROM ops"), 0);
    EXPECT_EQ(query_int(db, "SELECT attempts FROM ops"), 0);
}

// A store is stamped only once every migration is in, so one that could not
// be migrated (opened read-only here) is migrated at its next writable open.
TEST(OpenStore, StoreIsStampedOnlyWhenFullyMigrated) {
    test::TempDir dir;
    const std::string path = (dir / "mail.db").string();
    {
        auto raw = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(raw.ok());
        ASSERT_TRUE(raw->exec(kSchemaSql).ok());
        ASSERT_TRUE(raw->exec("PRAGMA journal_mode=WAL").ok());
    }
    auto stamp = [&path] {
        auto raw = Connection::open(path, SQLITE_OPEN_READONLY);
        return raw.ok() ? query_int(DbLock::unshared(*raw), "PRAGMA user_version").value_or(-1) : -1;
    };
    {
        auto ro = open_store("file:" + path + "?mode=ro");
        if (ro.ok()) {
            EXPECT_NE(columns(*ro, "ops").back(), "attempts");
        }
    }
    EXPECT_EQ(stamp(), 0);
    {
        auto c = open_store(path);
        ASSERT_TRUE(c.ok()) << c.error();
        EXPECT_EQ(columns(*c, "ops").back(), "attempts");
        EXPECT_EQ(columns(*c, "outbox").back(), "claimed_by");
    }
    const int64_t stamped = stamp();
    EXPECT_GT(stamped, 0);
    auto again = open_store(path);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(stamp(), stamped);
    EXPECT_EQ(columns(*again, "accounts").size(), 22u);
}

TEST(OpenStore, OldDatabaseGainsTheIndexThatServesAFolderListWithoutSorting) {
    test::TempDir dir;
    const std::string path = (dir / "mail.db").string();
    {
        auto raw = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(raw.ok());
        ASSERT_TRUE(raw->exec(kSchemaSql).ok());
        ASSERT_TRUE(raw->exec("INSERT INTO messages(account_id,folder_id,uid,date,pinned) VALUES(1,1,1,5,0),(1,1,2,9,1)")
                        .ok());
    }
    auto c = open_store(path);
    ASSERT_TRUE(c.ok()) << c.error();
    auto db = DbLock::unshared(*c);
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM messages"), 2);
    // The folder list's newest rows come in index order: no sort of the
    // whole folder, and no table row read to test the snooze time.
    auto plan = Statement::prepare(*c,
                                   "EXPLAIN QUERY PLAN SELECT m.id FROM messages m WHERE m.folder_id=1 AND "
                                   "m.snooze_until<=100 ORDER BY m.pinned DESC, m.date DESC LIMIT 1000");
    ASSERT_TRUE(plan.ok()) << plan.error();
    std::string details;
    while (plan->step() == Statement::Step::Row) details += *plan->get_text(3) + "\n";
    EXPECT_NE(details.find("COVERING INDEX ix_msg_folder_list"), std::string::npos) << details;
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
}

// A store stamped before an index existed gains it, and the sync pass's
// question that needs it is answered off it: the bodies still to fetch, and
// a folder's uids with their flags (read for every message of every folder
// on every pass, so no table row may be read for them).
TEST(OpenStore, StampedStoreGainsTheIndexesOfTheSyncPass) {
    struct Case {
        int64_t stamp;
        const char *query;
        const char *plan;
    };
    const Case cases[] = {
        {1,
         "SELECT id,uid FROM messages WHERE folder_id=1 AND have_body=0 AND size<=4194304 ORDER BY date DESC "
         "LIMIT 40",
         "INDEX ix_msg_body_missing"},
        {4, "SELECT uid,id,seen,flagged,answered FROM messages WHERE folder_id=1 AND uid>0 ORDER BY uid",
         "COVERING INDEX ix_msg_folder_uid_flags"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        test::TempDir dir;
        const std::string path = (dir / "mail.db").string();
        {
            auto raw = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            ASSERT_TRUE(raw.ok());
            ASSERT_TRUE(raw->exec(kSchemaSql).ok());
            ASSERT_TRUE(raw->exec(("PRAGMA user_version=" + std::to_string(c.stamp)).c_str()).ok());
        }
        auto conn = open_store(path);
        ASSERT_TRUE(conn.ok()) << conn.error();
        auto plan = Statement::prepare(*conn, std::string("EXPLAIN QUERY PLAN ") + c.query);
        ASSERT_TRUE(plan.ok()) << plan.error();
        std::string details;
        while (plan->step() == Statement::Step::Row) details += *plan->get_text(3) + "\n";
        EXPECT_NE(details.find(c.plan), std::string::npos) << details;
        EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
    }
}

TEST(OpenStore, MemoryDatabaseWorksAndNonDatabaseFails) {
    auto mem = open_store(":memory:");
    ASSERT_TRUE(mem.ok());
    EXPECT_EQ(query_text(DbLock::unshared(*mem), "PRAGMA journal_mode"), "memory");

    test::TempDir dir;
    test::write_file(dir / "notes.txt", std::string(4096, 'x'));
    auto bad = open_store((dir / "notes.txt").string());
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("not a database"), std::string::npos) << bad.error();
}

// The first reader after every connection has closed rebuilds the log's
// index from the log itself, and a store opened meanwhile must wait for it
// instead of failing as busy. A connection that closes without a checkpoint
// leaves a log of some 8,000 pages, which takes a while to read back; eight
// stores then opened at once all open and read.
TEST(OpenStore, StoresOpenedTogetherWaitWhileTheLogIsRebuilt) {
    test::TempDir dir;
    const std::string path = (dir / "mail.db").string();
    {
        auto conn = open_store(path);
        ASSERT_TRUE(conn.ok()) << conn.error();
        ASSERT_EQ(sqlite3_db_config(conn->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
        ASSERT_TRUE(conn->exec("PRAGMA wal_autocheckpoint=0; CREATE TABLE filler(x BLOB); BEGIN;"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<4000) "
                               "INSERT INTO filler SELECT zeroblob(7000) FROM n; COMMIT")
                        .ok());
    }
    ASSERT_GT(std::filesystem::file_size(path + "-wal"), 16u << 20);
    constexpr int kStores = 8;
    std::latch start(kStores);
    std::vector<std::string> outcomes(kStores);
    std::vector<std::thread> threads;
    for (int i = 0; i < kStores; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            auto conn = open_store(path);
            if (!conn) {
                outcomes[i] = conn.error();
                return;
            }
            outcomes[i] = std::to_string(query_int(DbLock::unshared(*conn), "SELECT count(*) FROM filler").value_or(-1));
        });
    }
    for (auto &t : threads) t.join();
    for (const std::string &outcome : outcomes) EXPECT_EQ(outcome, "4000");
}

}  // namespace
}  // namespace corvid
