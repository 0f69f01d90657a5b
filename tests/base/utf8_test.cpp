// UTF-8 helpers: invalid bytes replaced, counting and cutting in Unicode scalars, the language flag
// and Result basics.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include "base/result.h"
#include "base/text.h"

namespace corvid {
namespace {

TEST(Utf8, SanitizeReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xD0\xB1\xD0\xB3", "\xD0\xB1\xD0\xB3"},                        // "бг" stays
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},                              // a lone bad byte
        {"\xE2\x82", "\xEF\xBF\xBD"},                                    // truncated 3-byte form: one U+FFFD
        {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
        {"\xF0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},        // overlong lead: each byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},        // surrogate
        {"\xF4\x90\x80\x80", std::string(4 * 3, 'x')},                   // above U+10FFFF (filled below)
    };
    cases[7].out = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
    for (const auto &c : cases) {
        EXPECT_EQ(sanitize_utf8(c.in), c.out) << c.in;
        EXPECT_TRUE(is_valid_utf8(sanitize_utf8(c.in)));
    }
    EXPECT_TRUE(is_valid_utf8("\xEF\xBF\xBD"));  // a real U+FFFD is valid
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
}

TEST(Utf8, CountsAndPrefixesInScalarValues) {
    const std::string s = "\xD0\xB0\xD0\xB1v\xF0\x9F\x98\x80";  // "абv😀"
    EXPECT_EQ(utf8_length(s), 4u);
    EXPECT_EQ(utf8_prefix(s, 2), "\xD0\xB0\xD0\xB1");
    EXPECT_EQ(utf8_prefix(s, 10), s);
    EXPECT_EQ(trim_unicode("\xC2\xA0 x y\xE3\x80\x80"), "x y");
}

TEST(Text, LanguageFlagPicksTheHalf) {
    set_english(false);
    EXPECT_EQ(tr("Здравей", "Hello"), "Здравей");
    set_english(true);
    EXPECT_EQ(tr("Здравей", "Hello"), "Hello");
    set_english(false);
}

TEST(ResultType, CarriesValueOrError) {
    Result<int> good = 5;
    Result<int> bad = fail("broken");
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(*good, 5);
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "broken");
    auto chain = [&]() -> Result<void> {
        CORVID_TRY_VOID(Result<void>(fail("inner")));
        return ok();
    };
    EXPECT_EQ(chain().error(), "inner");
}

}  // namespace
}  // namespace corvid
