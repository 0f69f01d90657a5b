// One companion run: read the command line, print the usage or set up the
// context, dispatch the command word, print the result or the error, and give
// the exit code.
#pragma once

#include <asio/awaitable.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bin/corvidmail-cli/args.h"
#include "net/runtime.h"

namespace corvid::cli {

// The usage text, ending with a line break.
extern const std::string_view kUsage;

// Exit codes: 0 success (also after the usage), 1 a command error, 2 a command
// word that names no command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUnknownCommand = 2;

// The one way a run reports an error: in JSON mode the compact object
// {"error":…,"ok":false} and a line break on standard output, in text mode
// "ГРЕШКА: ", the text and a line break on standard error. Gives the exit code
// the process ends with; every kind of error ends with the same code, since
// scripts are promised only 0, 1 and 2.
int exit_with_error(OutputMode mode, const Error &error);

// The whole run over the arguments after the program name, on `runtime`,
// with the login password the environment held; the exit code.
asio::awaitable<int> run_cli(std::vector<std::string> args, Runtime &runtime,
                             std::optional<std::string> environment_password = std::nullopt);

// Takes the login password out of the environment, builds the asynchronous
// runtime, runs run_cli on it and waits, then ends the process with
// run_cli's exit code (output flushed, static destructors skipped).
[[noreturn]] void cli_main(int argc, char **argv);

}  // namespace corvid::cli
