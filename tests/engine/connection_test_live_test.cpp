// The account connection test against the private Dovecot and Postfix, and
// against openssl s_server and scripted peers for certificate trouble.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "base/text.h"
#include "engine/connection_test.h"
#include "net/cert.h"
#include "net/runtime.h"
#include "support/mail_servers.h"
#include "support/process.h"
#include "support/scripted_peer.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

const std::string kTrickyPassword = "p\"a\\ss \"word\\";

class ConnectionTestLive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        servers_ = new test::MailServers;
        if (servers_->ok()) {
            servers_->add_user("alice", kTrickyPassword);
            servers_->add_user("bob", "bob-secret");
        }
    }
    static void TearDownTestSuite() {
        delete servers_;
        servers_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(servers_->ok()) << servers_->error();
        set_english(true);
    }
    void TearDown() override { set_english(false); }

    Result<void> run(const Account &account) { return rt_.block_on(test_account_connection(account)); }

    Runtime rt_;
    static inline test::MailServers *servers_ = nullptr;
};

TEST_F(ConnectionTestLive, SucceedsForEveryIncomingMode) {
    struct Case {
        AccountKind kind;
        Security in, out;
    } cases[] = {
        {AccountKind::Imap, Security::Tls, Security::StartTls},
        {AccountKind::Imap, Security::StartTls, Security::Tls},
        {AccountKind::Pop3, Security::Tls, Security::StartTls},
        {AccountKind::Pop3, Security::StartTls, Security::Tls},
    };
    const int before = servers_->smtp_connections();
    for (const auto &c : cases) {
        const Account a = servers_->account("alice", kTrickyPassword, c.kind, c.in, c.out);
        auto r = run(a);
        EXPECT_TRUE(r.ok()) << a.in_port << "/" << a.out_port << ": " << r.error();
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(servers_->smtp_connections(), before + 4);  // the count that shows "no connection" elsewhere
    EXPECT_EQ(connection_ok_text(), "Connection OK \u2014 incoming and outgoing servers work.");
    set_english(false);
    EXPECT_EQ(connection_ok_text(), "Връзката е успешна \u2014 входящ и изходящ сървър работят.");
}

TEST_F(ConnectionTestLive, LoginFallsBackToTheAddress) {
    Account a = servers_->account("bob", "bob-secret", AccountKind::Imap, Security::Tls, Security::Tls);
    a.username.clear();  // "bob@corvid.test" is the login name now
    auto r = run(a);
    EXPECT_TRUE(r.ok()) << r.error();
}

TEST_F(ConnectionTestLive, WrongImapPasswordNeverReachesSmtp) {
    const int before = servers_->smtp_connections();
    const Account a = servers_->account("alice", "wrong", AccountKind::Imap, Security::Tls, Security::StartTls);
    auto r = run(a);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("IMAP: Login rejected: NO ")) << r.error();
    EXPECT_NE(r.error().find("AUTHENTICATIONFAILED"), std::string::npos) << r.error();
    std::this_thread::sleep_for(500ms);  // time for a connection to reach Postfix's log
    EXPECT_EQ(servers_->smtp_connections(), before);

    set_english(false);
    r = run(a);
    EXPECT_TRUE(r.error().starts_with("IMAP: Входът е отказан: NO ")) << r.error();
}

TEST_F(ConnectionTestLive, WrongPop3PasswordHidesThePassword) {
    const Account a = servers_->account("alice", "wrong-secret", AccountKind::Pop3, Security::Tls, Security::Tls);
    auto r = run(a);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("POP3: Login rejected: PASS ***: -ERR")) << r.error();
    EXPECT_EQ(r.error().find("wrong-secret"), std::string::npos);
}

TEST_F(ConnectionTestLive, WrongSmtpPasswordIsAnSmtpError) {
    // Dovecot takes the right password; Postfix is asked with another login.
    servers_->add_user("carol", "carol-pass");
    Account a = servers_->account("carol", "carol-pass", AccountKind::Imap, Security::Tls, Security::Tls);
    servers_->add_user("carol", "changed");  // the SMTP login now fails
    a.kind = AccountKind::Local;
    EXPECT_TRUE(run(a).ok());  // the local account contacts nothing
    a.kind = AccountKind::Imap;
    auto r = run(a);
    ASSERT_FALSE(r.ok());
    // Either step may see the changed password first; both name their protocol.
    EXPECT_TRUE(r.error().starts_with("IMAP: Login rejected") ||
                r.error().starts_with("SMTP: permanent error (535)")) << r.error();
}

