// The kinds of the failures only real servers show: a wrong password at
// Dovecot and Postfix, and their certificates refused by the pins or by the
// trust store.
#include <gtest/gtest.h>

#include "support/client_login.h"
#include "support/live_suite.h"

namespace corvid {
namespace {

using test::Client;

class ErrorKindsLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() { start_servers(true, "gina", "gina-pass"); }
    void TearDown() override {
        test::trust_only(servers_->ca_cert());
        LiveSuite::TearDown();
    }

    Result<void> run(Client client, const Account &a) { return test::connect_with(rt_, client, a); }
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
