// The POP3 session against scripted peers, for the faults a real server
// can't be made to show: a refusing, endless, closing or silent server, bytes
// after the STLS answer, a refused RETR, multi-line answers that stall, end
// early, arrive slowly, trickle past their deadline or never end, and UIDL
// lines that don't read.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pop3/session.h"
#include "support/peer_suite.h"
#include "support/scripted_peer.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

class Pop3Scripted : public test::PeerSuite {
protected:
    static Account peer_account(uint16_t port, Security sec) {
        return PeerSuite::peer_account(AccountKind::Pop3, port, sec, "u", "secret");
    }
    Result<Pop3Session> connect(const Account &a) { return rt_.block_on(pop3_connect(a)); }
};

TEST_F(Pop3Scripted, ErrorTexts) {
    test::ScriptedPeer busy([](test::PeerConnection &c) { c.send("-ERR busy, try later\r\n"); });
    auto s = connect(peer_account(busy.port(), Security::None));
    EXPECT_EQ(s.error(), "-ERR busy, try later");

    // A server that sends without end is cut off instead of being buffered.
    test::ScriptedPeer endless([](test::PeerConnection &c) {
        const std::string chunk(64 * 1024, 'x');
        while (c.send(chunk)) {
        }
    });
    s = connect(peer_account(endless.port(), Security::None));
    EXPECT_EQ(s.error(), "line too long");

    test::ScriptedPeer closer([](test::PeerConnection &) {});
    s = connect(peer_account(closer.port(), Security::None));
    EXPECT_EQ(s.error(), "POP3 server closed the connection");
    set_english(false);
    s = connect(peer_account(closer.port(), Security::None));
    EXPECT_EQ(s.error(), "POP3 сървърът затвори връзката");

    set_deadline_cap_for_tests(500ms);
    test::ScriptedPeer silent([](test::PeerConnection &c) { c.wait_closed(); });
    s = connect(peer_account(silent.port(), Security::None));
    EXPECT_EQ(s.error(), "POP3 timeout");

    test::ScriptedPeer no_stls([](test::PeerConnection &c) {
        c.send("+OK hi\r\n");
        c.read_line();
        c.send("-ERR no TLS here\r\n");
        c.wait_closed();
    });
    s = connect(peer_account(no_stls.port(), Security::StartTls));
    EXPECT_EQ(s.error(), "STLS: -ERR no TLS here");
}

TEST_F(Pop3Scripted, BytesAfterTheStlsAnswerAreDropped) {
    const auto files = other_;
    test::ScriptedPeer peer([files](test::PeerConnection &c) {
        c.send("+OK hi\r\n");
        c.read_line();  // STLS
        c.send("+OK begin\r\n-ERR forged before TLS\r\n");
        if (!c.start_tls(files.cert, files.key)) return;
        c.read_line();  // USER
        c.send("+OK\r\n");
        c.read_line();  // PASS
        c.send("+OK in\r\n");
        c.wait_closed();
    });
    auto s = connect(peer_account(peer.port(), Security::StartTls));
    EXPECT_TRUE(s.ok()) << s.error();
}

// Answers USER and PASS, then runs `after` on the logged-in connection.
test::ScriptedPeer::Script logged_in(std::function<void(test::PeerConnection &)> after) {
    return [after](test::PeerConnection &c) {
        c.send("+OK ready\r\n");
        c.read_line();
        c.send("+OK\r\n");
        c.read_line();
        c.send("+OK logged in\r\n");
        after(c);
    };
}

TEST_F(Pop3Scripted, MultiLineAnswerFaults) {
    set_deadline_cap_for_tests(500ms);
    struct Case {
        const char *name;
        std::function<void(test::PeerConnection &)> server;
        std::string error;
        ErrorKind kind;
    } cases[] = {
        {"refused RETR",
         [](test::PeerConnection &c) {
             c.read_line();
             c.send("-ERR no such message\r\n");
             c.wait_closed();
         },
         "RETR 3: -ERR no such message", ErrorKind::protocol},
        {"stall after some lines",
         [](test::PeerConnection &c) {
             c.read_line();
             c.send("+OK 40 octets\r\nFrom: a@b\r\n\r\nhalf a bo");
             c.wait_closed();
         },
         "POP3 timeout", ErrorKind::timeout},
        {"end of stream inside the answer",
         [](test::PeerConnection &c) {
             c.read_line();
             c.send("+OK\r\nFrom: a@b\r\n\r\nbody\r\n");
         },
         "POP3 EOF", ErrorKind::closed},
    };
    for (const auto &c : cases) {
        test::ScriptedPeer peer(logged_in(c.server));
        auto s = connect(peer_account(peer.port(), Security::None));
        ASSERT_TRUE(s.ok()) << c.name << ": " << s.error();
        auto body = rt_.block_on(pop3_retr(*s, 3));
        ASSERT_FALSE(body.ok()) << c.name;
        EXPECT_EQ(body.error(), c.error) << c.name;
        EXPECT_EQ(body.kind(), c.kind) << c.name;
    }
}

