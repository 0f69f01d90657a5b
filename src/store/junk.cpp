// Moving messages to Junk: the target folder of each message and the kind of
// move its account needs.
#include "store/junk.h"

#include "store/accounts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/ops.h"

namespace corvid {

int64_t move_to_junk(Db &db, std::span<const int64_t> ids) {
    DbLock lock = db.lock();
    int64_t moved = 0;
    for (int64_t id : ids) {
        const auto where = message_location(lock, id);
        if (!where) continue;
        auto target = find_folder_by_role(lock, where->account_id, "junk");
        if (!target) target = find_folder_by_role(lock, where->account_id, "trash");
        if (!target || target->first == where->folder_id) continue;

        const auto account = load_account(lock, where->account_id);
        const bool on_server = account && account->kind == AccountKind::Imap && where->uid > 0;
        if (on_server) {
            queue_op(lock, where->account_id, op_kind::kMove, where->path, where->uid, target->second);
            delete_message(lock, id);
        } else {
            // A local-only copy has no server message to move; deleting its
            // row would lose it, so it moves in the store like local mail.
            move_message_locally(lock, id, target->first);
        }
        ++moved;
    }
    return moved;
}

}  // namespace corvid
