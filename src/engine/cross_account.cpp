// The move between accounts: getting each message's source, copying it into
// the target account, and removing the source once the copy is in place.
#include "engine/cross_account.h"

#include <fmt/format.h>

#include <limits>
#include <optional>

#include "base/text.h"
#include "imap/commands.h"
#include "imap/session.h"
#include "mime/header_summary.h"
#include "store/accounts.h"
#include "store/messages.h"
#include "store/ops.h"

namespace corvid {

namespace {

// The message's raw source: the stored body, or for a server message of an
// IMAP account the one its server gives. None when neither is to be had.
asio::awaitable<std::optional<std::string>> message_source(const EngineShared &shared, int64_t id) {
    std::optional<MessageLocation> where;
    std::optional<Account> source;
    {
        DbLock db = shared.db->lock();
        if (auto body = load_body(db, id)) co_return body;
        where = message_location(db, id);
        if (where) source = load_account(db, where->account_id);
    }
    // Only an IMAP account's server holds messages that the store lacks;
    // POP3 and local mail lives in the store alone, and a local-only copy
    // (uid below 1) has no server message.
    if (!where || !source || source->kind != AccountKind::Imap || where->uid < 1 ||
        where->uid > std::numeric_limits<uint32_t>::max())
        co_return std::nullopt;
    auto session = co_await imap_connect(*source);
    if (!session) co_return std::nullopt;
    auto fetched = co_await imap_fetch_body(*session, where->path, static_cast<uint32_t>(where->uid));
    session->stream().close();
    if (!fetched) co_return std::nullopt;
    co_return std::move(fetched).value();
}

// Stores the copy in a folder of a POP3 or local account: one above the
// folder's largest uid, seen, with its body.
Result<int64_t> store_copy(const EngineShared &shared, int64_t account_id, int64_t folder_id,
                           const std::string &raw) {
    const HeaderSummary header = summarize_message(raw);
    MessageSummary summary = message_summary_from(header);
    summary.size = static_cast<int64_t>(raw.size());
    summary.seen = true;
    summary.flagged = false;
    summary.answered = false;
    DbLock db = shared.db->lock();
    const auto uid = next_local_uid(db, folder_id);
    if (!uid) return fail(ErrorKind::too_large, no_free_uid_text());
    summary.uid = *uid;
    return insert_message(db, account_id, folder_id, summary, raw);
}

}  // namespace

asio::awaitable<void> move_between_accounts_task(std::shared_ptr<EngineShared> shared,
                                                 std::shared_ptr<WorkerMap> workers, std::vector<int64_t> ids,
                                                 int64_t target_account_id, int64_t target_folder_id,
                                                 std::string target_path) {
    std::optional<Account> target;
    {
        DbLock db = shared->db->lock();
        target = load_account(db, target_account_id);
    }
    if (!target) co_return;

    int64_t count = 0;
    for (int64_t id : ids) {
        std::optional<std::string> raw = co_await message_source(*shared, id);
        if (!raw) continue;

        if (target->kind == AccountKind::Imap) {
            auto appended = co_await imap_append(*target, target_path, std::string("(\\Seen)"), std::move(*raw));
            if (!appended) {
                shared->emit(event::Error{appended.error()});
                continue;
            }
        } else {
            // The source goes only once its copy is stored: a failed write
            // keeps it, so the message is never lost.
            auto stored = store_copy(*shared, target->id, target_folder_id, *raw);
            if (!stored) {
                shared->emit(event::Error{fmt::format(
                    "{}: {}", tr("Съобщението не може да се запише в целевата папка",
                                 "Cannot store the message in the target folder"),
                    stored.error())});
                continue;
            }
        }

        std::optional<int64_t> source_account;
        {
            DbLock db = shared->db->lock();
            if (const auto where = message_location(db, id)) {
                const auto source = load_account(db, where->account_id);
                if (source && source->kind == AccountKind::Imap)
                    queue_op(db, where->account_id, op_kind::kDelete, where->path, where->uid, "");
                delete_message(db, id);
                source_account = where->account_id;
            }
        }
        if (source_account) wake_worker(*workers, *source_account);
        ++count;
    }

    wake_worker(*workers, target->id);
    shared->emit(event::Info{fmt::format("{} {}", tr("Преместени между акаунти:", "Moved between accounts:"), count)});
    shared->emit(event::MessagesChanged{});
    shared->emit(event::FoldersChanged{});
}

}  // namespace corvid
