// Contacts: use counts, saved cards, list order and correspondence by whole address.
#include "store/contacts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/utf8.h"
#include "records_fixture.h"

namespace corvid::test {
namespace {

using Contacts = RecordsTest;

// The four calls leave one contact: the text without an at sign is accepted but stores nothing,
// and the others are the same address after trimming, which includes the no-break space, and
// ignoring ASCII case. The uses add up to 1 + 3 + 1 = 5. The first non-empty name fills the blank,
// and "Annie" then does not replace it.
TEST_F(Contacts, UsesAddUpAndFirstNameStays) {
    EXPECT_TRUE(note_contact_use(db(), " \t ann@example.org\xc2\xa0 ", "", 1).ok());
    EXPECT_TRUE(note_contact_use(db(), "no-at-sign", "Nobody", 3).ok());
    EXPECT_TRUE(note_contact_use(db(), "ANN@example.org", "Ann", 3).ok());
    EXPECT_TRUE(note_contact_use(db(), "ann@example.org", "Annie", 1).ok());
    auto all = list_contacts(db());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].email, "ann@example.org");
    EXPECT_EQ(all[0].name, "Ann");
    EXPECT_EQ(all[0].uses, 5);
    EXPECT_FALSE(all[0].saved);

    // A later use never lowers `last`.
    sql("UPDATE contacts SET last=9999999999");
    EXPECT_TRUE(note_contact_use(db(), "ann@example.org", "", 1).ok());
    // The stored time lies far ahead of the clock, so simply writing the current time would lower
    // it and fail here.
    EXPECT_EQ(count("SELECT last FROM contacts"), 9999999999);
}

TEST_F(Contacts, SavedCardKeepsUsesAndReplacesTexts) {
    EXPECT_TRUE(note_contact_use(db(), "bo@example.org", "Bo", 7).ok());
    // Saving over a collected contact matches it by address in any letter case and keeps its 7
    // uses and first spelling, while a card with no earlier use starts at 1.
    EXPECT_TRUE(save_contact(db(), "BO@example.org", "Bo B.", "+359 1", "Firm", "line1\nline2").ok());
    EXPECT_TRUE(save_contact(db(), "new@example.org", "New", "", "", "").ok());
    auto all = list_contacts(db());
    ASSERT_EQ(all.size(), 2u);
    // Saved first, then by uses.
    EXPECT_EQ(all[0].email, "bo@example.org");
    EXPECT_EQ(all[0].uses, 7);
    EXPECT_EQ(all[0].phone, "+359 1");
    EXPECT_EQ(all[0].note, "line1\nline2");
    EXPECT_TRUE(all[0].saved);
    EXPECT_EQ(all[1].uses, 1);
    // Here an empty name is a real edit and clears the stored one, unlike in save_sender_card,
    // where an empty name leaves it.
    EXPECT_TRUE(save_contact(db(), "bo@example.org", "", "", "", "").ok());
    EXPECT_EQ(list_contacts(db())[0].name, "");
}

// Adding a message's sender keeps what the user typed into a stored card.
TEST_F(Contacts, SenderCardKeepsStoredDetails) {
    EXPECT_TRUE(save_contact(db(), "bo@example.org", "Bo B.", "+359 1", "Firm", "note").ok());
    EXPECT_TRUE(note_contact_use(db(), "cy@example.org", "Cy", 4).ok());
    const struct {
        const char *email, *name, *expected_name;
    } cases[] = {
        {"BO@example.org", "", "Bo B."},          // From without a name: the card's stays
        {"bo@example.org", "Boris", "Boris"},     // a name from the From replaces it
        {"cy@example.org", "", "Cy"},             // a collected contact becomes saved
        {"new@example.org", "New One", "New One"},
    };
    // The cases run in order on the same table, so the second one renames the card that the first
    // left unchanged.
    for (const auto &c : cases) {
        EXPECT_TRUE(save_sender_card(db(), c.email, c.name).ok()) << c.email;
        const auto all = list_contacts(db());
        auto it = std::find_if(all.begin(), all.end(), [&](const Contact &k) { return iequals_ascii(k.email, c.email); });
        ASSERT_NE(it, all.end()) << c.email;
        EXPECT_EQ(it->name, c.expected_name) << c.email;
        EXPECT_TRUE(it->saved) << c.email;
    }
    auto all = list_contacts(db());
    // Four saves end in three contacts because the first two differ only in letter case.
    ASSERT_EQ(all.size(), 3u);
    auto bo = std::find_if(all.begin(), all.end(), [](const Contact &k) { return k.email == "bo@example.org"; });
    ASSERT_NE(bo, all.end());
    EXPECT_EQ(bo->phone, "+359 1");
    EXPECT_EQ(bo->company, "Firm");
    EXPECT_EQ(bo->note, "note");
    // Turning a collected contact into a card does not count as a use.
    EXPECT_EQ(count("SELECT uses FROM contacts WHERE email='cy@example.org'"), 4);
}

