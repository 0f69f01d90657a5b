// Covers reading the answers of UID SEARCH and of a header FETCH from their
// bytes: UIDs, flags, size, internal date and the header block (quoted,
// literal or NIL), and responses that must not be taken for answers.
#include <gtest/gtest.h>

#include "imap/header_fetch.h"

namespace corvid {
namespace {

ImapResponse response(std::string_view bytes) { return parse_imap_response(bytes); }

TEST(HeaderFetch, SearchAnswersGiveTheirValidUidsInOrder) {
    const ImapResponse answers[] = {
        response("* SEARCH 7 3 4294967295\r\n"),
        response("* search 12\r\n"),
        response("* SEARCH\r\n"),
        response("* SEARCH 0 4294967296 x 5\r\n"),
        response("* 3 EXISTS\r\n"),
        response("* OK [UIDNEXT 9] next\r\n"),
    };
    EXPECT_EQ(search_uids_of(answers), (std::vector<uint32_t>{7, 3, 4294967295u, 12, 5}));
}

TEST(HeaderFetch, FetchAnswersReadTheirItems) {
    struct Case {
        const char *bytes;
        std::optional<uint32_t> uid;
        std::vector<std::string> flags;
        std::optional<uint32_t> size;
        std::optional<std::string> date;
        std::optional<std::string> header;
    };
    const Case cases[] = {
        {"* 1 FETCH (UID 42 FLAGS (\\Seen $Label1) RFC822.SIZE 1234 INTERNALDATE \"17-Jul-2024 09:30:00 +0200\" "
         "BODY[HEADER] {21}\r\nSubject: a\r\nX: (b\r\n\r\n)\r\n",
         42, {"\\Seen", "$Label1"}, 1234, "17-Jul-2024 09:30:00 +0200", "Subject: a\r\nX: (b\r\n\r\n"},
        // Items in another order, the header quoted, names in lower case.
        {"* 2 FETCH (body[header] \"Subject: q\" uid 7 flags ())\r\n", 7, {}, std::nullopt, std::nullopt,
         "Subject: q"},
        {"* 3 FETCH (RFC822.HEADER NIL UID 8)\r\n", 8, {}, std::nullopt, std::nullopt, ""},
        // A flag update without a header: the UID only.
        {"* 4 FETCH (FLAGS (\\Deleted) UID 9)\r\n", 9, {"\\Deleted"}, std::nullopt, std::nullopt, std::nullopt},
        // A UID that no message can have is no UID.
        {"* 5 FETCH (UID 0 BODY[HEADER] \"\")\r\n", std::nullopt, {}, std::nullopt, std::nullopt, ""},
    };
    for (const auto &c : cases) {
        const auto h = fetched_header_of(response(c.bytes));
        ASSERT_TRUE(h.has_value()) << c.bytes;
        EXPECT_EQ(h->uid, c.uid) << c.bytes;
        EXPECT_EQ(h->flags, c.flags) << c.bytes;
        EXPECT_EQ(h->size, c.size) << c.bytes;
        EXPECT_EQ(h->internal_date, c.date) << c.bytes;
        EXPECT_EQ(h->header, c.header) << c.bytes;
    }
}

TEST(HeaderFetch, ResponsesThatAreNoFetchAnswerAreNotRead) {
    for (const char *bytes : {"* 3 EXISTS\r\n", "* SEARCH 1 2\r\n", "* FETCH (UID 1)\r\n", "* 1 FETCH UID 1\r\n",
                              "* 1 FETCH (UID 1 BODY[HEADER] {30}\r\nshort)\r\n", "* OK done\r\n"})
        EXPECT_FALSE(fetched_header_of(response(bytes)).has_value()) << bytes;
}

}  // namespace
}  // namespace corvid
