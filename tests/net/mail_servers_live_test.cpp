// The live-server test bed itself: both servers start, mail submitted to
// Postfix lands in Dovecot's special-use folders layout, and the server-side
// changes that sync tests make act on the right messages and mailboxes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/mail_servers.h"
#include "support/process.h"

namespace corvid {
namespace {

// Exercises a test bed of real mail servers through a helper object and checks the effects with
// separate queries. The first test covers startup, the folder list and delivery by submission,
// which needs polling. The second walks one account through message and mailbox changes, with
// steps that build on the state left by earlier ones, and repeats the walk for both name layouts.
// A failed ASSERT ends the test there, since the steps after it would have nothing to work on.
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
    // Postfix queues a message and delivers it later, so the inbox is polled until the search
    // prints something. A hundred rounds of 100 ms allow about ten seconds, plus the time the
    // searches take.
    for (int i = 0; i < 100 && !delivered; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        out.clear();
        servers.doveadm("search -u carol mailbox INBOX ALL", &out);
        delivered = !out.empty();
    }
    EXPECT_TRUE(delivered) << servers.postfix_log();
}

// Each server-side change in both name layouts: one message saved, flagged,
// moved and removed; a mailbox made, renamed and removed.
TEST(MailServersLive, ServerSideChanges) {
    for (bool dotted : {false, true}) {
        // New servers for each layout start carol with an empty Archive, which the UIDs 1 and 2
        // below depend on.
        test::MailServers servers(false, {.dotted = dotted});
        ASSERT_TRUE(servers.ok()) << servers.error();
        servers.add_user("carol", "c-pass");
        const std::string archive = servers.mailbox("Archive"), trash = servers.mailbox("Trash");
        EXPECT_EQ(archive, dotted ? "INBOX.Archive" : "Archive");
        EXPECT_EQ(servers.mailbox("INBOX"), "INBOX");
        // In the dotted layout the slash becomes a dot and the name moves under INBOX, while INBOX
        // itself stays as it is.
        EXPECT_EQ(servers.mailbox("A/B"), dotted ? "INBOX.A.B" : "A/B");

        ASSERT_TRUE(servers.save_message("carol", archive, "Subject: one\r\n\r\n1\r\n"));
        ASSERT_TRUE(servers.save_message("carol", archive, "Subject: two\r\n\r\n2\r\n"));
        EXPECT_EQ(servers.uids("carol", archive), (std::vector<uint32_t>{1, 2}));
        EXPECT_NE(servers.uidvalidity("carol", archive), 0u);

        const auto flags_of = [&](uint32_t uid) {
            std::string out;
            servers.doveadm("fetch -u carol flags mailbox " + test::shell_quote(archive) + " uid " + std::to_string(uid),
                            &out);
            return out;
        };
        ASSERT_TRUE(servers.add_flags("carol", archive, 2, "\\Flagged $Label1"));
        EXPECT_NE(flags_of(2).find("\\Flagged"), std::string::npos) << flags_of(2);
        EXPECT_NE(flags_of(2).find("$Label1"), std::string::npos) << flags_of(2);
        EXPECT_EQ(flags_of(1).find("\\Flagged"), std::string::npos) << flags_of(1);
        ASSERT_TRUE(servers.remove_flags("carol", archive, 2, "\\Flagged"));
        EXPECT_EQ(flags_of(2).find("\\Flagged"), std::string::npos) << flags_of(2);

        ASSERT_TRUE(servers.move_message("carol", archive, 1, trash));
        EXPECT_EQ(servers.uids("carol", archive), (std::vector<uint32_t>{2}));
        // The 1 here is a new UID given by the empty Trash, not the old number carried along.
        // Archive keeps 2 for the message that stayed, as UIDs don't close up after a removal.
        EXPECT_EQ(servers.uids("carol", trash), (std::vector<uint32_t>{1}));
        ASSERT_TRUE(servers.expunge("carol", archive, 2));
        EXPECT_TRUE(servers.uids("carol", archive).empty());

        const std::string made = servers.mailbox("Projects/2024"), renamed = servers.mailbox("Done");
        ASSERT_TRUE(servers.create_mailbox("carol", made));
        ASSERT_TRUE(servers.rename_mailbox("carol", made, renamed));
        std::string out;
        servers.doveadm("mailbox list -u carol", &out);
        // The line end in the search keeps a longer name that merely starts the same from
        // matching. A parent such as Projects, if still listed, doesn't count as the old mailbox
        // either.
        EXPECT_NE(out.find(renamed + "\n"), std::string::npos) << out;
        EXPECT_EQ(out.find(made + "\n"), std::string::npos) << out;
        ASSERT_TRUE(servers.delete_mailbox("carol", renamed));
        servers.doveadm("mailbox list -u carol", &out);
        EXPECT_EQ(out.find(renamed + "\n"), std::string::npos) << out;
        // Archive has lost its messages by now but still exists, so creating it must be reported
        // as a failure.
        EXPECT_FALSE(servers.create_mailbox("carol", archive)) << "it exists already";
    }
}

}  // namespace
}  // namespace corvid
