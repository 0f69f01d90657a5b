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

    ASSERT_TRUE(servers.save_message("carol", "Archive", "Subject: kept\r\n\r\nold mail\r\n"));
    out.clear();
    servers.doveadm("search -u carol mailbox Archive ALL", &out);
    EXPECT_FALSE(out.empty());

    ASSERT_TRUE(servers.submit_message("carol@corvid.test", "Subject: t\r\n\r\nhello\r\n"));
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
