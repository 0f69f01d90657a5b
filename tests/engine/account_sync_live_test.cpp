// The account sync pass and the folder sync against the private Dovecot,
// with the client's commands recorded by a relay where they matter: folder
// roles, delimiters, sync order and renames; the first window, new mail,
// flag changes, expunges and queued local changes; a renumbered Inbox; the
// replay with and without MOVE and UIDPLUS; the body prefetch's limits; the
// junk rules; a header batch the store refuses; a cached folder's commands
// pipelined, with a refused EXAMINE among them; and many new messages of a
// later run, or a first run's whole folder, fetched in batches.
#include "engine/account_sync.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/folder_sync.h"
#include "imap/commands.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/ops.h"
#include "store/schema.h"
#include "store/sender_lists.h"
#include "support/live_suite.h"
#include "support/recording_proxy.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

// Runs whole account passes and single folder syncs against a real mail server, then compares what
// the store, the server, the event channel and the recorded commands say. A typical test appends
// numbered messages, runs a pass to fill the store, changes the server or the store, and runs
// another pass. The numbering links the sides: in a new mailbox filled from 1, message number and
// uid agree, so expected uids can be written down directly. The coroutines run to completion
// inside blocking helpers, so a test sees a finished pass before it looks. Events and recorded
// lines pile up across passes, so tests drain or clear them before the step they measure.
std::string message(int i, std::string_view extra = "") {
    // The number also sets the time, one second per message: message 3661 is dated 01:01:01. The
    // hour wraps after 24, so dates rise with the number below 86400. A header line given in
    // `extra` must bring its own line end, because the blank line before the body follows it
    // directly.
    return fmt::format(
        "From: Sender {0} <sender{0}@corvid.test>\r\nTo: me@corvid.test\r\nSubject: message {0}\r\n"
        "Message-ID: <m{0}@corvid.test>\r\nDate: {1}\r\n{2}\r\nBody of message {0}.\r\n",
        i, fmt::format("Mon, 1 Jun 2026 {:02}:{:02}:{:02} +0000", i / 3600 % 24, i / 60 % 60, i % 60), extra);
}

// The server lives for the whole suite while the store is new for each test. Mail left by one test
// therefore stays on the shared server, and the tests keep apart by using different logins.
class AccountSyncLive : public test::LiveSuite {
protected:
    // Every user of the shared server is made before the first login: a
    // password file rewritten just after Dovecot read it may go unnoticed.
    static void SetUpTestSuite() {
        start_servers(false, "sync", "sync-pass");
        // This list has to hold every login used on the shared server, because user() adds logins
        // on other servers alone.
        if (servers_->ok())
            for (const char *login : {"roles", "window", "batches", "renum", "prefetch", "junky", "refused", "piped", "later",
                                      "firstfail"})
                servers_->add_user(login, "pw");
    }

    void SetUp() override {
        LiveSuite::SetUp();
        // An in-memory store starts empty, so the first pass of a test is a first run for its
        // folders.
        auto conn = open_store(":memory:");
        ASSERT_TRUE(conn.ok());
        shared_ = std::make_shared<EngineShared>(std::make_shared<EventChannel>(), nullptr);
        shared_->db = std::make_shared<Db>(std::move(conn).value());
        // Default settings; a test that needs another first window replaces them before its first
        // pass.
        shared_->settings = std::make_shared<SharedSettings>(Settings{});
    }

    // A fresh user on `servers` and its stored account, reached through a
    // recording relay when `proxy` is given.
    Account user(test::MailServers &servers, const std::string &login, test::RecordingProxy *proxy = nullptr) {
        if (&servers != servers_) servers.add_user(login, "pw");
        // Without encryption on the connection the relay can read the commands as plain lines.
        Account a = servers.account(login, "pw", AccountKind::Imap, Security::None, Security::None);
        // The port is changed before the account is saved, so the stored row and the returned copy
        // both lead through the relay.
        if (proxy) a.in_port = proxy->port();
        auto id = save_account(shared_->db->lock(), a);
        EXPECT_TRUE(id.ok()) << id.error();
        a.id = id.value_or(0);
        return a;
    }

    // Appends the messages in one MULTIAPPEND command, with `flags` on each.
    void append(const Account &a, const std::string &mailbox, const std::vector<std::string> &messages,
                const std::string &flags = "()") {
        // The arguments are passed as parameters by value because a coroutine keeps its parameters
        // in its own frame; captures would belong to the temporary lambda.
        auto r = rt_.block_on([](Account a, std::string mailbox, std::vector<std::string> messages,
                                 std::string flags) -> asio::awaitable<Result<void>> {
            // Connects with the given account, so with a relay these commands are recorded too.
            // Tests that examine the order of commands clear the record or search for text an
            // APPEND does not contain.
            CORVID_CO_TRY(ImapSession s, co_await imap_connect(a));
            ImapCommand c("APPEND ");
            if (!c.string(mailbox)) co_return fail("name");
            // One command carries every message, with the flags repeated before each literal, so
            // even hundreds of messages need a single APPEND.
            for (const auto &m : messages) c.text(" " + flags + " ").literal(m);
            CORVID_CO_TRY(ImapExchange ex, co_await s.command(c));
            if (ex.tagged.status != "OK") co_return fail(ex.tagged.text);
            co_await imap_logout(s);
            co_return ok();
        }(a, mailbox, messages, flags));
        ASSERT_TRUE(r.ok()) << r.error();
    }
    // Both ends are included: 1 to 3 appends three messages.
    void append_range(const Account &a, const std::string &mailbox, int from, int to, const std::string &flags = "()") {
        std::vector<std::string> messages;
        for (int i = from; i <= to; ++i) messages.push_back(message(i));
        append(a, mailbox, messages, flags);
    }

