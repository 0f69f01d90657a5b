// Covers the POP3 download pass against the private Dovecot: the first pass
// takes the newest messages and deletes only what it stored, later passes
// take what is new (blocked senders filed away, new mail announced), kept
// mail stays on the server, a message over the size bound is reported and
// left there, a store that fails or a seen list that can't be read loses
// nothing, and a refused login shows no password.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/pop3_download.h"
#include "store/log.h"
#include "store/schema.h"
#include "store/sender_lists.h"
#include "support/live_suite.h"
#include "support/mail_servers.h"

namespace corvid {
namespace {

class Pop3DownloadLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() { start_servers(false, "pat", "pat-pw"); }

    void SetUp() override {
        LiveSuite::SetUp();
        auto conn = open_store(":memory:");
        ASSERT_TRUE(conn.ok()) << conn.error();
        channel_ = std::make_shared<EventChannel>();
        shared_ = std::make_shared<EngineShared>(channel_, std::function<void()>{});
        shared_->db = std::make_shared<Db>(std::move(conn).value());
        shared_->settings = std::make_shared<SharedSettings>();
    }

    DbLock db() { return shared_->db->lock(); }

    // A POP3 account of a fresh server user, saved in the store.
    Account account(const std::string &login, bool keep) {
        servers_->add_user(login, login + "-pw");
        Account a = servers_->account(login, login + "-pw", AccountKind::Pop3, Security::Tls, Security::Tls);
        a.pop_keep = keep;
        a.enabled = true;
        auto id = save_account(db(), a);
        EXPECT_TRUE(id.ok()) << id.error();
        a.id = id.value_or(0);
        return a;
    }

    static std::string message(int n, const std::string &from = "") {
        const std::string sender = from.empty() ? fmt::format("Sender {} <s{}@corvid.test>", n, n) : from;
        return fmt::format(
            "From: {}\r\nTo: pat@corvid.test\r\nSubject: msg {}\r\nMessage-ID: <{}.m@corvid.test>\r\n"
            "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\nbody {}\r\n",
            sender, n, n, n);
    }
    void save(const std::string &login, int n, const std::string &from = "") {
        ASSERT_TRUE(servers_->save_message(login, "INBOX", message(n, from)));
    }

    Result<void> pass(const Account &a, size_t bound = kMaxPop3Answer) {
        return rt_.block_on(sync_pop3_account(shared_, a, bound));
    }

    // Subjects of the account's messages in one folder, by uid.
    std::vector<std::string> subjects(const Account &a, const std::string &path) {
        std::vector<std::string> out;
        DbLock lock = db();
        auto st = Statement::prepare(lock.conn(),
                                     "SELECT m.subject FROM messages m JOIN folders f ON f.id=m.folder_id "
                                     "WHERE f.account_id=? AND f.path=? ORDER BY m.uid");
        EXPECT_TRUE(st.ok());
        if (!st || !st->bind_all(a.id, path)) return out;
        while (st->step() == Statement::Step::Row) out.push_back(st->get_text(0).value_or("?"));
        return out;
    }
    static std::vector<std::string> range(int from, int to) {
        std::vector<std::string> out;
        for (int n = from; n <= to; ++n) out.push_back(fmt::format("msg {}", n));
        return out;
    }
    // Subjects of the messages the server still holds, in its order.
    std::vector<std::string> on_server(const std::string &login) {
        std::string out;
        EXPECT_EQ(servers_->doveadm("fetch -u " + login + " hdr mailbox INBOX ALL", &out), 0) << out;
        std::vector<std::string> found;
        for (size_t at = out.find("Subject: "); at != std::string::npos; at = out.find("Subject: ", at + 1)) {
            const size_t end = out.find_first_of("\r\n", at);
            found.push_back(out.substr(at + 9, end - at - 9));
        }
        return found;
    }
    int64_t seen_rows(const Account &a) {
        return query_int(db(), "SELECT COUNT(*) FROM pop_seen WHERE account_id=?", a.id).value_or(-1);
    }

    template <class E>
    size_t count_events(const std::vector<EngineEvent> &events) {
        return std::count_if(events.begin(), events.end(),
                             [](const EngineEvent &e) { return std::holds_alternative<E>(e); });
    }

    std::shared_ptr<EventChannel> channel_;
    std::shared_ptr<EngineShared> shared_;
};

// First pass with 15 messages and initial_count 10: the newest 10 are stored
// and announced to nobody; the server keeps only the 5 passed over. The next
// pass takes two new ones: the blocked sender's goes to Trash (a POP3
// account has no Junk), the other is announced.
TEST_F(Pop3DownloadLive, FirstPassTakesTheNewestAndLaterPassesTheNew) {
    const Account a = account("fay", false);
    for (int n = 1; n <= 15; ++n) save("fay", n);
    Settings s;
    s.initial_count = 10;
    shared_->settings->set(s);

    auto r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(subjects(a, "INBOX"), range(6, 15));
    EXPECT_EQ(on_server("fay"), range(1, 5));
    EXPECT_EQ(seen_rows(a), 15);
    auto events = channel_->drain();
    EXPECT_EQ(count_events<event::NewMail>(events), 0u);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::holds_alternative<event::FoldersChanged>(events.back()));
    // The account's other folders are there, named in the current language.
    EXPECT_EQ(query_text(db(), "SELECT name FROM folders WHERE account_id=? AND role='trash'", a.id), "Trash");
    EXPECT_EQ(query_text(db(), "SELECT name FROM folders WHERE account_id=? AND role='sent'", a.id), "Sent");

