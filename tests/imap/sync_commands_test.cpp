// Reading the answers of the sync pass's commands: LIST lines with their
// attributes, delimiters and names in each form, FETCH answers with header,
// flag, size, date and body items, UID sets, the flag re-read's answers in
// every form, and the sorting of side-by-side commands' responses.
#include <gtest/gtest.h>

#include "imap/sync_commands.h"

#include <utility>
#include <vector>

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

ImapResponse untagged(std::string raw) {
    ImapResponse r = parse_imap_response(raw);
    return r;
}

std::string flags_text(const MessageFlags &f) {
    return std::string(f.seen ? "S" : "-") + (f.flagged ? "F" : "-") + (f.answered ? "A" : "-");
}

// The common form is read by a short cut, anything else by the general
// parser; both must give the same for what both read.
TEST(SyncCommands, ReadsFlagAnswersInEveryForm) {
    struct Case {
        std::string response;
        std::vector<std::pair<int64_t, std::string>> read;
    } cases[] = {
        {"* 1 FETCH (UID 10 FLAGS (\\Seen \\Recent))\r\n", {{10, "S--"}}},
        {"* 2 FETCH (FLAGS (\\Answered \\Flagged) UID 11)\r\n", {{11, "-FA"}}},
        {"* 3 FETCH (UID 12 FLAGS ())\r\n", {{12, "---"}}},
        {"* 4 fetch (uid 13 flags (\\SEEN $Label1 NonJunk))\r\n", {{13, "S--"}}},
        // Forms the short cut leaves to the general parser.
        {"* 5 FETCH (UID 14 FLAGS (\\Seen)  )\r\n", {{14, "S--"}}},
        {"* 6 FETCH (UID 15 FLAGS (\\Seen \\Flagged) MODSEQ (7))\r\n", {{15, "SF-"}}},
        {"* 7 FETCH (UID 16 FLAGS (\\Seen) UID 99)\r\n", {{16, "S--"}}},
        {"* 8 FETCH (UID 17 FLAGS (\\Seen \\Flagged ))\r\n", {{17, "SF-"}}},
        // No uid, or one too large: nothing read.
        {"* 9 FETCH (FLAGS (\\Seen))\r\n", {}},
        {"* 10 FETCH (UID 4294967296 FLAGS (\\Seen))\r\n", {}},
        {"* 11 EXPUNGE\r\n", {}},
    };
    for (const auto &c : cases) {
        ImapExchange ex;
        ex.tagged = parse_imap_response("a1 OK done\r\n");
        ex.untagged.push_back(untagged(c.response));
        auto read = flags_of(ex);
        ASSERT_TRUE(read.ok()) << c.response;
        std::vector<std::pair<int64_t, std::string>> got;
        for (const auto &[uid, f] : *read) got.emplace_back(uid, flags_text(f));
        EXPECT_EQ(got, c.read) << c.response;
    }
    ImapExchange refused;
    refused.tagged = parse_imap_response("a1 BAD No mailbox selected\r\n");
    auto read = flags_of(refused);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "bad response: No mailbox selected");
}

TEST(SyncCommands, SortsSideBySideAnswersByWhatTheyCarry) {
    const std::string header = "Subject: x\r\n\r\n";
    std::vector<ImapResponse> pool{
        untagged("* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n"),
        untagged("* SEARCH 1 2\r\n"),
        untagged("* 2 FETCH (UID 2 FLAGS () BODY[HEADER] {" + std::to_string(header.size()) + "}\r\n" + header +
                 ")\r\n"),
        untagged("* 3 EXISTS\r\n"),
        untagged("* 2 FETCH (UID 2 FLAGS (\\Flagged))\r\n"),
        untagged("* 2 FETCH (UID 2 RFC822.HEADER {" + std::to_string(header.size()) + "}\r\n" + header + ")\r\n"),
    };
    ImapExchange headers, search, flags;
    sort_sync_answers(std::move(pool), headers, search, flags);
    const auto texts = [](const ImapExchange &ex) {
        std::vector<std::string> out;
        for (const auto &r : ex.untagged) out.push_back(r.text);
        return out;
    };
    EXPECT_EQ(texts(search), (std::vector<std::string>{"SEARCH 1 2"}));
    EXPECT_EQ(texts(headers), (std::vector<std::string>{
                                  "2 FETCH (UID 2 FLAGS () BODY[HEADER] {" + std::to_string(header.size()) + "}",
                                  "2 FETCH (UID 2 RFC822.HEADER {" + std::to_string(header.size()) + "}"}));
    EXPECT_EQ(texts(flags), (std::vector<std::string>{"1 FETCH (UID 1 FLAGS (\\Seen))", "3 EXISTS",
                                                      "2 FETCH (UID 2 FLAGS (\\Flagged))"}));

    // Sorted into an exchange that already holds responses: they stay first.
    ImapExchange more_headers, more_search;
    std::vector<ImapResponse> later{untagged("* SEARCH 4\r\n"), untagged("* 4 FETCH (UID 4 FLAGS ())\r\n")};
    sort_sync_answers(std::move(later), more_headers, more_search, flags);
    EXPECT_EQ(texts(more_search), (std::vector<std::string>{"SEARCH 4"}));
    EXPECT_EQ(texts(flags), (std::vector<std::string>{"1 FETCH (UID 1 FLAGS (\\Seen))", "3 EXISTS",
                                                      "2 FETCH (UID 2 FLAGS (\\Flagged))", "4 FETCH (UID 4 FLAGS ())"}));
}