    // The full account pass: it replays queued local changes before it lists and syncs the
    // folders.
    Result<void> pass(const Account &a) { return rt_.block_on(sync_imap_account(shared_, a)); }

    // Syncs one folder on a session of its own, without the replay, so queued operations are still
    // waiting while the server's state is compared with the store. The folder must already be
    // cached, since at() throws for an unknown path.
    Result<void> folder_sync(const Account &a, const std::string &path) {
        const Folder f = folders(a).at(path);
        return rt_.block_on([](std::shared_ptr<EngineShared> shared, Account a, Folder f) -> asio::awaitable<Result<void>> {
            CORVID_CO_TRY(ImapSession s, co_await imap_connect(a));
            auto r = co_await sync_imap_folder(shared, s, a, f.path, f.role, f.id);
            co_await imap_logout(s);
            co_return r;
        }(shared_, a, f));
    }

    std::map<std::string, Folder> folders(const Account &a) {
        std::map<std::string, Folder> out;
        // The store lists the folders of all accounts, the local one included, so they are
        // filtered by owner. Keying by path lets tests look folders up by their server name.
        for (Folder &f : list_folders(shared_->db->lock()))
            if (f.account_id == a.id) out.emplace(f.path, std::move(f));
        return out;
    }
    std::vector<UidFlags> cached(const Account &a, const std::string &path) {
        return list_uid_flags(shared_->db->lock(), folders(a).at(path).id);
    }
    std::vector<int64_t> uids(const Account &a, const std::string &path) {
        std::vector<int64_t> out;
        for (const auto &e : cached(a, path)) out.push_back(e.uid);
        return out;
    }
    // Returns a copy, or nothing when the uid is not cached, which is how the tests check that a
    // message is gone.
    std::optional<UidFlags> entry(const Account &a, const std::string &path, int64_t uid) {
        for (const auto &e : cached(a, path))
            if (e.uid == uid) return e;
        return std::nullopt;
    }

    // The NewMail events sent since the last call.
    std::vector<event::NewMail> new_mail() {
        std::vector<event::NewMail> out;
        // drain() empties the channel, so events of other kinds are dropped as well. Calling this
        // and ignoring the result clears what an earlier pass announced.
        for (auto &e : shared_->events->drain())
            if (auto *m = std::get_if<event::NewMail>(&e)) out.push_back(std::move(*m));
        return out;
    }

    static std::vector<std::string> matching(const test::RecordingProxy &proxy, std::string_view needle) {
        std::vector<std::string> out;
        for (auto &line : proxy.client_lines())
            if (line.find(needle) != std::string::npos) out.push_back(line);
        return out;
    }
    // The mailbox names of the EXAMINE commands, in order.
    static std::vector<std::string> examined(const test::RecordingProxy &proxy) {
        std::vector<std::string> out;
        for (const auto &line : matching(proxy, " EXAMINE ")) {
            // The tag and the command word are cut off; " EXAMINE " is nine characters long. A
            // quoted name then loses its quotes, so a line ending in EXAMINE "INBOX" gives INBOX.
            std::string name = line.substr(line.find(" EXAMINE ") + 9);
            if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
            out.push_back(name);
        }
        return out;
    }

    std::string server_flags(test::MailServers &servers, const std::string &login, const std::string &mailbox,
                             uint32_t uid) {
        std::string out;
        // The exit status is not looked at, so the callers search the returned text for the flag
        // they expect.
        servers.doveadm(fmt::format("fetch -u {} flags mailbox '{}' uid {}", login, mailbox, uid), &out);
        return out;
    }

    std::shared_ptr<EngineShared> shared_;
};

