// Outbox records: queueing, due items, state changes, claims, interrupted sends and the sent-copy
// window.
#include "store/outbox.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>
#include <set>

#include "base/text.h"
#include "base/time.h"
#include "records_fixture.h"
#include "store/schema.h"
#include "support/temp_dir.h"

namespace corvid::test {
namespace {

// Takes outbox rows through their states and checks both what the store functions return and what
// the row holds afterwards. Tests in the class add rows with enqueue(), read them back with
// state() and column() by plain SQL, and use force_state() to reach a state without the side
// effects of set_outbox_state(). A queued row becomes sending by a claim, then sent or error,
// while a recall deletes the row and hands back its draft. The race test at the end stands outside
// the class, because it needs a database file that two processes can open.
class Outbox : public RecordsTest {
protected:
    int64_t enqueue(int64_t send_at, int64_t account = 1, std::string_view draft = "{\"id\":0}") {
        // The length is given because the bytes hold a NUL: from the bare literal the view would
        // end after "raw", 3 bytes instead of 7.
        auto id = enqueue_outbox(db(), account, std::string_view("raw\0msg", 7), "me@example.org",
                                 "a@example.org,b@example.org", "Subject", send_at, draft);
        EXPECT_TRUE(id.has_value());
        return id.value_or(0);
    }
    std::string state(int64_t id) {
        // A missing row reads as "(gone)", so a test can compare a recalled item's state like any
        // other.
        return query_text(db(), "SELECT state FROM outbox WHERE id=?", id).value_or("(gone)");
    }
    int64_t column(const char *name, int64_t id) {
        // A column name can't be a bound parameter, so it is joined into the SQL text; only the id
        // is bound. No row gives -1.
        return query_int(db(), std::string("SELECT ") + name + " FROM outbox WHERE id=?", id).value_or(-1);
    }
    void force_state(int64_t id, std::string_view st) {
        // ASSERT needs a void function and leaves only this helper on failure; the calling test
        // runs on.
        ASSERT_TRUE(exec_sql(db(), "UPDATE outbox SET state=? WHERE id=?", st, id).ok());
    }
};

TEST_F(Outbox, EnqueueStoresQueuedItemWithRawAsBlob) {
    // Taken before the insert, so created >= before holds even if the clock ticks in between.
    const int64_t before = now_unix();
    const int64_t id = enqueue(before + 60);
    EXPECT_EQ(state(id), "queued");
    EXPECT_EQ(column("attempts", id), 0);
    EXPECT_GE(column("created", id), before);
    EXPECT_EQ(column("send_at", id), before + 60);
    // The column type matters: load_due_outbox() leaves out a row whose raw is text, as the next
    // test shows.
    EXPECT_EQ(query_text(db(), "SELECT typeof(raw) FROM outbox"), "blob");
    EXPECT_EQ(query_text(db(), "SELECT draft FROM outbox"), "{\"id\":0}");

    // The trigger aborts each insert while the table itself stays, so the enqueue fails in the
    // write and must return no id.
    sql("CREATE TRIGGER no_outbox BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'read only'); END;");
    EXPECT_FALSE(enqueue_outbox(db(), 1, "raw", "a", "b", "s", 0, ""));
}

TEST_F(Outbox, DueItemsAreQueuedAndDueAtMostTwentyEarliestFirst) {
    const int64_t now = now_unix();
    std::vector<int64_t> due;
    // 21 items with send_at from now-100 to now-80, one more than a load returns, so the latest,
    // due[20], must be missing.
    for (int i = 0; i < 21; ++i) due.push_back(enqueue(now - 100 + i));
    const int64_t future = enqueue(now + 3600);
    // Earliest of all: if the state were ignored, this row would come first in the result.
    const int64_t failed = enqueue(now - 1000);
    force_state(failed, "error");
    auto jobs = load_due_outbox(db());
    ASSERT_EQ(jobs.size(), 20u);
    for (size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(jobs[i].id, due[i]);
    EXPECT_EQ(jobs[0].raw, std::string("raw\0msg", 7));
    EXPECT_EQ(jobs[0].env_from, "me@example.org");
    EXPECT_EQ(jobs[0].env_to, "a@example.org,b@example.org");
    (void)future;

    // An item due exactly now is due; a raw that is not a BLOB is left out.
    sql("DELETE FROM outbox");
    std::vector<OutboxJob> boundary;
    int64_t t = 0;
    // One row is due at t and one at t+1. If the clock ticks before the load, both are due and the
    // count would be 2, so the round is repeated until the whole of it fits in one second.
    do {
        sql("DELETE FROM outbox");
        t = now_unix();
        enqueue(t);
        enqueue(t + 1);
        boundary = load_due_outbox(db());
    } while (now_unix() != t);
    EXPECT_EQ(boundary.size(), 1u);
    // With send_at=0 both rows are due, so only the type of raw can keep them out.
    sql("UPDATE outbox SET raw=CAST(raw AS TEXT), send_at=0");
    EXPECT_TRUE(load_due_outbox(db()).empty());
}

TEST_F(Outbox, StateChangesCountAttemptsAndTimes) {
    const int64_t id = enqueue(100);
    // A change back to queued counts an attempt. The first call moves send_at from 100 to 500; the
    // second passes no time and must leave it at 500.
    set_outbox_state(db(), id, "queued", "timeout", 500);
    set_outbox_state(db(), id, "queued", "timeout", std::nullopt);
    EXPECT_EQ(column("attempts", id), 2);
    EXPECT_EQ(column("send_at", id), 500);
    // Neither state counts an attempt or sets sent_at, so these stay at 2 and 0.
    for (const char *s : {"sending", "error"}) set_outbox_state(db(), id, s, "", std::nullopt);
    EXPECT_EQ(column("attempts", id), 2);
    EXPECT_EQ(column("sent_at", id), 0);
    const int64_t before = now_unix();
    set_outbox_state(db(), id, "sent", "", std::nullopt);
    const int64_t sent_at = column("sent_at", id);
    EXPECT_GE(sent_at, before);
    // A change after sent must keep the recorded send time and replace only the state and the
    // error text.
    set_outbox_state(db(), id, "error", "later failure", std::nullopt);
    EXPECT_EQ(column("sent_at", id), sent_at);
    EXPECT_EQ(query_text(db(), "SELECT error FROM outbox"), "later failure");
    EXPECT_EQ(column("attempts", id), 2);
}

TEST_F(Outbox, RetryAndRecallOnlyInTheirStates) {
    struct Case {
        const char *state;
        bool retried;
        bool recalled;
    };
    const Case cases[] = {
        {"queued", false, true}, {"sending", false, false}, {"sent", false, false}, {"error", true, true}};
    for (const auto &c : cases) {
        const int64_t id = enqueue(100, 1, c.state);
        // The draft passed above is the state's name, so the recalled text shows that the right
        // row's draft came back.
        force_state(id, c.state);
        // Nonzero values make it visible that a retry clears the error but keeps the attempt
        // count.
        ASSERT_TRUE(exec_sql(db(), "UPDATE outbox SET error='boom', attempts=3 WHERE id=?", id).ok());
        const int64_t before = now_unix();
        retry_outbox_item(db(), id);
        if (c.retried) {
            EXPECT_EQ(state(id), "queued");
            EXPECT_EQ(query_text(db(), "SELECT error FROM outbox WHERE id=?", id), "");
            EXPECT_GE(column("send_at", id), before);
            EXPECT_EQ(column("attempts", id), 3);
            // The retry has just made the row queued. Without this reset the recall below would
            // test queued a second time, and not error.
            force_state(id, c.state);
        } else {
            EXPECT_EQ(state(id), c.state);
            EXPECT_EQ(column("send_at", id), 100);
        }
        auto draft = recall_outbox_item(db(), id);
        if (c.recalled) {
            EXPECT_EQ(draft, c.state);
            EXPECT_EQ(state(id), "(gone)");
        } else {
            EXPECT_FALSE(draft) << c.state;
            EXPECT_EQ(state(id), c.state);
        }
    }
    EXPECT_FALSE(recall_outbox_item(db(), 999));
}

TEST_F(Outbox, ClaimSucceedsOnceAndOnlyForQueuedItems) {
    const int64_t id = enqueue(0);
    EXPECT_TRUE(claim_outbox_item(db(), id));
    EXPECT_EQ(state(id), "sending");
    // The row is now sending, and a claim takes only queued rows, so a second sender gets nothing.
    // The recall is refused for the same reason.
    EXPECT_FALSE(claim_outbox_item(db(), id));
    EXPECT_FALSE(recall_outbox_item(db(), id));

    const int64_t failed = enqueue(0);
    force_state(failed, "error");
    EXPECT_FALSE(claim_outbox_item(db(), failed));
    const int64_t recalled = enqueue(0);
    ASSERT_TRUE(recall_outbox_item(db(), recalled));
    // The recall deleted the row, so there is nothing left to claim.
    EXPECT_FALSE(claim_outbox_item(db(), recalled));
}

TEST_F(Outbox, InterruptedSendsBecomeErrorsNotResends) {
    const int64_t sending = enqueue(0);
    const int64_t queued = enqueue(0);
    ASSERT_TRUE(claim_outbox_item(db(), sending));
    // The error text is stored in the language set at the time of the call, so the switch has to
    // come before it.
    set_english(true);
    EXPECT_EQ(fail_interrupted_outbox(db()), 1);
    set_english(false);
    EXPECT_EQ(state(sending), "error");
    EXPECT_EQ(query_text(db(), "SELECT error FROM outbox WHERE id=?", sending),
              "interrupted — may already have been sent");
    // Only the claimed row changes. It becomes an error and not queued again because the server
    // may already have the message, and an automatic resend could deliver it twice.
    EXPECT_EQ(state(queued), "queued");
    auto due = load_due_outbox(db());
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].id, queued);

