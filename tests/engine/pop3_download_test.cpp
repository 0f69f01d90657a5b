// Covers the POP3 download pass against scripted servers, for what the real
// server can't be made to do: refuse one RETR (the message is skipped and
// tried again next time) and break off inside a message (what was stored
// before stays, the broken one is not taken, nothing is deleted) and send a
// message without end (cut off at the bound; the pass goes on).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/pop3_download.h"
#include "net/runtime.h"
#include "store/ops.h"
#include "support/engine_store_fixture.h"
#include "support/scripted_peer.h"

namespace corvid {
namespace {

class Pop3DownloadScripted : public test::EngineStoreTest {
protected:
    void SetUp() override {
        EngineStoreTest::SetUp();
        set_english(true);
        set_deadline_cap_for_tests(std::chrono::milliseconds(2000));
    }
    void TearDown() override {
        set_deadline_cap_for_tests(std::chrono::milliseconds(0));
        set_english(false);
    }

    Account pop3_account(uint16_t port) {
        Account a = account(AccountKind::Pop3, "me@corvid.test");
        a.in_host = "127.0.0.1";
        a.in_port = port;
        a.in_sec = Security::None;
        a.username = "me";
        a.password = "pw";
        return a;
    }

    std::vector<std::string> inbox_subjects(const Account &a) {
        std::vector<std::string> out;
        DbLock lock = db();
        auto st = Statement::prepare(lock.conn(),
                                     "SELECT m.subject FROM messages m JOIN folders f ON f.id=m.folder_id "
                                     "WHERE f.account_id=? AND f.path='INBOX' ORDER BY m.uid");
        if (!st || !st->bind_all(a.id)) return out;
        while (st->step() == Statement::Step::Row) out.push_back(st->get_text(0).value_or("?"));
        return out;
    }

