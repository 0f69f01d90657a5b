// The SMTP client's connection against the private Postfix, and against
// scripted peers for what Postfix can't be made to do.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>
#include <thread>

#include "base/text.h"
#include "net/cert.h"
#include "net/runtime.h"
#include "smtp/client.h"
#include "support/live_suite.h"
#include "support/mail_servers.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

class SmtpClientLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() { start_servers(true, "frank", "frank-pass"); }

    Account frank(Security out) const {
        return servers_->account("frank", "frank-pass", AccountKind::Imap, Security::Tls, out);
    }
    Result<SmtpTlsSettings> prepare(const Account &a) { return rt_.block_on(prepare_smtp_tls(a)); }
    // prepare, connect, NOOP and QUIT; the NOOP code, or the first error.
    Result<int> round_trip(const Account &a) {
        return rt_.block_on([](Account account) -> asio::awaitable<Result<int>> {
            auto settings = co_await prepare_smtp_tls(account);
            if (!settings) co_return std::move(settings).take_error();
            auto session = co_await smtp_connect(std::move(*settings));
            if (!session) co_return std::move(session).take_error();
            auto noop = co_await smtp_command(*session, "NOOP");
            if (!noop) co_return std::move(noop).take_error();
            CORVID_CO_TRY_VOID(co_await smtp_quit(*session));
            co_return noop->code;
        }(a));
    }
    // The last "disconnect from" line Postfix logged.
    std::string last_disconnect() const {
        std::this_thread::sleep_for(300ms);
        const std::string log = servers_->postfix_log();
        const size_t at = log.rfind("disconnect from");
        return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
    }
};

TEST_F(SmtpClientLive, AuthenticatesOverStartTlsAndImplicitTls) {
    for (Security sec : {Security::StartTls, Security::Tls}) {
        auto r = round_trip(frank(sec));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, 250);
        EXPECT_NE(last_disconnect().find("auth=1"), std::string::npos) << last_disconnect();
    }
}

TEST_F(SmtpClientLive, WrongPasswordIsAPermanentError) {
    Account a = frank(Security::StartTls);
    a.password = "nope";
    auto r = round_trip(a);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("permanent error (535): ")) << r.error();
}

TEST_F(SmtpClientLive, NoCredentialsSkipsAuth) {
    Account a = frank(Security::None);
    a.password.clear();
    auto r = round_trip(a);
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string line = last_disconnect();
    EXPECT_NE(line.find("ehlo=1"), std::string::npos) << line;
    EXPECT_EQ(line.find("auth="), std::string::npos) << line;
}

TEST_F(SmtpClientLive, PinsAreCheckedBeforeConnecting) {
    const std::string fp = test::openssl_fingerprint(servers_->server_cert().cert);
    Account a = frank(Security::StartTls);
    std::string lower = fp;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    a.cert_pin = "  " + lower + "\n";
    auto s = prepare(a);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_TRUE(s->pinned);
    EXPECT_TRUE(round_trip(a).ok());

    a.cert_pin = std::string(64, 'D');
    s = prepare(a);
    ASSERT_FALSE(s.ok());
    const CertInfo info{fp, {"localhost", "mail.corvid.test"}};
    EXPECT_EQ(s.error(), "SMTP TLS 127.0.0.1: certificate is not the accepted one" + append_cert_detail(info));
    set_english(false);
    EXPECT_EQ(prepare(a).error(), "SMTP TLS 127.0.0.1: сертификатът не е приетият" + append_cert_detail(info));

    a.out_port = test::free_port();  // nothing listens there
    EXPECT_EQ(prepare(a).error(), "SMTP 127.0.0.1: няма TLS връзка");
    set_english(true);
    EXPECT_EQ(prepare(a).error(), "SMTP 127.0.0.1: no TLS connection");

    a.out_sec = Security::None;  // pins don't matter without TLS: no probe
    s = prepare(a);
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s->pinned);
}

// The client's own connection has its own deadline and texts.
TEST_F(SmtpClientLive, ConnectionErrors) {
    test::UnansweredPort unanswered;
    ASSERT_NE(unanswered.port(), 0);
    set_deadline_cap_for_tests(700ms);
    Account a = frank(Security::None);
    a.out_port = unanswered.port();
    EXPECT_EQ(round_trip(a).error(), "Connection error: connection timed out");
    a.out_port = test::free_port();  // nothing listens there
    EXPECT_EQ(round_trip(a).error(), fmt::format("Connection error: 127.0.0.1:{} \u2014 Connection refused", a.out_port));
}

