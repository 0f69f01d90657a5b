// Covers the message state operations on the store: which messages get a
// queued server operation and which change only locally (local-only copies in
// server folders among them), the events, the flush and its deadline, the
// move between accounts when the copy cannot be stored or the source has no
// body, and archiving when a server refuses to make the archive folder.
#include <gtest/gtest.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "engine/archive.h"
#include "engine/cross_account.h"
#include "engine/flush.h"
#include "engine/message_ops.h"
#include "platform/data_dir.h"
#include "store/messages.h"
#include "store/ops.h"
#include "support/engine_store_fixture.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"
#include "trigger_wait.h"

namespace corvid {
namespace {

using test::kFoldersChanged, test::kMessagesChanged;

using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

// Each test fills a store with accounts, folders and message rows, calls an engine operation, and
// then compares the rows, the queued server operations and the events sent. `message` and `saved`
// set the scene, while `where`, `ops` and `notices` read the outcome back. Part of the work runs
// on the engine's runtime after the call has returned, so tests of background work poll with a
// deadline instead of checking at once. Reading the events also empties them, so a test drops
// those of its preparation before the call it checks. A flush further needs an entry for the
// account in the worker map, which a test adds itself.
class MessageOps : public test::EngineStoreTest {
protected:
    // The base set-up goes first because it provides the engine that gets the runtime here. The
    // language is set because notices are compared as English text, and TearDown switches it back
    // so that later tests do not inherit it.
    void SetUp() override {
        EngineStoreTest::SetUp();
        engine().runtime = std::make_unique<Runtime>();
        set_english(true);
    }
    void TearDown() override { set_english(false); }

    // The sign of `uid` decides how the operations treat the row: a positive one stands for a
    // message on the server, a negative one for a local-only copy. Without `raw` the row has no
    // body, so a move to another account must fetch it first.
    int64_t message(const Account &owner, int64_t folder_id, int64_t uid, std::optional<std::string> raw = {}) {
        MessageSummary s;
        s.uid = uid;
        s.subject = "m" + std::to_string(uid);
        const int64_t id = test::id_or_zero(insert_message(db(), owner.id, folder_id, s, raw));
        EXPECT_GT(id, 0);
        return id;
    }

    // An account that is saved with its servers (a scripted peer's, say).
    Account saved(Account a) {
        // The new id is written into the returned copy because `folder`, `message` and `ops` work
        // by account id. Saving makes no worker entry; a test that wants a flush adds one.
        auto id = save_account(db(), a);
        EXPECT_TRUE(id.ok()) << id.error();
        a.id = id.value_or(0);
        return a;
    }

    // Empty once the row has left the store, which is how the tests tell a removed message from a
    // moved one.
    std::optional<MessageLocation> where(int64_t id) { return message_location(db(), id); }

    // The part of a queued operation that a test can write down beforehand, so without the row id.
    // `arg` is "1" or "0" for a mark, the target folder's path for a move and empty for a delete.
    struct Op {
        std::string kind, folder;
        int64_t uid;
        std::string arg;
        bool operator==(const Op &) const = default;
    };
    // Keeps the order of `list_ops`, and the tests compare whole lists, so a changed queue order
    // fails them as much as a missing row does.
    std::vector<Op> ops(const Account &a) {
        std::vector<Op> out;
        for (const PendingOp &op : list_ops(db(), a.id)) out.push_back({op.kind, op.folder_path, op.uid, op.arg});
        return out;
    }