// The card comes first with fewer uses than "many". The two addresses with 2 uses tie, so the time
// of last use decides.
TEST_F(Contacts, ListOrderSavedThenUsesThenLatest) {
    EXPECT_TRUE(note_contact_use(db(), "many@x.org", "", 9).ok());
    EXPECT_TRUE(note_contact_use(db(), "old@x.org", "", 2).ok());
    EXPECT_TRUE(note_contact_use(db(), "recent@x.org", "", 2).ok());
    EXPECT_TRUE(save_contact(db(), "card@x.org", "", "", "", "").ok());
    // Both were noted within moments of each other, so one time is set by hand to make the order
    // certain.
    sql("UPDATE contacts SET last=100 WHERE email='old@x.org'");
    auto all = list_contacts(db());
    std::vector<std::string> emails;
    for (const auto &c : all) emails.push_back(c.email);
    EXPECT_EQ(emails, (std::vector<std::string>{"card@x.org", "many@x.org", "recent@x.org", "old@x.org"}));
}

TEST_F(Contacts, CorrespondenceMatchesWholeAddressesOnly) {
    const int64_t f = folder(1, "INBOX", "inbox");
    const int64_t g = folder(2, "Sent", "sent");
    struct Mail {
        const char *from;
        const char *to;
        const char *cc;
        int64_t date;
    };
    const Mail mails[] = {
        {"Bob@X.org", "", "", 10},                                  // 0: sender, other case
        {"ann@x.org", "Ann <ann@x.org>, bob@x.org", "", 20},        // 1: bare item at the end
        {"ann@x.org", "bob@x.org, cy@x.org", "", 30},               // 2: bare item at the start
        {"ann@x.org", "cy@x.org", "Bob <BOB@x.org>, d@x.org", 40},  // 3: named item in Cc
        {"ann@x.org", "jimbob@x.org", "", 50},                      // tail of a longer address
        {"ann@x.org", "bob@x.org.evil", "", 60},                    // head of a longer address
        {"ann@x.org", "Bob <bob@x.orgs>", "", 70},
        {"ann@x.org", "b_b@x.org, bo%@x.org", "", 80},  // wildcard look-alikes
        {"ann@x.org", "x, bob@x.org, y", "", 90},           // 8: middle item
    };
    std::vector<int64_t> ids;
    int uid = 1;
    for (const auto &m : mails) {
        auto s = msg(uid++, "mail");
        s.from_addr = m.from;
        s.to_list = m.to;
        s.cc_list = m.cc;
        s.date = m.date;
        // The uid was already raised by msg(), so entries with an even index go to account 2 and
        // the others to account 1. The expected results therefore span both accounts.
        ids.push_back(add(uid % 2 ? 1 : 2, uid % 2 ? f : g, s));
    }
    auto found = [&](std::string_view addr, int64_t limit = 200) {
        std::vector<int64_t> out;
        for (const auto &h : list_correspondence(db(), addr, limit)) out.push_back(h.id);
        return out;
    };
    EXPECT_EQ(found("bob@x.org"), (std::vector<int64_t>{ids[8], ids[3], ids[2], ids[1], ids[0]}));
    // The limit applies after sorting, so it keeps the newest two.
    EXPECT_EQ(found("bob@x.org", 2), (std::vector<int64_t>{ids[8], ids[3]}));
    // Percent and underscore are wildcards in SQL LIKE; used that way, these two patterns would
    // find Bob's mails. They must count as plain characters, so each of the look-alike addresses
    // finds just its own message.
    EXPECT_TRUE(found("b%b@x.org").empty());
    EXPECT_TRUE(found("b_b@x.or_").empty());
    EXPECT_EQ(found("b_b@x.org"), (std::vector<int64_t>{ids[7]}));
    EXPECT_EQ(found("bo%@x.org"), (std::vector<int64_t>{ids[7]}));
    // An empty address gives an empty list, not every message.
    EXPECT_TRUE(found("").empty());
    auto h = list_correspondence(db(), "bob@x.org", 1);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].date, 90);
    EXPECT_EQ(h[0].subject, "mail");
    EXPECT_EQ(h[0].from_addr, "ann@x.org");
}

}  // namespace
}  // namespace corvid::test
