// The message operations that summarise a raw message themselves. Kept apart
// from the rest so that code using only the other operations does not need
// the message reader.
#include "mime/header_summary.h"
#include "store/messages.h"

namespace corvid {

Result<int64_t> store_local_copy(const DbLock &db, int64_t account_id, int64_t folder_id, std::string_view raw) {
    return store_local_copy(db, account_id, folder_id, raw, summarize_message(raw));
}

void save_body(const DbLock &db, int64_t message_id, std::string_view raw) {
    save_body(db, message_id, raw, summarize_message(raw));
}

}  // namespace corvid
