// The outbox sender's rounds, the handling of one row and its retry policy.
#include "engine/outbox_sender.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/time.h"
#include "base/utf8.h"
#include "engine/sent_copy.h"
#include "platform/file_lock.h"
#include "platform/process_owner.h"
#include "outgoing/address.h"
#include "outgoing/delivery_receipt.h"
#include "smtp/transaction.h"
#include "store/accounts.h"
#include "store/log.h"

namespace corvid {

namespace {

using SendOutcome = OutboxDelivery;

SendOutcome failed(std::string text, bool permanent) { return SendOutcome{false, std::move(text), permanent, {}}; }

SendOutcome failed(SmtpSendError error) {
    return SendOutcome{false, std::move(error.message), error.permanent, {}, error.maybe_sent};
}

SendOutcome from_plain(PlainSendResult r) {
    if (!r.sent) return failed(std::move(r.error));
    return SendOutcome{true, {}, false, std::move(r.refused)};
}

}  // namespace

asio::awaitable<OutboxDelivery> deliver_outbox_job(const Account &account, const OutboxJob &job) {
    std::vector<std::string> recipients;
    AddressSplitter splitter(job.env_to);
    while (auto part = splitter.next_address_part()) recipients.push_back(std::move(*part));

    auto settings = co_await prepare_smtp_tls(account);
    if (!settings) {
        // A probe that could not reach the server is passing; only a
        // certificate that is not the pinned one (or settings that cannot
        // be built) is final.
        co_return failed(settings.error(), settings.kind() != ErrorKind::refused);
    }
    auto from = parse_address(job.env_from);
    if (!from) co_return failed(fmt::format("From: {}", from.error()), true);
    SmtpEnvelope envelope{std::move(*from), {}};
    for (const auto &text : recipients)
        if (auto to = parse_address(text)) envelope.to.push_back(std::move(*to));
    if (envelope.to.empty()) co_return failed(tr("Няма валиден получател", "No valid recipient"), true);

    const std::string key = smtp_server_key(account);
    if (delivery_receipt_wanted() && !is_no_dsn_server(key)) {
        DsnSendResult dsn = co_await send_with_dsn(*settings, envelope, job.raw);
        switch (dsn.kind) {
        case DsnSendResult::Kind::Delivered:
            co_return SendOutcome{true, {}, false, {}};
        case DsnSendResult::Kind::NoDsn:
            remember_no_dsn_server(key);
            break;
        case DsnSendResult::Kind::Failed:
            if (dsn.error.no_fallback) co_return failed(std::move(dsn.error));
            write_log(fmt::format("dsn send fallback: {}", dsn.error.message));
            break;
        }
    }
    co_return from_plain(co_await send_plain(std::move(*settings), std::move(envelope), job.raw));
}

std::string refused_recipients_text(const std::vector<std::string> &refused) {
    std::string list;
    for (const auto &r : refused) {
        if (!list.empty()) list += ", ";
        list += r;
    }
    return fmt::format("{} {}", tr("Сървърът отказа получателите:", "The server refused the recipients:"), list);
}

std::string sending_lock_text(std::string_view error) {
    return fmt::format("{} {}", tr("Заключването за изпращане не може да се вземе:", "The sending lock cannot be taken:"),
                       error);
}

OutboxSenderOptions default_sender_options(const std::filesystem::path &folder) {
    OutboxSenderOptions o;
    o.clock = [] { return now_unix(); };
    if (!folder.empty()) o.lock_file = folder / kSendingLockName;
    o.owner = process_owner_id();
    return o;
}

bool outbox_failure_is_final(bool permanent, int64_t attempts) { return permanent || attempts > 4; }

int64_t outbox_retry_wait(int64_t attempts) { return 60 * (attempts + 1); }

std::optional<std::string> AddressSplitter::next_address_part() {
    while (!done_) {
        const size_t comma = rest_.find(',');
        std::string_view piece = rest_.substr(0, comma);
        if (comma == std::string_view::npos) {
            done_ = true;
            rest_ = {};
        } else {
            rest_.remove_prefix(comma + 1);
        }
        piece = trim_unicode(piece);
        if (!piece.empty()) return std::string(piece);
    }
    return std::nullopt;
}

asio::awaitable<void> send_outbox_job(std::shared_ptr<EngineShared> shared, std::shared_ptr<WorkerMap> workers,
                                      OutboxJob job, std::function<int64_t()> clock) {
    std::optional<Account> account;
    {
        DbLock db = shared->db->lock();
        account = load_account(db, job.account_id);
        if (!account) {
            set_outbox_state(db, job.id, "error", tr("акаунтът го няма", "account missing"), std::nullopt);
            co_return;
        }
    }
    shared->emit(event::FoldersChanged{});

    SendOutcome outcome = co_await deliver_outbox_job(*account, job);
    if (outcome.sent) {
        const std::string note = outcome.refused.empty() ? std::string() : refused_recipients_text(outcome.refused);
        {
            DbLock db = shared->db->lock();
            set_outbox_state(db, job.id, "sent", note, std::nullopt);
        }
        shared->emit(event::Info{tr("Писмото е изпратено.", "Message sent.")});
        if (!note.empty()) shared->emit(event::Error{note});
        if (account->kind == AccountKind::Imap) {
            std::vector<std::string> errors = co_await copy_sent_to_server(shared, *account);
            for (auto &error : errors) shared->emit(event::Error{std::move(error)});
            if (workers) wake_worker(*workers, account->id);
        } else {
            DbLock db = shared->db->lock();
            store_sent_locally(db, *account, job.raw);
        }
    } else if (outcome.maybe_sent || outbox_failure_is_final(outcome.permanent, job.attempts)) {
        // A send that broke off after the whole message went out may have
        // been taken: trying again could deliver it twice, so the user
        // decides (as for a send a stopped program left behind).
        const std::string text = outcome.maybe_sent ? interrupted_send_text() : outcome.text;
        {
            DbLock db = shared->db->lock();
            set_outbox_state(db, job.id, "error", text, std::nullopt);
        }
        shared->emit(event::Error{fmt::format("{} {}", tr("Неизпратено писмо:", "Message not sent:"), text)});
    } else {
        // The wait counts from the end of this attempt: a server that took
        // a minute to fail must not shorten it by that minute.
        const int64_t now = clock();
        DbLock db = shared->db->lock();
        set_outbox_state(db, job.id, "queued", outcome.text, now + outbox_retry_wait(job.attempts));
    }
    shared->emit(event::FoldersChanged{});
    shared->emit(event::MessagesChanged{});
}

asio::awaitable<SenderRound> outbox_send_round(std::shared_ptr<EngineShared> shared,
                                               std::shared_ptr<WorkerMap> workers, OutboxSenderOptions options) {
    if (shared->settings && shared->settings->get().offline) co_return SenderRound::Offline;

    // Held for the whole round, so the companion's send and this sender
    // take turns; a holder that crashed has given it back with its process.
    std::optional<FileLock> lock;
    if (!options.lock_file.empty()) {
        auto taken = FileLock::try_take(options.lock_file);
        if (!taken) {
            // The rows wait with the reason on them, and the user hears of
            // it once, when it first shows, not every round.
            const std::string reason = sending_lock_text(taken.error());
            if (!options.logged_lock_error || *options.logged_lock_error != taken.error()) {
                write_log(fmt::format("sending lock: {}", taken.error()));
                if (options.logged_lock_error) *options.logged_lock_error = taken.error();
                shared->emit(event::Error{reason});
            }
            int64_t noted = 0;
            {
                DbLock db = shared->db->lock();
                noted = note_queued_outbox_reason(db, reason);
            }
            if (noted > 0) shared->emit(event::FoldersChanged{});
            co_return SenderRound::LockFailed;
        }
        if (options.logged_lock_error && !options.logged_lock_error->empty()) {
            const std::string reason = sending_lock_text(*options.logged_lock_error);
            options.logged_lock_error->clear();
            int64_t cleared = 0;
            {
                DbLock db = shared->db->lock();
                cleared = clear_queued_outbox_reason(db, reason);
            }
            if (cleared > 0) shared->emit(event::FoldersChanged{});
        }
        if (!*taken) co_return SenderRound::Busy;
        lock = std::move(**taken);
    }
    const bool exclusive = lock.has_value();
    const int64_t now = options.clock();
    std::vector<OutboxJob> jobs;
    {
        DbLock db = shared->db->lock();
        // Rows whose claiming program has gone were interrupted mid-send;
        // they may have gone out, so they are never sent again unseen. A
        // row of a program still running is left alone (it may be sending
        // it right now), and so are this process's own rows unless it holds
        // the lock, which no round of its own then holds.
        const auto owner_gone = [&](std::string_view owner) {
            if (owner == options.owner) return exclusive;
            return !process_owner_alive(owner);
        };
        if (fail_interrupted_outbox(db, owner_gone) > 0) shared->emit(event::FoldersChanged{});
        jobs = load_due_outbox(db, now);
    }
    for (auto &job : jobs) {
        {
            // Undo (the recall of a queued row) and the sender never both win.
            DbLock db = shared->db->lock();
            if (!claim_outbox_item(db, job.id, options.owner)) continue;
        }
        co_await send_outbox_job(shared, workers, std::move(job), options.clock);
    }
    co_return SenderRound::Done;
}

asio::awaitable<void> run_outbox_sender(std::shared_ptr<EngineShared> shared, std::shared_ptr<WorkerMap> workers,
                                        OutboxSenderOptions options) {
    for (;;) {
        co_await sleep_for(Millis(1000));
        (void)co_await outbox_send_round(shared, workers, options);
    }
}

void start_outbox_sender(Engine &engine) {
    engine.runtime->spawn(run_outbox_sender(engine.shared, engine.workers, default_sender_options(engine.folder)));
}

}  // namespace corvid
