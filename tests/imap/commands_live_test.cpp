// Single IMAP commands against the private Dovecot: the body fetch that
// leaves a message unseen, and creating, renaming and appending to folders
// with modified UTF-7 names.
#include "imap/commands.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "imap/mailbox_names.h"
#include "support/live_suite.h"

namespace corvid {
namespace {

class ImapCommandsLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() { start_servers(false, "cora", "cora-pass"); }
    Account account() const {
        return servers_->account("cora", "cora-pass", AccountKind::Imap, Security::None, Security::None);
    }
    // The mailbox names of the user's LIST answer, as the server sent them.
    std::string listed() {
        return rt_.block_on([](Account a) -> asio::awaitable<std::string> {
            auto s = co_await imap_connect(a);
            if (!s) co_return "connect: " + s.error();
            auto ex = co_await s->command("LIST \"\" \"*\"");
            std::string all;
            if (ex)
                for (const auto &u : ex->untagged) all += u.text + "\n";
            co_return all;
        }(account()));
    }
    std::string flags(const std::string &mailbox, uint32_t uid) {
        std::string out;
        servers_->doveadm(fmt::format("fetch -u cora flags mailbox '{}' uid {}", mailbox, uid), &out);
        return out;
    }
};

TEST_F(ImapCommandsLive, BodyFetchLeavesTheMessageUnseen) {
    const std::string raw = "Subject: peek\r\nFrom: a@corvid.test\r\n\r\nThe body.\r\n";
    ASSERT_TRUE(servers_->save_message("cora", "INBOX", raw));
    const uint32_t uid = servers_->uids("cora", "INBOX").back();
    auto body = rt_.block_on([](Account a, uint32_t uid) -> asio::awaitable<Result<std::optional<std::string>>> {
        CORVID_CO_TRY(ImapSession s, co_await imap_connect(a));
        co_return co_await imap_fetch_body(s, "INBOX", uid);
    }(account(), uid));
    ASSERT_TRUE(body.ok()) << body.error();
    ASSERT_TRUE(body->has_value());
    EXPECT_EQ(**body, raw);
    EXPECT_EQ(flags("INBOX", uid).find("\\Seen"), std::string::npos);

    // A uid that is gone gives no data, not an error; a folder that is gone
    // gives the server's refusal.
    auto gone = rt_.block_on([](Account a) -> asio::awaitable<std::pair<Result<std::optional<std::string>>,
                                                                          Result<std::optional<std::string>>>> {
        auto s = co_await imap_connect(a);
        auto first = co_await imap_fetch_body(*s, "INBOX", 4'000'000);
        auto second = co_await imap_fetch_body(*s, "No such folder", 1);
        co_return std::make_pair(std::move(first), std::move(second));
    }(account()));
    ASSERT_TRUE(gone.first.ok()) << gone.first.error();
    EXPECT_FALSE(gone.first->has_value());
    ASSERT_FALSE(gone.second.ok());
    EXPECT_TRUE(gone.second.error().starts_with("no response: ")) << gone.second.error();
}

TEST_F(ImapCommandsLive, CreateRenameAndAppendWithModifiedUtf7Names) {
    const std::string created = encode_mailbox_name("Проекти & \"план\"");
    // doveadm takes names in UTF-8, IMAP in modified UTF-7.
    const std::string renamed_utf8 = "Архив 2024";
    const std::string renamed = encode_mailbox_name(renamed_utf8);
    auto run = [&](auto op) { return rt_.block_on(std::move(op)); };

    auto r = run(imap_create_folder(account(), created));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NE(listed().find(*imap_quote(created)), std::string::npos) << listed();
    // A second CREATE gets the server's own refusal.
    r = run(imap_create_folder(account(), created));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("no response: ")) << r.error();

    r = run(imap_rename_folder(account(), created, renamed));
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string after = listed();
    EXPECT_NE(after.find(*imap_quote(renamed)), std::string::npos) << after;
    EXPECT_EQ(after.find(*imap_quote(created)), std::string::npos) << after;

    // An append with "(\Seen)" arrives read, one without any flag list unread.
    const std::string big(3u * 1024 * 1024, 'x');
    r = run(imap_append(account(), renamed, std::string("(\\Seen)"), "Subject: one\r\n\r\n" + big + "\r\n"));
    ASSERT_TRUE(r.ok()) << r.error();
    r = run(imap_append(account(), renamed, std::nullopt, "Subject: two\r\n\r\nshort\r\n"));
    ASSERT_TRUE(r.ok()) << r.error();
    const auto uids = servers_->uids("cora", renamed_utf8);
    ASSERT_EQ(uids.size(), 2u);
    EXPECT_NE(flags(renamed_utf8, uids[0]).find("\\Seen"), std::string::npos);
    EXPECT_EQ(flags(renamed_utf8, uids[1]).find("\\Seen"), std::string::npos);

    // Refused before anything is sent: a line break in a name or a flag list.
    r = run(imap_append(account(), renamed, std::string("(\\Seen)\r\nA1 DELETE INBOX"), "x"));
    EXPECT_EQ(r.kind(), ErrorKind::invalid_input);
    r = run(imap_create_folder(account(), "a\r\nA1 DELETE INBOX"));
    EXPECT_EQ(r.kind(), ErrorKind::invalid_input);
    r = run(imap_rename_folder(account(), renamed, "b\nc"));
    EXPECT_EQ(r.kind(), ErrorKind::invalid_input);
    EXPECT_EQ(servers_->uids("cora", renamed_utf8).size(), 2u);
}

}  // namespace
}  // namespace corvid
