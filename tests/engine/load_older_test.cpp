// Covers the requests to load older messages that never reach a server: a
// folder that is gone and folders of POP3 and local accounts end without any
// event.
#include <gtest/gtest.h>

#include "engine/load_older.h"
#include "support/engine_store_fixture.h"

namespace corvid::test {
namespace {

using LoadOlder = EngineStoreTest;

TEST_F(LoadOlder, NothingHappensForAMissingFolderOrAnAccountThatIsNotImap) {
    Runtime runtime;
    const Account pop3 = account(AccountKind::Pop3, "pop@corvid.bg");
    const Account local = account(AccountKind::Local, "local@corvid.bg");
    for (const int64_t folder_id : {folder(pop3, "INBOX", "inbox"), folder(local, "Archive", ""), int64_t{4242}}) {
        ASSERT_NE(folder_id, 0);
        runtime.block_on(load_older_task(engine().shared, folder_id));
        EXPECT_TRUE(events().empty()) << "folder " << folder_id;
    }
}

}  // namespace
}  // namespace corvid::test
