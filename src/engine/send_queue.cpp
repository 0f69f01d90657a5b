// The sending queue and drafts: queueing, taking back, retrying and deleting
// outbox items, and storing and discarding drafts.
#include "engine/send_queue.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "base/text.h"
#include "base/time.h"
#include "outgoing/address.h"
#include "outgoing/build_message.h"
#include "store/accounts.h"
#include "store/contacts.h"
#include "store/outbox.h"

namespace corvid {

namespace {

// Uses a queued message adds to each of its recipients' contact.
constexpr int64_t kRecipientUses = 3;

std::string join_addresses(const std::vector<std::string> &addresses) {
    std::string joined;
    for (const auto &address : addresses) {
        if (!joined.empty()) joined += ',';
        joined += address;
    }
    return joined;
}

// A failed queueing: the compose window keeps the draft, so its autosave
// writes it again.
void refuse(const EngineShared &shared, int64_t draft_id, std::string text) {
    {
        DbLock db = shared.db->lock();
        shared.retired_drafts->restore(db, draft_id);
    }
    shared.emit(event::Error{std::move(text)});
}

asio::awaitable<void> queue_message_task(Runtime &runtime, std::shared_ptr<EngineShared> shared, Draft draft,
                                         std::optional<int64_t> send_at) {
    auto job = [shared = std::move(shared), draft = std::move(draft), send_at]() mutable {
        queue_message_job(shared, std::move(draft), send_at);
    };
    co_await runtime.run_blocking(job);
}

}  // namespace

void queue_message(Engine &engine, Draft draft, std::optional<int64_t> send_at) {
    {
        DbLock db = engine.shared->db->lock();
        engine.shared->retired_drafts->retire(db, draft.id);
    }
    engine.runtime->spawn(queue_message_task(*engine.runtime, engine.shared, std::move(draft), send_at));
}

void queue_message_job(const std::shared_ptr<EngineShared> &shared, Draft draft, std::optional<int64_t> send_at) {
    std::optional<Account> account;
    if (draft.account_id != 0) {
        DbLock db = shared->db->lock();
        account = load_account(db, draft.account_id);
    }
    if (!account) {
        refuse(*shared, draft.id, tr("Избери акаунт за изпращане", "Choose a sending account"));
        return;
    }

    auto message = build_message(*account, draft);
    if (!message) {
        refuse(*shared, draft.id, message.error());
        return;
    }

    const Settings settings = shared->settings ? shared->settings->get() : Settings{};
    const int64_t due = send_at.value_or(now_unix() + static_cast<int64_t>(settings.undo_secs));
    const std::string document = write_draft_json(draft);

    int64_t outbox_id = 0;
    {
        DbLock db = shared->db->lock();
        auto id = enqueue_outbox(db, account->id, message->raw, message->env_from, join_addresses(message->env_to),
                                 draft.subject, due, document);
        if (id) {
            outbox_id = *id;
            if (draft.id != 0) (void)exec_sql(db, "DELETE FROM drafts WHERE id=?", draft.id);
            const std::string recipients = fmt::format("{},{},{}", draft.to, draft.cc, draft.bcc);
            for (const Mailbox &mailbox : parse_mailbox_list(recipients))
                (void)note_contact_use(db, mailbox.address, mailbox.name, kRecipientUses);
        }
    }
    if (outbox_id == 0) {
        // Deleting the draft now would lose the message: it is in neither
        // place. The draft stays, and the user can send it again.
        refuse(*shared, draft.id,
               tr("Писмото не можа да се постави в Изходящи; черновата е запазена.",
                  "The message could not be put in the Outbox; the draft is kept."));
        return;
    }
    shared->emit(event::Queued{outbox_id, send_at ? 0 : due});
    shared->emit(event::FoldersChanged{});
}

void edit_queued_message(Engine &engine, int64_t outbox_id) {
    EngineShared &shared = *engine.shared;
    std::optional<EngineEvent> outcome;
    {
        DbLock db = shared.db->lock();
        auto document = outbox_item_draft(db, outbox_id);
        auto draft = document ? read_draft_json(*document) : fail("");
        if (document && !draft) {
            // Taking the item back would throw the message away and open an
            // empty draft: it stays in the outbox, where it can still be sent
            // or deleted.
            outcome = event::Error{tr("Писмото в Изходящи не може да се отвори за редакция; остава непроменено.",
                                      "The message in the Outbox cannot be opened for editing; it stays as it "
                                      "was.")};
        } else if (document && recall_outbox_item(db, outbox_id)) {
            // Its compose window writes the draft again, under its old id.
            shared.retired_drafts->restore(db, draft->id);
            outcome = event::OpenDraft{std::move(*draft)};
        }
    }
    if (!outcome) outcome = event::Info{tr("Писмото вече е изпратено.", "The message has already been sent.")};
    shared.emit(std::move(*outcome));
    shared.emit(event::FoldersChanged{});
}

void retry_outbox(Engine &engine, int64_t outbox_id) {
    {
        DbLock db = engine.shared->db->lock();
        retry_outbox_item(db, outbox_id);
    }
    engine.shared->emit(event::FoldersChanged{});
}

void delete_outbox_item(Engine &engine, int64_t outbox_id) {
    {
        DbLock db = engine.shared->db->lock();
        (void)exec_sql(db, "DELETE FROM outbox WHERE id=? AND state<>'sending'", outbox_id);
    }
    engine.shared->emit(event::FoldersChanged{});
}

Result<int64_t> store_draft(Engine &engine, Draft draft) {
    DbLock db = engine.shared->db->lock();
    RetiredDrafts &retired = *engine.shared->retired_drafts;
    if (retired.retired(db, draft.id)) return draft.id;
    const int64_t before = draft.id;
    if (auto saved = save_draft(db, draft); !saved.ok()) return std::move(saved).take_error();
    // A new row may reuse the id of a discarded draft: that id is in use again.
    if (draft.id != before) retired.restore(db, draft.id);
    return draft.id;
}

void delete_draft(Engine &engine, int64_t draft_id) {
    {
        DbLock db = engine.shared->db->lock();
        engine.shared->retired_drafts->retire(db, draft_id);
        (void)exec_sql(db, "DELETE FROM drafts WHERE id=?", draft_id);
    }
    engine.shared->emit(event::FoldersChanged{});
}

}  // namespace corvid
