// Reading the companion's command line.
#include "bin/corvidmail-cli/args.h"

#include <algorithm>
#include <array>

#include "base/number.h"

namespace corvid::cli {
namespace {

// The options whose value may be the next argument.
constexpr std::array<std::string_view, 16> kValueOptions = {
    "--to",     "--cc",     "--bcc",    "--sort",   "--body",    "--from",      "--limit",       "--title",
    "--folder", "--attach", "--search", "--account", "--subject", "--body-file", "--reply-to-id", "--set",
};

// Compares the whole name with its dashes, so "--to" matches and "--t" does not. parse_args asks
// only about an argument without "=", since "--name=value" already carries its value.
bool is_value_option(std::string_view name) {
    return std::find(kValueOptions.begin(), kValueOptions.end(), name) != kValueOptions.end();
}

// The result points into the caller's options and is valid only while they live; null means no
// match. The scan stops at the first match, which is what makes the first of repeated options win
// in the readers below.
const CliOption *first_option(std::span<const CliOption> options, std::string_view name) {
    for (const auto &o : options) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

}  // namespace

CliArgs parse_args(std::span<const std::string> args) {
    CliArgs out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg.size() < 2 || !arg.starts_with("--")) {
            out.positional.push_back(arg);
            continue;
        }
        CliOption option;
        if (const size_t eq = arg.find('='); eq != std::string::npos) {
            // Only the first "=" splits, so "--set=a=b" gives the name "--set" and the value
            // "a=b". This form gives a value to any option, listed in kValueOptions or not.
            option.name = arg.substr(0, eq);
            option.value = arg.substr(eq + 1);
        } else {
            option.name = arg;
            // The increment consumes the next argument, so the loop does not read it again:
            // "--subject --json" gives "--subject" the value "--json" and leaves json false. As
            // the last argument, "--subject" stays without a value.
            if (is_value_option(arg) && i + 1 < args.size()) option.value = args[++i];
        }
        // Tested on the split name, so "--json=x" switches the mode too.
        if (option.name == "--json") out.json = true;
        out.options.push_back(std::move(option));
    }
    return out;
}

std::optional<std::string> option_value(std::span<const CliOption> options, std::string_view name) {
    const CliOption *o = first_option(options, name);
    return o ? o->value : std::nullopt;
}

std::vector<std::string> option_values(std::span<const CliOption> options, std::string_view name) {
    std::vector<std::string> out;
    for (const auto &o : options) {
        if (o.name == name && o.value) out.push_back(*o.value);
    }
    return out;
}

bool has_option(std::span<const CliOption> options, std::string_view name) {
    return first_option(options, name) != nullptr;
}

std::optional<int64_t> number_option(std::span<const CliOption> options, std::string_view name) {
    const auto value = option_value(options, name);
    return value ? parse_i64(*value) : std::nullopt;
}

int64_t limit_option(std::span<const CliOption> options, int64_t fallback) {
    return number_option(options, "--limit").value_or(fallback);
}

Result<std::vector<int64_t>> parse_ids(std::span<const std::string> positional) {
    std::vector<int64_t> ids;
    // Index 0 holds the command word. For "mark 12 x 12" the result is 12, 12; for "mark x"
    // nothing is left and the call fails.
    for (size_t i = 1; i < positional.size(); ++i) {
        if (auto id = parse_i64(positional[i])) ids.push_back(*id);
    }
    if (ids.empty()) return fail(ErrorKind::invalid_input, "дай поне едно ID на писмо");
    return ids;
}

}  // namespace corvid::cli
