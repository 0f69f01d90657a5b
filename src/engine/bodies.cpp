// Opening messages and fetching bodies on demand.
#include "engine/bodies.h"

#include <limits>

#include "base/text.h"
#include "imap/commands.h"
#include "imap/session.h"
#include "mime/message_view.h"

namespace corvid {

std::string message_gone_text() {
    return tr("Писмото вече го няма на сървъра", "The message is no longer on the server");
}

std::string body_not_available_text() {
    return tr("Съдържанието на писмото не е налично", "The message body is not available");
}

// UIDs in IMAP are 32-bit and start at 1, while the store keeps 64 bits. The range check is what
// makes the later cast exact: 4294967296 would otherwise turn into 0.
bool body_fetchable(const Account &account, const MessageLocation &location) {
    return account.kind == AccountKind::Imap && location.uid > 0 &&
           location.uid <= std::numeric_limits<uint32_t>::max();
}

// Has three outcomes: an error, an empty optional when the server no longer has the message, or
// the raw text, which by then has been handed to the store. Callers must test both the result and
// the optional inside it.
asio::awaitable<Result<std::optional<std::string>>> fetch_and_store_body(std::shared_ptr<Db> db, int64_t id,
                                                                         MessageLocation location, Account account) {
    // Checked before connecting, so a local message or one without a usable UID costs no network
    // traffic.
    if (!body_fetchable(account, location)) co_return fail(ErrorKind::not_found, body_not_available_text());
    CORVID_CO_TRY(ImapSession session, co_await imap_connect(std::move(account)));
    // A failed fetch drops the session without LOGOUT.
    CORVID_CO_TRY(std::optional<std::string> raw,
                  co_await imap_fetch_body(session, location.path, static_cast<uint32_t>(location.uid)));
    co_await imap_logout(session);
    // The store is locked only after the last network wait, so a slow server never blocks other
    // users of the database. A missing message leaves the store as it was.
    if (raw) {
        DbLock lock = db->lock();
        save_body(lock, id, *raw);
    }
    co_return raw;
}

void open_message(Engine &engine, int64_t id) {
    engine.runtime->spawn(open_message_task(*engine.runtime, engine.shared, engine.list_db, id));
}

// A stored body is read through `list_db` and shown without the network. Otherwise the body is
// fetched, and the account lookup and the save go through the shared connection.
asio::awaitable<void> open_message_task(Runtime &runtime, std::shared_ptr<EngineShared> shared,
                                        std::shared_ptr<Db> list_db, int64_t id) {
    std::optional<std::string> body;
    std::optional<MessageLocation> location;
    {
        DbLock lock = list_db->lock();
        body = load_body(lock, id);
        // Read under the same lock as the body, so both describe the same state of the store.
        if (body) location = message_location(lock, id);
    }
    if (body) {
        // A body without a location is still shown, with account and folder ids of 0.
        const int64_t account_id = location ? location->account_id : 0;
        const int64_t folder_id = location ? location->folder_id : 0;
        // The lambda owns the raw text, so it stays valid on the blocking pool, where parsing a
        // large message does not hold up the runtime.
        auto parse = [raw = std::move(*body), id, account_id, folder_id] {
            return parse_message_view(raw, id, account_id, folder_id);
        };
        MessageView view;
        try {
            view = co_await runtime.run_blocking(parse);
        } catch (...) {
            view = MessageView{};  // the reader still gets its one answer
        }
        shared->emit(event::MessageOpened{std::make_unique<MessageView>(std::move(view))});
        co_return;
    }

    {
        // The first block looks up the location only when it has a body, so it is still unset
        // here.
        DbLock lock = list_db->lock();
        location = message_location(lock, id);
    }
    // A message or account that is gone from the store ends the task without any event, unlike a
    // failed fetch.
    if (!location) co_return;
    std::optional<Account> account;
    {
        DbLock lock = shared->db->lock();
        account = load_account(lock, location->account_id);
    }
    if (!account) co_return;

    // The location is passed as a copy because its ids are needed again for the view below; the
    // account is not used again and is moved.
    auto fetched = co_await fetch_and_store_body(shared->db, id, *location, std::move(*account));
    if (!fetched) {
        shared->emit(event::MessageOpenFailed{fetched.error(), id});
        co_return;
    }
    // The fetch worked but brought no message, which gets its own text instead of a connection
    // error.
    if (!*fetched) {
        shared->emit(event::MessageOpenFailed{message_gone_text(), id});
        co_return;
    }
    MessageView view = parse_message_view(**fetched, id, location->account_id, location->folder_id);
    shared->emit(event::MessageOpened{std::make_unique<MessageView>(std::move(view))});
    // Sent only on this path, since the fetch has just changed what the store holds; opening a
    // stored body changes nothing.
    shared->emit(event::MessagesChanged{});
}

// Gets the raw message from the store or else from the server, then runs the job once. The job is
// not called at all when no body can be had, so the errors for that case are sent from here.
asio::awaitable<void> fetch_body_task(Runtime &runtime, std::shared_ptr<EngineShared> shared, int64_t id,
                                      BodyJob job) {
    std::optional<std::string> body;
    {
        DbLock lock = shared->db->lock();
        body = load_body(lock, id);
    }
    if (!body) {
        std::optional<MessageLocation> location;
        {
            DbLock lock = shared->db->lock();
            location = message_location(lock, id);
        }
        // As when opening, a message or account missing from the store ends the task silently and
        // the job never runs.
        if (!location) co_return;
        std::optional<Account> account;
        {
            DbLock lock = shared->db->lock();
            account = load_account(lock, location->account_id);
        }
        if (!account) co_return;
        auto fetched = co_await fetch_and_store_body(shared->db, id, std::move(*location), std::move(*account));
        if (!fetched) {
            shared->emit(event::Error{fetched.error()});
            co_return;
        }
        if (!*fetched) {
            // Nothing to write or open: say why instead of staying silent.
            shared->emit(event::Error{message_gone_text()});
            co_return;
        }
        // From here on a fetched body and a stored one are treated alike.
        body = std::move(**fetched);
    }
    // The job receives a reference to text owned by this lambda, so it must not keep that
    // reference after it returns.
    auto run = [job = std::move(job), raw = std::move(*body)] { job(raw); };
    try {
        co_await runtime.run_blocking(run);
    } catch (...) {
        // A job that ended without a result reports nothing.
    }
}

}  // namespace corvid