// The flag re-read read as it arrives gives what sorting the held
// responses and reading the flag FETCH's share gives, in the same order,
// and leaves every SEARCH and header answer to be sorted.
TEST(SyncCommands, FlagAnswersTakenAsTheyComeReadAsTheHeldOnes) {
    const std::string header = "Subject: x\r\n\r\n";
    const std::string size = std::to_string(header.size());
    const std::vector<std::string> arrived{
        "* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n",
        "* SEARCH 1 2 3\r\n",
        "* 2 FETCH (UID 2 FLAGS () BODY[HEADER] {" + size + "}\r\n" + header + ")\r\n",
        "* 3 EXISTS\r\n",
        "* OK [UIDNEXT 9] Predicted next UID\r\n",
        // Not in the quick form: read by the general parser, in its place.
        "* 2 FETCH (FLAGS (\\Flagged $Work) UID 2 MODSEQ (12))\r\n",
        // A flag named like a header item: a '.' sends it to the sorting.
        "* 3 FETCH (UID 3 FLAGS (RFC822.HEADER))\r\n",
        "* 2 FETCH (UID 2 FLAGS (\\Answered))\r\n",
        "* 4 FETCH (UID 4 RFC822.HEADER {" + size + "}\r\n" + header + ")\r\n",
        "* 4 FETCH (FLAGS (\\Seen))\r\n",
    };
    const auto read = [](Result<std::vector<std::pair<int64_t, MessageFlags>>> r) {
        std::vector<std::pair<int64_t, std::string>> out;
        if (!r) return out;
        for (const auto &[uid, f] : *r) out.emplace_back(uid, flags_text(f));
        return out;
    };
    const auto texts = [](const ImapExchange &ex) {
        std::vector<std::string> out;
        for (const auto &r : ex.untagged) out.push_back(r.text);
        return out;
    };

    // Held until the end, then sorted and read.
    std::vector<ImapResponse> held;
    for (const auto &r : arrived) held.push_back(untagged(r));
    ImapExchange headers, search, flags;
    flags.tagged = parse_imap_response("a2 OK done\r\n");
    sort_sync_answers(std::move(held), headers, search, flags);
    const auto expected = read(flags_of(flags));
    ASSERT_FALSE(expected.empty());

    // Taken as they come; what is refused is sorted afterwards.
    FlagAnswers answers(4);
    std::vector<ImapResponse> refused;
    for (const auto &r : arrived)
        if (!answers.take(r)) refused.push_back(untagged(r));
    ImapExchange later_headers, later_search, later_flags;
    later_flags.tagged = parse_imap_response("a2 OK done\r\n");
    sort_sync_answers(std::move(refused), later_headers, later_search, later_flags);
    EXPECT_TRUE(later_flags.untagged.empty());
    EXPECT_EQ(texts(later_search), texts(search));
    EXPECT_EQ(texts(later_headers), texts(headers));
    EXPECT_EQ(read(answers.finish(later_flags)), expected);

    // A refused re-read fails as flags_of fails it, whatever was taken.
    FlagAnswers failed(1);
    ASSERT_TRUE(failed.take(arrived[0]));
    ImapExchange bad;
    bad.tagged = parse_imap_response("a2 NO [SERVERBUG] try later\r\n");
    auto r = failed.finish(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), flags_of(bad).error());
}

TEST(SyncCommands, WritesUidSets) {
    const std::vector<int64_t> uids{4, 17, 300};
    EXPECT_EQ(uid_set(uids), "4,17,300");
    EXPECT_EQ(uid_set({}), "");
}

}  // namespace
}  // namespace corvid
