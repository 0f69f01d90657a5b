// Storing one batch of fetched headers as cached message rows of a folder,
// in one transaction, with the rules that decide what a new message means to
// the user: junk (blocked sender, or a filter's spam verdict with the spam
// filter on), new unread Inbox mail to announce, and contact counts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/shared.h"
#include "imap/fetched_header.h"
#include "store/accounts.h"

namespace corvid {

// One new unread Inbox message to announce.
struct NewMailEntry {
    std::string sender;  // the sender's name, else the address
    std::string subject;
    int64_t id = 0;
};

// What a stored batch means, both lists in answer order.
struct StoredHeaders {
    std::vector<NewMailEntry> new_mail;
    // Stored messages that belong in Junk: to be handed to move_to_junk.
    std::vector<int64_t> junk_ids;
    // How many answers became new message rows.
    int64_t added = 0;
};

// Stores the answers of one FETCH batch into the folder. Answers without a
// UID or with a UID of at most `last_uid` are skipped; so is an answer whose
// UID the folder holds already. Only in a folder of role "inbox": a message
// from a blocked sender, or one that a filter marked as spam while the spam
// filter is on, becomes a junk id (not announced, no contact counted); an
// unseen new message is announced unless `quiet`, and its sender's contact
// count rises by 1. In a folder of role "sent" each recipient's count rises
// by 3. The headers are read before the writer lock is taken; the whole
// batch is one transaction. When a message cannot be stored, or the
// transaction cannot be opened or committed, nothing of the batch is kept
// and the store's error comes back, so the caller fetches the batch again.
// A folder that no longer exists gets nothing and fails (not_found).
Result<StoredHeaders> store_fetched_headers(const EngineShared &shared, const Account &account, int64_t folder_id,
                                            std::string_view role, std::span<const FetchedHeader> answers,
                                            int64_t last_uid, bool quiet);

// Sends one NewMail event for the entries (none when there are none).
void announce_new_mail(const EngineShared &shared, const Account &account, std::span<const NewMailEntry> entries);

}  // namespace corvid
