// The POP3 session against scripted peers, for the faults a real server
// can't be made to show: a refusing, endless, closing or silent server, bytes
// after the STLS answer, a refused RETR, multi-line answers that stall, end
// early or arrive slowly, and UIDL lines that don't read.
#include <gtest/gtest.h>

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

// An answer over the bound is read to its end and dropped, so the session
// goes on with the next command: whether the bound is passed line by line,
// inside one line without an end, or by a line holding a lone dot that
// isn't the terminator.
TEST_F(Pop3Scripted, AnAnswerOverTheBoundIsDroppedAndTheSessionGoesOn) {
    struct Case {
        const char *name;
        std::string answer;
    } cases[] = {
        {"many lines", "From: a@b\r\n\r\n" + std::string(30, 'x') + "\r\n" + std::string(30, 'y') + "\r\n.\r\n"},
        {"one long line", std::string(5000, 'z') + "\r\n.\n"},
        {"long line then dot lines", std::string(200, 'z') + "\r\n.x\r\n..\r\n" + std::string(100, 'w') + ".\r\n.\r\n"},
    };
    for (const auto &c : cases) {
        const std::string answer = c.answer;
        test::ScriptedPeer peer(logged_in([answer](test::PeerConnection &conn) {
            conn.read_line();
            conn.send("+OK\r\n");
            // In small pieces, so that the client drops bytes of unfinished lines.
            for (size_t at = 0; at < answer.size(); at += 7) conn.send(answer.substr(at, 7));
            conn.read_line();  // RETR 2
            conn.send("+OK\r\nsmall\r\n.\r\n");
            conn.wait_closed();
        }));
        auto s = connect(peer_account(peer.port(), Security::None));
        ASSERT_TRUE(s.ok()) << c.name << ": " << s.error();
        auto big = rt_.block_on(pop3_retr(*s, 1, 40));
        ASSERT_FALSE(big.ok()) << c.name;
        EXPECT_EQ(big.kind(), ErrorKind::too_large) << c.name;
        EXPECT_EQ(big.error(), "POP3 answer too large") << c.name;
        auto next = rt_.block_on(pop3_retr(*s, 2, 40));
        ASSERT_TRUE(next.ok()) << c.name << ": " << next.error();
        EXPECT_EQ(*next, "small\r\n") << c.name;
    }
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
