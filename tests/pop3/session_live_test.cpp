// The POP3 session against the private Dovecot: logging in, commands, and
// listing, fetching and deleting messages.
#include <gtest/gtest.h>

#include <vector>

#include "base/text.h"
#include "net/runtime.h"
#include "pop3/session.h"
#include "support/live_suite.h"
#include "support/mail_servers.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

// Runs the POP3 client calls one by one on the fixture's runtime, each test logging in with its
// own account settings through connect. The suite setup starts the servers once with the user
// erin, whose mailbox stays empty; the test that needs mail adds a user of its own, so the
// empty-mailbox check on erin holds in whatever order the tests run. Results are checked before
// they are dereferenced, and deletion is judged from a second session, after the first has quit.
class Pop3SessionLive : public test::LiveSuite {
protected:
    // The password holds a space, a quote and a backslash, so a login works only if PASS sends
    // these characters as they are, without quoting or cutting at the space.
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
        // The mailbox is empty, so message 7 can't exist. The error puts the command before the
        // server's answer, and the QUIT below shows that a refused command leaves the session
        // usable.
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

// What a download does: list, fetch each message's exact bytes (lines that
// start with a dot included), delete one and quit; the server then holds
// only the other, still under its old id.
TEST_F(Pop3SessionLive, ListsFetchesAndDeletes) {
    servers_->add_user("dora", "dora-pw");
    // On the wire the three dotted lines gain a dot: "." travels as "..", "..two dots" as "...two
    // dots". A client that failed to take it off would not return these exact bytes.
    const std::string first =
        "From: a@corvid.test\r\nSubject: one\r\n\r\n.\r\n..two dots\r\n.one dot\r\nend\r\n";
    const std::string second = "From: b@corvid.test\r\nSubject: two\r\n\r\nsecond body\r\n";
    ASSERT_TRUE(servers_->save_message("dora", "INBOX", first));
    ASSERT_TRUE(servers_->save_message("dora", "INBOX", second));
    const Account a = servers_->account("dora", "dora-pw", AccountKind::Pop3, Security::Tls, Security::Tls);

    auto s = connect(a);
    ASSERT_TRUE(s.ok()) << s.error();
    auto listed = rt_.block_on(pop3_uidl(*s));
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].number, 1u);
    EXPECT_EQ((*listed)[1].number, 2u);
    EXPECT_FALSE((*listed)[0].uid.empty());
    EXPECT_NE((*listed)[0].uid, (*listed)[1].uid);

    auto got = rt_.block_on(pop3_retr(*s, 1));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, first);
    got = rt_.block_on(pop3_retr(*s, 2));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, second);
    auto deleted = rt_.block_on(pop3_dele(*s, 1));
    ASSERT_TRUE(deleted.ok()) << deleted.error();
    // POP3 removes marked messages only on QUIT; without this step the next login would still list
    // both.
    auto quit = rt_.block_on(pop3_quit(*s));
    ASSERT_TRUE(quit.ok()) << quit.error();

    s = connect(a);
    ASSERT_TRUE(s.ok()) << s.error();
    auto left = rt_.block_on(pop3_uidl(*s));
    ASSERT_TRUE(left.ok()) << left.error();
    // Numbers belong to one session: the second message was 2 and is now 1, while its id stays the
    // same. The first listing is still held in listed, though s has been replaced.
    EXPECT_EQ(*left, (std::vector<UidlEntry>{{1, (*listed)[1].uid}}));
    got = rt_.block_on(pop3_retr(*s, 1));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, second);
    // One message is left, so number 2, valid in the first session, is now refused.
    auto refused = rt_.block_on(pop3_dele(*s, 2));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("DELE 2: -ERR")) << refused.error();
}

}  // namespace
}  // namespace corvid