TEST_F(AccountSyncLive, FolderRolesDelimitersOrderAndServerRenames) {
    struct Case {
        bool dotted;
        const char *login;
    };
    // The same checks run on the shared server and on one with the other hierarchy separator, so
    // no path may depend on a fixed "/".
    for (const Case c : {Case{false, "roles"}, Case{true, "dotted"}}) {
        SCOPED_TRACE(c.login);
        std::unique_ptr<test::MailServers> own;
        // The second server belongs to this round of the loop and is shut down with it.
        if (c.dotted) own = std::make_unique<test::MailServers>(false, test::DovecotVariant{.dotted = true});
        test::MailServers &servers = c.dotted ? *own : *servers_;
        ASSERT_TRUE(servers.ok()) << servers.error();
        test::RecordingProxy proxy(servers.imap_port);
        ASSERT_TRUE(proxy.ok());
        Account a = user(servers, c.login, &proxy);
        // Turns a name written with "/" into the form this server uses, so the table below serves
        // both rounds.
        const auto mb = [&](const char *name) { return servers.mailbox(name); };
        ASSERT_TRUE(servers.create_mailbox(c.login, mb("Work")));
        ASSERT_TRUE(servers.create_mailbox(c.login, mb("Work/Sub")));
        // Listed in an order that puts Archive and Work before Sent and Drafts.
        int n = 0;
        // One message per folder, so a folder that was skipped shows as an empty uid list below.
        for (const char *name : {"Archive", "Work", "INBOX", "Trash", "Junk", "Sent", "Drafts", "Work/Sub"})
            append(a, mb(name), {message(++n)});

        auto r = pass(a);
        ASSERT_TRUE(r.ok()) << r.error();
        const std::string d(1, servers.separator());
        const struct {
            const char *name, *role, *shown;
            bool synced;
        } expected[] = {{"INBOX", "inbox", "INBOX", true},   {"Sent", "sent", "Sent", true},
                        {"Drafts", "drafts", "Drafts", true}, {"Junk", "junk", "Junk", true},
                        {"Trash", "trash", "Trash", true},    {"Archive", "archive", "Archive", true},
                        {"Work", "", "Work", true},           {"Work/Sub", "", "Sub", true}};
        auto stored = folders(a);
        for (const auto &e : expected) {
            SCOPED_TRACE(e.name);
            ASSERT_TRUE(stored.contains(mb(e.name)));
            const Folder &f = stored.at(mb(e.name));
            EXPECT_EQ(f.role, e.role);
            EXPECT_EQ(f.delim, d);
            // The shown name is the last part of the path: Work/Sub is shown as Sub, whatever the
            // separator.
            EXPECT_EQ(f.name, e.shown);
            EXPECT_EQ(uids(a, f.path).size(), 1u);
        }
        const auto order = examined(proxy);
        // At least eight, since the pass may open a folder again after the sync; the first eight
        // are the ones compared.
        ASSERT_GE(order.size(), 8u);
        // The order of these three is fixed although Archive and Work hold mail too: the Inbox
        // comes first, then Sent and Drafts.
        EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
                  (std::vector<std::string>{"INBOX", mb("Sent"), mb("Drafts")}));
        // The remaining five are compared as a set, because their order among themselves is not
        // part of the rule.
        EXPECT_EQ(std::set<std::string>(order.begin() + 3, order.begin() + 8),
                  (std::set<std::string>{mb("Junk"), mb("Trash"), mb("Archive"), mb("Work"), mb("Work/Sub")}));

        // A copy kept only here, in the folder the server is about to rename.
        const int64_t work = stored.at(mb("Work")).id;
        auto local = store_local_copy(shared_->db->lock(), a.id, work, message(100));
        ASSERT_TRUE(local.ok()) << local.error();

        // Renaming the parent moves the child with it, so one command changes two paths.
        ASSERT_TRUE(servers.rename_mailbox(c.login, mb("Work"), mb("Projects")));
        r = pass(a);
        ASSERT_TRUE(r.ok()) << r.error();
        stored = folders(a);
        // To the client a rename looks like two folders gone and two new ones. The old rows must
        // disappear and the mail must be fetched under the new paths.
        EXPECT_FALSE(stored.contains(mb("Work")));
        EXPECT_FALSE(stored.contains(mb("Work/Sub")));
        ASSERT_TRUE(stored.contains(mb("Projects")));
        ASSERT_TRUE(stored.contains(mb("Projects/Sub")));
        EXPECT_EQ(uids(a, mb("Projects")).size(), 1u);
        EXPECT_EQ(stored.at(mb("Projects/Sub")).name, "Sub");
        // The local copy went to the local account's folder of the same name.
        const auto where = message_location(shared_->db->lock(), *local);
        ASSERT_TRUE(where);
        const auto local_account = ensure_local_account(shared_->db->lock());
        ASSERT_TRUE(local_account.ok());
        EXPECT_EQ(where->account_id, *local_account);
        EXPECT_EQ(where->path, "Work");
        // In the local account's folder the copy has a positive uid.
        EXPECT_GT(where->uid, 0);
    }
}

TEST_F(AccountSyncLive, WindowNewMailFlagsExpungesAndQueuedChanges) {
    test::RecordingProxy proxy(servers_->imap_port);
    ASSERT_TRUE(proxy.ok());
    Account a = user(*servers_, "window", &proxy);
    Settings s;
    // With 120 messages and a window of 60 the first uid wanted is 120 - 60 + 1 = 61.
    s.initial_count = 60;
    shared_->settings->set(s);
    append_range(a, "INBOX", 1, 120);

    // First run: the newest 60 with one FETCH by sequence numbers, nothing announced.
    auto r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<int64_t> want;
    for (int64_t u = 61; u <= 120; ++u) want.push_back(u);
    EXPECT_EQ(uids(a, "INBOX"), want);
    const auto header_fetches = matching(proxy, "BODY.PEEK[HEADER]");
    ASSERT_EQ(header_fetches.size(), 1u);
    EXPECT_TRUE(header_fetches[0].ends_with(" FETCH 61:120 (UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])"))
        << header_fetches[0];
    // The ending checked above would also match a UID FETCH, so that form is ruled out separately.
    // In this new mailbox sequence numbers and uids are equal, and the range alone could not tell
    // them apart.
    EXPECT_EQ(header_fetches[0].find("UID FETCH"), std::string::npos) << header_fetches[0];
    EXPECT_TRUE(new_mail().empty());

    // Five more, two of them unread: 65 rows and one announcement of the two.
    append_range(a, "INBOX", 121, 123, "(\\Seen)");
    append_range(a, "INBOX", 124, 125);
    r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    // The window's 60 plus the five new ones. The 60 older messages on the server stay out, as
    // they lie below the window.
    EXPECT_EQ(uids(a, "INBOX").size(), 65u);
    auto mail = new_mail();
    // Uids 121 to 123 arrived already read and are stored without being announced.
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].account, a.email);
    ASSERT_EQ(mail[0].ids.size(), 2u);
    EXPECT_EQ(mail[0].lines[0].second, "message 124");
    EXPECT_EQ(mail[0].lines[1].second, "message 125");

    // Another client flags, reads and expunges; here 100 is read and 95 and
    // the newest, 125, are deleted, all three still queued. The server's
    // answer for 100 must not undo the local read, and neither deleted
    // message may come back (125 lies in the new-header range, 95 in a gap).
    ASSERT_TRUE(servers_->add_flags("window", "INBOX", 70, "\\Flagged"));
    ASSERT_TRUE(servers_->add_flags("window", "INBOX", 80, "\\Seen"));
    ASSERT_TRUE(servers_->add_flags("window", "INBOX", 100, "\\Answered"));
    ASSERT_TRUE(servers_->expunge("window", "INBOX", 90));
    {
        // folders() takes the store's lock itself, so the id is read before the lock is held
        // below.
        const int64_t inbox = folders(a).at("INBOX").id;
        DbLock db = shared_->db->lock();
        std::map<int64_t, int64_t> id;
        for (const auto &e : list_uid_flags(db, inbox)) id[e.uid] = e.id;
        // Changes the row and queues the operation together, which leaves the store as a local
        // action does: the row already shows the new state and the server has yet to hear of it.
        set_message_flags(db, id[100], true, false, false);
        queue_op(db, a.id, op_kind::kSeen, "INBOX", 100, "1");
        for (int64_t uid : {95, 125}) {
            delete_message(db, id[uid]);
            queue_op(db, a.id, op_kind::kDelete, "INBOX", uid, "");
        }
    }
    // The single folder sync is used so that the three operations are still queued when the
    // server's answer comes in.
    r = folder_sync(a, "INBOX");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(entry(a, "INBOX", 70)->flagged);
    EXPECT_TRUE(entry(a, "INBOX", 80)->seen);
    EXPECT_FALSE(entry(a, "INBOX", 90));
    ASSERT_TRUE(entry(a, "INBOX", 100));
    EXPECT_TRUE(entry(a, "INBOX", 100)->seen);
    // While a change for this message is queued, the server's flags for it are not taken over at
    // all, not even the unrelated \Answered. They arrive in the next pass, after the replay.
    EXPECT_FALSE(entry(a, "INBOX", 100)->answered);
    EXPECT_FALSE(entry(a, "INBOX", 95));
    EXPECT_FALSE(entry(a, "INBOX", 125));
    // Neither the flag changes nor the queued deletion of 125, which is unread on the server, may
    // cause an announcement.
    EXPECT_TRUE(new_mail().empty());

    // The next pass replays them first; then the server agrees.
    r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(list_ops(shared_->db->lock(), a.id).empty());
    EXPECT_NE(server_flags(*servers_, "window", "INBOX", 100).find("\\Seen"), std::string::npos);
    // The server must have lost the two messages as well, or a later sync would bring them back
    // now that no queued operation holds them off.
    const auto on_server = servers_->uids("window", "INBOX");
    EXPECT_EQ(std::count(on_server.begin(), on_server.end(), 95u), 0);
    EXPECT_EQ(std::count(on_server.begin(), on_server.end(), 125u), 0);
    EXPECT_TRUE(entry(a, "INBOX", 100)->seen);
    EXPECT_TRUE(entry(a, "INBOX", 100)->answered);
    // Of the 65 rows, 90 was expunged on the server and 95 and 125 were deleted here, which leaves
    // 62.
    EXPECT_EQ(uids(a, "INBOX").size(), 62u);
    EXPECT_TRUE(new_mail().empty());
}

