// pop3_connect against scripted peers, for the faults a real server can't
// be made to show: a refusing, endless, closing or silent server and bytes
// after the STLS answer.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvid
