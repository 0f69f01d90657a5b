// The import and backup commands: an EML tree, an MBOX file or a vCard file
// into the store, and a complete copy of the store into a file. They touch
// only the store. An import reports its summary and succeeds whatever it
// holds, unless its file or folder cannot be read at all: that ends the run
// with the path and the system's reason, and nothing is made.
#include "bin/corvidmail-cli/commands.h"
#include "engine/data_jobs.h"
#include "import/backup.h"
#include "import/mail_import.h"
#include "import/vcard.h"

namespace corvid::cli {
namespace {

enum class DataCommand { ImportEml, ImportMbox, ImportVcf, Backup };

Result<void> run_data_command(CommandEnv &env, DataCommand which) {
    const auto &p = env.args.positional;
    if (p.size() < 2) return fail(ErrorKind::invalid_input, "дай път");
    const std::string &typed = p[1];
    const std::filesystem::path path(typed);
    std::string text;
    {
        auto db = env.ctx.db().lock();
        switch (which) {
        case DataCommand::ImportEml: {
            CORVID_TRY(const ImportSummary summary, import_eml_tree(db, path, [](int64_t, int64_t) {}));
            text = import_summary_text(summary);
            break;
        }
        case DataCommand::ImportMbox: {
            CORVID_TRY(const ImportSummary summary, import_mbox(db, path));
            text = import_summary_text(summary);
            break;
        }
        case DataCommand::ImportVcf: {
            CORVID_TRY(const ImportSummary summary, import_vcards(db, path));
            text = import_summary_text(summary);
            break;
        }
        case DataCommand::Backup:
            CORVID_TRY_VOID(backup_to(db, path));
            text = "OK " + typed;
            break;
        }
    }
    env.out.result_text(text);
    return ok();
}

}  // namespace

asio::awaitable<Result<void>> cmd_import_eml(CommandEnv &env) { co_return run_data_command(env, DataCommand::ImportEml); }

asio::awaitable<Result<void>> cmd_import_mbox(CommandEnv &env) {
    co_return run_data_command(env, DataCommand::ImportMbox);
}

asio::awaitable<Result<void>> cmd_import_vcf(CommandEnv &env) { co_return run_data_command(env, DataCommand::ImportVcf); }

asio::awaitable<Result<void>> cmd_backup(CommandEnv &env) { co_return run_data_command(env, DataCommand::Backup); }

}  // namespace corvid::cli
