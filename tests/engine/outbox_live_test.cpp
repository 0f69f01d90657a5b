// The outbox sender against the private Postfix and Dovecot: a queued
// message goes out on the DSN road (the server's log shows RET=HDRS and the
// NOTIFY list), reaches the recipient, a delivery report comes back to the
// sender, and the sender's Sent folder holds exactly one copy, seen; a
// server without DSN gets the plain road and is remembered.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "base/text.h"
#include "base/time.h"
#include "engine/outbox_sender.h"
#include "engine/sent_copy.h"
#include "platform/process_owner.h"
#include "smtp/transaction.h"
#include "store/outbox.h"
#include "store/schema.h"
#include "support/live_suite.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

class OutboxLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() {
        start_servers(true, "frank", "frank-pass");
        if (servers_->ok()) servers_->add_user("ann", "ann-pass");
    }
    void SetUp() override {
        LiveSuite::SetUp();
        auto conn = open_store(":memory:");
        ASSERT_TRUE(conn.ok()) << conn.error();
        channel_ = std::make_shared<EventChannel>();
        shared_ = std::make_shared<EngineShared>(channel_, std::function<void()>{});
        shared_->db = std::make_shared<Db>(std::move(conn).value());
        shared_->settings = std::make_shared<SharedSettings>();
        options_.clock = [] { return now_unix(); };
        options_.lock_file = dir_.path() / "sending.lock";
        options_.owner = process_owner_id();
    }

    // Frank's IMAP account sending through `port` with `out` security.
    Account frank(uint16_t port, Security out) {
        Account a = servers_->account("frank", "frank-pass", AccountKind::Imap, Security::Tls, out);
        a.out_port = port;
        a.sent_copy = true;
        auto id = save_account(shared_->db->lock(), a);
        EXPECT_TRUE(id.ok()) << id.error();
        a.id = id.value_or(0);
        return a;
    }
    int64_t queue(const Account &a, const std::string &msgid) {
        const std::string raw = fmt::format(
            "From: frank@corvid.test\r\nTo: ann@corvid.test\r\nSubject: live {}\r\nMessage-ID: <{}@corvid.test>\r\n"
            "\r\nHello Ann.\r\n.a line with a dot\r\n",
            msgid, msgid);
        auto id = enqueue_outbox(shared_->db->lock(), a.id, raw, "frank@corvid.test", "ann@corvid.test", "live",
                                 now_unix(), "{}");
        EXPECT_TRUE(id.has_value());
        return id.value_or(0);
    }
    void round() {
        ASSERT_EQ(rt_.block_on(outbox_send_round(shared_, nullptr, options_)), SenderRound::Done);
    }
    std::string state(int64_t id) {
        return query_text(shared_->db->lock(), "SELECT state||' '||error FROM outbox WHERE id=?", id).value_or("");
    }
    // Waits (up to 20 s) until `mailbox` of `login` holds at least `n` messages.
    size_t wait_for_messages(const std::string &login, const std::string &mailbox, size_t n) {
        for (int i = 0; i < 200; ++i) {
            const size_t have = servers_->uids(login, mailbox).size();
            if (have >= n) return have;
            std::this_thread::sleep_for(100ms);
        }
        return servers_->uids(login, mailbox).size();
    }

    test::TempDir dir_;
    std::shared_ptr<EventChannel> channel_;
    std::shared_ptr<EngineShared> shared_;
    OutboxSenderOptions options_;
};

