// Covers the IDLE watcher against scripted IMAP servers, for what the real
// server can't be made to do on cue: a keep-alive that must not wake the
// runner, a change that must (once, after DONE, with IDLE sent again on the
// same connection), an IDLE that runs its full time (DONE and IDLE again on
// the same connection, without a wake or a log line), a server that never
// grants IDLE or never completes DONE
// (both waits bounded, then a logged retry after the back-off), and the
// back-off's growth.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "base/text.h"
#include "engine/idle_watcher.h"
#include "platform/data_dir.h"
#include "support/peer_suite.h"
#include "support/scripted_peer.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

TEST(IdleBackoff, DoublesUpToTheLimit) {
    Millis b{30'000};
    std::vector<int64_t> seen;
    for (int i = 0; i < 7; ++i) {
        seen.push_back(b.count() / 1000);
        b = next_idle_backoff(b, Millis{600'000});
    }
    EXPECT_EQ(seen, (std::vector<int64_t>{30, 60, 120, 240, 480, 600, 600}));
}

// Logs in, answers CAPABILITY with `caps` and SELECT INBOX.
void open_inbox(test::PeerConnection &c, const std::string &caps = "IMAP4rev1 IDLE") {
    c.send("* OK ready\r\n");
    c.read_line();  // a1 LOGIN
    c.send("a1 OK in\r\n");
    c.read_line();  // a2 CAPABILITY
    c.send("* CAPABILITY " + caps + "\r\na2 OK\r\n");
    if (caps.find("IDLE") == std::string::npos) {
        c.read_line();  // a3 LOGOUT
        c.send("* BYE\r\na3 OK\r\n");
        return;
    }
    c.read_line();  // a3 SELECT "INBOX"
    c.send("* 3 EXISTS\r\na3 OK [READ-WRITE] done\r\n");
}

std::string log_text() {
    std::ifstream in(data_dir() / "corvidmail.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class IdleScripted : public test::PeerSuite {
protected:
    void TearDown() override {
        for (auto &t : tasks_) t.abort();
        PeerSuite::TearDown();
    }

    // Counts the trigger's wakes.
    void count_wakes() {
        auto waiter = [](std::shared_ptr<SyncTrigger> t, std::atomic<int> *n) -> asio::awaitable<void> {
            for (;;) {
                co_await t->wait();
                ++*n;
            }
        };
        tasks_.push_back(spawn_task(rt_, waiter(trigger_, &wakes_)));
    }
    void watch(const Account &a, IdleTiming timing) {
        tasks_.push_back(spawn_task(rt_, run_idle_watcher(a, trigger_, timing)));
    }
    static bool wait_for(const std::function<bool()> &done, Millis limit = 10s) {
        const auto until = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::shared_ptr<SyncTrigger> trigger_ = std::make_shared<SyncTrigger>();
    std::atomic<int> wakes_{0};
    std::vector<TaskHandle> tasks_;
};

// A keep-alive wakes nobody; a change wakes the runner once, after a
// completed DONE, and IDLE goes on on the same connection.
TEST_F(IdleScripted, AChangeWakesTheRunnerAndAKeepAliveDoesNot) {
    std::atomic<bool> send_change{false};
    std::atomic<bool> idle_again{false};
    std::string done_line;
    test::ScriptedPeer peer([&](test::PeerConnection &c) {
        open_inbox(c);
        if (!c.read_line().starts_with("idle1 IDLE")) return;
        c.send("+ idling\r\n* OK Still here\r\n");
        while (!send_change) std::this_thread::sleep_for(5ms);
        c.send("* 4 EXISTS\r\n");
        done_line = c.read_line();
        c.send("* 1 RECENT\r\nidle1 OK IDLE terminated\r\n");
        if (c.read_line().starts_with("idle2 IDLE")) idle_again = true;
        c.send("+ idling\r\n");
        c.wait_closed();
    });
    count_wakes();
    watch(peer_account(AccountKind::Imap, peer.port(), Security::None, "u", "p"), IdleTiming{});
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(wakes_, 0);
    send_change = true;
    ASSERT_TRUE(wait_for([&] { return idle_again.load(); }));
    EXPECT_EQ(done_line, "DONE\r\n");
    EXPECT_TRUE(wait_for([&] { return wakes_ == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(wakes_, 1);
    EXPECT_EQ(peer.accepted(), 1);
    for (auto &t : tasks_) t.abort();  // closes the connection the peer waits on
}

// Neither the grant of IDLE nor the completion of DONE is waited for without
// end: each failure is logged, wakes nobody, and the watcher connects again
// after its back-off.
TEST_F(IdleScripted, TheRepliesToIdleAndDoneAreBounded) {
    IdleTiming timing;
    timing.reply = 300ms;
    timing.first_backoff = 50ms;
    struct Case {
        const char *name;
        const char *email;
        std::function<void(test::PeerConnection &)> idle;
    } cases[] = {
        {"no continuation", "idle-cont@corvid.test", [](test::PeerConnection &c) { c.wait_closed(); }},
        {"no completion", "idle-done@corvid.test",
         [](test::PeerConnection &c) {
             c.send("+ idling\r\n* 9 EXISTS\r\n");
             c.read_line();  // DONE
             c.wait_closed();
         }},
    };
    for (const auto &k : cases) {
        test::ScriptedPeer peer([&](test::PeerConnection &c) {
            open_inbox(c);
            c.read_line();  // idle1 IDLE
            k.idle(c);
        });
        Account a = peer_account(AccountKind::Imap, peer.port(), Security::None, "u", "p");
        a.email = k.email;
        count_wakes();
        watch(a, timing);
        EXPECT_TRUE(wait_for([&] { return peer.accepted() >= 2; })) << k.name;
        EXPECT_NE(log_text().find("IDLE " + a.email + ": "), std::string::npos) << k.name;
        EXPECT_EQ(wakes_, 0) << k.name;
        for (auto &t : tasks_) t.abort();
        tasks_.clear();
    }
}

// An IDLE that runs its full time wakes nobody and logs nothing: DONE, and
// IDLE again at once on the same connection, over TLS as over a plain one;
// a change after a few such renewals still wakes the runner.
TEST_F(IdleScripted, AQuietIdleIsRenewedOnTheSameConnection) {
    for (const Security sec : {Security::None, Security::Tls}) {
        SCOPED_TRACE(sec == Security::Tls ? "TLS" : "plain");
        const auto files = other_;
        std::mutex mutex;
        std::vector<std::string> lines;  // what the client sent after SELECT
        std::atomic<bool> changed{false};
        test::ScriptedPeer peer([&, files, sec](test::PeerConnection &c) {
            if (sec == Security::Tls && !c.start_tls(files.cert, files.key)) return;
            open_inbox(c);
            for (int n = 1; n <= 3; ++n) {
                const std::string idle = c.read_line();
                const std::string tag = idle.substr(0, idle.find(' '));
                c.send("+ idling\r\n");
                if (n == 3) c.send("* 4 EXISTS\r\n");
                const std::string done = c.read_line();
                {
                    std::lock_guard lock(mutex);
                    lines.push_back(idle);
                    lines.push_back(done);
                }
                c.send(tag + " OK IDLE terminated\r\n");
            }
            changed = true;
            c.read_line();  // idle4 IDLE
            c.send("+ idling\r\n");
            c.wait_closed();
        });
        Account a = peer_account(AccountKind::Imap, peer.port(), sec, "u", "p");
        a.email = "quiet@corvid.test";
        IdleTiming timing;
        timing.idle_wait = 300ms;
        count_wakes();
        watch(a, timing);
        ASSERT_TRUE(wait_for([&] { return changed.load(); }));
        EXPECT_TRUE(wait_for([&] { return wakes_ == 1; }));
        EXPECT_EQ(peer.accepted(), 1);
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(lines, (std::vector<std::string>{"idle1 IDLE\r\n", "DONE\r\n", "idle2 IDLE\r\n", "DONE\r\n",
                                                       "idle3 IDLE\r\n", "DONE\r\n"}));
        }
        EXPECT_EQ(log_text().find("quiet@corvid.test"), std::string::npos);
        for (auto &t : tasks_) t.abort();
        tasks_.clear();
        wakes_ = 0;
    }
}

// A server without IDLE: LOGOUT, the task ends, no log line, no wake.
TEST_F(IdleScripted, WithoutIdleTheWatcherEndsQuietly) {
    std::atomic<bool> logged_out{false};
    test::ScriptedPeer peer([&](test::PeerConnection &c) {
        open_inbox(c, "IMAP4rev1");
        logged_out = true;
        c.wait_closed();
    });
    Account a = peer_account(AccountKind::Imap, peer.port(), Security::None, "u", "p");
    a.email = "no-idle@corvid.test";
    count_wakes();
    watch(a, IdleTiming{});
    ASSERT_TRUE(wait_for([&] { return tasks_.back().finished(); }));
    EXPECT_TRUE(logged_out);
    EXPECT_EQ(peer.accepted(), 1);
    EXPECT_EQ(log_text().find("no-idle@corvid.test"), std::string::npos);
    EXPECT_EQ(wakes_, 0);
}

}  // namespace
}  // namespace corvid
