// The account sync pass against a scripted server, for what a real server
// won't do on request: a folder list without INBOX, which must leave the
// cached folders alone, and a connection that breaks in the middle of a
// folder, after which the pass goes on with the next folder on a new one.
#include "engine/account_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "net/runtime.h"
#include "platform/data_dir.h"
#include "store/messages.h"
#include "support/engine_store_fixture.h"
#include "support/scripted_imap.h"
#include "support/temp_dir.h"

namespace corvid::test {
namespace {

constexpr const char *kList =
    "* LIST (\\HasNoChildren) \"/\" INBOX\r\n* LIST (\\HasNoChildren) \"/\" Work\r\n"
    "* LIST (\\HasNoChildren) \"/\" Other\r\nOK listed";

// An empty folder's answer to EXAMINE.
std::string empty_folder() { return "* 0 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\nOK [READ-ONLY] examined"; }

class AccountSync : public EngineStoreTest {
protected:
    Result<void> pass(ScriptedImap &server) {
        Account a = account(AccountKind::Imap, "pass@corvid.test");
        a.in_host = "127.0.0.1";
        a.in_port = server.port();
        a.in_sec = Security::None;
        a.username = "u";
        a.password = "p";
        return rt_.block_on(sync_imap_account(engine().shared, a));
    }

    Runtime rt_;
};

TEST_F(AccountSync, AFolderListWithoutInboxChangesNothing) {
    ScriptedImap server([](const std::string &command) -> std::string {
        if (command == "CAPABILITY") return "* CAPABILITY IMAP4rev1\r\nOK done";
        if (command == "LIST \"\" \"*\"") return "* LIST (\\HasNoChildren) \"/\" Sent\r\nOK listed";
        return "OK done";
    });
    Account a = account(AccountKind::Imap, "pass@corvid.test");
    const int64_t inbox = folder(a, "INBOX", "inbox");
    MessageSummary cached;
    cached.uid = 5;
    ASSERT_TRUE(insert_message(db(), a.id, inbox, cached, std::nullopt).ok());
    a.in_host = "127.0.0.1";
    a.in_port = server.port();
    a.in_sec = Security::None;
    a.username = "u";
    a.password = "p";

    auto r = rt_.block_on(sync_imap_account(engine().shared, a));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.kind(), ErrorKind::protocol);
    EXPECT_EQ(number("SELECT COUNT(*) FROM folders WHERE account_id=?", a.id), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM messages WHERE folder_id=?", inbox), 1);
    for (const auto &c : server.commands()) EXPECT_FALSE(c.starts_with("EXAMINE")) << c;
}

TEST_F(AccountSync, ABrokenConnectionIsReplacedAndTheNextFolderSynced) {
    struct Case {
        const char *work_answer;  // empty: the server hangs up
        int connections;
    } cases[] = {{"", 2}, {"NO [NOPERM] not for you", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.connections);
        std::atomic<bool> answered_work{false};
        const std::string work_answer = c.work_answer;
        ScriptedImap server([&](const std::string &command) -> std::string {
            if (command == "CAPABILITY") return "* CAPABILITY IMAP4rev1\r\nOK done";
            if (command == "LIST \"\" \"*\"") return kList;
            if (command == "EXAMINE \"Work\"" && !answered_work.exchange(true)) return work_answer;
            if (command.starts_with("EXAMINE ")) return empty_folder();
            return "OK done";
        });
        auto r = pass(server);
        // Two folders besides the failed one: the pass still succeeds.
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(server.accepted(), c.connections);
        const auto commands = server.commands();
        EXPECT_EQ(commands.back(), "LOGOUT");
        EXPECT_NE(std::find(commands.begin(), commands.end(), "EXAMINE \"Other\""), commands.end());
        EXPECT_NE(read_file(data_dir() / "corvidmail.log").find("pass@corvid.test Work: "), std::string::npos);
    }
}

}  // namespace
}  // namespace corvid::test
