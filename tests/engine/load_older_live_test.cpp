// Covers loading older messages against the private Dovecot: a folder that
// holds the newest 1,000 of 2,500 server messages (and a local-only copy)
// gains 1,000, then 500, then nothing, each with its notice and the change
// events, without touching the messages' \Seen flags on the server; a refused
// login gives a red notice with the connect failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/text.h"
#include "engine/load_older.h"
#include "store/folders.h"
#include "store/messages.h"
#include "support/mail_servers.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Puts `count` messages into the user's INBOX: one saved through doveadm
// (which makes the mailbox), the others written straight into its Maildir,
// where Dovecot gives them their uids when it next looks.
bool fill_inbox(const test::MailServers &servers, const std::string &login, int count) {
    if (!servers.save_message(login, "INBOX", "Subject: old 1\r\nFrom: a@corvid.test\r\n\r\nbody\r\n")) return false;
    const fs::path maildir = servers.root() / "mail" / login / "Maildir";
    struct stat owner{};
    if (::stat(maildir.c_str(), &owner) != 0) return false;
    for (int i = 2; i <= count; ++i) {
        const fs::path file = maildir / "new" / fmt::format("{}.M{}P1.corvid", 1700000000 + i, i);
        std::ofstream(file, std::ios::binary)
            << fmt::format("Subject: old {}\r\nFrom: a@corvid.test\r\nMessage-ID: <old{}@corvid.test>\r\n"
                           "Date: Tue, 14 Nov 2023 12:00:00 +0000\r\n\r\nbody {}\r\n",
                           i, i, i);
        if (::chown(file.c_str(), owner.st_uid, owner.st_gid) != 0) return false;
    }
    return servers.uids(login, "INBOX").size() == static_cast<size_t>(count);
}

class LoadOlderLive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        servers_ = new test::MailServers(false);
        if (servers_->ok()) {
            servers_->add_user("olga", "pw");
            filled_ = fill_inbox(*servers_, "olga", 2500);
        }
    }
    static void TearDownTestSuite() {
        delete servers_;
        servers_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(servers_->ok()) << servers_->error();
        ASSERT_TRUE(filled_) << "the mailbox could not be filled";
        set_english(true);
        auto started = start_engine_in(dir_.path(), {});
        ASSERT_TRUE(started.ok()) << started.error();
        started_.emplace(std::move(started).value());
    }
    void TearDown() override { set_english(false); }

    DbLock writer() { return started_->engine.shared->db->lock(); }

    // An account of the user with its INBOX holding the rows of the given
    // server uids (headers only) and one local-only copy.
    int64_t inbox_holding(const std::string &password, uint32_t from, uint32_t to) {
        Account a = servers_->account("olga", password, AccountKind::Imap, Security::None, Security::None);
        const DbLock db = writer();
        a.id = save_account(db, a).value_or(0);
        const int64_t folder = upsert_folder(db, a.id, "INBOX", "INBOX", "/", "inbox", false).value_or(0);
        EXPECT_TRUE(db->exec("BEGIN").ok());
        for (uint32_t uid = from; uid <= to; ++uid) {
            MessageSummary m;
            m.uid = uid;
            m.subject = fmt::format("cached {}", uid);
            EXPECT_TRUE(insert_message(db, a.id, folder, m, std::nullopt).ok());
        }
        EXPECT_TRUE(db->exec("COMMIT").ok());
        EXPECT_TRUE(store_local_copy(db, a.id, folder, "Subject: local\r\n\r\nonly here\r\n").ok());
        return folder;
    }

    // The events of one request: its notice and what follows it.
    std::vector<EngineEvent> request(int64_t folder) {
        load_older_messages(started_->engine, folder);
        std::vector<EngineEvent> out;
        while (auto e = started_->events.wait_one(out.empty() ? 120s : 2s)) out.push_back(std::move(*e));
        return out;
    }

    static inline test::MailServers *servers_ = nullptr;
    static inline bool filled_ = false;
    test::TempDir dir_;
    std::optional<StartedEngine> started_;
};

TEST_F(LoadOlderLive, EachRequestAddsUpToAThousandOlderMessagesUntilNoneAreLeft) {
    const std::vector<uint32_t> server_uids = servers_->uids("olga", "INBOX");
    ASSERT_EQ(server_uids.size(), 2500u);
    const int64_t folder = inbox_holding("pw", server_uids[1500], server_uids.back());
    auto count = [&](const char *sql) { return query_int(writer(), sql, folder).value_or(-1); };
    ASSERT_EQ(count("SELECT COUNT(*) FROM messages WHERE folder_id=?"), 1001);

    const int64_t expected[] = {1000, 500, 0};
    for (const int64_t added : expected) {
        const auto events = request(folder);
        ASSERT_EQ(events.size(), 3u);
        const auto *info = std::get_if<event::Info>(&events[0]);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->text, fmt::format("Older messages loaded: {}", added));
        EXPECT_TRUE(std::holds_alternative<event::MessagesChanged>(events[1]));
        EXPECT_TRUE(std::holds_alternative<event::FoldersChanged>(events[2]));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE folder_id=? AND uid>0"), 2500);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE folder_id=? AND uid<0"), 1);
    EXPECT_EQ(count("SELECT MIN(uid) FROM messages WHERE folder_id=? AND uid>0"), server_uids.front());
    // Loaded rows carry the server's headers and stay unread, as on the server.
    EXPECT_EQ(query_text(writer(), "SELECT subject FROM messages WHERE folder_id=? AND uid=?", folder, server_uids[0]),
              "old 1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE folder_id=? AND subject LIKE 'old %' AND seen=0"), 1500);
    std::string seen;
    servers_->doveadm("search -u olga mailbox INBOX SEEN", &seen);
    EXPECT_EQ(seen, "") << "fetching headers marks nothing seen on the server";
}

TEST_F(LoadOlderLive, ARefusedLoginGivesARedNoticeAndChangesNothing) {
    const int64_t folder = inbox_holding("wrong password", 2000, 2500);
    const auto events = request(folder);
    ASSERT_EQ(events.size(), 1u);
    const auto *error = std::get_if<event::Error>(&events[0]);
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->text.empty());
    EXPECT_EQ(query_int(writer(), "SELECT COUNT(*) FROM messages WHERE folder_id=?", folder), 502);
}

}  // namespace
}  // namespace corvid