// A scripted SMTP server: `starttls` says whether it offers STARTTLS,
// `mechanisms` what AUTH offers; every line it reads is kept.
struct SmtpScript {
    bool starttls = true;
    std::string mechanisms = "PLAIN";
    std::string after_starttls;  // bytes sent right after the 220 answer
    test::CertFiles cert;
    std::mutex m;
    std::vector<std::string> lines;

    void operator()(test::PeerConnection &c) {
        c.send("220 scripted ESMTP\r\n");
        for (std::string line = c.read_line(); !line.empty(); line = c.read_line()) {
            {
                std::lock_guard lock(m);
                lines.push_back(line);
            }
            if (line.starts_with("EHLO")) {
                c.send(std::string("250-scripted\r\n") + (starttls ? "250-STARTTLS\r\n" : "") + "250 AUTH " +
                       mechanisms + "\r\n");
            } else if (line.starts_with("STARTTLS")) {
                c.send("220 go ahead\r\n" + after_starttls);
                if (!c.start_tls(cert.cert, cert.key)) return;
                starttls = false;
            } else if (line.starts_with("AUTH PLAIN")) {
                c.send("235 ok\r\n");
            } else if (line.starts_with("AUTH LOGIN")) {
                c.send("334 VXNlcm5hbWU6\r\n");
                c.read_line();
                c.send("334 UGFzc3dvcmQ6\r\n");
                c.read_line();
                c.send("235 ok\r\n");
            } else if (line.starts_with("NOOP")) {
                c.send("250 ok\r\n");
            } else if (line.starts_with("QUIT")) {
                c.send("221 bye\r\n");
                return;
            } else {
                c.send("500 unknown\r\n");
            }
        }
    }
};

TEST_F(SmtpClientLive, ScriptedServers) {
    Account a = frank(Security::StartTls);
    a.cert_pin = test::openssl_fingerprint(other_.cert);

    {  // No STARTTLS on offer: the required upgrade fails before any AUTH.
        SmtpScript script;
        script.starttls = false;
        test::ScriptedPeer peer([&script](test::PeerConnection &c) { script(c); });
        Account b = a;
        b.cert_pin.clear();
        b.out_port = peer.port();
        auto r = round_trip(b);
        EXPECT_EQ(r.error(), "internal client error: STARTTLS is not supported on this server");
        std::lock_guard lock(script.m);
        for (const auto &l : script.lines) EXPECT_FALSE(l.starts_with("AUTH")) << l;
    }
    {  // A forged reply after the STARTTLS answer is dropped; LOGIN is used when PLAIN is not offered.
        SmtpScript script;
        script.mechanisms = "LOGIN";
        script.after_starttls = "535 forged before TLS\r\n";
        script.cert = other_;
        test::ScriptedPeer peer([&script](test::PeerConnection &c) { script(c); });
        Account b = a;
        b.out_port = peer.port();
        auto r = rt_.block_on([](Account account) -> asio::awaitable<Result<int>> {
            SmtpTlsSettings s;
            s.out_host = account.out_host;
            s.out_port = account.out_port;
            s.mode = SmtpTlsMode::StartTls;
            s.pinned = true;
            s.pins = account.cert_pin;
            s.username = "frank";
            s.password = "frank-pass";
            s.ehlo_name = "client.test";
            auto session = co_await smtp_connect(s);
            if (!session) co_return std::move(session).take_error();
            CORVID_CO_TRY_VOID(co_await smtp_quit(*session));
            co_return 0;
        }(b));
        EXPECT_TRUE(r.ok()) << r.error();
        std::lock_guard lock(script.m);
        std::vector<std::string> want = {"EHLO client.test\r\n", "STARTTLS\r\n", "EHLO client.test\r\n",
                                         "AUTH LOGIN\r\n", "QUIT\r\n"};
        EXPECT_EQ(script.lines, want);
    }
    {  // Neither PLAIN nor LOGIN.
        SmtpScript script;
        script.starttls = false;
        script.mechanisms = "CRAM-MD5";
        test::ScriptedPeer peer([&script](test::PeerConnection &c) { script(c); });
        Account b = a;
        b.out_sec = Security::None;
        b.out_port = peer.port();
        EXPECT_EQ(round_trip(b).error(), "No compatible authentication mechanism was found");
    }
}

TEST(SmtpEhloName, IsUsable) {
    const std::string name = smtp_ehlo_name();
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_of(" \t\r\n"), std::string::npos);
}

}  // namespace
}  // namespace corvid