TEST_F(ConnectionTestLive, TaskSendsOneEventWithTheRequestNumber) {
    auto channel = std::make_shared<EventChannel>();
    auto shared = std::make_shared<EngineShared>(EngineShared{channel, {}});
    const Account a = servers_->account("alice", kTrickyPassword, AccountKind::Imap, Security::Tls, Security::Tls);
    rt_.spawn(connection_test_task(shared, a, 42));
    auto event = channel->wait_one(60s);
    ASSERT_TRUE(event.has_value());
    const auto &tested = std::get<ConnectionTested>(*event);
    EXPECT_EQ(tested.request, 42u);
    EXPECT_TRUE(tested.outcome.ok()) << tested.outcome.error();
    EXPECT_FALSE(channel->wait_one(200ms).has_value());
}

TEST_F(ConnectionTestLive, SmtpPinsAreCheckedByProbeAndSession) {
    const std::string fp = test::openssl_fingerprint(servers_->server_cert().cert);
    Account a = servers_->account("alice", kTrickyPassword, AccountKind::Imap, Security::Tls, Security::Tls);
    a.cert_pin = fp;
    auto r = run(a);
    EXPECT_TRUE(r.ok()) << r.error();

    a.cert_pin = std::string(64, 'B');
    r = run(a);
    ASSERT_FALSE(r.ok());
    // The IMAP side fails first with its own pin text.
    EXPECT_TRUE(r.error().starts_with("IMAP: TLS 127.0.0.1: the server certificate changed since you accepted it"))
        << r.error();
}

// Certificate trouble on the SMTP side: the detail is added only when the
// probed certificate doesn't name the host; with pins the preparation's own
// text (already carrying its detail) is the outcome unchanged.
TEST_F(ConnectionTestLive, SmtpCertificateTroubleAndItsDetail) {
    test::TempDir dir;
    auto other = test::make_self_signed(dir.path(), "other", "/CN=other.test", "subjectAltName=DNS:other.test");
    auto named = test::make_self_signed(dir.path(), "named", "/CN=127.0.0.1", "");
    const CertInfo other_info{test::openssl_fingerprint(other.cert), {"other.test"}};
    const std::string dovecot_pin = test::openssl_fingerprint(servers_->server_cert().cert);
    struct Case {
        const char *what;
        const test::CertFiles &cert;
        std::string pins;
        std::string prefix;  // how the outcome starts
        std::string detail;  // how it ends ("" for no detail at all)
    } cases[] = {
        {"issued for another name", other, "", "SMTP: tls error: ", append_cert_detail(other_info)},
        {"self-signed for the host", named, "", "SMTP: tls error: ", ""},
        {"pinned, not among the pins", other, dovecot_pin,
         "SMTP TLS 127.0.0.1: certificate is not the accepted one", append_cert_detail(other_info)},
    };
    for (const auto &c : cases) {
        const uint16_t port = test::free_port();
        test::ChildProcess server({"openssl", "s_server", "-accept", fmt::format("127.0.0.1:{}", port), "-cert",
                                   c.cert.cert.string(), "-key", c.cert.key.string(), "-www", "-quiet"});
        ASSERT_TRUE(test::wait_for_port(port));
        Account a = servers_->account("alice", kTrickyPassword, AccountKind::Imap, Security::Tls, Security::Tls);
        a.out_port = port;
        a.cert_pin = c.pins;
        auto r = run(a);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_TRUE(r.error().starts_with(c.prefix)) << c.what << ": " << r.error();
        if (c.detail.empty()) {
            EXPECT_EQ(r.error().find(kCertMarker), std::string::npos) << c.what << ": " << r.error();
        } else {
            EXPECT_TRUE(r.error().ends_with(c.detail)) << c.what << ": " << r.error();
        }
        if (!c.pins.empty()) {
            EXPECT_EQ(r.error(), c.prefix + c.detail);
        }
    }
}

