// imap_connect and commands against the private Dovecot.
#include <gtest/gtest.h>

#include "base/text.h"
#include "imap/session.h"
#include "net/runtime.h"
#include "support/live_suite.h"
#include "support/mail_servers.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

class ImapSessionLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() { start_servers(false, "dave", "dave-pass"); }
    Result<ImapSession> connect(const Account &a) { return rt_.block_on(imap_connect(a)); }
};

TEST_F(ImapSessionLive, LogsInToDovecotInEveryMode) {
    for (Security sec : {Security::Tls, Security::StartTls, Security::None}) {
        Account a = servers_->account("dave", "dave-pass", AccountKind::Imap, sec, Security::Tls);
        auto s = connect(a);
        ASSERT_TRUE(s.ok()) << s.error();
        EXPECT_EQ(s->stream().is_tls(), sec != Security::None);
        // The session is usable after login.
        auto ex = rt_.block_on([](ImapSession &session) -> asio::awaitable<Result<ImapExchange>> {
            co_return co_await session.command("LIST \"\" \"*\" RETURN (SPECIAL-USE)", 10s);
        }(*s));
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

}  // namespace
}  // namespace corvid
