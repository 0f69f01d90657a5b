// Every byte-prefix of a multipart message is read without a fault: truncated
// downloads and interrupted imports must give a summary and a view, never a crash.
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "fixtures.h"
#include "mime/header_summary.h"
#include "mime/message_view.h"

namespace corvid {
namespace {

TEST(TruncatedMessages, EveryPrefixGivesValidText) {
    for (const char *file : {"attachments.eml", "dsn_failed_delivered.eml"}) {
        const std::string raw = test::mime_fixture(file);
        ASSERT_GT(raw.size(), 500u) << file;
        for (size_t n = 0; n <= raw.size(); ++n) {
            const std::string_view prefix(raw.data(), n);
            const HeaderSummary s = summarize_message(prefix);
            const MessageView v = parse_message_view(prefix, 1, 0, 0);
            ASSERT_TRUE(is_valid_utf8(s.subject) && is_valid_utf8(s.body_text) && is_valid_utf8(s.snippet))
                << file << " at " << n;
            ASSERT_TRUE(is_valid_utf8(v.text) && is_valid_utf8(v.html) && is_valid_utf8(v.headers) &&
                        is_valid_utf8(v.report))
                << file << " at " << n;
            for (const auto &a : v.attachments) ASSERT_LT(a.index, 16u);
        }
    }
}

}  // namespace
}  // namespace corvid
