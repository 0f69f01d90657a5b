// The kinds of the failures only real servers show: a wrong password at
// Dovecot and Postfix, and their certificates refused by the pins or by the
// trust store.
#include <gtest/gtest.h>

#include "imap/session.h"
#include "pop3/session.h"
#include "smtp/client.h"
#include "support/live_suite.h"

namespace corvid {
namespace {

enum class Client { Imap, Pop3, Smtp };

class ErrorKindsLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() { start_servers(true, "gina", "gina-pass"); }
    void TearDown() override {
        test::trust_only(servers_->ca_cert());
        LiveSuite::TearDown();
    }

    // Connects (and logs in) with the client; only the outcome counts.
    Result<void> run(Client client, const Account &a) {
        switch (client) {
        case Client::Imap:
            return rt_.block_on([](Account account) -> asio::awaitable<Result<void>> {
                auto session = co_await imap_connect(account);
                if (!session) co_return std::move(session).take_error();
                co_return ok();
            }(a));
        case Client::Pop3:
            return rt_.block_on([](Account account) -> asio::awaitable<Result<void>> {
                auto session = co_await pop3_connect(account);
                if (!session) co_return std::move(session).take_error();
                co_return ok();
            }(a));
        case Client::Smtp:
            return rt_.block_on([](Account account) -> asio::awaitable<Result<void>> {
                CORVID_CO_TRY(SmtpTlsSettings settings, co_await prepare_smtp_tls(account));
                auto session = co_await smtp_connect(std::move(settings));
                if (!session) co_return std::move(session).take_error();
                co_return ok();
            }(a));
        }
        return fail("no such client");
    }
};

TEST_F(ErrorKindsLive, RepresentativeFailures) {
    const std::string other_pin = test::openssl_fingerprint(other_.cert);
    struct Case {
        const char *what;
        Client client;
        AccountKind kind;
        Security sec;
        std::string password;
        std::string pins;
        bool trusted;  // the servers' test CA is in the trust store
        ErrorKind expected;
    } cases[] = {
        {"IMAP wrong password", Client::Imap, AccountKind::Imap, Security::Tls, "wrong", "", true,
         ErrorKind::authentication},
        {"POP3 wrong password", Client::Pop3, AccountKind::Pop3, Security::StartTls, "wrong", "", true,
         ErrorKind::authentication},
        {"SMTP wrong password", Client::Smtp, AccountKind::Imap, Security::StartTls, "wrong", "", true,
         ErrorKind::authentication},
        {"IMAP certificate other than the pin", Client::Imap, AccountKind::Imap, Security::Tls, "gina-pass", other_pin,
         true, ErrorKind::certificate},
        {"SMTP certificate other than the pin", Client::Smtp, AccountKind::Imap, Security::Tls, "gina-pass",
         other_pin, true, ErrorKind::certificate},
        {"IMAP certificate nobody vouches for", Client::Imap, AccountKind::Imap, Security::StartTls, "gina-pass", "",
         false, ErrorKind::certificate},
        {"SMTP certificate nobody vouches for", Client::Smtp, AccountKind::Imap, Security::Tls, "gina-pass", "",
         false, ErrorKind::certificate},
    };
    for (const auto &c : cases) {
        Account a = servers_->account("gina", c.password, c.kind, c.sec, c.sec);
        a.cert_pin = c.pins;
        test::trust_only(c.trusted ? servers_->ca_cert() : other_.cert);
        auto r = run(c.client, a);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.kind(), c.expected) << c.what << ": " << error_kind_name(r.kind()) << ", " << r.error();
    }
    // The right password passes, so the failures above are the ones named.
    test::trust_only(servers_->ca_cert());
    for (Client client : {Client::Imap, Client::Smtp}) {
        auto r = run(client, servers_->account("gina", "gina-pass", AccountKind::Imap, Security::Tls, Security::Tls));
        EXPECT_TRUE(r.ok()) << r.error();
    }
}

}  // namespace
}  // namespace corvid
