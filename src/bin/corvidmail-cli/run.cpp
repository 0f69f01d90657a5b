// The companion's run: help, context, dispatch, output and exit codes.
#include "bin/corvidmail-cli/run.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <vector>

#include "bin/corvidmail-cli/commands.h"
#include "bin/corvidmail-cli/context.h"
#include "bin/corvidmail-cli/printer.h"
#include "bin/corvidmail-cli/signal.h"
#include "net/runtime.h"

#if defined(__SANITIZE_ADDRESS__)
#define CORVID_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVID_LEAK_CHECKED 1
#endif
#endif
#ifndef CORVID_LEAK_CHECKED
#define CORVID_LEAK_CHECKED 0
#endif
#if CORVID_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace corvid::cli {
namespace {

void write_out(std::FILE *stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

int exit_with_error(OutputMode mode, const Error &error) {
    const std::string text = shown_error(error.text);
    if (mode == OutputMode::Json) {
        write_out(stdout, compact_json(Json{{"error", text}, {"ok", false}}) + "\n");
    } else {
        write_out(stderr, "ГРЕШКА: " + text + "\n");
    }
    return kExitError;
}

asio::awaitable<int> run_cli(std::vector<std::string> raw_args, Runtime &runtime,
                             std::optional<std::string> environment_password) {
    CliArgs args = parse_args(raw_args);
    args.environment_password = std::move(environment_password);
    // Help opens nothing: no data folder, no store.
    if (args.positional.empty() || args.positional.front() == "help" || has_option(args.options, "--help")) {
        write_out(stdout, kUsage);
        co_return kExitOk;
    }
    // The store opens before the word is looked at, so an unknown word opens it too.
    auto ctx = open_cli_context();
    if (!ctx) co_return exit_with_error(args.mode(), std::move(ctx).take_error());
    ctx->runtime = &runtime;

    const std::string &word = args.positional.front();
    const CommandEntry *command = find_command(word);
    if (command == nullptr) {
        write_out(stderr, "Непозната команда: " + word + "\n\n");
        write_out(stdout, kUsage);
        co_return kExitUnknownCommand;
    }

    std::string output;
    auto printer = make_printer(args.mode(), output);
    // A list printed as its rows are read goes out a piece at a time.
    printer->send_pieces_to([](std::string_view piece) { write_out(stdout, piece); });
    CommandEnv env{args, *ctx, *printer};
    auto result = co_await command->run(env);
    if (!result) co_return exit_with_error(args.mode(), std::move(result).take_error());
    if (command->refresh) signal_refresh(ctx->data_dir);
    write_out(stdout, output);
    co_return kExitOk;
}

void cli_main(int argc, char **argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Read once and removed before any thread starts: programs this one
    // starts (xdg-open, the file manager, an agent) never see the password.
    std::optional<std::string> environment_password;
    if (const char *password = std::getenv(kLoginPasswordVariable)) environment_password = password;
    ::unsetenv(kLoginPasswordVariable);
    std::optional<Runtime> runtime;
    try {
        runtime.emplace();
    } catch (const std::exception &) {
        std::fputs("Failed building the Runtime\n", stderr);
        std::abort();
    }
    // The command runs on this thread: a short run starts no thread for it.
    const int code = runtime->run_here(run_cli(std::move(args), *runtime, std::move(environment_password)));
    // The run leaves without the destructors of static objects and the exit
    // handlers of the libraries built in (OpenSSL alone frees every table it
    // set up): they only hand memory back to a process that is ending, and
    // the code they run is paged in for nothing, about 25 page faults and a
    // tenth of a search's whole run. The store was closed with the command's
    // context; the runtime joins its threads here; the output is flushed.
    runtime.reset();
#if CORVID_LEAK_CHECKED
    // Sanitizer builds check for leaks here, as they would at exit.
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace corvid::cli
