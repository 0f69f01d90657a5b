// imap_connect and commands against scripted peers, for what a real server
// can't be made to show: silence, a stalled login or command, bytes after the
// STARTTLS answer, the exact bytes of LOGIN, refused literals.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "imap/session.h"
#include "net/connect.h"
#include "support/peer_suite.h"
#include "support/scripted_peer.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

class ImapScripted : public test::PeerSuite {
protected:
    static Account peer_account(uint16_t port, Security sec) {
        return PeerSuite::peer_account(AccountKind::Imap, port, sec, "u", "p");
    }
    Result<ImapSession> connect(const Account &a) { return rt_.block_on(imap_connect(a)); }
};

TEST_F(ImapScripted, SilentServerGivesNoGreeting) {
    set_deadline_cap_for_tests(500ms);
    test::ScriptedPeer peer([](test::PeerConnection &c) { c.wait_closed(); });
    auto s = connect(peer_account(peer.port(), Security::None));
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "no IMAP greeting");
    set_english(false);
    s = connect(peer_account(peer.port(), Security::None));
    EXPECT_EQ(s.error(), "няма поздрав от IMAP сървъра");
}

TEST_F(ImapScripted, ClosedBeforeGreetingAndStalledLogin) {
    test::ScriptedPeer closer([](test::PeerConnection &) {});
    auto s = connect(peer_account(closer.port(), Security::None));
    EXPECT_EQ(s.error(), "server closed the connection");
    // With STARTTLS the same close shows in the STARTTLS step.
    s = connect(peer_account(closer.port(), Security::StartTls));
    EXPECT_TRUE(s.error().starts_with("STARTTLS: ")) << s.error();

    set_deadline_cap_for_tests(500ms);
    test::ScriptedPeer staller([](test::PeerConnection &c) {
        c.send("* OK hi\r\n");
        c.wait_closed();
    });
    s = connect(peer_account(staller.port(), Security::None));
    EXPECT_EQ(s.error(), "login timed out");
}

TEST_F(ImapScripted, LineBreakInPasswordIsNeverSent) {
    std::mutex m;
    std::vector<std::string> received;
    test::ScriptedPeer peer([&](test::PeerConnection &c) {
        c.send("* OK hi\r\n");
        for (std::string line = c.read_line(); !line.empty(); line = c.read_line()) {
            std::lock_guard lock(m);
            received.push_back(line);
        }
    });
    Account a = peer_account(peer.port(), Security::None);
    a.password = "pass\r\nb1 DELETE INBOX";
    auto s = connect(a);
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().starts_with("Login rejected: ")) << s.error();
    std::this_thread::sleep_for(100ms);
    std::lock_guard lock(m);
    EXPECT_TRUE(received.empty());
}

// The login's values on the wire: quoted with escapes, and as a literal
// only when a value holds 8-bit bytes. An empty user name logs in with the
// address.
TEST_F(ImapScripted, LoginValuesOnTheWire) {
    struct Case {
        const char *user;
        const char *password;
        const char *wire;  // everything the client wrote for LOGIN, literal bytes included
    } cases[] = {
        {"u", "p\"q\\r", "a1 LOGIN \"u\" \"p\\\"q\\\\r\"\r\n"},
        {"", "p", "a1 LOGIN \"me@corvid.test\" \"p\"\r\n"},
        {"u", "парола", "a1 LOGIN \"u\" {12}\r\nпарола\r\n"},
        {"jürgen", "x y", "a1 LOGIN {7}\r\njürgen \"x y\"\r\n"},
        {"ü", "é", "a1 LOGIN {2}\r\nü {2}\r\né\r\n"},
    };
    for (const auto &c : cases) {
        std::mutex m;
        std::string wire;
        test::ScriptedPeer peer([&](test::PeerConnection &conn) {
            conn.send("* OK hi\r\n");
            for (;;) {
                const std::string line = conn.read_line();
                {
                    std::lock_guard lock(m);
                    wire += line;
                }
                const size_t open = line.rfind('{');
                if (line.empty() || open == std::string::npos || !line.ends_with("}\r\n")) break;
                conn.send("+ go on\r\n");
                const std::string literal = conn.read_bytes(std::stoul(line.substr(open + 1)));
                std::lock_guard lock(m);
                wire += literal;
            }
            conn.send("a1 OK in\r\n");
            conn.wait_closed();
        });
        Account a = peer_account(peer.port(), Security::None);
        a.username = c.user;
        a.email = "me@corvid.test";
        a.password = c.password;
        auto s = connect(a);
        EXPECT_TRUE(s.ok()) << c.wire << ": " << s.error();
        std::lock_guard lock(m);
        EXPECT_EQ(wire, c.wire);
    }
}

