// Covers reading a header FETCH answer: the three kept flags, internal dates
// and the attachment mark of a header block.
#include <gtest/gtest.h>

#include "imap/fetched_header.h"

namespace corvid {
namespace {

TEST(FetchedHeader, OnlyTheThreeKeptSystemFlagsCountInAnyLetterCase) {
    struct Case {
        std::vector<std::string> flags;
        MessageFlags want;
    };
    // The expected values stand in the order seen, flagged, answered, so \Seen with \Answered
    // gives {true, false, true} and $Forwarded adds nothing. "Seen" without its backslash is a
    // keyword, not the system flag, and leaves the third row all false.
    const Case cases[] = {
        {{"\\Seen", "\\Answered", "$Forwarded"}, {true, false, true}},
        {{"\\FLAGGED", "\\seen"}, {true, true, false}},
        {{"Seen", "\\Deleted", "\\Recent", "\\Draft"}, {false, false, false}},
        {{}, {false, false, false}},
    };
    for (const auto &c : cases) {
        // Only the flags are filled in, so the result must not depend on a UID, size or header
        // being present.
        FetchedHeader a;
        a.flags = c.flags;
        EXPECT_EQ(fetch_flags(a), c.want) << testing::PrintToString(c.flags);
    }
}

TEST(FetchedHeader, InternalDatesReadAsUtcOrNotAtAll) {
    struct Case {
        const char *text;
        // Empty means unreadable and must stay distinct from 0, which is the valid answer for the
        // first second of 1970.
        std::optional<int64_t> want;
    };
    // The zone offset is subtracted from the local time: 09:30 at +0200 is 07:30 UTC, while 09:30
    // at -0130 is 11:00 UTC, hence the 5400 seconds added. A one-digit day may be padded with a
    // space or a zero.
    const Case cases[] = {
        {"17-Jul-2024 09:30:00 +0200", 1721201400},
        {" 7-Jul-2024 09:30:00 +0000", 1720344600},
        {"07-jul-2024 09:30:00 -0130", 1720344600 + 5400},
        {"29-Feb-2024 23:59:59 +0000", 1709251199},
        {"01-Jan-1970 00:00:00 +0000", 0},
        {"17-Jly-2024 09:30:00 +0200", std::nullopt},
        {"17-Jul-2024 09:30:00", std::nullopt},
        {"17-Jul-2024 09:30 +0200", std::nullopt},
        {"17-Jul-2024 25:30:00 +0200", std::nullopt},
        {"17-Jul-2024 09:30:00 +0200 trailing", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(parse_internal_date(c.text), c.want) << c.text;
}

TEST(FetchedHeader, AttachmentMarkComesFromMixedOrReportBodies) {
    struct Case {
        const char *header;
        bool want;
    };
    // Letter case is ignored, and multipart alone is not enough: alternative bodies carry versions
    // of the same content.
    const Case cases[] = {
        {"Content-Type: Multipart/Mixed; boundary=\"x\"\r\n", true},
        {"Content-Type: multipart/report; report-type=delivery-status\r\n", true},
        {"Content-Type: multipart/alternative; boundary=\"x\"\r\n", false},
        {"Content-Type: text/plain\r\n", false},
        {"Subject: \xff\xfe MULTIPART/MIXED\r\n", true},  // the whole block counts, bad bytes too
    };
    for (const auto &c : cases) EXPECT_EQ(header_shows_attachments(c.header), c.want) << c.header;
}

}  // namespace
}  // namespace corvid
