// The built companion against the private Dovecot (its "." variant): read
// fetches a missing body with a peek and stores it, leaving the message
// unseen; the folder commands create the modified UTF-7 path with the
// server's delimiter, refuse system folders and delete on the server and in
// the store.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/program.h"
#include "imap/mailbox_names.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/schema.h"
#include "support/mail_servers.h"
#include "support/temp_dir.h"

namespace corvid::test {
namespace {

namespace fs = std::filesystem;

class CliServerLive : public ::testing::Test, protected CliDataFolder {
protected:
    // Users are added at the start: Dovecot may miss a change of its user
    // file made within the same second as the one before.
    static void SetUpTestSuite() {
        servers_ = new MailServers(false, DovecotVariant{.dotted = true});
        if (servers_->ok())
            for (const char *login : {"rosa", "fiona"}) servers_->add_user(login, "pw");
    }
    static void TearDownTestSuite() {
        delete servers_;
        servers_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(servers_->ok()) << servers_->error();
        fs::create_directories(data());
    }
    Account user(const std::string &login) {
        Account a = servers_->account(login, "pw", AccountKind::Imap, Security::None, Security::None);
        with_store([&](const DbLock &db) {
            a.id = save_account(db, a).value_or(0);
            inbox_ = upsert_folder(db, a.id, "INBOX", "INBOX", ".", "inbox", false).value_or(0);
            // As the folder list of this server puts them: all below INBOX.
            (void)upsert_folder(db, a.id, "INBOX.Sent", "Sent", ".", "sent", false);
            (void)upsert_folder(db, a.id, "INBOX.Trash", "Trash", ".", "trash", false);
        });
        return a;
    }
    std::string mailboxes(const std::string &login) {
        std::string out;
        servers_->doveadm(fmt::format("mailbox list -u {}", login), &out);
        return "\n" + out + "\n";
    }

    static inline MailServers *servers_ = nullptr;
    int64_t inbox_ = 0;
};

TEST_F(CliServerLive, ReadFetchesWithAPeekAndStoresTheBody) {
    const Account a = user("rosa");
    const std::string raw = "From: x@corvid.test\r\nSubject: Far away\r\n\r\nfetched text\r\n";
    ASSERT_TRUE(servers_->save_message("rosa", "INBOX", raw));
    const uint32_t uid = servers_->uids("rosa", "INBOX").at(0);
    int64_t id = 0;
    with_store([&](const DbLock &db) {
        MessageSummary s;
        s.uid = uid;
        id = insert_message(db, a.id, inbox_, s, std::nullopt).value_or(0);
    });

    const ProgramRun r = run({"read", std::to_string(id), "--json"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["subject"], "Far away");
    EXPECT_EQ(json["text"].get<std::string>().find("fetched text"), 0u);
    with_store([&](const DbLock &db) {
        EXPECT_EQ(load_body(db, id), raw);
        EXPECT_EQ(query_int(db, "SELECT seen FROM messages WHERE id=?", id), 0);
    });
    std::string flags;
    servers_->doveadm(fmt::format("fetch -u rosa flags mailbox INBOX uid {}", uid), &flags);
    EXPECT_EQ(flags.find("\\Seen"), std::string::npos) << flags;
    EXPECT_FALSE(fs::exists(data() / "ipc.txt"));

    // Gone on the server but stored here: read still works from the store.
    ASSERT_TRUE(servers_->expunge("rosa", "INBOX", uid));
    EXPECT_EQ(run({"read", std::to_string(id)}).status, 0);
}

TEST_F(CliServerLive, FolderCommands) {
    const Account a = user("fiona");
    const std::string path = encode_mailbox_name("INBOX.Проекти.2025");
    const ProgramRun created = run({"create-folder", "Проекти/2025", "--account", std::to_string(a.id), "--json"});
    ASSERT_EQ(created.status, 0) << created.out << created.err;
    const auto json = nlohmann::json::parse(created.out);
    EXPECT_EQ(json["path"], path);
    const int64_t fid = json["folder_id"];
    EXPECT_NE(mailboxes("fiona").find("\nINBOX.Проекти.2025\n"), std::string::npos) << mailboxes("fiona");
    with_store([&](const DbLock &db) {
        EXPECT_EQ(query_text(db, "SELECT name FROM folders WHERE id=?", fid), "2025");
        EXPECT_EQ(query_text(db, "SELECT delim FROM folders WHERE id=?", fid), ".");
    });
    EXPECT_EQ(read_file(data() / "ipc.txt"), "refresh");

    const ProgramRun inbox = run({"rename-folder", std::to_string(inbox_), "Поща"});
    EXPECT_EQ(inbox.err, "ГРЕШКА: системните папки (Входящи, Изпратени, Кошче…) не се трият и не се преименуват\n");

    const ProgramRun renamed = run({"rename-folder", std::to_string(fid), "2026", "--json"});
    ASSERT_EQ(renamed.status, 0) << renamed.out << renamed.err;
    EXPECT_EQ(nlohmann::json::parse(renamed.out)["path"], encode_mailbox_name("INBOX.Проекти.2026"));
    EXPECT_NE(mailboxes("fiona").find("\nINBOX.Проекти.2026\n"), std::string::npos) << mailboxes("fiona");

    const ProgramRun deleted = run({"delete-folder", std::to_string(fid)});
    ASSERT_EQ(deleted.status, 0) << deleted.out << deleted.err;
    EXPECT_EQ(deleted.out, "Изтрита папка " + std::to_string(fid) + "\n");
    EXPECT_EQ(mailboxes("fiona").find("2026"), std::string::npos) << mailboxes("fiona");
    with_store([&](const DbLock &db) { EXPECT_FALSE(load_folder_info(db, fid)); });

    // A refused DELETE ends with the server's text and keeps the row.
    int64_t ghost = 0;
    with_store([&](const DbLock &db) { ghost = upsert_folder(db, a.id, "INBOX.Ghost", "Ghost", ".", "", false).value_or(0); });
    const ProgramRun refused = run({"delete-folder", std::to_string(ghost)});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.starts_with("ГРЕШКА: no response: ")) << refused.err;
    with_store([&](const DbLock &db) { EXPECT_TRUE(load_folder_info(db, ghost)); });
}

}  // namespace
}  // namespace corvid::test
