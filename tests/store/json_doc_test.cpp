// The JSON document reader and writer: exact escapes, float forms, strict typing and deep nesting.
#include "store/json_doc.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace corvid {
namespace {

// Checks the exact text JsonObjectWriter produces and what read_json_object and read_json_value
// accept. Written floats are read back to show that no value is lost. The document tests use a
// callback that accepts every member, so a refusal comes from the document itself, while the typed
// tests pass values parsed by nlohmann::json straight to read_json_value.
std::string one_float(float v) {
    JsonObjectWriter w;
    w.add("f", v);
    return std::move(w).finish();
}

TEST(JsonDocWriter, FloatsAreShortestRoundTripWithFractionOrExponent) {
    // Each text is the shortest that reads back to the same float: 1.1f is written as 1.1, without
    // the digits its double value would show. Whole numbers keep ".0", so 250 becomes 250.0.
    // FLT_MAX, FLT_MIN and the subnormal 1e-45f cover the ends of the range.
    const struct {
        float value;
        const char *text;
    } cases[] = {
        {250.0f, "250.0"},        {1.1f, "1.1"},       {0.1f, "0.1"},       {-0.0f, "-0.0"},
        {16777216.0f, "16777216.0"}, {1e20f, "1e20"}, {1e-45f, "1e-45"},   {FLT_MAX, "3.4028235e38"},
        {-3.5f, "-3.5"},          {1e-5f, "1e-5"},     {-2.5e-7f, "-2.5e-7"}, {FLT_MIN, "1.1754944e-38"},
    };
    for (const auto &c : cases) {
        const std::string doc = one_float(c.value);
        EXPECT_EQ(doc, std::string("{\"f\":") + c.text + "}");
        float back = 0;
        ASSERT_TRUE(read_json_object(doc, [&](const std::string &, const nlohmann::json &v) {
                        return read_json_value(v, back);
                    }).ok())
            << doc;
        EXPECT_EQ(back, c.value) << doc;
        // -0.0 compares equal to 0.0, so only the sign bit shows that the minus survived.
        EXPECT_EQ(std::signbit(back), std::signbit(c.value)) << doc;
    }
}

TEST(JsonDocWriter, StringsEscapeOnlyQuoteBackslashAndControls) {
    JsonObjectWriter w;
    w.add("s", std::string("a\"b\\c/\b\f\n\r\t\x01\x1f\x7f Кирилица €"));
    w.add("bad", std::string("x\xC3(y"));  // invalid UTF-8 is replaced, not written raw
    // The length is given because the string would otherwise end at the NUL.
    w.add("nul", std::string("a\0b", 3));
    EXPECT_EQ(std::move(w).finish(),
              "{\"s\":\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f Кирилица €\","
              "\"bad\":\"x\xEF\xBF\xBD(y\",\"nul\":\"a\\u0000b\"}");
}

// Reads `text` accepting every member as it comes.
Result<void> read_any(std::string_view text) {
    return read_json_object(text, [](const std::string &, const nlohmann::json &) { return true; });
}

TEST(JsonDocReader, AcceptsOneObjectWithWhiteSpaceAround) {
    EXPECT_TRUE(read_any(" \t\r\n{ \"a\" : [ 1 , {\"b\":null} ] }\n ").ok());
    EXPECT_TRUE(read_any("{}").ok());
}

TEST(JsonDocReader, RejectsWhatIsNotExactlyOneObject) {
    // The two cases with a NUL state their length, 4 and 9 bytes, or the view would stop at the
    // NUL and not contain it.
    const std::string_view cases[] = {
        "",
        "  ",
        "[]",
        "\"x\"",
        "42",
        "null",
        "{} {}",
        "{}x",
        "{\"a\":1,}",
        "{'a':1}",
        "\xEF\xBB\xBF{}",                  // byte-order mark
        std::string_view("{}\0{", 4),      // a NUL byte ends nothing
        std::string_view("{\"a\":\"\0\"}", 9),
        "{\"a\":\"\xC3(\"}",               // invalid UTF-8 in a string
        "{\"a\":\"\\ud800\"}",             // lone surrogate escape
        "{\"a\":1e400}",                   // beyond the double range
        "{/*c*/}",
        "{\"a\":NaN}",
        "{\"a\":1,\"a\":1}",               // repeated key
        "{\"a\":{\"b\":1,\"c\":{\"d\":[{\"e\":1,\"e\":2}]}}}",  // repeated deep inside a skipped value
    };
    for (const auto text : cases) EXPECT_FALSE(read_any(text).ok()) << text;
}

TEST(JsonDocReader, SameKeyInSiblingObjectsIsNoRepeat) {
    EXPECT_TRUE(read_any("{\"a\":{\"k\":1},\"b\":{\"k\":2},\"c\":[{\"k\":1},{\"k\":2}]}").ok());
}

TEST(JsonDocReader, DeepNestingIsReadWithoutExhaustingTheStack) {
    // Each round opens an array and an object, so the value is 100000 levels deep.
    const size_t depth = 50000;
    std::string text = "{\"deep\":";
    for (size_t i = 0; i < depth; ++i) text += "[{\"k\":";
    text += "1";
    for (size_t i = 0; i < depth; ++i) text += "}]";
    text += "}";
    EXPECT_TRUE(read_any(text).ok());
    // Drops the brace of the outermost object, so the text is incomplete only at its very end.
    text.pop_back();
    EXPECT_FALSE(read_any(text).ok());
}

TEST(JsonDocReader, TypedValuesAreStrict) {
    const auto parse = [](std::string_view text) { return nlohmann::json::parse(text); };
    uint32_t u32 = 7;
    EXPECT_TRUE(read_json_value(parse("4294967295"), u32));
    EXPECT_EQ(u32, 4294967295u);
    // 4294967296 is one above the range. 10.0 and 1e1 are whole numbers in value, but their
    // written form makes them floating point, and that is refused.
    for (const auto bad : {"4294967296", "-1", "10.0", "1e1", "true", "\"1\"", "null"})
        EXPECT_FALSE(read_json_value(parse(bad), u32)) << bad;
    uint8_t u8 = 0;
    EXPECT_TRUE(read_json_value(parse("255"), u8));
    EXPECT_FALSE(read_json_value(parse("256"), u8));
    int64_t i64 = 0;
    EXPECT_TRUE(read_json_value(parse("-9223372036854775808"), i64));
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(read_json_value(parse("9223372036854775807"), i64));
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::max());
    for (const auto bad : {"9223372036854775808", "-9223372036854775809", "18446744073709551615", "0.5"})
        EXPECT_FALSE(read_json_value(parse(bad), i64)) << bad;
    float f = 0;
    // A float takes an integer as well, but not a number in quotes.
    EXPECT_TRUE(read_json_value(parse("300"), f));
    EXPECT_EQ(f, 300.0f);
    EXPECT_FALSE(read_json_value(parse("\"300\""), f));
    std::vector<int64_t> ids;
    // One element of the wrong type refuses the whole array.
    EXPECT_FALSE(read_json_value(parse("[1,2.0]"), ids));
    EXPECT_FALSE(read_json_value(parse("[1,null]"), ids));
    std::vector<std::string> texts;
    EXPECT_FALSE(read_json_value(parse("[\"a\",1]"), texts));
    EXPECT_TRUE(read_json_value(parse("[\"a\",\"\"]"), texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", ""}));
}

}  // namespace
}  // namespace corvid
