// pop3_connect and pop3_command against the private Dovecot and scripted peers.
#include <gtest/gtest.h>

#include "base/text.h"
#include "net/runtime.h"
#include "pop3/session.h"
#include "support/live_suite.h"
#include "support/mail_servers.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

class Pop3SessionLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() { start_servers(false, "erin", "erin \"pass\\"); }
    static Account peer_account(uint16_t port, Security sec) {
        return LiveSuite::peer_account(AccountKind::Pop3, port, sec, "u", "secret");
    }
    Result<Pop3Session> connect(const Account &a) { return rt_.block_on(pop3_connect(a)); }
};

TEST_F(Pop3SessionLive, LogsInToDovecotInEveryMode) {
    for (Security sec : {Security::Tls, Security::StartTls, Security::None}) {
        Account a = servers_->account("erin", "erin \"pass\\", AccountKind::Pop3, sec, Security::Tls);
        auto s = connect(a);
        ASSERT_TRUE(s.ok()) << s.error();
        auto stat = rt_.block_on(pop3_command(*s, "STAT"));
        ASSERT_TRUE(stat.ok()) << stat.error();
        EXPECT_TRUE(stat->starts_with("+OK 0 0")) << *stat;
        auto bad = rt_.block_on(pop3_command(*s, "RETR 7"));
        ASSERT_FALSE(bad.ok());
        EXPECT_TRUE(bad.error().starts_with("RETR 7: -ERR")) << bad.error();
        EXPECT_TRUE(rt_.block_on(pop3_command(*s, "QUIT")).ok());
    }
}

TEST_F(Pop3SessionLive, ErrorTexts) {
    // A refused PASS never shows the password.
    Account a = servers_->account("erin", "not-the-password", AccountKind::Pop3, Security::None, Security::Tls);
    auto s = connect(a);
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().starts_with("Login rejected: PASS ***: -ERR")) << s.error();
    EXPECT_EQ(s.error().find("not-the-password"), std::string::npos);

    test::ScriptedPeer busy([](test::PeerConnection &c) { c.send("-ERR busy, try later\r\n"); });
    s = connect(peer_account(busy.port(), Security::None));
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

TEST_F(Pop3SessionLive, BytesAfterTheStlsAnswerAreDropped) {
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
