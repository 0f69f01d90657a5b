// Covers the copy step of sent mail without a server: POP3 accounts are left
// alone, an account that keeps no server copy (or whose provider files it)
// gets only the local copy and the row is marked once, the folder a missing
// Sent is made as (INBOX.Sent or Sent), the error text of a failed append,
// rows older than 30 days, and the local Sent folder of a POP3 account.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "base/time.h"
#include "engine/sent_copy.h"
#include "store/folders.h"
#include "store/outbox.h"
#include "support/engine_store_fixture.h"
#include "support/process.h"

namespace corvid {
namespace {

class SentCopy : public test::EngineStoreTest {
protected:
    void SetUp() override {
        EngineStoreTest::SetUp();
        set_english(true);
    }
    void TearDown() override { set_english(false); }

    // An IMAP account whose server refuses every connection.
    Account imap(bool sent_copy, std::string out_host = "smtp.corvid.test") {
        Account a;
        a.kind = AccountKind::Imap;
        a.email = "me@corvid.test";
        a.in_host = "127.0.0.1";
        a.in_port = test::free_port();
        a.in_sec = Security::None;
        a.out_host = std::move(out_host);
        a.sent_copy = sent_copy;
        a.id = save_account(db(), a).value_or(0);
        return a;
    }
    // A sent row of the account, sent `age` seconds ago.
    int64_t sent_row(const Account &a, int64_t age = 10, std::string msgid = "m1@corvid.test") {
        const std::string raw = fmt::format("Message-ID: <{}>\r\nSubject: s\r\n\r\nbody\r\n", msgid);
        const int64_t id = enqueue_outbox(db(), a.id, raw, a.email, "x@corvid.test", "s", 0, "{}").value_or(0);
        (void)exec_sql(db(), "UPDATE outbox SET state='sent', sent_at=? WHERE id=?", now_unix() - age, id);
        return id;
    }
    std::vector<std::string> copy(const Account &a) { return rt_.block_on(copy_sent_to_server(engine().shared, a)); }
    int64_t copied(int64_t id) { return number("SELECT copied FROM outbox WHERE id=?", id); }

    Runtime rt_;
};

TEST(SentCopyProviders, SuffixInAnyLetterCase) {
    EXPECT_TRUE(server_keeps_sent_copy("smtp.GMAIL.com"));
    EXPECT_TRUE(server_keeps_sent_copy("smtp.office365.com"));
    EXPECT_FALSE(server_keeps_sent_copy("mail.corvid.test"));
    EXPECT_FALSE(server_keeps_sent_copy("gmail.com.example.org"));
}

TEST_F(SentCopy, Pop3AccountIsLeftAlone) {
    Account a = account(AccountKind::Pop3);
    const int64_t id = sent_row(a);
    EXPECT_TRUE(copy(a).empty());
    EXPECT_EQ(copied(id), 0);
    EXPECT_TRUE(events().empty());
}

// No append is tried (the server would refuse the connection): only the
// local copy, and the row is marked so the step never runs for it again.
TEST_F(SentCopy, NoServerCopyWhenTheAccountOrProviderKeepsNone) {
    for (const auto &[keep, host] : {std::pair{false, "smtp.corvid.test"}, std::pair{true, "smtp.gmail.com"}}) {
        Account a = imap(keep, host);
        const int64_t sent = folder(a, "Sent", "sent");
        const int64_t id = sent_row(a);
        const int64_t old = sent_row(a, 31 * 86400, "old@corvid.test");
        EXPECT_TRUE(copy(a).empty()) << host;
        EXPECT_EQ(copied(id), 1);
        EXPECT_EQ(copied(old), 0);  // older than 30 days: never copied
        EXPECT_EQ(number("SELECT COUNT(*) FROM messages WHERE folder_id=? AND seen=1 AND uid<0", sent), 1);
        EXPECT_TRUE(copy(a).empty());
        EXPECT_EQ(number("SELECT COUNT(*) FROM messages WHERE folder_id=?", sent), 1);
    }
}

// With no Sent folder the path is INBOX.Sent for an account whose folders
// sit below "INBOX.", else Sent; a failed append names it, once.
TEST_F(SentCopy, FailedAppendNamesTheFolderItWouldHaveMade) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> folders;  // path, role
        std::string path;
    } cases[] = {
        {{{"INBOX", "inbox"}, {"INBOX.Drafts", "drafts"}, {"INBOX.Trash", "trash"}}, "INBOX.Sent"},
        {{{"INBOX", "inbox"}, {"Drafts", "drafts"}}, "Sent"},
        {{{"INBOX.Drafts", "drafts"}}, "Sent"},
    };
    for (const auto &c : cases) {
        Account a = imap(true);
        for (const auto &[path, role] : c.folders) folder(a, path, role);
        const int64_t id = sent_row(a);
        const auto errors = copy(a);
        ASSERT_EQ(errors.size(), 1u) << c.path;
        EXPECT_TRUE(errors[0].starts_with(fmt::format(
            "The message was sent, but the copy could not be saved to folder \u201e{}\u201c: ", c.path)))
            << errors[0];
        EXPECT_EQ(copied(id), 1);
        EXPECT_TRUE(copy(a).empty());  // not tried again
    }
}

TEST_F(SentCopy, Pop3LocalCopyMakesTheSentFolder) {
    for (const bool english : {true, false}) {
        set_english(english);
        Account a = account(AccountKind::Pop3, english ? "en@corvid.test" : "bg@corvid.test");
        store_sent_locally(db(), a, "Message-ID: <l1@corvid.test>\r\nSubject: s\r\n\r\nbody\r\n");
        store_sent_locally(db(), a, "Message-ID: <l2@corvid.test>\r\nSubject: s\r\n\r\nbody\r\n");
        const auto sent = find_folder_by_role(db(), a.id, "sent");
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->second, "Sent");
        EXPECT_EQ(query_text(db(), "SELECT name FROM folders WHERE id=?", sent->first),
                  english ? "Sent" : "Изпратени");
        EXPECT_EQ(number("SELECT MAX(uid) FROM messages WHERE folder_id=? AND seen=1", sent->first), 2);
    }
}

}  // namespace
}  // namespace corvid
