// The hidden diagnostic commands: `discover` runs server discovery for an
// address, `test-login` logs in to an incoming and an outgoing server given on
// the command line. Neither touches the store or signals the window.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "autoconfig/discovery.h"
#include "base/cert_detail.h"
#include "base/number.h"
#include "bin/corvidmail-cli/commands.h"
#include "engine/connection_test.h"
#include "imap/session.h"
#include "pop3/session.h"

namespace corvid::cli {
namespace {

// Positional `i`, or the empty text when it is missing.
std::string positional(const CliArgs &args, size_t i) {
    return i < args.positional.size() ? args.positional[i] : std::string();
}

// A port number from 0 to 65535, else `fallback`.
uint16_t port_or(const std::string &text, uint16_t fallback) {
    const auto n = parse_i64(text);
    return n && *n >= 0 && *n <= 65535 ? static_cast<uint16_t>(*n) : fallback;
}

// The first line of standard input, without its line end.
std::string read_stdin_line() {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The password of test-login: the sixth positional when given (as the usage
// has it); else one line of standard input with "--password-stdin"; else the
// environment variable, so that it need not stand on a command line that
// other users of the machine can read.
std::string login_password(const CliArgs &args) {
    if (args.positional.size() > 6) return args.positional[6];
    if (has_option(args.options, "--password-stdin")) return read_stdin_line();
    if (const char *env = std::getenv(kLoginPasswordVariable)) return env;
    return {};
}

std::string outcome_text(const Result<void> &r) { return r ? std::string("OK") : strip_cert_detail(r.error()); }

}  // namespace

asio::awaitable<Result<void>> cmd_discover(CommandEnv &env) {
    if (env.args.positional.size() < 2) co_return fail(ErrorKind::invalid_input, "дай имейл адрес");
    auto found = co_await discover_server_settings(*env.ctx.runtime, env.args.positional[1]);
    if (!found) co_return std::move(found).take_error();
    env.out.discovered(*found);
    co_return ok();
}

asio::awaitable<Result<void>> cmd_test_login(CommandEnv &env) {
    const CliArgs &args = env.args;
    // A temporary account, never stored.
    Account account;
    account.kind = AccountKind::Imap;
    account.in_host = positional(args, 1);
    account.in_port = port_or(positional(args, 2), 993);
    account.in_sec = Security::Tls;
    account.out_host = positional(args, 3);
    account.out_port = port_or(positional(args, 4), 465);
    account.out_sec = positional(args, 4) == "587" ? Security::StartTls : Security::Tls;
    account.email = account.username = positional(args, 5);
    account.password = login_password(args);

    Result<void> incoming = ok();
    if (has_option(args.options, "--pop3")) {
        auto session = co_await pop3_connect(account);
        if (session) (void)co_await pop3_command(*session, "QUIT");
        else incoming = std::move(session).take_error();
    } else {
        auto session = co_await imap_connect(account);
        if (session) co_await imap_logout(*session);
        else incoming = std::move(session).take_error();
    }
    const Result<void> outgoing = co_await test_outgoing_server(account);
    env.out.login_results(outcome_text(incoming), outcome_text(outgoing));
    co_return ok();
}

}  // namespace corvid::cli