// A server that refuses the literal instead of asking for it never gets its
// bytes, and its answer is the login's failure.
TEST_F(ImapScripted, RefusedLiteralIsNeverSent) {
    std::mutex m;
    std::string after;
    test::ScriptedPeer peer([&](test::PeerConnection &conn) {
        conn.send("* OK hi\r\n");
        const std::string login = conn.read_line();
        conn.send("a1 NO [AUTHENTICATIONFAILED] no literals here\r\n");
        const std::string rest = conn.read_line();
        std::lock_guard lock(m);
        after = rest;
    });
    Account a = peer_account(peer.port(), Security::None);
    a.password = "geheimnis-ß";
    auto s = connect(a);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "Login rejected: NO [AUTHENTICATIONFAILED] no literals here");
    EXPECT_EQ(s.kind(), ErrorKind::authentication);
    std::this_thread::sleep_for(100ms);
    std::lock_guard lock(m);
    EXPECT_EQ(after, "");
}

// No value holding CR, LF or NUL is ever written, in either field or form.
TEST_F(ImapScripted, UnsendableLoginValuesWriteNothing) {
    struct Case {
        const char *user;
        std::string password;
    } cases[] = {
        {"u\nb1 LOGOUT", "p"},
        {"u", "lone\rcr"},
        {"u", "ü\r\nb1 DELETE INBOX"},  // 8-bit too: still no literal
        {"u", std::string("nul\0x", 5)},
    };
    for (const auto &c : cases) {
        std::mutex m;
        std::string received;
        test::ScriptedPeer peer([&](test::PeerConnection &conn) {
            conn.send("* OK hi\r\n");
            const std::string line = conn.read_line();
            std::lock_guard lock(m);
            received = line;
        });
        Account a = peer_account(peer.port(), Security::None);
        a.username = c.user;
        a.password = c.password;
        auto s = connect(a);
        ASSERT_FALSE(s.ok());
        EXPECT_TRUE(s.error().starts_with("Login rejected: ")) << s.error();
        EXPECT_EQ(s.kind(), ErrorKind::invalid_input);
        std::this_thread::sleep_for(100ms);
        std::lock_guard lock(m);
        EXPECT_EQ(received, "") << c.user;
    }
}

// Commands after login are bounded by silence, not by their length: a
// stalled server fails the command, a slow but steady answer is taken whole.
TEST_F(ImapScripted, CommandsAfterLoginHaveAnInactivityDeadline) {
    struct Step {
        int delay_ms;
        const char *bytes;
    };
    struct Case {
        const char *name;
        std::vector<Step> answer;  // the peer's answer to NOOP, sent step by step
        const char *error;         // empty: the command succeeds
        size_t untagged = 0;
    } cases[] = {
        {"stall", {}, "the server stopped answering (120 s)"},
        {"stall mid-response", {{0, "* 1 FETCH (BODY[] {10}\r\n12345"}}, "the server stopped answering (120 s)"},
        {"steady",
         {{250, "* 1 EXISTS\r\n"},
          {250, "* 2 EXISTS\r\n"},
          {250, "* 3 EXISTS\r\n"},
          {250, "* 4 EXISTS\r\n"},
          {250, "* 5 EXISTS\r\n"},
          {250, "a2 OK done\r\n"}},
         "",
         5},
        {"continuation", {{0, "+ what\r\n"}}, "unexpected continuation request"},
    };
    set_deadline_cap_for_tests(800ms);
    for (const auto &c : cases) {
        test::ScriptedPeer peer([&c](test::PeerConnection &conn) {
            conn.send("* OK hi\r\n");
            conn.read_line();
            conn.send("a1 OK in\r\n");
            conn.read_line();
            for (const Step &step : c.answer) {
                std::this_thread::sleep_for(std::chrono::milliseconds(step.delay_ms));
                conn.send(step.bytes);
            }
            conn.wait_closed();
        });
        auto s = connect(peer_account(peer.port(), Security::None));
        ASSERT_TRUE(s.ok()) << c.name << ": " << s.error();
        const auto started = std::chrono::steady_clock::now();
        auto ex = rt_.block_on([](ImapSession &session) -> asio::awaitable<Result<ImapExchange>> {
            co_return co_await session.command("NOOP");
        }(*s));
        if (*c.error) {
            ASSERT_FALSE(ex.ok()) << c.name;
            EXPECT_EQ(ex.error(), c.error);
            EXPECT_FALSE(s->stream().is_open()) << c.name;
        } else {
            ASSERT_TRUE(ex.ok()) << c.name << ": " << ex.error();
            EXPECT_EQ(ex->tagged.status, "OK");
            EXPECT_EQ(ex->untagged.size(), c.untagged);
            EXPECT_GT(std::chrono::steady_clock::now() - started, 1s) << "longer than the deadline in all";
        }
    }
    set_english(false);
    test::ScriptedPeer staller([](test::PeerConnection &conn) {
        conn.send("* OK hi\r\n");
        conn.read_line();
        conn.send("a1 OK in\r\n");
        conn.wait_closed();
    });
    auto s = connect(peer_account(staller.port(), Security::None));
    ASSERT_TRUE(s.ok()) << s.error();
    auto ex = rt_.block_on([](ImapSession &session) -> asio::awaitable<Result<ImapExchange>> {
        co_return co_await session.command("NOOP");
    }(*s));
    EXPECT_EQ(ex.error(), "сървърът спря да отговаря (120 сек.)");
    EXPECT_EQ(ex.kind(), ErrorKind::timeout);
}

