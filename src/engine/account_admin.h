// The operations behind the account and contact dialogs: saving an account
// (which replaces its background worker), deleting an account with all its
// stored mail, the figures of the statistics view, and saving and deleting
// contacts. The connection test and the settings discovery are in engine.h.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "engine/engine.h"
#include "store/accounts.h"

namespace corvid {

// Saves the account under the writer lock (id 0: inserted with its password
// sealed; otherwise updated, the stored password replaced only by a
// non-empty one), replaces its worker, then emits AccountsChanged and
// FoldersChanged. The account's id, or the store's error when nothing could
// be saved (the stored row is then as it was, the worker is left alone, and
// the events are sent all the same).
Result<int64_t> update_account(Engine &engine, const Account &account);

// Removes the account's worker (its tasks aborted, nothing waits for them),
// then starts delete_account_job and returns.
void delete_account(Engine &engine, int64_t account_id);
// Under the writer lock, removes the account with its messages, bodies,
// full-text rows, folders, queued operations, outbox rows (unsent ones too)
// and POP3 seen list in one transaction (on failure nothing is removed);
// contacts, drafts and the sender lists stay. Emits AccountsChanged,
// FoldersChanged and MessagesChanged in every case.
void delete_account_job(const EngineShared &shared, int64_t account_id);

// The ten (label, value) pairs of the statistics view, labels in the current
// language: accounts (the local one not counted), folders, cached messages,
// messages with a downloaded body, unread, contacts, sent through this
// program, pending server operations, the size of mail.db in MB with one
// decimal (0.0 when it cannot be read) and the data folder. Read through the
// list connection; a count that cannot be read is 0.
std::vector<std::pair<std::string, std::string>> collect_statistics(Engine &engine);

// Saves a contact card under the writer lock (a new address becomes a saved
// contact with one use; an existing one gets the four texts and is marked
// saved), then refresh_contacts. A blank address is refused (invalid_input);
// a failed write gives the store's error.
Result<void> update_contact(Engine &engine, const std::string &email, const std::string &name,
                            const std::string &phone, const std::string &company, const std::string &note);
// Deletes the contact (the address compared without regard to letter case),
// then refresh_contacts. A failed write gives the store's error.
Result<void> delete_contact(Engine &engine, const std::string &email);

}  // namespace corvid
