// The hidden diagnostic commands: `ai-test` runs the AI agent with a task and
// prints its events, `discover` runs server discovery for an address,
// `test-login` logs in to an incoming and an outgoing server given on the
// command line, `notify-test` shows a sample new-mail pop-up and can save a
// picture of it. None touches the store or signals the window.
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "ai/agent_run.h"
#include "autoconfig/discovery.h"
#include "base/cert_detail.h"
#include "base/number.h"
#include "bin/corvidmail-cli/commands.h"
#include "engine/connection_test.h"
#include "imap/session.h"
#include "net/runtime.h"
#include "platform/desktop_signals.h"
#include "platform/new_mail_alert.h"
#include "platform/png.h"
#include "platform/x_window_image.h"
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

// The first line of standard input, without its line end. Read with stdio:
// <iostream> would make every run of the companion set up the standard
// streams and their locale before main, for this one rare command.
std::string read_stdin_line() {
    std::string line;
    for (int c; (c = std::fgetc(stdin)) != EOF && c != '\n';) line += static_cast<char>(c);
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
    return args.environment_password.value_or("");
}

std::string outcome_text(const Result<void> &r) { return r ? std::string("OK") : strip_cert_detail(r.error()); }

// Ctrl+C or a SIGTERM while the agent runs: the agent's process group goes
// first (it has a group of its own, so the terminal's signal never reaches
// it), then this program ends by the signal as it would have.
void end_with_agent(int sig) {
    kill_all_agent_groups();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void write_line(const std::string &line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

asio::awaitable<Result<void>> cmd_ai_test(CommandEnv &env) {
    if (env.args.positional.size() < 2) co_return fail(ErrorKind::invalid_input, "дай задача");
    const bool codex = has_option(env.args.options, "--codex");
    struct sigaction action {};
    action.sa_handler = end_with_agent;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    CORVID_CO_TRY(auto run, spawn_agent(codex, env.args.positional[1], std::nullopt));
    // The events are printed as they come, in both output modes.
    while (auto event = run.events.receive()) {
        switch (event->kind) {
            case AiEvent::Kind::Text: write_line("AI: " + event->text.value_or("")); break;
            case AiEvent::Kind::Tool: write_line("  › " + event->text.value_or("")); break;
            case AiEvent::Kind::Session: write_line("  [сесия " + event->text.value_or("") + "]"); break;
            case AiEvent::Kind::Finished:
                write_line("  [край" + (event->text ? ": " + *event->text : std::string()) + "]");
                co_return ok();
        }
    }
    co_return ok();
}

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

asio::awaitable<Result<void>> cmd_notify_test(CommandEnv &env) {
    show_new_mail_alert(NewMailAlert{"demo@example.com", {{"Corvid Mail", "Тест на известието"}}, {}, true});
    co_await sleep_for(Millis(1500));
    if (env.args.positional.size() >= 2) {
        // The picture is taken once the pop-up has painted: on a busy machine
        // that can take longer than the pause (at most 15 s more).
        const auto painted = [] {
            const uint64_t shown = POPUP_WINDOW.load();
            return new_mail_popups_running() == 0 || (shown != 0 && POPUP_PAINTED.load() == shown);
        };
        for (int i = 0; i < 300 && !painted(); ++i) co_await sleep_for(Millis(50));
        // No pop-up (no display), no picture, or a write that fails: nothing is reported.
        if (const auto pic = capture_x_window(POPUP_WINDOW.load()))
            (void)encode_png(env.args.positional[1], pic->rgba, pic->width, pic->height);
    }
    co_await sleep_for(Millis(1500));
    env.out.notified();
    co_return ok();
}

}  // namespace corvid::cli
