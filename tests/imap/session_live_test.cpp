// imap_connect, commands and capabilities against the private Dovecot: every
// security mode with the test CA and with pins, the login name and password
// forms, and the variants without MOVE, UIDPLUS and IDLE or with "." names.
#include <gtest/gtest.h>

#include "base/cert_detail.h"
#include "base/text.h"
#include "imap/session.h"
#include "net/runtime.h"
#include "support/live_suite.h"
#include "support/mail_servers.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

constexpr Security kAllModes[] = {Security::Tls, Security::StartTls, Security::None};

class ImapSessionLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() {
        start_servers(false, "dave", "dave-pass");
        if (servers_->ok()) {
            servers_->add_user("quinn", "q\"uo\\te\\");
            servers_->add_user("uwe", "pässwörd");
        }
    }
    Result<ImapSession> connect(const Account &a) { return rt_.block_on(imap_connect(a)); }
    Result<ImapExchange> run(ImapSession &s, std::string command) {
        return rt_.block_on([](ImapSession &session, std::string c) -> asio::awaitable<Result<ImapExchange>> {
            co_return co_await session.command(c);
        }(s, std::move(command)));
    }
    Result<ImapCapabilities> capabilities(ImapSession &s) {
        return rt_.block_on([](ImapSession &session) -> asio::awaitable<Result<ImapCapabilities>> {
            co_return co_await imap_capability(session);
        }(s));
    }
};

TEST_F(ImapSessionLive, LogsInToDovecotInEveryMode) {
    for (Security sec : kAllModes) {
        Account a = servers_->account("dave", "dave-pass", AccountKind::Imap, sec, Security::Tls);
        auto s = connect(a);
        ASSERT_TRUE(s.ok()) << s.error();
        EXPECT_EQ(s->stream().is_tls(), sec != Security::None);
        // The session is usable after login.
        auto ex = run(*s, "LIST \"\" \"*\" RETURN (SPECIAL-USE)");
        ASSERT_TRUE(ex.ok()) << ex.error();
        EXPECT_EQ(ex->tagged.status, "OK");
        std::string all;
        for (const auto &u : ex->untagged) all += u.text + "\n";
        for (const char *use : {"\\Drafts", "\\Sent", "\\Junk", "\\Trash", "\\Archive"})
            EXPECT_NE(all.find(use), std::string::npos) << all;
        rt_.block_on(imap_logout(*s));
        EXPECT_FALSE(s->stream().is_open());
    }
}

// Login names and passwords as users have them: the address when the user
// name is empty, quotes and backslashes escaped, 8-bit bytes as a literal;
// with the server's certificate pinned instead of the test CA.
TEST_F(ImapSessionLive, LoginFormsAndPins) {
    const std::string pin = test::openssl_fingerprint(servers_->server_cert().cert);
    struct Case {
        const char *login;
        const char *username;
        const char *password;
        bool pinned;
    } cases[] = {
        {"dave", "", "dave-pass", false},
        {"quinn", "quinn", "q\"uo\\te\\", false},
        {"uwe", "uwe", "pässwörd", false},
        {"dave", "dave", "dave-pass", true},
        {"quinn", "", "q\"uo\\te\\", true},
    };
    for (const auto &c : cases) {
        for (Security sec : kAllModes) {
            Account a = servers_->account(c.login, c.password, AccountKind::Imap, sec, Security::Tls);
            a.username = c.username;
            if (c.pinned) a.cert_pin = "AA:BB " + pin;  // one of several pins
            auto s = connect(a);
            EXPECT_TRUE(s.ok()) << c.login << " " << static_cast<int>(sec) << ": " << s.error();
        }
    }
}

TEST_F(ImapSessionLive, FailuresKeepTheirTexts) {
    for (Security sec : {Security::Tls, Security::StartTls}) {
        // A certificate that is not the pinned one: the TLS step's text with
        // the detail the account editor reads to offer the new certificate.
        Account a = servers_->account("dave", "dave-pass", AccountKind::Imap, sec, Security::Tls);
        a.cert_pin = test::openssl_fingerprint(other_.cert);
        auto s = connect(a);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.kind(), ErrorKind::certificate);
        EXPECT_TRUE(s.error().starts_with("TLS 127.0.0.1: ")) << s.error();
        const auto [text, detail] = split_cert_detail(s.error());
        ASSERT_TRUE(detail.has_value()) << s.error();
        EXPECT_EQ(detail->fingerprint, test::openssl_fingerprint(servers_->server_cert().cert));
    }
    for (Security sec : kAllModes) {
        auto s = connect(servers_->account("dave", "wrong", AccountKind::Imap, sec, Security::Tls));
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error(), "Login rejected: NO [AUTHENTICATIONFAILED] Authentication failed.");
        EXPECT_EQ(s.kind(), ErrorKind::authentication);
    }
}

// The usual server has MOVE, UIDPLUS and IDLE; the limited variant none of
// them; the dotted one names its folders under "INBOX." with ".".
TEST_F(ImapSessionLive, CapabilitiesAndVariants) {
    struct Case {
        test::DovecotVariant variant;
        bool extensions;
        const char *sent;  // the Sent folder's LIST line
    } cases[] = {
        {{}, true, "LIST (\\HasNoChildren \\Sent) \"/\" Sent"},
        {{.limited = true}, false, "LIST (\\HasNoChildren \\Sent) \"/\" Sent"},
        {{.dotted = true}, true, "LIST (\\HasNoChildren \\Sent) \".\" INBOX.Sent"},
    };
    for (const auto &c : cases) {
        test::MailServers own(false, c.variant);
        ASSERT_TRUE(own.ok()) << own.error();
        own.add_user("vera", "v-pass");
        auto s = connect(own.account("vera", "v-pass", AccountKind::Imap, Security::StartTls, Security::Tls));
        ASSERT_TRUE(s.ok()) << s.error();
        auto caps = capabilities(*s);
        ASSERT_TRUE(caps.ok()) << caps.error();
        EXPECT_TRUE(has_capability(*caps, "IMAP4rev1"));
        EXPECT_EQ(has_move(*caps), c.extensions);
        EXPECT_EQ(has_uidplus(*caps), c.extensions);
        EXPECT_EQ(has_idle(*caps), c.extensions);
        auto list = run(*s, "LIST \"\" \"*\"");
        ASSERT_TRUE(list.ok()) << list.error();
        bool found = false;
        for (const auto &u : list->untagged) found = found || u.text == c.sent;
        EXPECT_TRUE(found) << list->untagged.size();
        rt_.block_on(imap_logout(*s));
    }
}

}  // namespace
}  // namespace corvid
