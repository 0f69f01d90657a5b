// The stats command: counts over the whole store and the data folder, printed
// as the same pretty JSON in both output modes.
#include "bin/corvidmail-cli/commands.h"
#include "store/stats.h"

namespace corvid::cli {

asio::awaitable<Result<void>> cmd_stats(CommandEnv &env) {
    StoreCounts c;
    {
        auto db = env.ctx.db().lock();
        c = count_store(db);
    }
    env.out.value(Json{
        {"accounts", c.accounts},
        {"contacts", c.contacts},
        {"data_dir", env.ctx.data_dir.string()},
        {"folders", c.folders},
        {"messages", c.messages},
        {"outbox_pending", c.outbox_pending},
        {"pending_ops", c.pending_ops},
        {"unread", c.unread},
        {"unread_inbox", c.unread_inbox},
    });
    co_return ok();
}

}  // namespace corvid::cli