// A first run larger than one header batch asks batch by batch, newest
// first, and stores every message of the window once.
TEST_F(AccountSyncLive, AFirstRunFetchesTheWindowInBatches) {
    test::RecordingProxy proxy(servers_->imap_port);
    ASSERT_TRUE(proxy.ok());
    Account a = user(*servers_, "batches", &proxy);
    Settings s;
    // Two full batches and three messages more, so that the last batch is a partial one.
    s.initial_count = 2 * kFirstRunBatch + 3;
    shared_->settings->set(s);
    // The mailbox holds seven messages more than the window, so uids 1 to 7 stay out and the first
    // one wanted is 8.
    const int total = static_cast<int>(2 * kFirstRunBatch + 10);
    append_range(a, "INBOX", 1, total);

    auto r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<int64_t> want;
    for (int64_t u = 8; u <= total; ++u) want.push_back(u);
    EXPECT_EQ(uids(a, "INBOX"), want);
    const auto header_fetches = matching(proxy, "BODY.PEEK[HEADER]");
    ASSERT_EQ(header_fetches.size(), 3u);
    const int64_t b = kFirstRunBatch;
    // The ranges go down from the top without a gap or an overlap. The last one is 8:10, because
    // total minus two batches is 10 and the window ends at 8.
    const std::string ranges[] = {fmt::format("{}:{}", total - b + 1, total),
                                  fmt::format("{}:{}", total - 2 * b + 1, total - b), fmt::format("8:{}", total - 2 * b)};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(header_fetches[i].ends_with(" FETCH " + ranges[i] + " (UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])"))
            << header_fetches[i];
    // Mail found by a first run is old to the user, so unread messages are not announced here,
    // however many batches they take.
    EXPECT_TRUE(new_mail().empty());
}

