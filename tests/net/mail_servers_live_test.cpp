// The live-server test bed itself: both servers start, mail submitted to
// Postfix lands in Dovecot's special-use folders layout.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/mail_servers.h"

namespace corvid {
namespace {

TEST(MailServersLive, StartWithSpecialUseFoldersAndDeliverMail) {
    test::MailServers servers;
    ASSERT_TRUE(servers.ok()) << servers.error();
    servers.add_user("carol", "c-pass");
    std::string out;
    ASSERT_EQ(servers.doveadm("mailbox list -u carol", &out), 0) << out;
    for (const char *box : {"INBOX", "Drafts", "Sent", "Junk", "Trash", "Archive"})
        EXPECT_NE(out.find(box), std::string::npos) << out;
    out.clear();
    ASSERT_EQ(servers.doveadm("mailbox list -u carol 'SPECIAL-USE' '\\Junk'", &out), 0) << out;

    const std::string sendmail =
        "printf 'Subject: t\\n\\nhello\\n' | sendmail -C " +
        test::shell_quote((servers.root() / "postfix" / "conf").string()) + " carol@corvid.test";
    ASSERT_EQ(test::run_command(sendmail, &out), 0) << out;
    bool delivered = false;
    for (int i = 0; i < 100 && !delivered; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        out.clear();
        servers.doveadm("search -u carol mailbox INBOX ALL", &out);
        delivered = !out.empty();
    }
    EXPECT_TRUE(delivered) << servers.postfix_log();
}

}  // namespace
}  // namespace corvid
