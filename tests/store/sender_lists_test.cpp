// Blocked, trusted and important senders: whole addresses and exact domains.
#include "store/sender_lists.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "records_fixture.h"

namespace corvid::test {
namespace {

using SenderLists = RecordsTest;

// An entry that starts with "@" matches the domain after the last "@" of an address, and any other
// entry matches the whole address. Case, Cyrillic included, and outer blanks don't count on either
// side.
TEST_F(SenderLists, BlockedByWholeAddressOrExactDomain) {
    ASSERT_TRUE(add_blocked(db(), "  @Spam.Example ").ok());
    ASSERT_TRUE(add_blocked(db(), "Eve@Mail.Org").ok());
    ASSERT_TRUE(add_blocked(db(), "ПЕТЪР@Поща.бг").ok());
    ASSERT_TRUE(add_blocked(db(), "loner").ok());
    struct Case {
        const char *address;
        bool blocked;
    };
    const Case cases[] = {
        {"a@spam.example", true},      {"  A@SPAM.EXAMPLE\t", true}, {"a@sub.spam.example", false},
        {"eve@mail.org", true},        {"EVE@MAIL.ORG", true},       {"adam@mail.org", false},
        {"петър@поща.бг", true},       {"", false},                  {" \t ", false},
        {"loner", true},               {"spam.example", false},      {"x@y@spam.example", true},
        {"spam.example@other.org", false},
    };
    for (const auto &c : cases) EXPECT_EQ(is_blocked_sender(db(), c.address), c.blocked) << c.address;
    // Entries are stored trimmed and in lower case, and listed in byte order: "@" before Latin
    // letters, Cyrillic last.
    EXPECT_EQ(list_blocked(db()),
              (std::vector<std::string>{"@spam.example", "eve@mail.org", "loner", "петър@поща.бг"}));
}

TEST_F(SenderLists, AddingTwiceKeepsFirstEntryAndTime) {
    ASSERT_TRUE(add_blocked(db(), "eve@mail.org").ok());
    // A recognisable time, so a second add that rewrote the row would show.
    sql("UPDATE blocked SET added=5");
    ASSERT_TRUE(add_blocked(db(), "EVE@mail.org").ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM blocked"), 1);
    EXPECT_EQ(count("SELECT added FROM blocked"), 5);
    // Without the table only the add reports a failure; the check answers false and the list comes
    // back empty.
    sql("DROP TABLE blocked");
    EXPECT_FALSE(add_blocked(db(), "x@y").ok());
    EXPECT_FALSE(is_blocked_sender(db(), "eve@mail.org"));
    EXPECT_TRUE(list_blocked(db()).empty());
}

TEST_F(SenderLists, SweepUsesTheSameRuleAsTheTest) {
    const int64_t inbox = folder(1, "INBOX", "inbox");
    const int64_t archive = folder(1, "Archive", "archive");
    const int64_t plain = folder(1, "Lists");
    const int64_t junk = folder(1, "Junk", "junk");
    const int64_t trash = folder(1, "Trash", "trash");
    const int64_t sent = folder(1, "Sent", "sent");
    const int64_t drafts = folder(1, "Drafts", "drafts");
    ASSERT_TRUE(add_blocked(db(), "@spam.example").ok());
    ASSERT_TRUE(add_blocked(db(), "eve@mail.org").ok());
    // Would catch a match by suffix, as in "sub.spam.example", or on the bare address "example".
    ASSERT_TRUE(add_blocked(db(), "@example").ok());

    struct Mail {
        int64_t folder;
        const char *from;
    };
    const Mail mails[] = {
        {inbox, "a@spam.example"},        {archive, " EVE@mail.org "}, {plain, "b@SPAM.example"},
        {inbox, "x@spam.example@other.org"},  // domain after the last "@" is other.org
        {inbox, "x@other.org@spam.example"},  // ... here spam.example
        {inbox, "example"},                   // no "@": only a whole entry counts
        {inbox, "a@sub.spam.example"},        {inbox, "adam@mail.org"},
        {junk, "a@spam.example"},             {trash, "a@spam.example"},
        {sent, "eve@mail.org"},               {drafts, "eve@mail.org"},
    };
    std::vector<int64_t> expected;
    int uid = 1;
    for (const auto &m : mails) {
        auto s = msg(uid++);
        s.from_addr = m.from;
        const int64_t id = add(1, m.folder, s);
        // The expected ids come from is_blocked_sender() itself, less the four folders that the
        // sweep skips, so the two rules can't drift apart unnoticed.
        if (is_blocked_sender(db(), m.from) && m.folder != junk && m.folder != trash && m.folder != sent &&
            m.folder != drafts)
            expected.push_back(id);
    }
    ASSERT_EQ(expected.size(), 4u);
    auto found = list_blocked_sender_messages(db());
    // The order of the sweep's result isn't tested; expected is already in rising id order.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

TEST_F(SenderLists, TrustedAndImportantSenders) {
    // Written by SQL in mixed case, so the match itself has to ignore case. The trailing blank
    // below does count, unlike in the blocked check.
    sql("INSERT INTO trusted(email) VALUES('Friend@Example.ORG')");
    EXPECT_TRUE(is_trusted_sender(db(), "friend@example.org"));
    EXPECT_FALSE(is_trusted_sender(db(), "friend@example.org "));

    ASSERT_TRUE(set_vip(db(), "  Boss@Work.COM ", true).ok());
    // The same address in another spelling must not add a second entry, and removal below must
    // find it in any case.
    ASSERT_TRUE(set_vip(db(), "boss@work.com", true).ok());
    ASSERT_TRUE(set_vip(db(), "ana@work.com", true).ok());
    EXPECT_EQ(list_vips(db()), (std::vector<std::string>{"ana@work.com", "boss@work.com"}));
    ASSERT_TRUE(set_vip(db(), "BOSS@work.com", false).ok());
    EXPECT_EQ(list_vips(db()), (std::vector<std::string>{"ana@work.com"}));
}

}  // namespace
}  // namespace corvid::test
