// The listing commands: accounts, folders, list, search, contacts, outbox and
// history. Each reads its arguments, runs one store query with the lock held,
// and prints after the lock is released, but for the lists of messages,
// printed as their rows are read. None changes anything.
#include <string>
#include <vector>

#include "base/unicode_case.h"
#include "bin/corvidmail-cli/commands.h"

namespace corvid::cli {
namespace {

// "--sort" compared exactly; any other word, "date" among them, is newest first.
SortOrder sort_option(const CliArgs &args) {
    const auto word = option_value(args.options, "--sort");
    if (word == "oldest") return SortOrder::DateAsc;
    if (word == "from") return SortOrder::From;
    if (word == "subject") return SortOrder::Subject;
    if (word == "size") return SortOrder::Size;
    return SortOrder::DateDesc;
}

// The view of `list`: one folder, else unread, else flagged, else all inboxes.
ListFilter list_view(const CliArgs &args) {
    if (auto folder = number_option(args.options, "--folder")) return ListFilter::folder(*folder);
    if (has_option(args.options, "--unread")) return ListFilter::unread();
    if (has_option(args.options, "--flagged")) return ListFilter::flagged();
    return ListFilter::all_inboxes();
}

// Each row printed as it is read, with the lock held throughout: a list of
// every hit of a search holds one row at a time, however many there are.
void print_message_list(CommandEnv &env, const ListFilter &view, std::string_view search) {
    const int64_t limit = limit_option(env.args.options, 50);
    const SortOrder sort = sort_option(env.args);
    auto db = env.ctx.db().lock();
    env.out.begin_messages();
    for_each_listed_message(db, view, search, sort, limit, [&env](const MessageRow &row) { env.out.message(row); });
    env.out.end_messages();
}

}  // namespace

asio::awaitable<Result<void>> cmd_accounts(CommandEnv &env) {
    std::vector<Account> rows;
    {
        auto db = env.ctx.db().lock();
        rows = list_accounts(db, false);
    }
    env.out.accounts(rows);
    co_return ok();
}

asio::awaitable<Result<void>> cmd_folders(CommandEnv &env) {
    const auto account = number_option(env.args.options, "--account");
    std::vector<Folder> rows;
    {
        auto db = env.ctx.db().lock();
        rows = list_folders(db);
    }
    if (account) std::erase_if(rows, [&](const Folder &f) { return f.account_id != *account; });
    env.out.folders(rows);
    co_return ok();
}

asio::awaitable<Result<void>> cmd_list(CommandEnv &env) {
    print_message_list(env, list_view(env.args), "");
    co_return ok();
}

asio::awaitable<Result<void>> cmd_search(CommandEnv &env) {
    if (env.args.positional.size() < 2) co_return fail(ErrorKind::invalid_input, "какво да търся?");
    // A non-empty text makes the store search every folder of every account.
    print_message_list(env, ListFilter::all_inboxes(), env.args.positional[1]);
    co_return ok();
}

asio::awaitable<Result<void>> cmd_contacts(CommandEnv &env) {
    const std::string filter = env.args.positional.size() >= 2 ? unicode_lower(env.args.positional[1]) : "";
    const int64_t limit = limit_option(env.args.options, 200);
    std::vector<Contact> kept;
    {
        auto db = env.ctx.db().lock();
        for (auto &c : list_contacts(db)) {
            if (limit >= 0 && static_cast<int64_t>(kept.size()) >= limit) break;
            if (filter.empty() || unicode_lower(c.email).find(filter) != std::string::npos ||
                unicode_lower(c.name).find(filter) != std::string::npos)
                kept.push_back(std::move(c));
        }
    }
    env.out.contacts(kept);
    co_return ok();
}

asio::awaitable<Result<void>> cmd_outbox(CommandEnv &env) {
    std::vector<OutboxItem> rows;
    {
        auto db = env.ctx.db().lock();
        rows = list_outbox(db);
    }
    env.out.outbox(rows);
    co_return ok();
}

asio::awaitable<Result<void>> cmd_history(CommandEnv &env) {
    if (env.args.positional.size() < 2) co_return fail(ErrorKind::invalid_input, "дай адрес");
    const int64_t limit = limit_option(env.args.options, 50);
    std::vector<HistoryEntry> rows;
    {
        auto db = env.ctx.db().lock();
        rows = list_correspondence(db, env.args.positional[1], limit);
    }
    env.out.history(rows);
    co_return ok();
}

}  // namespace corvid::cli
