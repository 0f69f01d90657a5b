// The companion's commands: what each receives, and the table that maps a
// command word to the command. Each command (or small group) lives in its own
// file.
#pragma once

#include <asio/awaitable.hpp>

#include <span>
#include <string_view>

#include "base/result.h"
#include "bin/corvidmail-cli/args.h"
#include "bin/corvidmail-cli/context.h"
#include "bin/corvidmail-cli/printer.h"

namespace corvid::cli {

// What a command works with: its arguments, the run's context and the
// printer of the chosen output mode.
struct CommandEnv {
    const CliArgs &args;
    CliContext &ctx;
    Printer &out;
};

// A command: prints its result through the printer and succeeds, or gives
// the error the run ends with. Commands that wait on servers or timers await
// them inside.
using CommandFn = asio::awaitable<Result<void>> (*)(CommandEnv &env);

struct CommandEntry {
    std::string_view word;  // compared byte for byte
    CommandFn run;
    bool refresh;  // asks a running window to refresh after the command succeeded
};

// Every command, in the order of the help text.
std::span<const CommandEntry> command_table();
// The command of exactly this word; none for any other text.
const CommandEntry *find_command(std::string_view word);

// Listing commands (read the store, change nothing).
asio::awaitable<Result<void>> cmd_accounts(CommandEnv &env);
asio::awaitable<Result<void>> cmd_folders(CommandEnv &env);
asio::awaitable<Result<void>> cmd_list(CommandEnv &env);
asio::awaitable<Result<void>> cmd_search(CommandEnv &env);
asio::awaitable<Result<void>> cmd_contacts(CommandEnv &env);
asio::awaitable<Result<void>> cmd_outbox(CommandEnv &env);
asio::awaitable<Result<void>> cmd_history(CommandEnv &env);
// Store statistics.
asio::awaitable<Result<void>> cmd_stats(CommandEnv &env);
// Writing and sending a message (signals the window itself).
asio::awaitable<Result<void>> cmd_send(CommandEnv &env);
// Asking the window to show messages or a search.
asio::awaitable<Result<void>> cmd_show(CommandEnv &env);
// One message: its text, its attachment list, its attachments written to disk.
asio::awaitable<Result<void>> cmd_read(CommandEnv &env);
asio::awaitable<Result<void>> cmd_attachments(CommandEnv &env);
asio::awaitable<Result<void>> cmd_save_attachment(CommandEnv &env);
// Folder changes, on the server first for an IMAP account.
asio::awaitable<Result<void>> cmd_create_folder(CommandEnv &env);
asio::awaitable<Result<void>> cmd_rename_folder(CommandEnv &env);
asio::awaitable<Result<void>> cmd_delete_folder(CommandEnv &env);
// Checking the mail of the server accounts now, one after the other.
asio::awaitable<Result<void>> cmd_sync(CommandEnv &env);
// Message actions: the store at once, then (IMAP) the queued server change
// replayed right away; category and pin are local only.
asio::awaitable<Result<void>> cmd_mark(CommandEnv &env);
asio::awaitable<Result<void>> cmd_move(CommandEnv &env);
asio::awaitable<Result<void>> cmd_delete(CommandEnv &env);
asio::awaitable<Result<void>> cmd_spam(CommandEnv &env);
asio::awaitable<Result<void>> cmd_category(CommandEnv &env);
asio::awaitable<Result<void>> cmd_pin(CommandEnv &env);

// Sender lists and the outgoing template (store only).
asio::awaitable<Result<void>> cmd_vip(CommandEnv &env);
asio::awaitable<Result<void>> cmd_block(CommandEnv &env);
asio::awaitable<Result<void>> cmd_template(CommandEnv &env);
// True when the text holds the signature marker, the content placeholder and
// the company template's colour: the company template, or one made from it.
bool is_company_template(std::string_view text);
// "corvid", "default" (blank or exactly the built-in one) or "custom".
std::string_view template_kind(std::string_view text);

// Imports and the backup (store only).
asio::awaitable<Result<void>> cmd_import_eml(CommandEnv &env);
asio::awaitable<Result<void>> cmd_import_mbox(CommandEnv &env);
asio::awaitable<Result<void>> cmd_import_vcf(CommandEnv &env);
asio::awaitable<Result<void>> cmd_backup(CommandEnv &env);

// Hidden diagnostics: the AI agent run with its events printed as they come,
// server discovery and a login test.
asio::awaitable<Result<void>> cmd_ai_test(CommandEnv &env);
asio::awaitable<Result<void>> cmd_notify_test(CommandEnv &env);
asio::awaitable<Result<void>> cmd_discover(CommandEnv &env);
asio::awaitable<Result<void>> cmd_test_login(CommandEnv &env);
// The environment variable test-login takes the password from when it is not
// on the command line (nor, with "--password-stdin", on standard input).
inline constexpr const char *kLoginPasswordVariable = "CORVID_LOGIN_PASSWORD";

}  // namespace corvid::cli