    Runtime rt_;
};

std::string stored_message(int n) {
    return fmt::format("From: s{}@corvid.test\r\nSubject: msg {}\r\n\r\nbody {}\r\n", n, n, n);
}

// The server's side up to a listing of `count` messages "u1".."uN".
void greet_and_list(test::PeerConnection &c, int count) {
    c.send("+OK ready\r\n");
    c.read_line();  // USER
    c.send("+OK\r\n");
    c.read_line();  // PASS
    c.send("+OK in\r\n");
    c.read_line();  // UIDL
    std::string listing = "+OK\r\n";
    for (int n = 1; n <= count; ++n) listing += fmt::format("{} u{}\r\n", n, n);
    c.send(listing + ".\r\n");
}

// Answers RETR n with message n, DELE and QUIT with +OK, and records every
// command it was sent.
void answer(test::PeerConnection &c, std::vector<std::string> &commands, int refused) {
    for (;;) {
        const std::string line = c.read_line();
        if (line.empty()) return;
        commands.push_back(line.substr(0, line.find('\r')));
        int n = 0;
        if (std::sscanf(line.c_str(), "RETR %d", &n) == 1) {
            if (n == refused)
                c.send("-ERR gone\r\n");
            else
                c.send("+OK\r\n" + stored_message(n) + ".\r\n");
        } else {
            c.send("+OK\r\n");
            if (line.starts_with("QUIT")) return;
        }
    }
}

TEST_F(Pop3DownloadScripted, ARefusedRetrSkipsTheMessageUntilTheNextPass) {
    std::vector<std::string> commands;
    test::ScriptedPeer peer([&commands](test::PeerConnection &c) {
        greet_and_list(c, 3);
        answer(c, commands, 2);
    });
    const Account a = pop3_account(peer.port());
    auto r = rt_.block_on(sync_pop3_account(engine().shared, a));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(inbox_subjects(a), (std::vector<std::string>{"msg 1", "msg 3"}));
    EXPECT_EQ(commands, (std::vector<std::string>{"RETR 1", "DELE 1", "RETR 2", "RETR 3", "DELE 3", "QUIT"}));
    EXPECT_TRUE(is_pop_seen(db(), a.id, "u1"));
    EXPECT_FALSE(is_pop_seen(db(), a.id, "u2"));
    EXPECT_TRUE(is_pop_seen(db(), a.id, "u3"));
}

// A connection lost inside the second message: the first stays stored and
// taken, the second is neither; no QUIT, so the server deletes nothing.
TEST_F(Pop3DownloadScripted, ALostConnectionKeepsWhatWasStored) {
    std::vector<std::string> commands;
    test::ScriptedPeer peer([&commands](test::PeerConnection &c) {
        greet_and_list(c, 3);
        for (;;) {
            const std::string line = c.read_line();
            if (line.empty()) return;
            commands.push_back(line.substr(0, line.find('\r')));
            if (line.starts_with("RETR 1")) {
                c.send("+OK\r\n" + stored_message(1) + ".\r\n");
            } else if (line.starts_with("DELE")) {
                c.send("+OK\r\n");
            } else {
                c.send("+OK\r\nFrom: s2@corvid.test\r\nSubject: half");
                return;  // the connection closes here
            }
        }
    });
    const Account a = pop3_account(peer.port());
    auto r = rt_.block_on(sync_pop3_account(engine().shared, a));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "POP3 EOF");
    EXPECT_EQ(inbox_subjects(a), std::vector<std::string>{"msg 1"});
    EXPECT_TRUE(is_pop_seen(db(), a.id, "u1"));
    EXPECT_FALSE(is_pop_seen(db(), a.id, "u2"));
    EXPECT_EQ(commands, (std::vector<std::string>{"RETR 1", "DELE 1", "RETR 2"}));
    // A failed pass announces nothing.
    for (const auto &e : events()) EXPECT_FALSE(std::holds_alternative<event::FoldersChanged>(e));
}

// A message whose answer never ends: past the bound its connection is
// closed, the message is reported, taken and left on the server, and the
// pass goes on over a new connection, where the deletion of the message
// stored before it is asked for again (the closed one never reached QUIT).
TEST_F(Pop3DownloadScripted, AnAnswerWithoutEndIsCutOffAndThePassGoesOn) {
    std::mutex mutex;
    std::vector<std::string> commands;
    test::ScriptedPeer peer([&](test::PeerConnection &c) {
        greet_and_list(c, 3);
        for (;;) {
            const std::string line = c.read_line();
            if (line.empty()) return;
            {
                std::lock_guard lock(mutex);
                commands.push_back(line.substr(0, line.find('\r')));
            }
            int n = 0;
            if (std::sscanf(line.c_str(), "RETR %d", &n) == 1 && n == 2) {
                c.send("+OK\r\n");
                const std::string chunk(64 * 1024, 'x');
                for (int i = 0; i < 1024 && c.send(chunk); ++i) {
                }
                return;  // a client that read on gets "POP3 EOF"
            }
            if (n > 0) {
                c.send("+OK\r\n" + stored_message(n) + ".\r\n");
            } else {
                c.send("+OK\r\n");
                if (line.starts_with("QUIT")) return;
            }
        }
    });
    const Account a = pop3_account(peer.port());
    auto r = rt_.block_on(sync_pop3_account(engine().shared, a, 1000));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(inbox_subjects(a), (std::vector<std::string>{"msg 1", "msg 3"}));
    EXPECT_TRUE(is_pop_seen(db(), a.id, "u2"));
    EXPECT_EQ(peer.accepted(), 2);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(commands, (std::vector<std::string>{"RETR 1", "DELE 1", "RETR 2", "DELE 1", "RETR 3", "DELE 3",
                                                      "QUIT"}));
    }
    int errors = 0;
    for (const auto &e : events())
        if (const auto *error = std::get_if<event::Error>(&e)) {
            ++errors;
            EXPECT_EQ(error->text,
                      "The message on the server is too large to download and was left there: 2 (u2): more than 1000 B");
        }
    EXPECT_EQ(errors, 1);
}

}  // namespace
}  // namespace corvid