TEST_F(AccountSyncLive, ACachedFolderTakesOneRoundTripAndARefusedExamineChangesNothing) {
    test::RecordingProxy proxy(servers_->imap_port);
    ASSERT_TRUE(proxy.ok());
    Account a = user(*servers_, "piped", &proxy);
    append_range(a, "INBOX", 1, 30);
    ASSERT_TRUE(servers_->create_mailbox("piped", "Gone"));
    append_range(a, "Gone", 1, 3);
    // This pass fills the store; the one-trip form needs a cached folder whose uid range is known.
    auto r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(uids(a, "INBOX").size(), 30u);
    ASSERT_EQ(uids(a, "Gone").size(), 3u);

    // Nothing new: the flag read goes out with the EXAMINE, before its
    // answer is back, and no header FETCH or SEARCH follows. The relay holds
    // the EXAMINE's answer until the client sends more, so a loaded machine
    // cannot deliver it early.
    proxy.clear();
    // If the client waited for the EXAMINE's answer before it sent the flag read, the relay would
    // hold that answer back. A completed exchange thus depends on the client sending both.
    proxy.hold_answers_after(" EXAMINE \"INBOX\"");
    r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    const auto lines = proxy.client_lines();
    const auto examine = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string &l) { return l.ends_with(" EXAMINE \"INBOX\""); });
    ASSERT_NE(examine, lines.end());
    ASSERT_NE(examine + 1, lines.end());
    // The next recorded line must be the flag read over the cached uids 1 to 30, with no other
    // command between.
    EXPECT_TRUE(examine[1].ends_with(" UID FETCH 1:30 (UID FLAGS)")) << examine[1];
    // The tag is the text before the first space. It identifies the server's final answer to this
    // EXAMINE among the answers to other commands.
    const std::string tag = examine->substr(0, examine->find(' '));
    const auto answers = proxy.server_lines();
    const auto answered = std::find_if(answers.begin(), answers.end(), [&](const auto &l) {
        return l.text.starts_with(tag + " OK");
    });
    ASSERT_NE(answered, answers.end());
    // With the EXAMINE at position p the client had sent p + 1 lines once it was out. More than
    // that before the answer means the flag read had gone out too.
    EXPECT_GT(answered->client_lines_before, static_cast<size_t>(examine - lines.begin()) + 1);
    // With nothing new on the server, neither headers nor a search may be asked for, or the folder
    // would cost further round trips.
    EXPECT_TRUE(matching(proxy, "BODY.PEEK[HEADER]").empty());
    EXPECT_TRUE(matching(proxy, "UID SEARCH").empty());
    EXPECT_EQ(uids(a, "INBOX").size(), 30u);

    // Changes on the server: the pipelined form finds them as the
    // sequential one did.
    ASSERT_TRUE(servers_->add_flags("piped", "INBOX", 3, "\\Flagged"));
    // Uid 4 leaves a gap inside the cached range, which the flag read shows by not mentioning it.
    ASSERT_TRUE(servers_->expunge("piped", "INBOX", 4));
    // Two messages above the cached range, already read, so the new mail has to be found by uid
    // and not by an unread flag.
    append_range(a, "INBOX", 31, 32, "(\\Seen)");
    r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<int64_t> want;
    for (int64_t u = 1; u <= 32; ++u)
        if (u != 4) want.push_back(u);
    EXPECT_EQ(uids(a, "INBOX"), want);
    EXPECT_TRUE(entry(a, "INBOX", 3)->flagged);
    EXPECT_TRUE(entry(a, "INBOX", 32)->seen);

    // A folder gone from the server: its EXAMINE is refused, the flag read
    // sent with it fails unseen, nothing cached changes, and the next folder
    // on the same session is synced as ever.
    ASSERT_EQ(servers_->doveadm("mailbox delete -u piped Gone"), 0);
    ASSERT_TRUE(servers_->add_flags("piped", "INBOX", 5, "\\Seen"));
    // Taken from the store before another pass can run, so the deleted folder still has its row
    // and its cached mail.
    const auto folder_list = folders(a);
    const Folder gone = folder_list.at("Gone");
    const Folder inbox = folder_list.at("INBOX");
    // Both syncs share one session on purpose: answers left unread by the first would be taken as
    // answers to the second's commands.
    auto both = rt_.block_on([](std::shared_ptr<EngineShared> shared, Account a, Folder gone,
                                Folder inbox) -> asio::awaitable<std::pair<Result<void>, Result<void>>> {
        auto s = co_await imap_connect(a);
        // Without a connection both results carry the same error, so the checks below fail with
        // its text.
        if (!s) co_return std::pair{Result<void>(fail(s.error())), Result<void>(fail(s.error()))};
        auto first = co_await sync_imap_folder(shared, *s, a, gone.path, gone.role, gone.id);
        auto second = co_await sync_imap_folder(shared, *s, a, inbox.path, inbox.role, inbox.id);
        co_await imap_logout(*s);
        co_return std::pair{std::move(first), std::move(second)};
    }(shared_, a, gone, inbox));
    ASSERT_FALSE(both.first.ok());
    EXPECT_EQ(both.first.kind(), ErrorKind::protocol);
    // The prefix stands for the server's NO answer, a refusal, and not for silence. The connection
    // is still good, and the next folder can be synced on it.
    EXPECT_TRUE(both.first.error().starts_with("no response: ")) << both.first.error();
    // A refused EXAMINE says nothing about which messages exist, so it must not be read as an
    // empty folder and clear the cache.
    EXPECT_EQ(uids(a, "Gone"), (std::vector<int64_t>{1, 2, 3}));
    ASSERT_TRUE(both.second.ok()) << both.second.error();
    EXPECT_EQ(uids(a, "INBOX"), want);
    // The flag set just before proves that the second sync really read the server and did not just
    // leave the store as it was.
    EXPECT_TRUE(entry(a, "INBOX", 5)->seen);
}

TEST_F(AccountSyncLive, RenumberedInboxIsFetchedAgainQuietlyKeepingLocalCopies) {
    Account a = user(*servers_, "renum");
    append_range(a, "INBOX", 1, 3);
    auto r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    const int64_t inbox = folders(a).at("INBOX").id;
    // Kept because the refetched messages will have the same uids; the row id alone can tell old
    // rows from new ones.
    const int64_t first_row = cached(a, "INBOX").front().id;
    auto local = store_local_copy(shared_->db->lock(), a.id, inbox, message(50));
    ASSERT_TRUE(local.ok()) << local.error();
    // Drops the events of the first pass, so that the check at the end covers the renumbering
    // alone.
    new_mail();

    const uint32_t old = servers_->uidvalidity("renum", "INBOX");
    // A new UIDVALIDITY tells the client that uids remembered from before no longer name the same
    // messages. The mail itself stays on the server.
    ASSERT_EQ(servers_->doveadm(fmt::format("mailbox update -u renum --uid-validity {} INBOX", old + 7)), 0);
    ASSERT_EQ(servers_->uidvalidity("renum", "INBOX"), old + 7);
    append_range(a, "INBOX", 4, 4);  // unread: a normal run would announce it

    r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    // The new value has to be stored with the new rows, or the next pass would find a difference
    // again and fetch everything once more.
    EXPECT_EQ(load_folder_info(shared_->db->lock(), inbox)->uidvalidity, old + 7);
    // The local copy made above is in this folder too, but the uid list leaves it out. That it
    // survived is checked by its row id below.
    EXPECT_EQ(uids(a, "INBOX"), (std::vector<int64_t>{1, 2, 3, 4}));
    // Fetched again as new rows, not kept from the old numbering.
    EXPECT_GT(cached(a, "INBOX").front().id, first_row);
    EXPECT_TRUE(message_location(shared_->db->lock(), *local));
    // The unread message 4 is new, yet it stays unannounced: after a renumbering the client cannot
    // tell new mail from mail it had already shown.
    EXPECT_TRUE(new_mail().empty());
}