    ASSERT_TRUE(add_blocked(db(), "spam@corvid.test").ok());
    save("fay", 16, "Spammer <spam@corvid.test>");
    save("fay", 17, "<plain@corvid.test>");
    r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<std::string> inbox = range(6, 15);
    inbox.push_back("msg 17");
    EXPECT_EQ(subjects(a, "INBOX"), inbox);
    EXPECT_EQ(subjects(a, "Trash"), std::vector<std::string>{"msg 16"});
    EXPECT_EQ(on_server("fay"), range(1, 5));
    events = channel_->drain();
    ASSERT_EQ(count_events<event::NewMail>(events), 1u);
    for (const auto &e : events) {
        if (const auto *mail = std::get_if<event::NewMail>(&e)) {
            EXPECT_EQ(mail->account, a.email);
            // Without a name the sender shows as the address.
            EXPECT_EQ(mail->lines, (std::vector<std::pair<std::string, std::string>>{{"plain@corvid.test", "msg 17"}}));
            EXPECT_EQ(mail->ids.size(), 1u);
        }
    }

    // Nothing new: nothing stored twice.
    r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(subjects(a, "INBOX").size(), 11u);
}

// With pop_keep on the server keeps everything, and what was taken is not
// taken again.
TEST_F(Pop3DownloadLive, KeptMailStaysOnTheServerAndIsTakenOnce) {
    const Account a = account("gus", true);
    for (int n = 1; n <= 3; ++n) save("gus", n);
    ASSERT_TRUE(pass(a).ok());
    ASSERT_TRUE(pass(a).ok());
    EXPECT_EQ(subjects(a, "INBOX"), range(1, 3));
    EXPECT_EQ(on_server("gus"), range(1, 3));
}

// A message over the bound is reported once, left on the server (not even
// with pop_keep off) and not asked for again; the others are taken.
TEST_F(Pop3DownloadLive, AMessageOverTheBoundIsReportedAndLeftOnTheServer) {
    const Account a = account("hal", false);
    save("hal", 1);
    ASSERT_TRUE(servers_->save_message("hal", "INBOX", message(2) + std::string(2000, 'x') + "\r\n"));
    save("hal", 3);

    auto r = pass(a, 1000);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(subjects(a, "INBOX"), (std::vector<std::string>{"msg 1", "msg 3"}));
    EXPECT_EQ(on_server("hal"), std::vector<std::string>{"msg 2"});
    auto events = channel_->drain();
    ASSERT_EQ(count_events<event::Error>(events), 1u);

    r = pass(a, 1000);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(count_events<event::Error>(channel_->drain()), 0u);
    EXPECT_EQ(on_server("hal"), std::vector<std::string>{"msg 2"});
}

// A message the store refuses ends the pass with the store's error: it is
// neither recorded as taken nor deleted on the server; the one stored before
// it is deleted there all the same. Once the store works it is taken.
TEST_F(Pop3DownloadLive, AFailedStoreEndsThePassAndLosesNothing) {
    const Account a = account("ivy", false);
    for (int n = 1; n <= 3; ++n) save("ivy", n);
    {
        DbLock lock = db();
        ASSERT_TRUE(lock->exec("CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.subject='msg 2' "
                               "BEGIN SELECT RAISE(ABORT, 'disk full'); END;")
                        .ok());
    }
    auto r = pass(a);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.kind(), ErrorKind::store);
    EXPECT_NE(r.error().find("disk full"), std::string::npos) << r.error();
    EXPECT_EQ(subjects(a, "INBOX"), range(1, 1));
    EXPECT_EQ(seen_rows(a), 1);
    EXPECT_EQ(on_server("ivy"), range(2, 3));

    {
        DbLock lock = db();
        ASSERT_TRUE(lock->exec("DROP TRIGGER refuse").ok());
    }
    r = pass(a);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(subjects(a, "INBOX"), range(1, 3));
    EXPECT_TRUE(on_server("ivy").empty());
}

// A seen list that can't be read ends the pass before anything is taken:
// it never counts as a first pass, which would take the newest messages
// again.
TEST_F(Pop3DownloadLive, AnUnreadableSeenListIsNoFirstPass) {
    const Account a = account("jan", false);
    save("jan", 1);
    ASSERT_TRUE(pass(a).ok());
    for (int n = 2; n <= 4; ++n) save("jan", n);
    {
        DbLock lock = db();
        ASSERT_TRUE(lock->exec("ALTER TABLE pop_seen RENAME TO pop_seen_away").ok());
    }
    auto r = pass(a);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.kind(), ErrorKind::store);
    EXPECT_EQ(subjects(a, "INBOX"), range(1, 1));
    EXPECT_EQ(on_server("jan"), range(2, 4));
}

// A refused login gives the server's refusal with the PASS command hidden;
// the password is nowhere in the text.
TEST_F(Pop3DownloadLive, ARefusedLoginShowsNoPassword) {
    Account a = account("kim", false);
    a.password = "wrong-Secret-42";
    auto r = pass(a);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.kind(), ErrorKind::authentication);
    EXPECT_NE(r.error().find("PASS ***"), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find("wrong-Secret-42"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace corvid
