// The account sync pass: connect, capabilities, queued operations, folder
// list, folder sync in role order, body prefetch, LOGOUT.
#include "engine/account_sync.h"

namespace corvid {

asio::awaitable<Result<void>> sync_imap_account(std::shared_ptr<EngineShared> shared, Account account) {
    (void)shared;
    (void)account;
    co_return fail(ErrorKind::invalid_input, "IMAP sync is not available yet");
}

}  // namespace corvid