TEST_F(AccountSyncLive, ReplayGoesFirstWithFallbacksAndDropsOperationsOfVanishedFolders) {
    // This server offers neither MOVE nor UIDPLUS, so the replay has to manage with the basic
    // commands.
    test::MailServers limited(false, test::DovecotVariant{.limited = true});
    ASSERT_TRUE(limited.ok()) << limited.error();
    test::RecordingProxy proxy(limited.imap_port);
    ASSERT_TRUE(proxy.ok());
    Account a = user(limited, "replay", &proxy);
    append_range(a, "INBOX", 1, 3);
    auto r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    {
        const int64_t inbox = folders(a).at("INBOX").id;
        DbLock db = shared_->db->lock();
        std::map<int64_t, int64_t> id;
        for (const auto &e : list_uid_flags(db, inbox)) id[e.uid] = e.id;
        set_message_flags(db, id[1], true, false, false);
        // Four operations are queued: a flag change, a deletion, a move, and a flag for a folder
        // the server does not have.
        queue_op(db, a.id, op_kind::kSeen, "INBOX", 1, "1");
        delete_message(db, id[2]);
        queue_op(db, a.id, op_kind::kDelete, "INBOX", 2, "");
        delete_message(db, id[3]);
        queue_op(db, a.id, op_kind::kMove, "INBOX", 3, "Archive");
        queue_op(db, a.id, op_kind::kFlag, "Gone", 1, "1");
    }
    proxy.clear();
    r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    // The queue must be empty although the operation for "Gone" could not be carried out. Kept, it
    // would fail again in every pass.
    EXPECT_TRUE(list_ops(shared_->db->lock(), a.id).empty());

    EXPECT_EQ(matching(proxy, "UID MOVE").size(), 0u);
    EXPECT_EQ(matching(proxy, "UID EXPUNGE").size(), 0u);
    // Without MOVE, a move becomes three steps: copy to the target, mark the original as deleted,
    // expunge. The copy comes first, so the message exists in one of the folders at each point.
    EXPECT_EQ(matching(proxy, " UID COPY 3 \"Archive\"").size(), 1u);
    EXPECT_EQ(matching(proxy, " UID STORE 2 +FLAGS.SILENT (\\Deleted)").size(), 1u);
    EXPECT_EQ(matching(proxy, " UID STORE 3 +FLAGS.SILENT (\\Deleted)").size(), 1u);
    const auto lines = proxy.client_lines();
    // Gives the position of the first recorded line with this ending, or the number of lines when
    // there is none.
    const auto at = [&](std::string_view needle) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.ends_with(needle); }) -
               lines.begin();
    };
    // An absent EXPUNGE would give the position past the end, so this checks that one was sent
    // before the order is compared.
    EXPECT_LT(at(" EXPUNGE"), static_cast<long>(lines.size()));
    // The replay must be over before the folders are listed and read; otherwise the sync would
    // meet the server's old state.
    EXPECT_LT(at(" EXPUNGE"), at(" LIST \"\" \"*\""));

    EXPECT_EQ(limited.uids("replay", "INBOX"), std::vector<uint32_t>{1});
    EXPECT_NE(server_flags(limited, "replay", "INBOX", 1).find("\\Seen"), std::string::npos);
    EXPECT_EQ(limited.uids("replay", "Archive").size(), 1u);
    // The store follows in the same pass.
    EXPECT_EQ(uids(a, "INBOX"), std::vector<int64_t>{1});
    EXPECT_TRUE(entry(a, "INBOX", 1)->seen);
    // The moved message was deleted locally and comes back as a row fetched from Archive, in the
    // same pass that copied it there.
    EXPECT_EQ(uids(a, "Archive").size(), 1u);
}

TEST_F(AccountSyncLive, PrefetchKeepsToItsLimitsAndLeavesMailUnseen) {
    test::RecordingProxy proxy(servers_->imap_port);
    ASSERT_TRUE(proxy.ok());
    Account a = user(*servers_, "prefetch", &proxy);
    append_range(a, "INBOX", 1, 310);
    // The newest of all, and too large to prefetch.
    append(a, "INBOX", {message(400) + std::string(5'000'000, 'x') + "\r\n"});
    ASSERT_TRUE(servers_->create_mailbox("prefetch", "Work"));
    // Five messages above the limit of 40 that applies to a folder other than the Inbox.
    append_range(a, "Work", 1001, 1045);
    // Junk is given mail so that the zero below means it was left out and not that it was empty.
    append_range(a, "Junk", 2001, 2003);

    auto r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    // Counts the rows whose body is stored, or gives -1 when the query fails, so a failure cannot
    // pass as the zero expected for Junk.
    const auto with_body = [&](const std::string &path) {
        return query_int(shared_->db->lock(), "SELECT COUNT(*) FROM messages WHERE folder_id=? AND have_body=1",
                         folders(a).at(path).id)
            .value_or(-1);
    };
    // The first pass caches 311 headers here but stops at 300 bodies. The large message does not
    // use up one of the 300 places.
    EXPECT_EQ(with_body("INBOX"), 300);
    EXPECT_EQ(with_body("Work"), 40);
    EXPECT_EQ(with_body("Junk"), 0);
    // The newest 300 that fit: uids 11 to 310, not the large 311.
    EXPECT_EQ(query_int(shared_->db->lock(),
                        "SELECT MIN(uid)*1000+MAX(uid) FROM messages WHERE folder_id=? AND have_body=1",
                        folders(a).at("INBOX").id),
              11 * 1000 + 310);

    const auto fetches = matching(proxy, " (UID BODY.PEEK[])");
    // Bodies are fetched in groups of up to 25: 300 make 12 commands, and the 40 of Work make two,
    // with 25 and 15 messages.
    EXPECT_EQ(fetches.size(), 12u + 2u);
    // The uids are separated by commas, so the count of commas plus one is the number of messages
    // asked for.
    for (const auto &line : fetches) EXPECT_LE(std::count(line.begin(), line.end(), ',') + 1, 25) << line;

    std::string seen;
    // The search runs on the server over all mailboxes of the user. Fetching with PEEK does not
    // set \Seen, so downloading bodies ahead must leave it without a match.
    ASSERT_EQ(servers_->doveadm("search -u prefetch mailbox '*' SEEN", &seen), 0);
    EXPECT_EQ(seen, "");
}

