// Sets one environment variable for the life of the object and gives the old
// value (or its absence) back afterwards; none unsets it meanwhile.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace corvid::test {

class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::optional<std::string> &value) : name_(name) {
        if (const char *old = std::getenv(name)) old_ = old;
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    void apply(const std::optional<std::string> &value) {
        if (value) ::setenv(name_, value->c_str(), 1);
        else ::unsetenv(name_);
        ::tzset();  // TZ takes effect at once
    }
    const char *name_;
    std::optional<std::string> old_;
};

}  // namespace corvid::test