// The capability tests read the atoms of CAPABILITY responses only and
// compare them exactly.
TEST(ImapCapabilities, AtomsAndTests) {
    struct Case {
        std::vector<const char *> responses;
        ImapCapabilities atoms;
        bool move, uidplus, idle;
    } cases[] = {
        {{"* CAPABILITY IMAP4rev1 IDLE UIDPLUS MOVE\r\n"}, {"IMAP4rev1", "IDLE", "UIDPLUS", "MOVE"}, true, true, true},
        {{"* capability IMAP4rev1  MOVE\r\n"}, {"IMAP4rev1", "MOVE"}, true, false, false},
        // Exact atoms: another case or a longer atom is not the capability.
        {{"* CAPABILITY move UIDPLUSX IDLE=1\r\n"}, {"move", "UIDPLUSX", "IDLE=1"}, false, false, false},
        // Other responses, and atoms inside a status response's code, don't count.
        {{"* OK [CAPABILITY IMAP4rev1 MOVE] ready\r\n", "* 3 EXISTS\r\n", "* LIST () \"/\" MOVE\r\n",
          "* CAPABILITY UIDPLUS\r\n"},
         {"UIDPLUS"},
         false,
         true,
         false},
        {{}, {}, false, false, false},
    };
    for (const auto &c : cases) {
        std::vector<ImapResponse> untagged;
        for (const char *r : c.responses) untagged.push_back(parse_imap_response(r));
        const ImapCapabilities caps = capabilities_of(untagged);
        EXPECT_EQ(caps, c.atoms);
        EXPECT_EQ(has_move(caps), c.move);
        EXPECT_EQ(has_uidplus(caps), c.uidplus);
        EXPECT_EQ(has_idle(caps), c.idle);
    }
}

TEST_F(ImapScripted, BytesAfterTheStartTlsAnswerAreDropped) {
    const auto files = other_;
    test::ScriptedPeer peer([files](test::PeerConnection &c) {
        c.send("* OK hi\r\n");
        const std::string starttls = c.read_line();
        // The answer and, in the same write, a forged answer to the login.
        c.send(starttls.substr(0, starttls.find(' ')) + " OK begin\r\na2 NO forged before TLS\r\n");
        if (!c.start_tls(files.cert, files.key)) return;
        const std::string login = c.read_line();
        c.send(login.substr(0, login.find(' ')) + " OK logged in\r\n");
        c.wait_closed();
    });
    auto s = connect(peer_account(peer.port(), Security::StartTls));
    EXPECT_TRUE(s.ok()) << s.error();
}

TEST_F(ImapScripted, RefusedStartTls) {
    test::ScriptedPeer peer([](test::PeerConnection &c) {
        c.send("* OK hi\r\n");
        const std::string starttls = c.read_line();
        c.send(starttls.substr(0, starttls.find(' ')) + " NO not today\r\n");
        c.wait_closed();
    });
    auto s = connect(peer_account(peer.port(), Security::StartTls));
    EXPECT_EQ(s.error(), "STARTTLS: NO not today");
}

// A status response whose text ends in "{N}" announces no literal: the
// server's answer comes back at once instead of the client waiting for
// literal bytes until its deadline.
TEST_F(ImapScripted, StatusTextEndingInBracesIsNoLiteral) {
    struct Case {
        const char *greeting;
        const char *before_answer;  // untagged lines before the tagged answer to LOGIN
        const char *answer;         // after the tag
        const char *error;
    } cases[] = {
        {"* OK hi {3}\r\n", "", "NO bad {5}\r\n", "Login rejected: NO bad {5}"},
        {"* OK hi\r\n", "* BYE going {2}\r\n", "NO no\r\n", "Login rejected: NO no"},
        {"* PREAUTH {1}\r\n", "* OK [ALERT] {9}\r\n", "BAD {0}\r\n", "Login rejected: BAD {0}"},
    };
    set_deadline_cap_for_tests(2s);
    for (const auto &c : cases) {
        test::ScriptedPeer peer([&c](test::PeerConnection &conn) {
            conn.send(c.greeting);
            const std::string login = conn.read_line();
            conn.send(c.before_answer + login.substr(0, login.find(' ')) + " " + c.answer);
            conn.wait_closed();
        });
        auto s = connect(peer_account(peer.port(), Security::None));
        ASSERT_FALSE(s.ok()) << c.error;
        EXPECT_EQ(s.error(), c.error);
        EXPECT_EQ(s.kind(), ErrorKind::authentication) << c.error;
    }
}

