// The companion's command-line reading: which arguments become positionals,
// options and option values, and how the readers take numbers and ids.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bin/corvidmail-cli/args.h"

namespace corvid::cli {
namespace {

using Strings = std::vector<std::string>;

// The tests call the parser directly, without starting the program: one walks a table of argument
// lists, and the others hand parsed results to the readers for options, limits and ids. Some
// option names take the next argument as their value, whatever it looks like, while a value joined
// by = is accepted with other names too. A word taken as a value is no longer a positional, which
// is what keeps option values from being read as ids.
struct ParseCase {
    const char *what;
    Strings argv;
    Strings positional;
    std::vector<CliOption> options;
    bool json;
};

// Rows that look alike differ in whether the name takes a value: --limit takes the 5, while
// --unread leaves the 7 as a positional. In the --to row, "--cc" becomes the value and x@y is left
// over. A missing value is nullopt, but "--title=" gives an empty string, and only the first =
// splits, so "--x=a=b" has the value "a=b".
const ParseCase kParseCases[] = {
    {"value option takes the next argument", {"list", "--limit", "5"}, {"list"}, {{"--limit", "5"}}, false},
    {"the same option joined by =", {"list", "--limit=5"}, {"list"}, {{"--limit", "5"}}, false},
    {"value option as the last argument has no value", {"list", "--limit"}, {"list"}, {{"--limit", std::nullopt}}, false},
    {"a value option takes an option-looking value",
     {"send", "--to", "--cc", "x@y"},
     {"send", "x@y"},
     {{"--to", "--cc"}},
     false},
    {"--set with a separate value is not an id", {"category", "1", "--set", "3"}, {"category", "1"}, {{"--set", "3"}}, false},
    {"a flag does not take the next argument", {"list", "--unread", "7"}, {"list", "7"}, {{"--unread", std::nullopt}}, false},
    {"--folder swallows a following flag",
     {"list", "--folder", "--unread"},
     {"list"},
     {{"--folder", "--unread"}},
     false},
    {"repeated options are all kept",
     {"list", "--folder", "3", "--folder", "9"},
     {"list"},
     {{"--folder", "3"}, {"--folder", "9"}},
     false},
    {"name= gives the empty value, later = signs stay",
     {"show", "--title=", "--x=a=b"},
     {"show"},
     {{"--title", ""}, {"--x", "a=b"}},
     false},
    {"short and single-dash words are positionals", {"", "-", "-h", "-5"}, {"", "-", "-h", "-5"}, {}, false},
    {"--json with a value still selects JSON", {"stats", "--json=no"}, {"stats"}, {{"--json", "no"}}, true},
    {"a name that only begins with --json does not", {"stats", "--jsonx"}, {"stats"}, {{"--jsonx", std::nullopt}}, false},
    {"--json anywhere", {"--json", "list"}, {"list"}, {{"--json", std::nullopt}}, true},
    {"a bare -- is an option named --", {"list", "--"}, {"list"}, {{"--", std::nullopt}}, false},
};

TEST(CliArgs, ParsesArgumentsAsTheTableSays) {
    for (const auto &c : kParseCases) {
        SCOPED_TRACE(c.what);
        const CliArgs args = parse_args(c.argv);
        EXPECT_EQ(args.positional, c.positional);
        // The lists are compared in order, so options must be kept as they were written, repeated
        // ones included.
        EXPECT_EQ(args.options, c.options);
        EXPECT_EQ(args.json, c.json);
    }
}

TEST(CliArgs, OptionReadersLookAtTheFirstOptionOfTheName) {
    const CliArgs args = parse_args(Strings{"send", "--to", "a@x", "--to=b@x", "--title", "--to", "--folder",
                                            "3", "--folder", "9", "--unread"});
    // "--title" swallowed the third "--to", so there are two values.
    EXPECT_EQ(option_values(args.options, "--to"), (Strings{"a@x", "b@x"}));
    // Both folders were kept by the parser, 3 and then 9, and the single-value reader returns the
    // first.
    EXPECT_EQ(option_value(args.options, "--folder"), "3");
    // A flag without a value reads as nullopt, so its presence has to be asked for with
    // has_option().
    EXPECT_EQ(option_value(args.options, "--unread"), std::nullopt);
    EXPECT_TRUE(has_option(args.options, "--unread"));
    EXPECT_FALSE(has_option(args.options, "--flagged"));

    // A value option takes even an argument written as itself.
    const CliArgs swallowed = parse_args(Strings{"x", "--sort", "--sort=size"});
    // The swallowed argument is taken whole and not split at its =, so the value is not "size".
    EXPECT_EQ(option_value(swallowed.options, "--sort"), "--sort=size");
    // The first option decides, also when it has no value and a later one has.
    const CliArgs flag_first = parse_args(Strings{"x", "--title=", "--title=B"});
    // An empty value is still a value, so the reader stops at it and does not go on to "B".
    EXPECT_EQ(option_value(flag_first.options, "--title"), "");
    const CliArgs valueless_first = parse_args(Strings{"x", "--open", "--open=1"});
    EXPECT_EQ(option_value(valueless_first.options, "--open"), std::nullopt);
}

TEST(CliArgs, LimitReadsASigned64BitNumberOrFallsBack) {
    struct Case {
        Strings argv;
        int64_t limit;
    };
    // The fallback is 50 in each row. The whole text has to be a number: "5x", " 5" and a lone "+"
    // fall back, while "+7" is read as 7. The largest signed 64-bit value is accepted and one more
    // falls back instead of wrapping or being cut to the limit. Zero and negative numbers come
    // through unchanged, so the caller has to deal with them. In the last row the first option
    // decides: "abc" gives 50 although a valid 3 follows.
    const Case cases[] = {
        {{"list"}, 50},
        {{"list", "--limit", "20"}, 20},
        {{"list", "--limit=+7"}, 7},
        {{"list", "--limit", "-1"}, -1},
        {{"list", "--limit", "0"}, 0},
        {{"list", "--limit"}, 50},
        {{"list", "--limit="}, 50},
        {{"list", "--limit", "5x"}, 50},
        {{"list", "--limit", " 5"}, 50},
        {{"list", "--limit", "+"}, 50},
        {{"list", "--limit", "9223372036854775807"}, 9223372036854775807},
        {{"list", "--limit", "9223372036854775808"}, 50},
        {{"list", "--limit", "-9223372036854775808"}, INT64_MIN},
        {{"list", "--limit=abc", "--limit=3"}, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        EXPECT_EQ(limit_option(parse_args(c.argv).options, 50), c.limit);
    }
}

TEST(CliArgs, IdsAreTheNumericPositionalsAfterTheWord) {
    struct Case {
        Strings argv;
        std::vector<int64_t> ids;  // empty: the no-id error
    };
    // Words that are not numbers are skipped without an error, so "5 abc 7" gives 5 and 7, and a
    // number too large for 64 bits is skipped the same way. Order and duplicates are kept: "-4 +4
    // 4 4" gives four ids. In the category row the 3 belongs to --set. The error comes only when
    // no id is left.
    const Case cases[] = {
        {{"mark", "5", "abc", "7", "--read"}, {5, 7}},
        {{"mark", "-4", "+4", "4", "4"}, {-4, 4, 4, 4}},
        {{"category", "2", "--set", "3"}, {2}},
        {{"mark", "abc"}, {}},
        {{"mark", "-", "", "1,2", "99999999999999999999"}, {}},
        {{"12"}, {}},  // the command word itself is never an id
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        auto ids = parse_ids(parse_args(c.argv).positional);
        if (c.ids.empty()) {
            ASSERT_FALSE(ids.ok());
            EXPECT_EQ(ids.error(), "дай поне едно ID на писмо");
            EXPECT_EQ(ids.kind(), ErrorKind::invalid_input);
        } else {
            // Fatal, because the value may be read only from a successful result.
            ASSERT_TRUE(ids.ok());
            EXPECT_EQ(*ids, c.ids);
        }
    }
}

}  // namespace
}  // namespace corvid::cli
