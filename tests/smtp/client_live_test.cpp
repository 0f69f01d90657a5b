// The SMTP client's connection against the private Postfix.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "base/text.h"
#include "net/cert.h"
#include "net/runtime.h"
#include "smtp/client.h"
#include "support/live_suite.h"
#include "support/mail_servers.h"
#include "support/test_certs.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

// Sends real SMTP dialogues to Postfix and judges them from two sides: by the result the client
// returns and by the summary Postfix logs when a connection ends. A test takes the account from
// frank, changes the field it is about, and passes it to prepare for the TLS and pin checks alone
// or to round_trip for a whole session. The settings from prepare_smtp_tls feed smtp_connect, so a
// failed pin check stops the dialogue before it starts.
class SmtpClientLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() { start_servers(true, "frank", "frank-pass"); }

    Account frank(Security out) const {
        return servers_->account("frank", "frank-pass", AccountKind::Imap, Security::Tls, out);
    }
    Result<SmtpTlsSettings> prepare(const Account &a) { return rt_.block_on(prepare_smtp_tls(a)); }
    // prepare, connect, NOOP and QUIT; the NOOP code, or the first error.
    Result<int> round_trip(const Account &a) {
        // The account is a by-value parameter, not a capture, so the coroutine frame owns its copy
        // across every co_await.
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
        // Postfix writes the line after the client is done, so the log is read after a short wait;
        // reading at once could find the previous session's line.
        std::this_thread::sleep_for(300ms);
        const std::string log = servers_->postfix_log();
        const size_t at = log.rfind("disconnect from");
        // Cuts from the last match to its line end. If no newline follows yet, find gives npos and
        // the count runs to the end of the log.
        return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
    }
};

TEST_F(SmtpClientLive, AuthenticatesOverStartTlsAndImplicitTls) {
    for (Security sec : {Security::StartTls, Security::Tls}) {
        auto r = round_trip(frank(sec));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, 250);
        // Postfix counts commands per session here; auth=1 means one AUTH that succeeded, where a
        // failed one would read auth=0/1.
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
    // Clearing the password alone is enough to skip AUTH.
    a.password.clear();
    auto r = round_trip(a);
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string line = last_disconnect();
    // Finding ehlo=1 first proves that a session was logged; on an empty string the missing auth=
    // below would prove nothing.
    EXPECT_NE(line.find("ehlo=1"), std::string::npos) << line;
    EXPECT_EQ(line.find("auth="), std::string::npos) << line;
}

TEST_F(SmtpClientLive, PinsAreCheckedBeforeConnecting) {
    const std::string fp = test::openssl_fingerprint(servers_->server_cert().cert);
    Account a = frank(Security::StartTls);
    std::string lower = fp;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The pin is matched regardless of letter case and surrounding white space, as after a paste.
    a.cert_pin = "  " + lower + "\n";
    auto s = prepare(a);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_TRUE(s->pinned);
    EXPECT_TRUE(round_trip(a).ok());

    // A pin made of hex digits that doesn't match. The error carries the fingerprint and names of
    // the certificate the server did show.
    a.cert_pin = std::string(64, 'D');
    s = prepare(a);
    ASSERT_FALSE(s.ok());
    const CertInfo info{fp, {"localhost", "mail.corvid.test"}};
    EXPECT_EQ(s.error(), "SMTP TLS 127.0.0.1: certificate is not the accepted one" + append_cert_detail(info));
    set_english(false);
    EXPECT_EQ(prepare(a).error(), "SMTP TLS 127.0.0.1: сертификатът не е приетият" + append_cert_detail(info));

    // The pin is still the wrong one, but with no connection there is no certificate to compare,
    // so the error is about the connection.
    a.out_port = test::free_port();  // nothing listens there
    EXPECT_EQ(prepare(a).error(), "SMTP 127.0.0.1: няма TLS връзка");
    set_english(true);
    EXPECT_EQ(prepare(a).error(), "SMTP 127.0.0.1: no TLS connection");

    // The port is still the one without a listener and the pin still wrong, so success here shows
    // that neither was looked at.
    a.out_sec = Security::None;  // pins don't matter without TLS: no probe
    s = prepare(a);
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s->pinned);
}

}  // namespace
}  // namespace corvid