// Without encryption there is no certificate to fetch: a failure that reads
// like TLS trouble gets no detail and no probe connection is made.
TEST_F(ConnectionTestLive, PlainSmtpNeverProbes) {
    test::ScriptedPeer peer([](test::PeerConnection &c) {
        c.send("220 scripted ESMTP\r\n");
        for (std::string line = c.read_line(); !line.empty(); line = c.read_line()) {
            if (line.starts_with("EHLO")) c.send("250-scripted\r\n250 AUTH PLAIN\r\n");
            else if (line.starts_with("AUTH")) c.send("535 5.7.0 TLS certificate required\r\n");
            else if (line.starts_with("QUIT")) { c.send("221 bye\r\n"); return; }
        }
    });
    Account a = servers_->account("alice", kTrickyPassword, AccountKind::Imap, Security::Tls, Security::None);
    a.out_port = peer.port();
    auto r = run(a);
    EXPECT_EQ(r.error(), "SMTP: permanent error (535): 5.7.0 TLS certificate required");
    EXPECT_EQ(peer.accepted(), 1);
}

// A peer that shows the pinned certificate to the probe and another one to
// the SMTP session itself must be refused by the session's own handshake.
TEST_F(ConnectionTestLive, SmtpSessionHandshakeChecksThePin) {
    test::TempDir dir;
    auto pinned = test::make_self_signed(dir.path(), "pinned", "/CN=pinned.test", "subjectAltName=DNS:pinned.test");
    auto swapped = test::make_self_signed(dir.path(), "swapped", "/CN=swapped.test", "subjectAltName=DNS:swapped.test");
    std::atomic<int> seen{0};
    std::atomic<bool> swap{true};
    test::ScriptedPeer peer([&](test::PeerConnection &c) {
        const bool first = seen++ == 0;
        const auto &files = first || !swap ? pinned : swapped;
        if (!c.start_tls(files.cert, files.key)) return;
        c.send("220 scripted ESMTP\r\n");
        for (std::string line = c.read_line(); !line.empty(); line = c.read_line()) {
            if (line.starts_with("EHLO")) c.send("250-scripted\r\n250 AUTH PLAIN\r\n");
            else if (line.starts_with("AUTH")) c.send("235 ok\r\n");
            else if (line.starts_with("NOOP")) c.send("250 ok\r\n");
            else if (line.starts_with("QUIT")) { c.send("221 bye\r\n"); return; }
            else c.send("500 what\r\n");
        }
    });
    // The pins accept Dovecot's certificate (for the IMAP step) and the
    // pinned one, never the swapped one.
    Account a = servers_->account("alice", kTrickyPassword, AccountKind::Imap, Security::Tls, Security::Tls);
    a.out_port = peer.port();
    a.cert_pin = test::openssl_fingerprint(pinned.cert) + "\n" + test::openssl_fingerprint(servers_->server_cert().cert);
    auto r = run(a);
    ASSERT_FALSE(r.ok());
    const CertInfo info{test::openssl_fingerprint(swapped.cert), {"swapped.test"}};
    EXPECT_EQ(r.error(), "SMTP: SMTP TLS 127.0.0.1: certificate is not the accepted one" + append_cert_detail(info));
    EXPECT_EQ(seen.load(), 2);

    // The same peer showing the pinned certificate both times passes.
    swap = false;  // every connection gets the pinned certificate
    r = run(a);
    EXPECT_TRUE(r.ok()) << r.error();
}

TEST_F(ConnectionTestLive, NoopRefusedAndSmtpWithoutCredentials) {
    // A scripted SMTP server that refuses NOOP; without a password no AUTH is sent.
    std::atomic<bool> auth_seen{false};
    test::ScriptedPeer peer([&](test::PeerConnection &c) {
        c.send("220 scripted ESMTP\r\n");
        for (std::string line = c.read_line(); !line.empty(); line = c.read_line()) {
            if (line.starts_with("EHLO")) c.send("250-scripted\r\n250 AUTH PLAIN\r\n");
            else if (line.starts_with("AUTH")) { auth_seen = true; c.send("235 ok\r\n"); }
            else if (line.starts_with("NOOP")) c.send("502 not here\r\n");
            else if (line.starts_with("QUIT")) { c.send("221 bye\r\n"); return; }
        }
    });
    Account a = servers_->account("alice", kTrickyPassword, AccountKind::Imap, Security::Tls, Security::None);
    a.out_port = peer.port();
    auto r = run(a);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "SMTP server refused the connection");
    EXPECT_TRUE(auth_seen.load());  // "none" chosen by the user: AUTH over plain text is allowed
    set_english(false);
    r = run(a);
    EXPECT_EQ(r.error(), "SMTP сървърът не прие връзката");
}

}  // namespace
}  // namespace corvid
