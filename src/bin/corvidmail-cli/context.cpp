// Setting up the companion's context: store, settings, language, engine state.
#include "bin/corvidmail-cli/context.h"

#include "base/text.h"
#include "platform/data_dir.h"
#include "outgoing/delivery_receipt.h"
#include "outgoing/template.h"
#include "store/schema.h"

namespace corvid::cli {

std::filesystem::path database_path() { return data_dir() / "mail.db"; }

CliContext start_cli_engine(Connection conn, Settings settings) {
    // Installed exactly as stored (empty means the built-in minimal wrapper):
    // unlike the window's engine start, the companion applies no template
    // rule of its own.
    set_html_template(settings.html_template);
    set_delivery_receipt(settings.delivery_receipt);
    auto channel = std::make_shared<EventChannel>();
    auto shared = std::make_shared<EngineShared>(channel, nullptr);
    shared->db = std::make_shared<Db>(std::move(conn));
    shared->settings = std::make_shared<SharedSettings>(std::move(settings));
    shared->alerts = false;
    shared->lock_folder = data_dir();
    return CliContext{data_dir(), std::move(shared), EventReceiver(std::move(channel))};
}

Result<CliContext> open_cli_context() {
    auto conn = open_store(database_path().string());
    if (!conn) return fail(conn.kind(), "базата: " + conn.error());
    Settings settings = load_settings(DbLock::unshared(*conn));
    set_english(settings.english);
    return start_cli_engine(std::move(conn).value(), std::move(settings));
}

}  // namespace corvid::cli
