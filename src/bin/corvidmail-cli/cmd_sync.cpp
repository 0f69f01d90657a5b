// The sync command: the same IMAP pass or POP3 download as the window's
// workers, for each enabled server account in turn, with each account's
// outcome stored and reported, and how many unread inbox messages it brought.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bin/corvidmail-cli/commands.h"
#include "engine/account_sync.h"
#include "engine/pop3_download.h"
#include "store/accounts.h"
#include "store/messages.h"

namespace corvid::cli {

namespace {

// The enabled server accounts of `accounts`, in their order; only the one
// whose id "--account" names when it names one as a number.
std::vector<int64_t> sync_targets(const std::vector<Account> &accounts, std::span<const CliOption> options) {
    const auto only = number_option(options, "--account");
    std::vector<int64_t> out;
    for (const auto &a : accounts) {
        if (a.kind == AccountKind::Local || !a.enabled) continue;
        if (only && a.id != *only) continue;
        out.push_back(a.id);
    }
    return out;
}

}  // namespace

asio::awaitable<Result<void>> cmd_sync(CommandEnv &env) {
    Db &store = env.ctx.db();
    std::vector<int64_t> targets;
    int64_t before = 0;
    {
        DbLock db = store.lock();
        targets = sync_targets(list_accounts(db, false), env.args.options);
        before = count_unread_inbox(db);
    }
    Json results = Json::array();
    for (int64_t id : targets) {
        // Loaded with the password still sealed: an IMAP pass unseals it
        // while its connection opens.
        std::optional<std::pair<Account, std::optional<std::string>>> loaded;
        {
            DbLock db = store.lock();
            loaded = load_account_sealed(db, id);
        }
        if (!loaded) continue;
        Account &account = loaded->first;
        const std::string email = account.email;
        Result<void> outcome = ok();
        if (account.kind == AccountKind::Imap) {
            outcome = co_await sync_imap_account_sealed(env.ctx.shared, std::move(account), *env.ctx.runtime,
                                                        std::move(loaded->second));
        } else {
            account.password = unseal_account_password(loaded->second);
            outcome = co_await sync_pop3_account(env.ctx.shared, std::move(account));
        }
        {
            DbLock db = store.lock();
            set_account_sync_result(db, id, outcome ? std::string_view() : std::string_view(outcome.error()));
        }
        results.push_back(Json{{"account", email},
                               {"error", outcome ? Json(nullptr) : Json(shown_error(outcome.error()))},
                               {"ok", static_cast<bool>(outcome)}});
    }
    int64_t after = 0;
    {
        DbLock db = store.lock();
        after = count_unread_inbox(db);
    }
    if (env.args.mode() == OutputMode::Json) {
        env.out.value(Json{{"new_unread", after > before ? after - before : 0},
                           {"results", results},
                           {"unread_inbox", after}});
    } else {
        std::string text;
        for (size_t i = 0; i < results.size(); ++i) {
            if (i > 0) text += '\n';
            text += compact_json(results[i]);
        }
        text += fmt::format("\nНепрочетени във входящи: {}", after);
        env.out.result_text(text);
    }
    co_return ok();
}

}  // namespace corvid::cli
