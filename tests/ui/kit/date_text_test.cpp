// Local date texts east and west of Greenwich with a given present, a summer
// time shown in winter, texts out of the calendar's range, and labels cut
// to a width.
#include "ui/kit/date_text.h"

#include <gtest/gtest.h>

#include "base/local_time.h"
#include "base/text.h"
#include "support/scoped_tz.h"
#include "dialog_fakes.h"

namespace corvid {
namespace {

TEST(DateText, ListDatesEastOfGreenwich) {
    test::ScopedTz tz(test::kTzEast);
    test::Language en(true);
    const int64_t now = 1781000000;  // 2026-06-09 13:13 local (Tuesday)
    const struct { int64_t t; const char *text; } cases[] = {
        {now - 3600, "12:13"},
        {1780952340, "8 Jun"},        // 23:59 local the evening before
        {1780952400, "00:00"},        // local midnight belongs to the new day
        {1772712000, "5 Mar"},
        {1709640000, "05.03.2024"},   // another year, with leading zeros
        {1795176000, "20 Nov"},       // later this year
        {1804248000, "05.03.2027"},   // a later year
        {0, "01.01.1970"},
    };
    for (const auto &c : cases) EXPECT_EQ(format_list_date(c.t, now), c.text) << c.t;
    set_english(false);
    EXPECT_EQ(format_list_date(1772712000, now), "5 мар");
    EXPECT_EQ(format_list_date(1780952340, now), "8 юни");
    // On the first of January yesterday is last year's full date.
    EXPECT_EQ(format_list_date(1767211200, 1767261600), "31.12.2025");
}

TEST(DateText, ListDatesWestOfGreenwich) {
    test::ScopedTz tz(test::kTzWest);
    test::Language en(true);
    // 22:00 local on the 9th is today although its UTC date is the 10th.
    EXPECT_EQ(format_list_date(1781056800, 1781013600), "22:00");
    EXPECT_EQ(format_list_date(0, 1781013600), "31.12.1969");
}

TEST(DateText, FullDateUsesTheOffsetOfThatInstant) {
    const struct { const char *tz; int64_t t; const char *text; } cases[] = {
        {test::kTzEast, 1782907200, "01.07.2026 15:00"},  // summer
        {test::kTzEast, 1767268800, "01.01.2026 14:00"},  // winter
        {test::kTzWest, 1782907200, "01.07.2026 08:00"},
        {test::kTzWest, 1767268800, "01.01.2026 07:00"},
        {test::kTzWest, 0, "31.12.1969 19:00"},
    };
    for (const auto &c : cases) {
        test::ScopedTz tz(c.tz);
        EXPECT_EQ(format_date_time(c.t), c.text) << c.tz << " " << c.t;
    }
}

TEST(DateText, OutsideTheCalendarIsEmpty) {
    test::ScopedTz tz(test::kTzEast);
    const int64_t last_day = days_from_civil(kCalendarMaxYear, 12, 31) * 86400;
    EXPECT_EQ(format_date_time(last_day), "31.12.+262142 02:00");
    // 23:00 UTC on the last day is the next year locally: out of range.
    EXPECT_EQ(format_date_time(last_day + 23 * 3600), "");
    EXPECT_EQ(format_list_date(last_day + 23 * 3600, 1781000000), "");
    EXPECT_EQ(format_date_time(INT64_MAX), "");
    EXPECT_EQ(format_date_time(INT64_MIN), "");
    EXPECT_EQ(year_text(2026), "2026");
    EXPECT_EQ(year_text(5), "0005");
    EXPECT_EQ(year_text(-5), "-0005");
    EXPECT_EQ(year_text(12345), "+12345");
}

TEST(DateText, LabelsAreCutToOneLine) {
    ImGuiContext *ctx = ImGui::CreateContext();
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ImFont *font = ImGui::GetIO().Fonts->Fonts[0];
    const float size = 13;
    const auto width = [&](const std::string &s) { return font->CalcTextSizeA(size, FLT_MAX, 0, s.c_str()).x; };
    const std::string text = "Minutes of Monday's meeting";
    EXPECT_EQ(cut_to_width(font, size, text, width(text)), text);
    const std::string cut = cut_to_width(font, size, text, width(text) - 1);
    EXPECT_TRUE(cut.ends_with("\u2026")) << cut;
    EXPECT_LE(width(cut), width(text) - 1);
    EXPECT_EQ(cut_to_width(font, size, "a\nb\tc\rd", 1000), "a b c d");
    // Widths of 0, below 10 or negative behave as 10.
    for (float limit : {0.f, -5.f, 3.f}) EXPECT_EQ(cut_to_width(font, size, text, limit), cut_to_width(font, size, text, 10));
    EXPECT_LE(width(cut_to_width(font, size, text, 10)), 10);
    EXPECT_EQ(cut_to_width(font, size, "", 50), "");
    ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace corvid
