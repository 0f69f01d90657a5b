// The SQLite wrapper: empty values bind as their own class, never as NULL;
// a holder of a shared connection's lock can step aside for waiting threads.
#include "store/sqlite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "store/schema.h"
#include "support/memory_store.h"

namespace corvid {
namespace {

class SqliteWrapper : public test::MemoryStoreTest {};

TEST_F(SqliteWrapper, EmptyValuesBindAsTheirClassNeverAsNull) {
    // A default string_view has no data pointer at all; SQLite would take
    // that for NULL.
    const struct {
        const char *what;
        std::function<bool(Statement &)> bind;
        const char *type;
    } cases[] = {
        {"empty view", [](Statement &st) { return st.bind(1, std::string_view()); }, "text"},
        {"empty string", [](Statement &st) { return st.bind(1, std::string()); }, "text"},
        {"empty blob", [](Statement &st) { return st.bind(1, Blob{std::string_view()}); }, "blob"},
        {"null", [](Statement &st) { return st.bind(1, Null{}); }, "null"},
    };
    for (const auto &c : cases) {
        auto st = Statement::prepare(db().conn(), "SELECT typeof(?), length(?1)");
        ASSERT_TRUE(st.ok());
        ASSERT_TRUE(c.bind(*st)) << c.what;
        ASSERT_EQ(st->step(), Statement::Step::Row);
        EXPECT_EQ(st->get_text(0), c.type) << c.what;
    }
    sql("CREATE TABLE t(v TEXT NOT NULL)");
    EXPECT_TRUE(exec_sql(db(), "INSERT INTO t(v) VALUES(?)", std::string_view()).ok());
    EXPECT_EQ(query_text(db(), "SELECT v FROM t"), "");
}

// Waits (a generous bound, never a fixed time) until `done` holds.
template <class Done>
bool poll(Done &&done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(SharedConnection, AHolderSteppingAsideLetsAWaitingThreadWriteAndKnowsIt) {
    auto conn = open_store(":memory:");
    ASSERT_TRUE(conn.ok()) << conn.error();
    Db store(std::move(conn).value());
    const DbLock held = store.lock();
    ASSERT_TRUE(held->exec("CREATE TABLE t(v INTEGER)").ok());
    // Nobody waits: the work runs, and nobody can have changed the store.
    bool ran = false;
    EXPECT_FALSE(held.without_lock([&] { ran = true; }));
    EXPECT_TRUE(ran);

    std::atomic<bool> wrote{false};
    std::thread other([&] {
        const DbLock mine = store.lock();
        EXPECT_TRUE(mine->exec("INSERT INTO t VALUES(1)").ok());
        wrote = true;
    });
    ASSERT_TRUE(poll([&] { return held.others_waiting(); }));
    // The other thread gets the store while the work runs, not after it.
    bool wrote_during = false;
    EXPECT_TRUE(held.without_lock([&] { wrote_during = poll([&] { return wrote.load(); }); }));
    EXPECT_TRUE(wrote_during);
    other.join();
    // The lock is held again: the other thread's row is there.
    EXPECT_EQ(query_int(held, "SELECT COUNT(*) FROM t"), 1);
}

TEST(SharedConnection, AHolderTakingTheStoreBackCountsAsWaiting) {
    // Whoever had the store while the holder stepped aside must see it
    // waiting to come back: a second import seeing nobody would keep the
    // store for its whole batch, or while it waits for its next chunk.
    const struct {
        const char *how;
        std::function<void(const DbLock &)> step_aside;
    } ways[] = {
        {"let_others_in", [](const DbLock &held) { held.let_others_in(); }},
        {"without_lock",
         [](const DbLock &held) {
             // The work lasts until the other thread has the store.
             EXPECT_TRUE(held.without_lock([&] { EXPECT_TRUE(poll([&] { return !held.others_waiting(); })); }));
         }},
    };
    for (const auto &way : ways) {
        auto conn = open_store(":memory:");
        ASSERT_TRUE(conn.ok()) << conn.error();
        Db store(std::move(conn).value());
        std::atomic<bool> saw_it_waiting{false};
        std::thread other;
        {
            const DbLock held = store.lock();
            other = std::thread([&] {
                const DbLock mine = store.lock();
                saw_it_waiting = poll([&] { return mine.others_waiting(); });
            });
            EXPECT_TRUE(poll([&] { return held.others_waiting(); })) << way.how;
            way.step_aside(held);
            // Back with the lock, nobody waits any more.
            EXPECT_FALSE(held.others_waiting()) << way.how;
        }
        other.join();
        EXPECT_TRUE(saw_it_waiting) << way.how;
    }
}

}  // namespace
}  // namespace corvid
