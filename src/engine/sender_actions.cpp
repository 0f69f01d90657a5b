// The sender-list operations and the spam action of the engine.
#include "engine/sender_actions.h"

#include <fmt/format.h>

#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "store/contacts.h"
#include "store/junk.h"
#include "store/sender_lists.h"

namespace corvid {

namespace {

// Wakes every account worker. The map's lock is held only to copy the ids,
// never together with the store lock.
void wake_every_worker(Engine &engine) {
    // An engine without a worker map has nothing to wake, and the actions still finish their store
    // work.
    if (!engine.workers) return;
    std::vector<int64_t> accounts;
    {
        std::lock_guard lock(engine.workers->mutex);
        for (const auto &[id, worker] : engine.workers->workers) accounts.push_back(id);
    }
    for (int64_t id : accounts) wake_account(engine, id);
}

// Both callers come here with no store lock of their own held, after the moves are stored and the
// workers woken.
void announce_changes(const Engine &engine, std::string text) {
    engine.shared->emit(event::Info{std::move(text)});
    engine.shared->emit(event::MessagesChanged{});
    engine.shared->emit(event::FoldersChanged{});
}

}  // namespace

void mark_as_spam(Engine &engine, std::span<const int64_t> ids) {
    // The database itself is passed, not a lock held here. The count goes into the notice, which
    // is told even when it is 0.
    const int64_t moved = move_to_junk(*engine.shared->db, ids);
    wake_every_worker(engine);
    announce_changes(engine, fmt::format("{} {}", tr("Преместени в Спам:", "Moved to Junk:"), moved));
}

void block_senders(Engine &engine, std::span<const std::string> addresses) {
    {
        // The addresses are stored before the messages are listed, since the listing below is not
        // given them.
        DbLock db = engine.shared->db->lock();
        for (const auto &address : addresses) (void)add_blocked(db, address);
    }
    std::vector<int64_t> ids;
    {
        DbLock db = engine.shared->db->lock();
        // Only the store is passed, so the result is not limited to the addresses of this call.
        ids = list_blocked_sender_messages(db);
    }
    const int64_t moved = move_to_junk(*engine.shared->db, ids);
    wake_every_worker(engine);
    std::string joined;
    for (const auto &address : addresses) {
        // Two addresses a and b with three messages moved read "Blocked: a, b · moved to Junk: 3".
        if (!joined.empty()) joined += ", ";
        joined += address;
    }
    announce_changes(engine, fmt::format("{} {} · {} {}", tr("Блокирани:", "Blocked:"), joined,
                                         tr("преместени в Спам:", "moved to Junk:"), moved));
}

void unblock_sender(Engine &engine, std::string_view address) {
    // Moves no message back, wakes no worker and tells no event.
    DbLock db = engine.shared->db->lock();
    (void)remove_blocked(db, address);
}

void trust_sender(Engine &engine, std::string_view address) {
    DbLock db = engine.shared->db->lock();
    (void)add_trusted(db, address);
}

void set_vip_senders(Engine &engine, std::span<const std::string> addresses, bool on) {
    // One lock covers the whole list, and the same `on` goes to each address.
    DbLock db = engine.shared->db->lock();
    for (const auto &address : addresses) (void)set_vip(db, address, on);
}

Result<void> save_sender_contact(Engine &engine, std::string_view email, std::string_view name) {
    // Trimmed before the check, so the text that is checked is also the text that is stored.
    const std::string_view address = trim_ascii(email);
    if (address.find('@') == std::string_view::npos)
        return fail(ErrorKind::invalid_input, tr("Невалиден адрес", "Invalid address"));
    DbLock db = engine.shared->db->lock();
    return save_sender_card(db, address, trim_ascii(name));
}

}  // namespace corvid
