// Reading the answers of the sync pass's commands: LIST lines with their
// attributes, delimiters and names in each form, FETCH answers with header,
// flag, size, date and body items, and SEARCH lines.
#include <gtest/gtest.h>

#include "imap/response.h"
#include "imap/sync_commands.h"

namespace corvid {
namespace {

TEST(SyncCommands, ReadsListAnswers) {
    struct Case {
        std::string response;
        std::optional<ListedMailbox> mailbox;
    } cases[] = {
        {"* LIST (\\HasNoChildren \\Sent) \"/\" Sent\r\n", ListedMailbox{{"\\HasNoChildren", "\\Sent"}, "/", "Sent"}},
        {"* LIST (\\Noselect \\HasChildren) \".\" \"INBOX.Work\"\r\n",
         ListedMailbox{{"\\Noselect", "\\HasChildren"}, ".", "INBOX.Work"}},
        // No delimiter, and a name that reads as a number.
        {"* LIST () NIL 2024\r\n", ListedMailbox{{}, "", "2024"}},
        // A name sent as a literal keeps its bytes.
        {"* list () \"/\" {8}\r\nQ&A \"x\"/\r\n", ListedMailbox{{}, "/", "Q&A \"x\"/"}},
        {"* LIST (\\Trash) \"/\" \"Deleted \\\"Items\\\"\"\r\n", ListedMailbox{{"\\Trash"}, "/", "Deleted \"Items\""}},
        // Anything else is not a listed mailbox.
        {"* LSUB () \"/\" Sent\r\n", std::nullopt},
        {"* LIST (\\Sent) \"/\"\r\n", std::nullopt},
        {"* LIST (\\Sent) \"/\" \"\"\r\n", std::nullopt},
        {"* LIST (\\Sent \"/\" Sent\r\n", std::nullopt},
        {"* OK done\r\n", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(parse_list_answer(c.response), c.mailbox) << c.response;
}

TEST(SyncCommands, ReadsFetchAnswers) {
    const std::string header = "Subject: hi\r\nFrom: a@b.c\r\n\r\n";
    auto full = parse_fetch_answer(
        "* 7 FETCH (UID 42 FLAGS (\\Seen $Label1 \\Answered) RFC822.SIZE 1234 "
        "INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" BODY[HEADER] {" +
        std::to_string(header.size()) + "}\r\n" + header + ")\r\n");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->header.uid, 42u);
    EXPECT_EQ(full->header.flags, (std::vector<std::string>{"\\Seen", "$Label1", "\\Answered"}));
    EXPECT_EQ(full->header.size, 1234u);
    EXPECT_EQ(full->header.internal_date, "17-Jul-1996 02:44:25 -0700");
    EXPECT_EQ(full->header.header, header);
    EXPECT_FALSE(full->body);
    EXPECT_EQ(fetch_flags(full->header), (MessageFlags{true, false, true}));

    // The older item names, a body, an empty header literal, and items in
    // another order; the first of each kind counts.
    auto other = parse_fetch_answer(
        "* 1 FETCH (RFC822.HEADER {0}\r\n BODY[HEADER] {1}\r\nx UID 9 UID 10 RFC822 {3}\r\nabc BODY[] {2}\r\nzz)\r\n");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->header.uid, 9u);
    EXPECT_EQ(other->header.header, "");
    EXPECT_EQ(other->body, "abc");
    EXPECT_FALSE(other->header.size);

    // An unsolicited flag update without UID, and a header of NIL.
    auto bare = parse_fetch_answer("* 3 FETCH (FLAGS (\\Flagged) BODY[HEADER] NIL)\r\n");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->header.uid);
    EXPECT_FALSE(bare->header.header);
    EXPECT_EQ(fetch_flags(bare->header), (MessageFlags{false, true, false}));

    // A UID beyond 32 bits is no UID.
    auto huge = parse_fetch_answer("* 3 FETCH (UID 4294967296)\r\n");
    ASSERT_TRUE(huge);
    EXPECT_FALSE(huge->header.uid);

    for (const char *not_fetch : {"* 3 EXPUNGE\r\n", "* 3 FETCH UID 5\r\n", "* FETCH (UID 5)\r\n",
                                  "* 3 FETCH (UID 5 BODY[] {9}\r\nab)\r\n"})
        EXPECT_FALSE(parse_fetch_answer(not_fetch)) << not_fetch;
}

TEST(SyncCommands, ReadsSearchAnswersAndWritesUidSets) {
    std::vector<ImapResponse> untagged;
    for (const char *raw : {"* SEARCH 9 3 3 12\r\n", "* 4 EXISTS\r\n", "* search 1\r\n", "* SEARCH\r\n",
                            "* SEARCHES 77\r\n", "* ESEARCH (TAG \"a1\") UID ALL 80:90\r\n"})
        untagged.push_back(parse_imap_response(raw));
    EXPECT_EQ(search_uids(untagged), (std::vector<int64_t>{1, 3, 9, 12}));

    const std::vector<int64_t> uids{4, 17, 300};
    EXPECT_EQ(uid_set(uids), "4,17,300");
    EXPECT_EQ(uid_set({}), "");
}

}  // namespace
}  // namespace corvid