// A peer that answers a command with `response` sent `times` times (in
// batches of about 1 MiB, so that the flood is quick), then the tagged OK.
test::ScriptedPeer::Script flood(const std::string &response, size_t times) {
    return [response, times](test::PeerConnection &conn) {
        conn.send("* OK hi\r\n");
        const std::string command = conn.read_line();
        const size_t per_send = std::max<size_t>(1, (1 << 20) / response.size());
        std::string batch;
        for (size_t i = 0; i < per_send; ++i) batch += response;
        for (size_t sent = 0; sent < times; sent += per_send) {
            if (!conn.send(batch)) return;
        }
        conn.send(command.substr(0, command.find(' ')) + " OK done\r\n");
        conn.wait_closed();
    };
}

// A server (or, before STARTTLS, anyone on the path) that floods untagged
// responses instead of answering a command is cut off once the responses
// held for that command pass their bound in bytes. The bound is lowered
// here so that the flood reaches it within the login and STARTTLS deadlines
// on any machine; the tests below reach the real bound, under a command's
// own generous deadline.
TEST_F(ImapScripted, UntaggedBytesAreBounded) {
    constexpr size_t kBound = 8u * 1024 * 1024;
    struct LoweredBound {
        LoweredBound() { set_imap_untagged_bound_for_tests(kBound); }
        ~LoweredBound() { set_imap_untagged_bound_for_tests(0); }
    } lowered;
    ASSERT_EQ(imap_untagged_byte_bound(), kBound);
    const std::string big = "* 1 FETCH (BODY[] {1048576}\r\n" + std::string(1024 * 1024, 'x') + ")\r\n";
    const size_t too_many = kBound / big.size() + 2;
    struct Case {
        Security sec;
        bool english;
        const char *error;
    } cases[] = {
        {Security::None, true, "Login rejected: the server's answer to one command is too large"},
        {Security::StartTls, false, "STARTTLS: отговорът на сървъра на една команда е твърде голям"},
    };
    for (const auto &c : cases) {
        set_english(c.english);
        test::ScriptedPeer peer(flood(big, too_many));
        auto s = connect(peer_account(peer.port(), c.sec));
        ASSERT_FALSE(s.ok()) << c.error;
        EXPECT_EQ(s.error(), c.error);
        EXPECT_EQ(s.kind(), ErrorKind::too_large) << c.error;
    }
}

// Small responses reach the bound on their count long before their bytes
// matter. (A command of its own with a generous deadline: this many
// responses take a while in a sanitizer build.)
TEST_F(ImapScripted, UntaggedCountIsBounded) {
    test::ScriptedPeer peer(flood("* 1 EXISTS\r\n", kMaxImapUntaggedCount + 10));
    auto ex = rt_.block_on([](uint16_t port) -> asio::awaitable<Result<ImapExchange>> {
        CORVID_CO_TRY(TcpSocket socket, co_await tcp_connect("127.0.0.1", port));
        ImapSession session{Stream(std::move(socket))};
        CORVID_CO_TRY_VOID(co_await session.read_response(10s));
        co_return co_await session.command("NOOP", 10min);
    }(peer.port()));
    ASSERT_FALSE(ex.ok());
    EXPECT_EQ(ex.error(), "the server's answer to one command is too large");
    EXPECT_EQ(ex.kind(), ErrorKind::too_large);
}

// The bound counts everything held: a response with a long first line is
// held as its bytes and again as its text, so a flood of them stops at the
// bound, not at twice it. (Their bytes alone stay under it here.)
TEST_F(ImapScripted, UntaggedBoundCountsEverythingHeld) {
    const std::string line = "* OK " + std::string(1024 * 1024, 'x') + "\r\n";
    test::ScriptedPeer peer(flood(line, kMaxImapUntaggedBytes / line.size() * 3 / 4));
    auto ex = rt_.block_on([](uint16_t port) -> asio::awaitable<Result<ImapExchange>> {
        CORVID_CO_TRY(TcpSocket socket, co_await tcp_connect("127.0.0.1", port));
        ImapSession session{Stream(std::move(socket))};
        CORVID_CO_TRY_VOID(co_await session.read_response(10s));
        co_return co_await session.command("NOOP", 10min);
    }(peer.port()));
    ASSERT_FALSE(ex.ok());
    EXPECT_EQ(ex.error(), "the server's answer to one command is too large");
    EXPECT_EQ(ex.kind(), ErrorKind::too_large);
}

}  // namespace
}  // namespace corvid
