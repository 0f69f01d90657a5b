// Contacts collected from mail and saved by the user, and the history of
// messages exchanged with one address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite.h"

namespace corvid {

// One contact; `uses` is the weighted number of times the address was seen.
struct Contact {
    std::string email;
    std::string name;
    int64_t uses = 0;
    std::string phone;
    std::string company;
    std::string note;
    bool saved = false;
};

// One message of the correspondence with an address.
struct HistoryEntry {
    int64_t id = 0;
    int64_t date = 0;
    std::string subject;
    std::string from_addr;
};

// Counts `uses` uses of an address (trimmed; dropped without an "@", which
// is no failure). A stored non-empty name is never replaced. The store's
// error when the count could not be written.
Result<void> note_contact_use(const DbLock &db, std::string_view email, std::string_view name, int64_t uses);
// note_contact_use for use after use on one connection (an import, a sync
// batch), through one statement prepared once. Lives no longer than the
// lock it was made with.
class ContactUseWriter {
public:
    explicit ContactUseWriter(const DbLock &db);
    ContactUseWriter(DbLock &&) = delete;  // the lock must outlive the writer
    Result<void> note(std::string_view email, std::string_view name, int64_t uses);

private:
    const DbLock &db_;
    ReusedStatement upsert_;
};
// Saves a contact card, replacing name, phone, company and note; the store's
// error when it could not be written.
Result<void> save_contact(const DbLock &db, std::string_view email, std::string_view name, std::string_view phone,
                  std::string_view company, std::string_view note);
// Saves the sender of a message as a contact: a new card with the name, or
// the stored card marked saved with its phone, company and note kept and its
// name replaced only by a non-empty one. The store's error when it could not
// be written.
Result<void> save_sender_card(const DbLock &db, std::string_view email, std::string_view name);
// Saved contacts first, then by uses and latest use; at most 20000.
std::vector<Contact> list_contacts(const DbLock &db);
// Messages of every account sent by `addr` or with `addr` among their To or
// Cc recipients (the whole address, ASCII case ignored), newest first.
std::vector<HistoryEntry> list_correspondence(const DbLock &db, std::string_view addr, int64_t limit);

}  // namespace corvid