TEST_F(AccountSyncLive, BlockedAndSpamMailGoesToJunkUnannounced) {
    Account a = user(*servers_, "junky");
    ASSERT_TRUE(add_blocked(shared_->db->lock(), "spammer@bad.test").ok());
    // The first pass has to be over before the junk mail arrives, since a first run announces
    // nothing and would hide the difference between junk and normal mail.
    append_range(a, "INBOX", 1, 1);
    auto r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    new_mail();

    // These become uids 2, 3 and 4: one from the blocked address, one marked by the server's spam
    // header, and an ordinary one.
    append(a, "INBOX",
           {"From: Spammer <spammer@bad.test>\r\nSubject: blocked\r\nMessage-ID: <b@bad.test>\r\n\r\nx\r\n",
            "From: Someone <someone@corvid.test>\r\nSubject: flagged\r\nX-Spam-Flag: YES\r\n"
            "Message-ID: <s@corvid.test>\r\n\r\ny\r\n",
            message(3)});
    r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    auto mail = new_mail();
    // All three arrive unread, so a single line proves that the two junk messages were sorted out
    // before the announcement was put together.
    ASSERT_EQ(mail.size(), 1u);
    ASSERT_EQ(mail[0].lines.size(), 1u);
    EXPECT_EQ(mail[0].lines[0].second, "message 3");
    // The junk rows leave the Inbox at once, while the server still has them there until the
    // queued moves are replayed.
    EXPECT_EQ(uids(a, "INBOX"), (std::vector<int64_t>{1, 4}));
    const auto queued = list_ops(shared_->db->lock(), a.id);
    ASSERT_EQ(queued.size(), 2u);
    for (const auto &op : queued) {
        EXPECT_EQ(op.kind, op_kind::kMove);
        EXPECT_EQ(op.arg, "Junk");
    }

    r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(servers_->uids("junky", "Junk").size(), 2u);
    EXPECT_EQ(servers_->uids("junky", "INBOX"), (std::vector<uint32_t>{1, 4}));
    // The replay runs ahead of the folder sync, so the messages reach the server's Junk and are
    // cached from there within this one pass.
    EXPECT_EQ(uids(a, "Junk").size(), 2u);
    EXPECT_TRUE(new_mail().empty());
}