    // The events sent, as the notice text or the event's kind number.
    std::vector<std::string> notices() {
        // Draining means that a second call returns just what was sent since the first. Change
        // events have no text and appear as "#" and their variant index, the form that
        // `kMessagesChanged` and `kFoldersChanged` are compared in.
        std::vector<std::string> out;
        for (auto &e : events()) {
            if (auto *info = std::get_if<event::Info>(&e)) out.push_back(info->text);
            else if (auto *error = std::get_if<event::Error>(&e)) out.push_back("error: " + error->text);
            else out.push_back("#" + std::to_string(e.index()));
        }
        return out;
    }
    // The events sent until one whose text starts with `prefix` and `after`
    // more (the change events an operation sends after its notice may come
    // later), waiting up to 20 s.
    std::vector<std::string> notices_until(std::string_view prefix, size_t after = 0) {
        // Collected across rounds, because `notices` empties the events and the awaited one may
        // arrive several rounds before those that follow it.
        std::vector<std::string> seen;
        for (auto until = Clock::now() + 20s; Clock::now() < until;) {
            for (auto &n : notices()) seen.push_back(std::move(n));
            const auto found = std::find_if(seen.begin(), seen.end(), [&](auto &n) { return n.starts_with(prefix); });
            // The distance to the end counts the match itself, hence "greater than". With `after`
            // = 2 and the match at index 2, four events give 2 and the wait goes on; five give 3
            // and it ends.
            if (found != seen.end() && seen.end() - found > static_cast<ptrdiff_t>(after)) return seen;
            std::this_thread::sleep_for(20ms);
        }
        // A timeout fails the test but still returns what came, so the caller's own comparison
        // shows which events were there.
        ADD_FAILURE() << "no event starting with " << prefix << " and " << after << " after it";
        return seen;
    }
};

TEST_F(MessageOps, MarksChangeEveryMessageAndQueueOnlyServerMessagesOfImapAccounts) {
    struct Case {
        const char *kind;
        bool on;
        const char *column;
        const char *queued;
    };
    const Case cases[] = {{"seen", true, "seen", "seen"},
                          {"seen", false, "seen", "seen"},
                          {"flag", true, "flagged", "flag"},
                          {"flag", false, "flagged", "flag"},
                          {"answered", true, "answered", "answered"},
                          // The mark changed locally is the one the server gets.
                          {"other", true, "answered", "answered"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.on ? " on" : " off"));
        const Account imap = account(AccountKind::Imap, std::string(c.kind) + "@corvid.bg");
        const Account pop = account(AccountKind::Pop3, std::string(c.kind) + "-pop@corvid.bg");
        const int64_t inbox = folder(imap, "INBOX", "inbox");
        const int64_t pop_inbox = folder(pop, "INBOX", "inbox");
        // Two server messages with their uids out of order, a local-only copy, a POP3 message and
        // an id without a row. The queue must follow the order given here, 7 before 3, not the
        // order of the uids.
        const int64_t ids[] = {message(imap, inbox, 7), message(imap, inbox, 3), message(imap, inbox, -1),
                               message(pop, pop_inbox, 1), 999999};
        // Setting the opposite mark first makes the second call a real change in both directions.
        // Its events are dropped, but its two queue rows stay.
        set_messages_flag(engine(), ids, c.kind, !c.on);
        events();
        set_messages_flag(engine(), ids, c.kind, c.on);

        // Stops at four because the fifth id has no row to look at.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(number(fmt::format("SELECT {} FROM messages WHERE id=?", c.column), ids[i]), c.on ? 1 : 0);
        const std::string arg = c.on ? "1" : "0";
        const std::vector<Op> queued = ops(imap);
        // Two rows from the preparing call and two from the checked one: the later mark does not
        // replace the earlier, opposite one. The comparison therefore skips the first two.
        ASSERT_EQ(queued.size(), 4u);
        EXPECT_EQ(std::vector(queued.begin() + 2, queued.end()),
                  (std::vector<Op>{{c.queued, "INBOX", 7, arg}, {c.queued, "INBOX", 3, arg}}));
        EXPECT_TRUE(ops(pop).empty());
        // One pair of events for the whole call, although its ids span two accounts and one does
        // not exist.
        EXPECT_EQ(notices(), (std::vector<std::string>{kMessagesChanged, kFoldersChanged}));
    }
}

TEST_F(MessageOps, MovesQueueServerMessagesAndMoveEverythingElseInTheStore) {
    const Account imap = account(AccountKind::Imap, "i@corvid.bg");
    const Account local = account(AccountKind::Local, "l@corvid.bg");
    const int64_t inbox = folder(imap, "INBOX", "inbox");
    const int64_t work = folder(imap, "Work", "");
    const int64_t l_inbox = folder(local, "Inbox", "inbox");
    const int64_t l_keep = folder(local, "Keep", "");
    // Sets the highest uid in Keep to 41, so that the uid given to a message moved there can be
    // foretold.
    message(local, l_keep, 41);
    // Indexing the map creates the worker entry, which has to exist before the move for the move
    // to have something to wake.
    auto wake = engine().workers->workers[imap.id].wake;

    const int64_t server = message(imap, inbox, 5);
    const int64_t local_only = message(imap, inbox, -3);
    const int64_t already = message(imap, work, 9);
    const int64_t ids[] = {server, local_only, already, 424242};
    move_messages(engine(), ids, work);
    EXPECT_FALSE(where(server)) << "the target folder's sync brings it back under its new uid";
    // Four ids give one queue row: the local-only copy moves in the store, the message already in
    // Work stays as it is, and the unknown id is passed over.
    EXPECT_EQ(ops(imap), (std::vector<Op>{{"move", "INBOX", 5, "Work"}}));
    ASSERT_TRUE(where(local_only)) << "a local-only copy has no server message: removing it would lose it";
    EXPECT_EQ(where(local_only)->folder_id, work);
    EXPECT_LT(where(local_only)->uid, 0);
    EXPECT_EQ(where(already)->uid, 9);
    EXPECT_EQ(notices(), (std::vector<std::string>{kMessagesChanged, kFoldersChanged}));
    EXPECT_TRUE(engine().runtime->block_on(test::woken_within(wake, Millis(1s))));

    const int64_t mine = message(local, l_inbox, 1);
    move_messages(engine(), std::vector<int64_t>{mine}, l_keep);
    EXPECT_EQ(where(mine)->folder_id, l_keep);
    // No server hands out uids for a local account, so the store takes the next one in the target:
    // 41 + 1 = 42, whatever the uid was in the source folder.
    EXPECT_EQ(where(mine)->uid, 42);
    EXPECT_TRUE(ops(local).empty());

    events();
    move_messages(engine(), std::vector<int64_t>{mine}, 777777);
    EXPECT_TRUE(notices().empty()) << "a missing target changes nothing and says nothing";
    EXPECT_EQ(where(mine)->folder_id, l_keep);
}

TEST_F(MessageOps, DeletionsGoToTrashOrForGoodAndLocalOnlyCopiesNeverReachTheServer) {
    const Account imap = account(AccountKind::Imap, "i@corvid.bg");
    const Account bare = account(AccountKind::Imap, "bare@corvid.bg");
    const Account pop = account(AccountKind::Pop3, "p@corvid.bg");
    const Account pop_bare = account(AccountKind::Pop3, "pb@corvid.bg");
    const int64_t inbox = folder(imap, "INBOX", "inbox");
    const int64_t trash = folder(imap, "Deleted Items", "trash");
    const int64_t bare_inbox = folder(bare, "INBOX", "inbox");
    const int64_t p_inbox = folder(pop, "Inbox", "inbox");
    const int64_t p_trash = folder(pop, "Trash", "trash");
    const int64_t pb_inbox = folder(pop_bare, "Inbox", "inbox");

    struct Case {
        const char *what;
        Account owner;
        int64_t folder;
        int64_t uid;
        bool permanently;
        std::vector<Op> queued;   // for the owner
        int64_t ends_in;          // folder id, 0 when the row is gone
        bool uid_negative = false;
    };
    // Trash is found by its role, so the queued move carries the path "Deleted Items". When the
    // message is already there, or the account has no such folder, an ordinary deletion becomes a
    // final one.
    const Case cases[] = {
        {"to the server's Trash", imap, inbox, 4, false, {{"move", "INBOX", 4, "Deleted Items"}}, 0},
        {"already in Trash", imap, trash, 8, false, {{"delete", "Deleted Items", 8, ""}}, 0},
        {"permanently", imap, inbox, 5, true, {{"delete", "INBOX", 5, ""}}, 0},
        {"no Trash on the account", bare, bare_inbox, 6, false, {{"delete", "INBOX", 6, ""}}, 0},
        {"local-only copy to Trash", imap, inbox, -2, false, {}, trash, true},
        {"local-only copy permanently", imap, inbox, -5, true, {}, 0},
        {"POP3 to Trash", pop, p_inbox, 3, false, {}, p_trash},
        {"POP3 without Trash", pop_bare, pb_inbox, 3, false, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t id = message(c.owner, c.folder, c.uid);
        delete_messages(engine(), std::vector<int64_t>{id}, c.permanently);
        EXPECT_EQ(ops(c.owner), c.queued);
        // Several cases share an account, so the queue is emptied after each check; otherwise the
        // next case would also find this one's row.
        for (const PendingOp &op : list_ops(db(), c.owner.id)) delete_op(db(), op.id);
        const auto now = where(id);
        EXPECT_EQ(now ? now->folder_id : 0, c.ends_in);
        // Just the sign is checked, as the copy may get another uid in Trash; a positive one would
        // make it look like a server message.
        if (now && c.uid_negative) {
            EXPECT_LT(now->uid, 0);
        }
        EXPECT_EQ(notices(), (std::vector<std::string>{kMessagesChanged, kFoldersChanged}));
    }
}

TEST_F(MessageOps, ADeletionWakesTheAccountsRunnerThreeSecondsLater) {
    const Account imap = account(AccountKind::Imap, "i@corvid.bg");
    const int64_t inbox = folder(imap, "INBOX", "inbox");
    auto wake = engine().workers->workers[imap.id].wake;
    Settings offline;
    offline.offline = true;  // no flush; the delayed wake does not look at it
    shared().settings->set(offline);
    delete_messages(engine(), std::vector<int64_t>{message(imap, inbox, 1)}, true);
    // The first wait ends about 2 s after the deletion and must see nothing. The second covers
    // roughly 2 s to 5 s, so a wake at 3 s falls about one second into it.
    EXPECT_FALSE(engine().runtime->block_on(test::woken_within(wake, Millis(2s))));
    EXPECT_TRUE(engine().runtime->block_on(test::woken_within(wake, Millis(3s))));
}

TEST_F(MessageOps, EmptyingAndMarkingAFolderGoThroughTheBatchOperations) {
    const Account imap = account(AccountKind::Imap, "i@corvid.bg");
    const int64_t inbox = folder(imap, "INBOX", "inbox");
    const int64_t a = message(imap, inbox, 1), b = message(imap, inbox, 2), c = message(imap, inbox, -1);
    // Marks the first message read in the store alone, which makes it the one that
    // `mark_folder_read` has to leave out of the queue below.
    set_messages_column(engine(), std::vector<int64_t>{a}, "seen", 1);
    EXPECT_EQ(notices(), (std::vector<std::string>{kMessagesChanged, kFoldersChanged}));
    EXPECT_TRUE(ops(imap).empty()) << "a local column write reaches no server";

    mark_folder_read(engine(), inbox);
    // Of the three rows, uid 1 is already read and the local-only copy has no server message, so
    // uid 2 alone is queued. The copy is still marked, as the count of unread rows shows.
    EXPECT_EQ(ops(imap), (std::vector<Op>{{"seen", "INBOX", 2, "1"}}));
    EXPECT_EQ(number("SELECT COUNT(*) FROM messages WHERE seen=0"), 0);
    // With nothing unread left the queue does not grow, yet the change events are sent again,
    // hence the two pairs below.
    mark_folder_read(engine(), inbox);
    EXPECT_EQ(ops(imap).size(), 1u);
    EXPECT_EQ(notices(), (std::vector<std::string>{kMessagesChanged, kFoldersChanged, kMessagesChanged,
                                                   kFoldersChanged}));

    empty_folder(engine(), inbox);
    // The deletions join the queue behind the waiting mark, so a replay in order sets the mark
    // while the message still exists. The local-only copy goes without a queue row.
    EXPECT_EQ(ops(imap), (std::vector<Op>{{"seen", "INBOX", 2, "1"},
                                          {"delete", "INBOX", 1, ""},
                                          {"delete", "INBOX", 2, ""}}));
    EXPECT_FALSE(where(a) || where(b) || where(c));
}

// A scripted IMAP server that logs in, and hands every later command to `answer`.
test::ScriptedPeer imap_peer(std::function<void(test::PeerConnection &, const std::string &tag,
                                                const std::string &command)>
                                 answer) {
    // The handler holds its own copy of `answer` because it runs after this function has returned.
    // Whatever `answer` captures by reference must outlive the peer, so tests declare those
    // variables before it.
    return test::ScriptedPeer([answer](test::PeerConnection &c) {
        c.send("* OK ready\r\n");
        for (std::string line = c.read_line(); !line.empty(); line = c.read_line()) {
            // An IMAP command starts with a tag that the final reply must repeat: "a1 LOGIN u p"
            // splits into "a1" and "LOGIN u p". Login is answered here, so any password is
            // accepted.
            const std::string tag = line.substr(0, line.find(' '));
            const std::string command = line.substr(tag.size() + 1);
            if (command.starts_with("LOGIN")) c.send(tag + " OK in\r\n");
            else if (command.starts_with("LOGOUT")) {
                c.send("* BYE\r\n" + tag + " OK bye\r\n");
                return;
            } else answer(c, tag, command);
        }
    });
}

Account peer_account(uint16_t port, const std::string &email) {
    // Returned unsaved, so that a test can still change it, such as its kind, before passing it to
    // `saved`. Security is None because the peer speaks plain text.
    Account a;
    a.kind = AccountKind::Imap;
    a.email = email;
    a.in_host = "127.0.0.1";
    a.in_port = port;
    a.in_sec = Security::None;
    a.username = "u";
    a.password = "p";
    return a;
}

TEST_F(MessageOps, FlushRunsOnlyOnlineForAccountsWithAWorker) {
    // Atomic because the peer's handler counts while the test thread reads.
    std::atomic<int> selects{0};
    auto peer = imap_peer([&](test::PeerConnection &c, const std::string &tag, const std::string &command) {
        if (command.starts_with("CAPABILITY")) c.send("* CAPABILITY IMAP4rev1\r\n" + tag + " OK\r\n");
        else if (command.starts_with("SELECT")) {
            ++selects;
            c.send("* OK [UIDVALIDITY 1]\r\n" + tag + " OK [READ-WRITE] done\r\n");
        } else c.send(tag + " OK done\r\n");
    });
    const Account with_worker = saved(peer_account(peer.port(), "w@corvid.bg"));
    const Account without = saved(peer_account(peer.port(), "n@corvid.bg"));
    const int64_t inbox = folder(with_worker, "INBOX", "inbox");
    const int64_t other_inbox = folder(without, "INBOX", "inbox");
    // The one difference between the two accounts: this one gets a worker entry, the other does
    // not.
    engine().workers->workers[with_worker.id];
    const int64_t ids[] = {message(with_worker, inbox, 1), message(without, other_inbox, 1)};

    Settings offline;
    offline.offline = true;
    shared().settings->set(offline);
    set_messages_flag(engine(), ids, "flag", true);
    // That nothing connects cannot be waited for as an event, so the test allows a short time in
    // which a flush would have shown up.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(peer.accepted(), 0) << "offline: the rows wait";
    EXPECT_EQ(ops(with_worker).size(), 1u);

    shared().settings->set(Settings{});
    set_messages_flag(engine(), ids, "seen", true);
    for (auto until = Clock::now() + 20s; Clock::now() < until && !ops(with_worker).empty();)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(ops(with_worker).empty()) << "both rows of the account with a worker went out";
    // The flag queued while offline and the new seen mark are both for INBOX, and one SELECT
    // serves the two.
    EXPECT_EQ(selects.load(), 1);
    EXPECT_EQ(ops(without).size(), 2u) << "an account without a worker gets no flush";
}

TEST_F(MessageOps, AStalledFlushGivesTheSyncLockBackAtItsDeadline) {
    // The server answers SELECT with an endless trickle of untagged lines, so
    // no read ever waits long enough to time out by itself.
    std::atomic<bool> stop{false};
    auto peer = imap_peer([&](test::PeerConnection &c, const std::string &tag, const std::string &command) {
        // With login answered by `imap_peer` and CAPABILITY here, the session gets past its start.
        // Any other command gets an untagged line every 50 ms and no tagged reply, until `stop` is
        // set or sending fails because the client has gone.
        if (command.starts_with("CAPABILITY")) {
            c.send("* CAPABILITY IMAP4rev1\r\n" + tag + " OK\r\n");
            return;
        }
        while (!stop && c.send("* OK still working\r\n")) std::this_thread::sleep_for(50ms);
    });
    const Account a = saved(peer_account(peer.port(), "stall@corvid.bg"));
    // Queued directly, without a message row or a call to an operation, so the one flush in this
    // test is the one started below with its own deadline.
    queue_op(db(), a.id, "seen", "INBOX", 1, "1");
    auto lock = AccountSyncLock::create();

    const auto started = Clock::now();
    engine().runtime->block_on(flush_ops_task(engine().shared, lock, a.id, Millis(1500)));
    EXPECT_LT(Clock::now() - started, 15s);
    stop = true;
    EXPECT_EQ(ops(a).size(), 1u) << "what was not replayed stays queued";
    // The lock is passed as a parameter because a coroutine keeps its parameters in its own frame,
    // while captures live in the lambda object. Index 0 means that the lock was obtained before
    // the one-second sleep ended; a flush still holding it would give 1.
    auto free_now = engine().runtime->block_on([](std::shared_ptr<AccountSyncLock> l) -> asio::awaitable<bool> {
        auto which = co_await (l->acquire() || sleep_for(Millis(1000)));
        co_return which.index() == 0;
    }(lock));
    EXPECT_TRUE(free_now);
    const std::string log = test::read_file(data_dir() / "corvidmail.log");
    // The deadline of 1500 ms is logged in whole seconds, 1500 / 1000 = 1.
    EXPECT_NE(log.find("flush stall@corvid.bg: the flush timed out (1 s)"), std::string::npos) << log;
}

TEST_F(MessageOps, MovesBetweenAccountsKeepTheSourceWhenTheCopyCannotBeStoredOrTheBodyFetched) {
    // A POP3 source is never looked up on an IMAP server: this peer would
    // count the attempt.
    auto peer = imap_peer([](test::PeerConnection &c, const std::string &tag, const std::string &) {
        c.send(tag + " NO nothing here\r\n");
    });
    Account imap = saved(peer_account(peer.port(), "src@corvid.bg"));
    Account pop_src = peer_account(peer.port(), "pop@corvid.bg");
    pop_src.kind = AccountKind::Pop3;
    pop_src = saved(pop_src);
    const Account target = account(AccountKind::Pop3, "t@corvid.bg");
    const int64_t inbox = folder(imap, "INBOX", "inbox");
    const int64_t p_inbox = folder(pop_src, "Inbox", "inbox");
    const int64_t t_inbox = folder(target, "Inbox", "inbox");
    // With uid 10 already in the target, the three copies must get 11, 12 and 13.
    message(target, t_inbox, 10);

    const std::string raw = "Subject: moved\r\nFrom: a@b.c\r\n\r\nbody\r\n";
    const int64_t moved[] = {message(imap, inbox, 1, raw), message(imap, inbox, 2, raw),
                             message(imap, inbox, 3, raw)};
    move_messages(engine(), moved, t_inbox);
    // The first pair of change events comes ahead of the notice and the second after it, so
    // waiting for the notice alone could miss the last two.
    EXPECT_EQ(notices_until("Moved between", 2),
              (std::vector<std::string>{kMessagesChanged, kFoldersChanged, "Moved between accounts: 3",
                                        kMessagesChanged, kFoldersChanged}));
    // The source rows are called m1 to m3, so the subject "moved" shows that the copy's summary is
    // read from the stored message text rather than taken over from the row.
    EXPECT_EQ(number("SELECT COUNT(*) FROM messages WHERE folder_id=? AND uid IN (11,12,13) AND seen=1 AND "
                     "subject='moved'",
                     t_inbox),
              3);
    EXPECT_EQ(number("SELECT COUNT(*) FROM bodies b JOIN messages m ON m.id=b.message_id WHERE m.folder_id=?", t_inbox),
              3);
    EXPECT_EQ(ops(imap), (std::vector<Op>{{"delete", "INBOX", 1, ""}, {"delete", "INBOX", 2, ""},
                                          {"delete", "INBOX", 3, ""}}));
    for (int64_t id : moved) EXPECT_FALSE(where(id));

    // The copy cannot be written: the source stays and the user is told. A
    // POP3 message without a body is skipped without asking any server; an
    // IMAP one is asked for (the peer's one connection) and skipped when its
    // server has nothing.
    const int64_t kept = message(imap, inbox, 4, raw);
    const int64_t pop_without_body = message(pop_src, p_inbox, 1);
    const int64_t imap_without_body = message(imap, inbox, 5);
    // The trigger refuses inserts into the target folder alone, so the rest of the store keeps
    // working, and its text becomes the error that the user must be shown.
    sql(fmt::format("CREATE TEMP TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.folder_id={} "
                    "BEGIN SELECT RAISE(ABORT, 'disk full'); END",
                    t_inbox)
            .c_str());
    const int64_t second[] = {kept, pop_without_body, imap_without_body};
    move_messages(engine(), second, t_inbox);
    const auto told = notices_until("Moved between", 2);
    // Two change events, one error, the notice and two more change events. A single error means
    // that the two messages without a body are skipped without an error of their own.
    ASSERT_EQ(told.size(), 6u) << ::testing::PrintToString(told);
    EXPECT_TRUE(told[2].starts_with("error: Cannot store the message in the target folder: ")) << told[2];
    EXPECT_NE(told[2].find("disk full"), std::string::npos) << told[2];
    EXPECT_EQ(told[3], "Moved between accounts: 0");
    for (int64_t id : second) EXPECT_TRUE(where(id));
    EXPECT_EQ(ops(imap).size(), 3u) << "no delete queued for a source that stays";
    EXPECT_EQ(peer.accepted(), 1);
}

TEST_F(MessageOps, ARefusedArchiveFolderStopsOnlyItsOwnAccount) {
    // Commands other than CREATE get a bare OK, so the look for an existing folder succeeds but
    // lists nothing, and the refusal stands.
    auto peer = imap_peer([](test::PeerConnection &c, const std::string &tag, const std::string &command) {
        if (command.starts_with("CREATE")) c.send(tag + " NO [NOPERM] not allowed\r\n");
        else c.send(tag + " OK done\r\n");
    });
    const Account refusing = saved(peer_account(peer.port(), "r@corvid.bg"));
    const Account with_archive = account(AccountKind::Imap, "w@corvid.bg");
    const Account local = account(AccountKind::Local, "l@corvid.bg");
    const int64_t r_inbox = folder(refusing, "INBOX", "inbox");
    const int64_t w_inbox = folder(with_archive, "INBOX", "inbox");
    // Named differently from the default "Archive", so the queued move below proves that an
    // existing folder is found by its role.
    const int64_t w_archive = folder(with_archive, "Old mail", "archive");
    const int64_t l_inbox = folder(local, "Inbox", "inbox");
    const int64_t ids[] = {message(refusing, r_inbox, 1), message(with_archive, w_inbox, 2),
                           message(local, l_inbox, 3), 888888};

    archive_messages(engine(), ids);
    std::vector<std::string> told;
    for (auto until = Clock::now() + 20s; Clock::now() < until;) {
        for (auto &n : notices()) told.push_back(std::move(n));
        // Waits for two independent results, the local message's move and the refusing account's
        // error, since either may come first. The local row can be dereferenced each round because
        // a move in the store keeps it.
        if (where(ids[2])->folder_id != l_inbox && std::count_if(told.begin(), told.end(), [](auto &t) {
                return t.starts_with("error:");
            }) == 1)
            break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(std::find(told.begin(), told.end(), "error: Cannot create Archive folder: no response: [NOPERM] not allowed"),
              told.end())
        << ::testing::PrintToString(told);
    EXPECT_EQ(where(ids[0])->folder_id, r_inbox) << "nothing of the refusing account moves";
    EXPECT_TRUE(ops(refusing).empty());
    EXPECT_EQ(ops(with_archive), (std::vector<Op>{{"move", "INBOX", 2, "Old mail"}}));
    const auto l_archive = find_folder_by_role(db(), local.id, "archive");
    ASSERT_TRUE(l_archive) << "the local account gets its archive folder in the store alone";
    EXPECT_EQ(l_archive->second, "Archive");
    EXPECT_EQ(where(ids[2])->folder_id, l_archive->first);
    EXPECT_EQ(peer.accepted(), 2) << "CREATE, then the look whether the folder is there after all";
    (void)w_archive;
}

// The archive folder made on the server (or, for a local account, needed
// only in the store) whose row cannot be stored: the user is told, with the
// store's reason, and nothing moves.
TEST_F(MessageOps, AnArchiveFolderThatCannotBeStoredIsReported) {
    // The server agrees to everything, so the failure can come from the store alone.
    auto peer = imap_peer([](test::PeerConnection &c, const std::string &tag, const std::string &) {
        c.send(tag + " OK done\r\n");
    });
    const Account imap = saved(peer_account(peer.port(), "i@corvid.bg"));
    const Account local = account(AccountKind::Local, "l@corvid.bg");
    const int64_t i_inbox = folder(imap, "INBOX", "inbox");
    const int64_t l_inbox = folder(local, "Inbox", "inbox");
    // Has to follow the creation of both inboxes, because the trigger refuses every new folder row
    // from here on.
    sql("CREATE TEMP TRIGGER refuse BEFORE INSERT ON folders BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    struct Case {
        const Account &owner;
        int64_t inbox;
    } cases[] = {{imap, i_inbox}, {local, l_inbox}};
    for (const Case &c : cases) {
        const int64_t id = message(c.owner, c.inbox, 7);
        archive_messages(engine(), std::vector<int64_t>{id});
        const auto told = notices_until("error:");
        const auto error = std::find_if(told.begin(), told.end(), [](auto &t) { return t.starts_with("error:"); });
        ASSERT_NE(error, told.end());
        EXPECT_TRUE(error->starts_with("error: Cannot create Archive folder: ")) << *error;
        EXPECT_NE(error->find("disk full"), std::string::npos) << *error;
        EXPECT_EQ(where(id)->folder_id, c.inbox);
        EXPECT_FALSE(find_folder_by_role(db(), c.owner.id, "archive"));
        EXPECT_TRUE(ops(c.owner).empty());
    }
}

}  // namespace
}  // namespace corvid
