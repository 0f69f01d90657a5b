// Storing fetched headers: the summaries are made off the store lock, then
// one transaction stores the batch and applies the junk, new-mail and
// contact rules.
#include "engine/header_store.h"

#include <fmt/format.h>

#include <optional>

#include "base/text.h"
#include "mime/spam.h"
#include "store/contacts.h"
#include "store/messages.h"
#include "store/sender_lists.h"

namespace corvid {

namespace {

// One answer ready for the store.
struct Prepared {
    MessageSummary summary;
    std::vector<std::pair<std::string, std::string>> addresses;
    bool spam = false;  // a filter's verdict, only looked for where it counts
    // The first address is the sender's. Without a From field the list
    // starts with the recipients, and none of them is the sender.
    bool has_sender = false;
};

// What became of one insert.
enum class Insert { Stored, AlreadyThere, Failed };

struct InsertOutcome {
    Insert what = Insert::Failed;
    int64_t id = 0;
    std::string error;
};

InsertOutcome insert_one(MessageWriter &writer, int64_t account_id, int64_t folder_id, const MessageSummary &summary) {
    auto id = writer.insert(account_id, folder_id, summary, std::nullopt);
    if (id) return {Insert::Stored, *id, {}};
    if (id.kind() == ErrorKind::duplicate) return {Insert::AlreadyThere, 0, {}};
    return {Insert::Failed, 0, id.error()};
}

Error batch_failed(std::string_view reason) {
    return fail(ErrorKind::store,
                fmt::format("{}: {}", tr("Заглавията не можаха да се запишат", "The headers could not be stored"),
                            reason));
}

}  // namespace

Result<StoredHeaders> store_fetched_headers(const EngineShared &shared, const Account &account, int64_t folder_id,
                                            std::string_view role, std::span<const FetchedHeader> answers,
                                            int64_t last_uid, bool quiet) {
    const bool inbox = role == "inbox";
    const bool sent = role == "sent";
    const bool spam_filter = shared.settings ? shared.settings->get().spam_filter : Settings{}.spam_filter;

    // Reading the headers needs no store: done before the lock is taken, so
    // other store users wait only for the writes.
    std::vector<Prepared> batch;
    batch.reserve(answers.size());
    for (const auto &answer : answers) {
        if (!answer.uid || static_cast<int64_t>(*answer.uid) <= last_uid) continue;
        const std::string_view header = answer.header ? std::string_view(*answer.header) : std::string_view();
        HeaderSummary summary = summarize_message(header);
        Prepared p;
        p.summary = complete_fetched_summary(answer, summary);
        p.addresses = std::move(summary.addresses);
        p.has_sender = !p.summary.from_addr.empty() && !p.addresses.empty();
        p.spam = inbox && spam_filter && looks_like_spam(header, p.summary.subject);
        batch.push_back(std::move(p));
    }

    StoredHeaders out;
    if (batch.empty()) return out;

    DbLock db = shared.db->lock();
    if (auto begun = db->exec("BEGIN"); !begun) return batch_failed(begun.error());
    // The folder may have gone while its headers were on the wire (its
    // account deleted, a sync pass dropping it). Rows stored for it would
    // belong to no folder and still turn up in every search.
    if (!query_int(db, "SELECT 1 FROM folders WHERE id=?", folder_id)) {
        (void)db->exec("ROLLBACK");
        return fail(ErrorKind::not_found, tr("Папката вече я няма", "The folder no longer exists"));
    }
    // The batch's statements are prepared once, not for every header.
    MessageWriter writer(db);
    ContactUseWriter contacts(db);
    for (const auto &p : batch) {
        const InsertOutcome stored = insert_one(writer, account.id, folder_id, p.summary);
        if (stored.what == Insert::AlreadyThere) continue;
        if (stored.what == Insert::Failed) {
            // Nothing of the batch is kept: the next pass fetches it again.
            (void)db->exec("ROLLBACK");
            return batch_failed(stored.error);
        }
        ++out.added;
        if (inbox && (p.spam || is_blocked_sender(db, p.summary.from_addr))) {
            out.junk_ids.push_back(stored.id);
            continue;
        }
        if (inbox) {
            if (!quiet && !p.summary.seen) {
                const std::string &sender = p.summary.from_name.empty() ? p.summary.from_addr : p.summary.from_name;
                out.new_mail.push_back({sender, p.summary.subject, stored.id});
            }
            // A contact count that cannot be written costs only the count,
            // never the message.
            if (p.has_sender) (void)contacts.note(p.addresses[0].first, p.addresses[0].second, 1);
        } else if (sent) {
            for (size_t i = p.has_sender ? 1 : 0; i < p.addresses.size(); ++i)
                (void)contacts.note(p.addresses[i].first, p.addresses[i].second, 3);
        }
    }
    if (auto committed = db->exec("COMMIT"); !committed) {
        (void)db->exec("ROLLBACK");
        return batch_failed(committed.error());
    }
    return out;
}

void announce_new_mail(const EngineShared &shared, const Account &account, std::span<const NewMailEntry> entries) {
    if (entries.empty()) return;
    event::NewMail mail;
    mail.account = account.email;
    for (const auto &entry : entries) {
        mail.lines.emplace_back(entry.sender, entry.subject);
        mail.ids.push_back(entry.id);
    }
    shared.emit(std::move(mail));
}

}  // namespace corvid