    ASSERT_TRUE(claim_outbox_item(db(), queued));
    EXPECT_EQ(fail_interrupted_outbox(db()), 1);
    EXPECT_EQ(query_text(db(), "SELECT error FROM outbox WHERE id=?", queued),
              "прекъснато — може вече да е изпратено");
    // Both rows are errors by now; they are not counted again.
    EXPECT_EQ(fail_interrupted_outbox(db()), 0);
}

TEST_F(Outbox, ViewAndSentCopyWindowsAndPendingCount) {
    // The send_at values run from 1 to 9, all different, so the expected list order has no ties.
    const int64_t old_error = enqueue(1);
    force_state(old_error, "error");
    const int64_t queued = enqueue(2);
    const int64_t sending = enqueue(3);
    force_state(sending, "sending");
    const int64_t recent = enqueue(4), week = enqueue(5);
    const int64_t copied = enqueue(6), other_account = enqueue(7, 2), month = enqueue(8), fresh = enqueue(9);
    ASSERT_TRUE(exec_sql(db(), "UPDATE outbox SET copied=1 WHERE id=?", copied).ok());
    std::vector<int64_t> listed, to_copy;
    std::vector<std::string> raws;
    int64_t now = 0;
    // Ages are counted from now, and a tick would turn 604799 seconds into 604800 and move a row
    // over the limit. The round is repeated until it fits in one second.
    do {
        now = now_unix();
        auto sent = [&](int64_t id, int64_t ago) {
            ASSERT_TRUE(exec_sql(db(), "UPDATE outbox SET state='sent', sent_at=? WHERE id=?", now - ago, id).ok());
        };
        // Seven days are 604800 seconds, so 604799 is still listed and 604800 is not. For the copy
        // window, 30 days are 2592000 seconds: month falls just outside and fresh just inside.
        sent(recent, 604799);
        sent(week, 604800);
        sent(copied, 10);
        sent(other_account, 10);
        sent(month, 2592000);
        sent(fresh, 2591999);
        listed.clear();
        to_copy.clear();
        raws.clear();
        for (const auto &item : list_outbox(db())) listed.push_back(item.id);
        for (const auto &[id, raw] : list_sent_to_copy(db(), 1, 30)) {
            to_copy.push_back(id);
            raws.push_back(raw);
        }
    } while (now_unix() != now);
    // Latest send_at first; sent items a week back or more are left out.
    EXPECT_EQ(listed, (std::vector<int64_t>{other_account, copied, recent, sending, queued, old_error}));
    // Earliest sent_at first; not copied, same account, within 30 days.
    EXPECT_EQ(to_copy, (std::vector<int64_t>{fresh, week, recent}));
    EXPECT_EQ(raws.front(), std::string("raw\0msg", 7));
    auto items = list_outbox(db());
    EXPECT_EQ(items.back().state, "error");
    EXPECT_EQ(items.back().subject, "Subject");
    // The error, queued and sending rows count as pending; the six sent ones don't.
    EXPECT_EQ(count_pending_outbox(db()), 3);
}

TEST_F(Outbox, SentCopyWindowOfAnyLength) {
    const int64_t recent = enqueue(1), epoch = enqueue(2);
    ASSERT_TRUE(exec_sql(db(), "UPDATE outbox SET state='sent', sent_at=? WHERE id=?", now_unix() - 10, recent).ok());
    ASSERT_TRUE(exec_sql(db(), "UPDATE outbox SET state='sent', sent_at=0 WHERE id=?", epoch).ok());
    struct Case {
        int64_t days;
        std::vector<int64_t> expected;
    };
    // 30000 days are 2592000000 seconds, more than have passed since 1970, so the window starts at
    // a negative time and takes in sent_at=0. The two extreme values would overflow if simply
    // multiplied by 86400, yet must act as "everything" and "nothing".
    const Case cases[] = {
        {30, {recent}},
        {0, {}},
        {-1, {}},
        {30000, {epoch, recent}},  // reaches back before 1970
        {std::numeric_limits<int64_t>::max(), {epoch, recent}},
        {std::numeric_limits<int64_t>::min(), {}},
    };
    for (const auto &c : cases) {
        std::vector<int64_t> ids;
        for (const auto &[id, raw] : list_sent_to_copy(db(), 1, c.days)) ids.push_back(id);
        EXPECT_EQ(ids, c.expected) << c.days;
    }
}

// Two processes share one database file: one claims items for sending while
// the other recalls them. Whatever the interleaving, no item may be both
// claimed and recalled, and every item ends one way or the other.
TEST(OutboxRace, ClaimAndRecallNeverBothSucceed) {
    TempDir dir;
    const std::string path = (dir / "mail.db").string();
    auto conn = open_store(path);
    ASSERT_TRUE(conn.ok()) << conn.error();
    const auto db = DbLock::unshared(*conn);
    constexpr int kRounds = 15;
    constexpr int kItems = 40;

    for (int round = 0; round < kRounds; ++round) {
        std::vector<int64_t> ids;
        for (int i = 0; i < kItems; ++i) {
            auto id = enqueue_outbox(db, 1, "raw", "me@x", "you@y", "s", 0, "draft");
            ASSERT_TRUE(id);
            ids.push_back(*id);
        }
        // The child writes to ready and results, the parent to go. Each side closes the ends it
        // doesn't use.
        int ready[2], go[2], results[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(results), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The other process: its own connection, recalling newest first.
            ::close(ready[0]);
            ::close(go[1]);
            ::close(results[0]);
            // An SQLite connection must not be carried across fork(), so the child opens its own
            // and leaves conn alone.
            auto own = open_store(path);
            // _exit() skips destructors, so the child doesn't remove the directory that the parent
            // still uses. The different codes tell which step failed.
            if (!own) ::_exit(2);
            const auto odb = DbLock::unshared(*own);
            char c = 1;
            // Opening takes time, so the child reports ready only afterwards and waits for go;
            // both loops then start close together.
            if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(3);
            // The parent claims oldest first, so the two meet among the same items.
            for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
                if (recall_outbox_item(odb, *it)) {
                    // At most 40 ids of 8 bytes fit in the pipe, so the child isn't held up while
                    // the parent is still claiming.
                    if (::write(results[1], &*it, sizeof(int64_t)) != sizeof(int64_t)) ::_exit(4);
                }
            }
            // Closed by hand, since _exit() runs no destructor.
            own->close();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        ::close(results[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ASSERT_EQ(::write(go[1], &c, 1), 1);
        std::set<int64_t> claimed;
        for (int64_t id : ids)
            if (claim_outbox_item(db, id)) claimed.insert(id);
        std::set<int64_t> recalled;
        // The read loop ends at end of file, which comes only when no write end is open: the
        // parent has closed its own above, and the child's goes when it exits.
        int64_t id = 0;
        while (::read(results[0], &id, sizeof id) == sizeof id) recalled.insert(id);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        for (int fd : {ready[0], go[1], results[0]}) ::close(fd);

        for (int64_t item : ids) {
            const bool c1 = claimed.contains(item), r1 = recalled.contains(item);
            // Unequal means exactly one of the two: both true is a double success, both false a
            // lost item.
            EXPECT_NE(c1, r1) << "item " << item << " round " << round;
            const auto st = query_text(db, "SELECT state FROM outbox WHERE id=?", item);
            if (c1) {
                EXPECT_EQ(st, "sending");
            }
            if (r1) {
                // A recalled row is deleted, so the query finds no state.
                EXPECT_FALSE(st);
            }
        }
        ASSERT_TRUE(exec_sql(db, "DELETE FROM outbox").ok());
    }
}

}  // namespace
}  // namespace corvid::test
