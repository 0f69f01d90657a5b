// pop3_connect and pop3_command against the private Dovecot.
#include <gtest/gtest.h>

#include "base/text.h"
#include "net/runtime.h"
#include "pop3/session.h"
#include "support/live_suite.h"
#include "support/mail_servers.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

class Pop3SessionLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() { start_servers(false, "erin", "erin \"pass\\"); }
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

// A refused PASS never shows the password.
TEST_F(Pop3SessionLive, RefusedPassHidesThePassword) {
    Account a = servers_->account("erin", "not-the-password", AccountKind::Pop3, Security::None, Security::Tls);
    auto s = connect(a);
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().starts_with("Login rejected: PASS ***: -ERR")) << s.error();
    EXPECT_EQ(s.error().find("not-the-password"), std::string::npos);
}

}  // namespace
}  // namespace corvid
