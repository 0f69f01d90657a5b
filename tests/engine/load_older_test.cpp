// Covers the requests to load older messages that never reach a server (a
// folder that is gone and folders of POP3 and local accounts end without any
// event) and, against a scripted server, the attachment mark of what is loaded.
#include <gtest/gtest.h>

#include <string>

#include "engine/load_older.h"
#include "store/messages.h"
#include "support/engine_store_fixture.h"
#include "support/scripted_imap.h"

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

// A loaded message gets the attachment mark a sync pass would give it, from
// its header block: the header summary alone finds none in a header block.
TEST_F(LoadOlder, TheAttachmentMarkIsTheOneASyncPassGives) {
    const std::string mixed = "Subject: with a file\r\nContent-Type: multipart/mixed; boundary=x\r\n\r\n";
    const std::string plain = "Subject: just text\r\nContent-Type: text/plain\r\n\r\n";
    const auto fetched = [](int uid, const std::string &header) {
        return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) +
               " FLAGS () RFC822.SIZE 40 INTERNALDATE \"16-Dec-2026 10:00:00 +0000\" BODY[HEADER] {" +
               std::to_string(header.size()) + "}\r\n" + header + ")\r\n";
    };
    ScriptedImap server([&](const std::string &command) -> std::string {
        if (command.starts_with("EXAMINE")) return "* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\nOK [READ-ONLY] done";
        if (command.starts_with("UID SEARCH")) return "* SEARCH 5 6\r\nOK searched";
        if (command.starts_with("UID FETCH")) return fetched(5, mixed) + fetched(6, plain) + "OK fetched";
        return "OK done";
    });
    Account a = account(AccountKind::Imap, "older@corvid.test");
    a.in_host = "127.0.0.1";
    a.in_port = server.port();
    a.in_sec = Security::None;
    a.username = "u";
    a.password = "p";
    ASSERT_TRUE(save_account(db(), a).ok());
    const int64_t work = folder(a, "Work", "");
    MessageSummary cached;
    cached.uid = 10;
    ASSERT_TRUE(insert_message(db(), a.id, work, cached, std::nullopt).ok());

    Runtime runtime;
    runtime.block_on(load_older_task(engine().shared, work));
    EXPECT_EQ(number("SELECT has_att FROM messages WHERE folder_id=? AND uid=5", work), 1);
    EXPECT_EQ(number("SELECT has_att FROM messages WHERE folder_id=? AND uid=6", work), 0);
}

}  // namespace
}  // namespace corvid::test
