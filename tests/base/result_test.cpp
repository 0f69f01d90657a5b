// Result and its propagation macros: values and errors (kind and text) pass
// through CORVID_TRY unchanged, in plain functions and in coroutines.
#include <gtest/gtest.h>

#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "base/result.h"

namespace corvid {
namespace {

// One digit parser is the source of the errors here, and a plain function, a void function and a
// coroutine each call it twice through their own macro. The tests then check that the kind and
// text given to fail() arrive at the outermost caller. The last test covers the kind that an error
// gets when it is built from text alone.
Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return fail(ErrorKind::invalid_input, "not a digit");
    return c - '0';
}

Result<int> sum_of_two(const char *s) {
    CORVID_TRY(int a, parse_digit(s[0]));
    // A const declaration has to work as the macro's first argument too. With "3x", a is 3 and
    // this line returns the error, so the sum is not reached.
    CORVID_TRY(const int b, parse_digit(s[1]));
    return a + b;
}

Result<void> both_digits(const char *s) {
    CORVID_TRY_VOID(parse_digit(s[0]));
    CORVID_TRY_VOID(parse_digit(s[1]));
    return ok();
}

asio::awaitable<Result<int>> co_sum(const char *s) {
    CORVID_CO_TRY(int a, parse_digit(s[0]));
    CORVID_CO_TRY(int b, parse_digit(s[1]));
    co_return a + b;
}

TEST(Result, TryYieldsTheValueOrPassesTheErrorOn) {
    auto good = sum_of_two("34");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 7);

    auto bad = sum_of_two("3x");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.kind(), ErrorKind::invalid_input);
    EXPECT_EQ(bad.error(), "not a digit");

    EXPECT_TRUE(both_digits("12").ok());
    auto void_bad = both_digits("a2");
    EXPECT_EQ(void_bad.kind(), ErrorKind::invalid_input);
    EXPECT_EQ(void_bad.error(), "not a digit");
}

TEST(Result, CoroutineTwinBehavesTheSame) {
    asio::io_context io;
    std::optional<Result<int>> good, bad;
    // The coroutine writes through the reference out, so good and bad have to outlive io.run().
    auto run = [&](const char *s, std::optional<Result<int>> &out) -> asio::awaitable<void> {
        out = co_await co_sum(s);
    };
    asio::co_spawn(io, run("45", good), asio::detached);
    asio::co_spawn(io, run("4?", bad), asio::detached);
    // Both coroutines run here on this thread, and run() returns when no work is left, so the
    // checks need no waiting.
    io.run();
    ASSERT_TRUE(good && good->ok());
    EXPECT_EQ(**good, 9);
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->kind(), ErrorKind::invalid_input);
}

TEST(Result, ErrorWithoutKindIsOther) {
    Result<int> r = fail("plain");
    EXPECT_EQ(r.kind(), ErrorKind::other);
    EXPECT_EQ(error_kind_name(ErrorKind::certificate), "certificate");
}

}  // namespace
}  // namespace corvid
