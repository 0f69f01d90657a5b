// The command table: command word, command, and whether it signals refresh.
#include "bin/corvidmail-cli/commands.h"

#include <array>

namespace corvid::cli {
namespace {

constexpr std::array<CommandEntry, 10> kCommands = {{
    {"accounts", cmd_accounts, false},
    {"folders", cmd_folders, false},
    {"list", cmd_list, false},
    {"search", cmd_search, false},
    {"show", cmd_show, false},  // writes its own command instead of "refresh"
    {"history", cmd_history, false},
    {"contacts", cmd_contacts, false},
    {"outbox", cmd_outbox, false},
    {"stats", cmd_stats, false},
    {"send", cmd_send, false},  // signals the window itself
}};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry *find_command(std::string_view word) {
    for (const auto &c : kCommands) {
        if (c.word == word) return &c;
    }
    return nullptr;
}

}  // namespace corvid::cli
