// The command table: command word, command, and whether it signals refresh.
#include "bin/corvidmail-cli/commands.h"

#include <array>

namespace corvid::cli {
namespace {

// Binds each command word to the coroutine that runs it and to a flag asking for a window refresh
// after success, in one constant array. command_table gives out a view of the whole array, while
// find_command scans it from the top and returns the first row whose word matches. The array's
// length is taken from its rows, so a new command needs a row here and no count to update.
constexpr auto kCommands = std::to_array<CommandEntry>({
    {"accounts", cmd_accounts, false},
    {"folders", cmd_folders, false},
    {"list", cmd_list, false},
    {"search", cmd_search, false},
    {"read", cmd_read, false},
    {"attachments", cmd_attachments, false},
    {"save-attachment", cmd_save_attachment, false},
    {"show", cmd_show, false},  // writes its own command instead of "refresh"
    {"history", cmd_history, false},
    {"contacts", cmd_contacts, false},
    {"outbox", cmd_outbox, false},
    {"stats", cmd_stats, false},
    {"sync", cmd_sync, true},
    {"mark", cmd_mark, true},
    {"move", cmd_move, true},
    {"delete", cmd_delete, true},
    {"spam", cmd_spam, true},
    {"create-folder", cmd_create_folder, true},
    {"rename-folder", cmd_rename_folder, true},
    {"delete-folder", cmd_delete_folder, true},
    {"category", cmd_category, true},
    {"pin", cmd_pin, true},
    {"send", cmd_send, false},  // signals the window itself
    {"vip", cmd_vip, true},
    {"template", cmd_template, true},
    {"block", cmd_block, true},
    {"import-eml", cmd_import_eml, true},
    {"import-mbox", cmd_import_mbox, true},
    {"import-vcf", cmd_import_vcf, true},
    {"backup", cmd_backup, true},
    {"ai-test", cmd_ai_test, false},  // hidden
    {"discover", cmd_discover, false},  // hidden
    {"test-login", cmd_test_login, false},  // hidden
    {"notify-test", cmd_notify_test, false},  // hidden
});

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

// The match is on exact bytes: "sync" finds its row, "Sync" gives nullptr, so the result must be
// checked before use. A found pointer refers to the constant array itself, stays valid for the
// whole run and must not be freed.
const CommandEntry *find_command(std::string_view word) {
    for (const auto &c : kCommands) {
        if (c.word == word) return &c;
    }
    return nullptr;
}

}  // namespace corvid::cli
