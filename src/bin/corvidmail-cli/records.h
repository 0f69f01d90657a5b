// The JSON records of the companion's list output, one builder per store row
// type. Keys are lower-case words joined by underscores; no builder ever
// prints a password, a user name, a signature or a certificate pin.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "bin/corvidmail-cli/format.h"
#include "store/accounts.h"
#include "store/contacts.h"
#include "store/folders.h"
#include "store/message_list.h"
#include "store/outbox.h"

namespace corvid::cli {

// The name under which a folder is shown: its role's display name in the
// interface language when the role has one, else the folder's own name.
std::string folder_json_name(const Folder &folder);

std::vector<Json> account_json(std::span<const Account> rows);
std::vector<Json> folder_json(std::span<const Folder> rows);
std::vector<Json> message_json(std::span<const MessageRow> rows);
// The record of one message, as message_json gives it.
Json message_record(const MessageRow &m);
std::vector<Json> outbox_json(std::span<const OutboxItem> rows);
std::vector<Json> contact_json(std::span<const Contact> rows);
std::vector<Json> history_json(std::span<const HistoryEntry> rows);
// One array of the records, in the same order.
Json json_array(std::vector<Json> records);

}  // namespace corvid::cli