// The limit is per line: an answer whose lines come slowly, each well within
// the limit, is read whole although it takes longer than the limit in all.
TEST_F(Pop3Scripted, SlowLinesOfAnAnswerAreWaitedFor) {
    set_deadline_cap_for_tests(500ms);
    test::ScriptedPeer peer(logged_in([](test::PeerConnection &c) {
        c.read_line();
        c.send("+OK\r\n");
        for (const char *line : {"a\r\n", "..b\r\n", "c\r\n", ".\r\n"}) {
            std::this_thread::sleep_for(300ms);
            c.send(line);
        }
        c.wait_closed();
    }));
    auto s = connect(peer_account(peer.port(), Security::None));
    ASSERT_TRUE(s.ok()) << s.error();
    auto body = rt_.block_on(pop3_retr(*s, 1));
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(*body, "a\r\n.b\r\nc\r\n");
}

// A server that streams an answer without end: past the bound the
// connection is closed and the command fails at once, for a message and for
// a listing alike, whether the bound is passed line by line or inside one
// line without an end. (The server gives up after 64 MiB, so that a client
// that reads on can't hang the test.)
TEST_F(Pop3Scripted, AnAnswerPastItsBoundClosesTheConnection) {
    struct Case {
        const char *name;
        bool listing;
        std::string unit;  // sent over and over
    } cases[] = {
        {"message of many lines", false, "From: a@b\r\n..xxxxxxxxxxxxxxxxxxxxxxxx\r\n"},
        {"message of one line without end", false, std::string(4096, 'z')},
        {"listing", true, "1 aaaaaaaaaaaaaaaa\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string unit = c.unit;
        std::atomic<bool> cut_off{false};
        test::ScriptedPeer peer(logged_in([unit, &cut_off](test::PeerConnection &conn) {
            conn.read_line();
            if (!conn.send("+OK\r\n")) return;
            std::string chunk;
            while (chunk.size() < 64 * 1024) chunk += unit;
            for (size_t sent = 0; sent < (64u << 20); sent += chunk.size()) {
                if (!conn.send(chunk)) {
                    cut_off = true;
                    return;
                }
            }
        }));
        auto s = connect(peer_account(peer.port(), Security::None));
        ASSERT_TRUE(s.ok()) << s.error();
        Result<void> outcome = ok();
        if (c.listing) {
            auto listed = rt_.block_on(pop3_uidl(*s, 4096));
            if (!listed) outcome = std::move(listed).take_error();
        } else {
            auto body = rt_.block_on(pop3_retr(*s, 1, 4096));
            if (!body) outcome = std::move(body).take_error();
        }
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "POP3 answer too large");
        EXPECT_EQ(outcome.kind(), ErrorKind::too_large);
        EXPECT_FALSE(s->stream().is_open());
        // The server finds the connection gone long before it would stop.
        const auto until = Clock::now() + 30s;
        while (!cut_off && Clock::now() < until) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(cut_off);
    }
}

// An answer whose lines each come within their limit still ends at the
// answer's own deadline.
TEST_F(Pop3Scripted, AnAnswerThatTricklesEndsAtItsDeadline) {
    test::ScriptedPeer peer(logged_in([](test::PeerConnection &c) {
        c.read_line();
        c.send("+OK\r\n");
        for (int i = 0; i < 2000 && c.send("a line\r\n"); ++i) std::this_thread::sleep_for(10ms);
    }));
    auto s = connect(peer_account(peer.port(), Security::None));
    ASSERT_TRUE(s.ok()) << s.error();
    auto status = rt_.block_on(pop3_command(*s, "RETR 1"));
    ASSERT_TRUE(status.ok()) << status.error();
    auto body = rt_.block_on(pop3_read_long(*s, kMaxPop3Answer, 300ms));
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), "POP3 timeout");
    EXPECT_EQ(body.kind(), ErrorKind::timeout);
    EXPECT_FALSE(s->stream().is_open());
}

// Lines of a listing that don't hold a number and an id are passed over; the
// session goes on after the listing.
TEST_F(Pop3Scripted, UidlSkipsLinesThatDontRead) {
    test::ScriptedPeer peer(logged_in([](test::PeerConnection &c) {
        c.read_line();
        c.send("+OK\r\n1 first\r\ngarbage\r\n-2 neg\r\nx y\r\n3 third extra\r\n.\r\n");
        c.read_line();
        c.send("+OK bye\r\n");
        c.wait_closed();
    }));
    auto s = connect(peer_account(peer.port(), Security::None));
    ASSERT_TRUE(s.ok()) << s.error();
    auto entries = rt_.block_on(pop3_uidl(*s));
    ASSERT_TRUE(entries.ok()) << entries.error();
    EXPECT_EQ(*entries, (std::vector<UidlEntry>{{1, "first"}, {3, "third"}}));
    auto quit = rt_.block_on(pop3_quit(*s));
    EXPECT_TRUE(quit.ok()) << quit.error();
}

}  // namespace
}  // namespace corvid
