// Result<T>: a value or an error text already in the user's language.
// Our own small type so that the code builds under g++ 12 and clang 14 alike
// (clang 14 does not see libstdc++'s std::expected).
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <optional>

namespace corvid {

// The error half of a Result: the text shown to the user.
struct Error {
    std::string text;
};

// Makes an error that converts to any Result<T>.
inline Error fail(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error e) : error_(std::move(e.text)) {}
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
    const std::string &error() const { return error_; }
    Error take_error() && { return Error{std::move(error_)}; }

    T value_or(T other) const & { return ok() ? *value_ : std::move(other); }

private:
    // A plain optional beside the text rather than a variant: g++ 12 reports
    // false "may be used uninitialized" warnings for variants of strings.
    std::optional<T> value_;
    std::string error_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error e) : err_(std::move(e.text)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string &error() const { return err_; }
    Error take_error() && { return Error{std::move(err_)}; }

private:
    std::string err_;
    bool failed_ = false;
};

// Success of a Result<void>.
inline Result<void> ok() { return {}; }

}  // namespace corvid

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
