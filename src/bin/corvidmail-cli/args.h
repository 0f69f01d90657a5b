// The companion's command line: positionals and options as read left to
// right, the output mode, and the readers every command takes its arguments
// through.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvid::cli {

// One option: its name with the leading "--", and its value when it has one
// (empty, not absent, for "--name=").
struct CliOption {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const CliOption &) const = default;
};

// How results are printed.
enum class OutputMode { Text, Json };

// The parsed command line. The first positional is the command word.
struct CliArgs {
    std::vector<std::string> positional;
    std::vector<CliOption> options;  // in command-line order; repeats kept
    bool json = false;               // some option is named exactly "--json"
    // The login password the environment held when the program started (see
    // kLoginPasswordVariable); taken out of it then, so no program started
    // from here inherits it.
    std::optional<std::string> environment_password;

    OutputMode mode() const { return json ? OutputMode::Json : OutputMode::Text; }
};

// Reads the arguments after the program name. An argument of fewer than two
// characters is a positional; one starting with "--" is an option, "--name=value"
// splitting at the first "="; a value option without "=" takes the next
// argument as its value whatever it looks like; everything else (also "-h" or
// "-5") is a positional.
CliArgs parse_args(std::span<const std::string> args);

// The value of the first option named `name`; none when there is no such
// option or that first one has no value.
std::optional<std::string> option_value(std::span<const CliOption> options, std::string_view name);
// The values of every option named `name` that has one, in order.
std::vector<std::string> option_values(std::span<const CliOption> options, std::string_view name);
// Some option is named `name`, with or without value.
bool has_option(std::span<const CliOption> options, std::string_view name);
// The first option named `name` read as a signed 64-bit number; none when it
// is missing, has no value or the value is no such number.
std::optional<int64_t> number_option(std::span<const CliOption> options, std::string_view name);
// The first "--limit" as a number, else `fallback`. A negative number is
// returned as it is.
int64_t limit_option(std::span<const CliOption> options, int64_t fallback);
// Every positional after the command word that is a signed 64-bit number, in
// order with duplicates; the others are skipped. An error when none is left.
Result<std::vector<int64_t>> parse_ids(std::span<const std::string> positional);

}  // namespace corvid::cli