TEST_F(AccountSyncLive, AHeaderBatchTheStoreRefusesFailsTheInboxAndThePass) {
    Account a = user(*servers_, "refused");
    // A pass over the empty mailbox creates the folder's row, whose id the trigger below needs.
    auto r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    const int64_t inbox = folders(a).at("INBOX").id;
    append_range(a, "INBOX", 1, 3);
    append_range(a, "Sent", 4, 4);
    // The condition on the folder id lets other folders store their mail. The trigger is
    // temporary, so it belongs to this database connection.
    ASSERT_TRUE(exec_sql(shared_->db->lock(),
                         fmt::format("CREATE TEMP TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.folder_id={} "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                     inbox))
                    .ok());

    // Sent is still synced, but a pass whose Inbox failed is a failed pass.
    r = pass(a);
    ASSERT_FALSE(r.ok());
    // The error begins with the folder's path, which tells the user which folder of the account
    // failed.
    EXPECT_TRUE(r.error().starts_with("INBOX: ")) << r.error();
    EXPECT_TRUE(uids(a, "INBOX").empty());
    EXPECT_EQ(uids(a, "Sent").size(), 1u);

    // Nothing of the batch counts as stored: the next pass fetches it.
    ASSERT_TRUE(exec_sql(shared_->db->lock(), "DROP TRIGGER refuse").ok());
    // With the trigger gone nothing else is repaired by hand: the next pass must find by itself
    // that the three messages are missing.
    r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(uids(a, "INBOX"), (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(AccountSyncLive, ManyNewMessagesOfALaterRunComeInBatchesOldestFirstAndAFailedBatchResumes) {
    test::RecordingProxy proxy(servers_->imap_port);
    ASSERT_TRUE(proxy.ok());
    Account a = user(*servers_, "later", &proxy);
    // These five are stored by a first run, so that the large delivery afterwards is handled as a
    // later one.
    append_range(a, "INBOX", 1, 5);
    auto r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(uids(a, "INBOX").size(), 5u);
    (void)new_mail();

    const int b = static_cast<int>(kLaterRunBatch);
    // Above the five cached messages lie two full batches and seven messages more, so a complete
    // run would take three fetches.
    const int total = 5 + 2 * b + 7;
    append_range(a, "INBOX", 6, total);
    // The store refuses a message of the second batch.
    const int64_t inbox = folders(a).at("INBOX").id;
    // The refused uid, 5 + b + 100, lies in the second batch, which covers 6 + b to 5 + 2b. The
    // first batch is stored before it is reached.
    ASSERT_TRUE(exec_sql(shared_->db->lock(),
                         fmt::format("CREATE TEMP TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.folder_id={} "
                                     "AND NEW.uid={} BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                     inbox, 5 + b + 100))
                    .ok());
    proxy.clear();
    r = pass(a);
    ASSERT_FALSE(r.ok());
    const auto upto = [](int64_t last) {
        std::vector<int64_t> want;
        for (int64_t u = 1; u <= last; ++u) want.push_back(u);
        return want;
    };
    // The first batch is kept and announced; nothing was asked in one answer.
    EXPECT_EQ(uids(a, "INBOX"), upto(5 + b));
    auto fetches = matching(proxy, "BODY.PEEK[HEADER]");
    // The failing second batch ends the folder's sync, so the seven messages of the third are not
    // asked for.
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_NE(fetches[0].find(" UID FETCH 6,7,8,"), std::string::npos) << fetches[0].substr(0, 60);
    // The list of uids ends with 5 + b, followed by the space and bracket that open the items
    // asked for.
    EXPECT_NE(fetches[0].find(fmt::format(",{} (", 5 + b)), std::string::npos);
    EXPECT_NE(fetches[1].find(fmt::format(" UID FETCH {},", 6 + b)), std::string::npos) << fetches[1].substr(0, 60);
    auto mail = new_mail();
    ASSERT_EQ(mail.size(), 1u);
    // All of the first batch is announced although the pass failed. Those messages are cached now,
    // and the next pass would not see them as new.
    EXPECT_EQ(mail[0].ids.size(), static_cast<size_t>(b));

    // The next run asks only for what lies above the stored batch.
    ASSERT_TRUE(exec_sql(shared_->db->lock(), "DROP TRIGGER refuse").ok());
    proxy.clear();
    r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(uids(a, "INBOX"), upto(total));
    fetches = matching(proxy, "BODY.PEEK[HEADER]");
    // What is left is one full batch and the last seven messages, 6 + 2b to 12 + 2b.
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_NE(fetches[0].find(fmt::format(" UID FETCH {},", 6 + b)), std::string::npos) << fetches[0].substr(0, 60);
    EXPECT_NE(fetches[1].find(fmt::format(" UID FETCH {},", 6 + 2 * b)), std::string::npos) << fetches[1].substr(0, 60);
    EXPECT_TRUE(fetches[1].find(fmt::format(",{} (", total)) != std::string::npos);
}

TEST_F(AccountSyncLive, AFirstRunOfAFolderLargerThanABatchStoresEachMessageOnceAndAFailedBatchKeepsTheEarlierOnes) {
    test::RecordingProxy proxy(servers_->imap_port);
    ASSERT_TRUE(proxy.ok());
    Account a = user(*servers_, "firstfail", &proxy);
    const int b = static_cast<int>(kFirstRunBatch);
    const int total = 2 * b + 10;
    Settings s;
    // The window is larger than the mailbox, so the first run wants the whole folder, down to
    // message 1.
    s.initial_count = static_cast<uint32_t>(total + 100);
    shared_->settings->set(s);
    append_range(a, "INBOX", 1, total);
    // A message of the second batch (newest first) is refused by the store.
    ASSERT_TRUE(exec_sql(shared_->db->lock(),
                         fmt::format("CREATE TEMP TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.uid={} AND "
                                     "NEW.folder_id=(SELECT id FROM folders WHERE account_id={} AND path='INBOX') "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                     total - b - 5, a.id))
                    .ok());
    const auto range = [](int64_t first, int64_t last) {
        std::vector<int64_t> want;
        for (int64_t u = first; u <= last; ++u) want.push_back(u);
        return want;
    };
    const auto stored_once = [&] {
        const int64_t inbox = folders(a).at("INBOX").id;
        // Compares the number of rows with the numbers of different uids and Message-IDs, so a
        // message stored twice shows even under another uid. A query without a value counts as a
        // failure.
        return query_int(shared_->db->lock(),
                         "SELECT COUNT(*) = COUNT(DISTINCT uid) AND COUNT(*) = COUNT(DISTINCT msgid) FROM messages "
                         "WHERE folder_id=?",
                         inbox)
                   .value_or(0) == 1;
    };

    auto r = pass(a);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("INBOX: ")) << r.error();
    // The newest batch was stored and stays; the third was asked for while
    // the second was being stored, and its answer is read and dropped.
    EXPECT_EQ(uids(a, "INBOX"), range(total - b + 1, total));
    EXPECT_TRUE(stored_once());
    const auto fetches = matching(proxy, "BODY.PEEK[HEADER]");
    // Three fetches although the second batch failed: the next batch is requested ahead. Its
    // answer has to be read all the same, or it would be left in the session for the following
    // command.
    ASSERT_EQ(fetches.size(), 3u);
    EXPECT_NE(fetches[2].find(" FETCH 1:10 ("), std::string::npos) << fetches[2].substr(0, 60);

    // The next run fetches what is missing below it, and nothing twice.
    ASSERT_TRUE(exec_sql(shared_->db->lock(), "DROP TRIGGER refuse").ok());
    r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    // The cached top of the folder must not make the next run take it for complete: the messages
    // below were never stored and still belong to the window.
    EXPECT_EQ(uids(a, "INBOX"), range(1, total));
    EXPECT_TRUE(stored_once());
    // Counts the rows directly, because uids() lists only what list_uid_flags reports and would
    // not show rows that function leaves out.
    EXPECT_EQ(query_int(shared_->db->lock(), "SELECT COUNT(*) FROM messages WHERE folder_id=?",
                        folders(a).at("INBOX").id),
              total);
    // The messages fetched by the second run are unread, yet they complete the first window and
    // are not new mail, so neither run announces them.
    EXPECT_TRUE(new_mail().empty());
}

}  // namespace
}  // namespace corvid
