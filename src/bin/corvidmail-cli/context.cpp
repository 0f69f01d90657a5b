// Setting up the companion's context: store, settings, language, engine state.
#include "bin/corvidmail-cli/context.h"

#include "base/text.h"
#include "platform/data_dir.h"
#include "smtp/template.h"
#include "store/schema.h"

namespace corvid::cli {

std::filesystem::path database_path() { return data_dir() / "mail.db"; }

CliContext start_cli_engine(Connection conn, Settings settings) {
    // Installed exactly as stored: empty means the built-in minimal wrapper.
    // (The delivery-receipt setting is set here too once the SMTP dialogue
    // reads a process-wide flag for it.)
    set_html_template(settings.html_template);
    CliContext ctx;
    ctx.data_dir = data_dir();
    ctx.db = std::make_shared<Db>(std::move(conn));
    ctx.settings = std::move(settings);
    ctx.events = std::make_shared<EventChannel>();
    ctx.shared.events = ctx.events;
    return ctx;
}

Result<CliContext> open_cli_context() {
    auto conn = open_store(database_path().string());
    if (!conn) return fail(conn.kind(), "базата: " + conn.error());
    Settings settings = load_settings(DbLock::unshared(*conn));
    set_english(settings.english);
    return start_cli_engine(std::move(conn).value(), std::move(settings));
}

}  // namespace corvid::cli
