// Result<T>: a value or an Error, which is a kind the code decides by plus a
// text already in the user's language. Our own small type so that the code
// builds under g++ 12 and clang 14 alike (clang 14 does not see libstdc++'s
// std::expected).
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace corvid {

// What went wrong, for the code that must decide what to do next (retry, move
// past a message, offer to trust a certificate, pick an exit code). The text
// is for people; decisions read only the kind.
enum class ErrorKind {
    other,           // nothing more specific is known
    timeout,         // a deadline passed
    closed,          // the peer closed the connection
    io,              // reading or writing a socket or file failed
    refused,         // the connection could not be made (refused, unreachable, no such host)
    authentication,  // the server turned the login down
    certificate,     // the peer's certificate was not trusted or did not match its pin
    protocol,        // the peer said something we cannot use, or answered NO/BAD/-ERR/5xx
    store,           // the local database failed (full disk, read-only, corrupt)
    duplicate,       // the thing is already there
    invalid_input,   // the caller's input was not acceptable
    not_found,       // the thing asked for does not exist
    cancelled,       // the work was stopped on request
    too_large,       // a limit on size or count was reached
};

// A stable English name of a kind, for logs and the companion's JSON.
std::string_view error_kind_name(ErrorKind kind);

// The error half of a Result.
struct Error {
    ErrorKind kind = ErrorKind::other;
    std::string text;
};

// Makes an error that converts to any Result<T>.
inline Error fail(ErrorKind kind, std::string text) { return Error{kind, std::move(text)}; }
// An error of no particular kind.
inline Error fail(std::string text) { return Error{ErrorKind::other, std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error e) : error_(std::move(e)) {}
    template <class U>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Error>)
    Result(U &&value) : value_(std::in_place, std::forward<U>(value)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    T &value() & { assert(ok()); return *value_; }
    const T &value() const & { assert(ok()); return *value_; }
    T &&value() && { assert(ok()); return std::move(*value_); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }

    // The error text; empty when the result holds a value.
    const std::string &error() const { return error_.text; }
    // The error's kind; `other` when the result holds a value.
    ErrorKind kind() const { return error_.kind; }
    Error take_error() && { return std::move(error_); }

    T value_or(T other) const & { return ok() ? *value_ : std::move(other); }

private:
    // A plain optional beside the error rather than a variant: g++ 12 reports
    // false "may be used uninitialized" warnings for variants of strings.
    std::optional<T> value_;
    Error error_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error e) : err_(std::move(e)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string &error() const { return err_.text; }
    ErrorKind kind() const { return err_.kind; }
    Error take_error() && { return std::move(err_); }

private:
    Error err_;
    bool failed_ = false;
};

// Success of a Result<void>.
inline Result<void> ok() { return {}; }

}  // namespace corvid

#define CORVID_CONCAT_INNER_(a, b) a##b
#define CORVID_CONCAT_(a, b) CORVID_CONCAT_INNER_(a, b)

// Evaluates `expr` (a Result<T>); on failure returns its error from the
// enclosing function, otherwise declares `var` holding the value:
//   CORVID_TRY(auto conn, open_connection(...));
#define CORVID_TRY(var, expr) CORVID_TRY_IMPL_(var, expr, return, CORVID_CONCAT_(corvid_r_, __LINE__))
// The coroutine twin of CORVID_TRY.
#define CORVID_CO_TRY(var, expr) \
    CORVID_TRY_IMPL_(var, expr, co_return, CORVID_CONCAT_(corvid_r_, __LINE__))
#define CORVID_TRY_IMPL_(var, expr, ret, tmp)                   \
    auto tmp = (expr);                                          \
    if (!tmp.ok()) ret std::move(tmp).take_error();             \
    var = std::move(tmp).value()

// Returns the error of `expr` from the enclosing function when it failed.
#define CORVID_TRY_VOID(expr)                                   \
    do {                                                        \
        auto corvid_r_ = (expr);                                \
        if (!corvid_r_.ok()) return std::move(corvid_r_).take_error(); \
    } while (0)

// The coroutine twin of CORVID_TRY_VOID.
#define CORVID_CO_TRY_VOID(expr)                                   \
    do {                                                           \
        auto corvid_r_ = (expr);                                   \
        if (!corvid_r_.ok()) co_return std::move(corvid_r_).take_error(); \
    } while (0)
