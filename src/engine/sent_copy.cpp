// The copy step of sent mail.
#include "engine/sent_copy.h"

#include <fmt/format.h>

#include <array>

#include "base/text.h"
#include "base/utf8.h"
#include "imap/commands.h"
#include "mime/header_summary.h"
#include "smtp/transaction.h"
#include "store/folders.h"
#include "store/log.h"
#include "store/messages.h"
#include "store/outbox.h"

namespace corvid {

namespace {

// Submission hosts of providers that file every sent message themselves.
constexpr std::array<std::string_view, 3> kSelfFilingHosts = {"gmail.com", "office365.com", "outlook.com"};

// Where a missing Sent folder is made: "{inbox}.Sent" when the account keeps
// its folders below "INBOX.", else "Sent".
std::string new_sent_path(const DbLock &db, int64_t account_id) {
    const auto inbox = find_folder_by_role(db, account_id, "inbox");
    const std::string inbox_path = inbox ? inbox->second : std::string();
    bool below_inbox = false;
    // The list covers folders of other accounts too, hence the id check. The path is upper-cased
    // first, so "Inbox.Archive" counts as below the inbox, while a plain "INBOX" has no dot and
    // does not.
    for (const Folder &f : list_folders(db))
        if (f.account_id == account_id && ascii_upper(f.path).starts_with("INBOX.")) below_inbox = true;
    // The inbox keeps its stored spelling: "Inbox" gives "Inbox.Sent". Without a folder in the
    // inbox role there is no prefix to build on, and the plain name is used.
    if (below_inbox && !inbox_path.empty()) return fmt::format("{}.Sent", inbox_path);
    return "Sent";
}

}  // namespace

bool server_keeps_sent_copy(std::string_view out_host) {
    const std::string host = ascii_lower(out_host);
    for (const auto suffix : kSelfFilingHosts)
        if (host.ends_with(suffix)) return true;
    return false;
}

// Both parameters are taken by value, so the coroutine's frame owns them across its network waits.
asio::awaitable<std::vector<std::string>> copy_sent_to_server(std::shared_ptr<EngineShared> shared, Account account) {
    std::vector<std::string> errors;
    // Other account kinds leave before the event at the end, so they emit nothing.
    if (account.kind != AccountKind::Imap) co_return errors;
    std::vector<std::pair<int64_t, std::string>> pending;
    {
        DbLock db = shared->db->lock();
        pending = list_sent_to_copy(db, account.id, kSentCopyWindowDays);
    }
    for (auto &[outbox_id, raw] : pending) {
        const std::string msgid = summarize_message(raw).msgid;
        // False skips only the upload; the row is still claimed and the local copy still stored.
        bool append = account.sent_copy && !server_keeps_sent_copy(account.out_host);
        std::string path;
        bool create = false;
        {
            DbLock db = shared->db->lock();
            // Claimed before the append: a second run (the sender's and a
            // sync pass's at once) finds it taken and leaves it.
            if (!claim_sent_copy(db, outbox_id)) continue;
            const auto sent = find_folder_by_role(db, account.id, "sent");
            // A message without a Message-ID cannot be matched, so it is appended without this
            // check.
            if (sent && !msgid.empty() && count_msgid_in_folder(db, sent->first, msgid)) append = false;
            if (append) {
                if (sent) {
                    path = sent->second;
                } else {
                    path = new_sent_path(db, account.id);
                    create = true;
                }
            }
        }
        if (append) {
            // The limit grows with the message: 640 KiB is ten 64 KiB steps, so 120 s becomes 130
            // s. CREATE carries no message and gets the plain 120 s.
            const Millis limit = smtp_transfer_limit(kSentCopyCommandLimit, raw.size());
            if (create) {
                auto made = co_await imap_create_folder(account, path, net_deadline(kSentCopyCommandLimit));
                // A failed CREATE is only logged; the append is tried regardless, and its result
                // decides whether the user sees an error.
                if (!made) write_log(fmt::format("create sent {}: {}", path, made.error()));
            }
            auto appended = co_await imap_append(account, path, std::string("(\\Seen)"), raw, net_deadline(limit));
            // A failed append does not end the loop: the local copy is still attempted and the
            // next message follows.
            if (!appended) {
                write_log(fmt::format("sent copy {}: {}", path, appended.error()));
                errors.push_back(fmt::format("{} \u201e{}\u201c: {}",
                                             tr("Писмото е изпратено, но копието не се записа в папка",
                                                "The message was sent, but the copy could not be saved to folder"),
                                             path, appended.error()));
            }
        }
        // Locked again only now, so the writer lock is never held across a network wait. The Sent
        // folder is looked up afresh because it may have changed meanwhile; if there is none, no
        // local copy is stored.
        DbLock db = shared->db->lock();
        if (const auto sent = find_folder_by_role(db, account.id, "sent"))
            (void)store_local_copy(db, account.id, sent->first, raw);
    }
    shared->emit(event::MessagesChanged{});
    co_return errors;
}

void store_sent_locally(const DbLock &db, const Account &account, std::string_view raw) {
    int64_t folder_id = 0;
    if (const auto sent = find_folder_by_role(db, account.id, "sent")) {
        folder_id = sent->first;
    } else {
        auto made = upsert_folder(db, account.id, "Sent", tr("Изпратени", "Sent"), "/", "sent", false);
        if (!made) return;
        folder_id = *made;
    }
    const HeaderSummary header = summarize_message(raw);
    MessageSummary summary = message_summary_from(header);
    // With 41 as the highest uid, the message gets 42. The caller's lock must span this read and
    // the insert, or another writer could take the same number.
    summary.uid = max_uid(db, folder_id) + 1;
    summary.size = static_cast<int64_t>(raw.size());
    summary.seen = true;
    summary.flagged = false;
    summary.answered = false;
    (void)insert_message(db, account.id, folder_id, summary, raw);
}

}  // namespace corvid