TEST_F(OutboxLive, DeliveryWithReceiptsAndOneSeenSentCopy) {
    const Account a = frank(servers_->smtp_trace_port, Security::StartTls);
    const size_t ann_before = servers_->uids("ann", "INBOX").size();
    const size_t frank_before = servers_->uids("frank", "INBOX").size();
    const int64_t id = queue(a, "dsn-live");
    round();
    EXPECT_EQ(state(id), "sent ");

    EXPECT_EQ(wait_for_messages("ann", "INBOX", ann_before + 1), ann_before + 1);
    // The success report of NOTIFY=SUCCESS comes back to the sender's inbox.
    EXPECT_EQ(wait_for_messages("frank", "INBOX", frank_before + 1), frank_before + 1);
    const std::string log = servers_->postfix_log();
    EXPECT_NE(log.find("MAIL FROM:<frank@corvid.test> RET=HDRS"), std::string::npos) << log;
    EXPECT_NE(log.find("RCPT TO:<ann@corvid.test> NOTIFY=SUCCESS,FAILURE,DELAY"), std::string::npos);

    // The Sent folder holds one copy, seen (the store knew no Sent folder,
    // so the step asked to create "Sent" first, which the server already
    // had); a later copy step (as a sync pass runs it) appends nothing again.
    ASSERT_EQ(servers_->uids("frank", servers_->mailbox("Sent")).size(), 1u);
    std::string flags;
    EXPECT_EQ(servers_->doveadm("fetch -u frank flags mailbox " + servers_->mailbox("Sent") + " all", &flags), 0);
    EXPECT_NE(flags.find("\\Seen"), std::string::npos) << flags;
    const auto errors = rt_.block_on(copy_sent_to_server(shared_, a));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(servers_->uids("frank", servers_->mailbox("Sent")).size(), 1u);
    // The content arrived unchanged (the leading dot was stuffed and unstuffed).
    std::string body;
    servers_->doveadm("fetch -u ann body mailbox INBOX header message-id dsn-live@corvid.test", &body);
    EXPECT_NE(body.find("\n.a line with a dot"), std::string::npos) << body;
}

// The sender's copy step and a sync pass's may run at once: the row is
// claimed before the APPEND, so the Sent folder still gets one copy.
TEST_F(OutboxLive, TwoCopyRunsAtOnceAppendOnce) {
    servers_->add_user("hank", "hank-pass");
    Account a = servers_->account("hank", "hank-pass", AccountKind::Imap, Security::Tls, Security::StartTls);
    a.sent_copy = true;
    a.id = save_account(shared_->db->lock(), a).value_or(0);
    const std::string raw = "From: hank@corvid.test\r\nSubject: twice\r\nMessage-ID: <h1@corvid.test>\r\n\r\nx\r\n";
    const int64_t id =
        enqueue_outbox(shared_->db->lock(), a.id, raw, a.email, "ann@corvid.test", "twice", 0, "{}").value_or(0);
    (void)exec_sql(shared_->db->lock(), "UPDATE outbox SET state='sent', sent_at=? WHERE id=?", now_unix(), id);
    auto first = rt_.spawn_future(copy_sent_to_server(shared_, a));
    auto second = rt_.spawn_future(copy_sent_to_server(shared_, a));
    EXPECT_TRUE(first.get().empty());
    EXPECT_TRUE(second.get().empty());
    EXPECT_EQ(servers_->uids("hank", servers_->mailbox("Sent")).size(), 1u);
}

TEST_F(OutboxLive, ServerWithoutDsnGetsThePlainRoadAndIsRemembered) {
    const Account a = frank(servers_->smtp_nodsn_port, Security::StartTls);
    const std::string key = smtp_server_key(a);
    ASSERT_FALSE(is_no_dsn_server(key));
    const int before = servers_->smtp_connections();
    const int64_t first = queue(a, "nodsn-1");
    round();
    EXPECT_EQ(state(first), "sent ");
    EXPECT_TRUE(is_no_dsn_server(key));
    const int64_t second = queue(a, "nodsn-2");
    round();
    EXPECT_EQ(state(second), "sent ");
    // Two connections for the first message (the DSN attempt, then the plain
    // road), one for the second. Postfix's log lags a little.
    for (int i = 0; i < 50 && servers_->smtp_connections() < before + 3; ++i) std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(servers_->smtp_connections(), before + 3);
}

}  // namespace
}  // namespace corvid
