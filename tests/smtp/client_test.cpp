// The SMTP client's connection against scripted peers, for what a real
// server can't be made to do: silence, no STARTTLS, a forged reply before
// TLS, unusable AUTH mechanisms.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>

#include "smtp/client.h"
#include "support/peer_suite.h"
#include "support/process.h"
#include "support/scripted_peer.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

class SmtpScripted : public test::PeerSuite {
protected:
    // An account whose outgoing server is a peer on 127.0.0.1 (the port
    // set by each test), with the peer's certificate pinned.
    static Account frank(Security out) {
        Account a = peer_account(AccountKind::Imap, 0, Security::Tls, "frank", "frank-pass");
        a.out_sec = out;
        return a;
    }
    // prepare, connect, NOOP and QUIT; the NOOP code, or the first error.
    Result<int> round_trip(const Account &a) {
        return rt_.block_on([](Account account) -> asio::awaitable<Result<int>> {
            CORVID_CO_TRY(SmtpTlsSettings settings, co_await prepare_smtp_tls(account));
            CORVID_CO_TRY(SmtpSession session, co_await smtp_connect(std::move(settings)));
            CORVID_CO_TRY(const SmtpReply noop, co_await smtp_command(session, "NOOP"));
            CORVID_CO_TRY_VOID(co_await smtp_quit(session));
            co_return noop.code;
        }(a));
    }
};

// The client's own connection has its own deadline and texts.
TEST_F(SmtpScripted, ConnectionErrors) {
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

TEST_F(SmtpScripted, ScriptedServers) {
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
