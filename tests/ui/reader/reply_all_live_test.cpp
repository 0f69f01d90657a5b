// Reply all as the window makes and sends it, against the private Postfix
// and Dovecot: a message whose Cc names "Doe, Jane" and "Roe, Rick" is read
// into the reader's model, answered to all, sent by the compose window's
// Send over the real engine, and reaches both of them and the sender, each
// once, with the names quoted in its Cc.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/text.h"
#include "mime/message_view.h"
#include "store/accounts.h"
#include "support/live_suite.h"
#include "support/temp_dir.h"
#include "ui/compose/compose_window.h"
#include "ui/reader/reply_forward.h"
#include "ui/shell/engine_adapter.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

class ReplyAllLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() {
        start_servers(true, "frank", "frank-pass");
        if (!servers_->ok()) return;
        for (const char *login : {"ana", "jane", "rick"}) servers_->add_user(login, std::string(login) + "-pass");
    }
    // Waits (up to 60 s) until `login`'s INBOX holds `n` messages.
    size_t wait_for_inbox(const std::string &login, size_t n) {
        for (int i = 0; i < 600 && servers_->uids(login, "INBOX").size() < n; ++i) std::this_thread::sleep_for(100ms);
        return servers_->uids(login, "INBOX").size();
    }
};

TEST_F(ReplyAllLive, NamesWithCommasInCcReachBothAddresses) {
    set_english(true);
    test::TempDir dir;
    auto adapter = EngineAdapter::start_in(dir.path(), {});
    ASSERT_TRUE(adapter.ok()) << adapter.error();
    Account account = servers_->account("frank", "frank-pass", AccountKind::Imap, Security::Tls, Security::StartTls);
    account.out_port = servers_->smtp_trace_port;  // the submission port that logs its dialogue
    {
        auto id = save_account((*adapter)->engine().shared->db->lock(), account);
        ASSERT_TRUE(id.ok()) << id.error();
        account.id = *id;
    }
    Settings settings = (*adapter)->settings();
    settings.undo_secs = 0;
    (*adapter)->apply_settings(settings);
    App app = init_app(std::move(adapter).value(), std::nullopt, false);
    app.engine->start_background_work();
    account.password.clear();
    app.sidebar_accounts = {account};

    const MessageView view = parse_message_view(
        "From: Ana <ana@corvid.test>\r\nTo: frank@corvid.test\r\n"
        "Cc: \"Doe, Jane\" <jane@corvid.test>, \"Roe, Rick\" <rick@corvid.test>, Frank <FRANK@corvid.test>\r\n"
        "Subject: Plans\r\nMessage-ID: <plans-1@corvid.test>\r\n\r\nShall we?\r\n",
        1, account.id, 0);
    ComposeWindow window;
    window.draft = build_reply_draft(view, ReplyKind::ReplyAll, app.sidebar_accounts, {}, "01.06.2026 10:00");
    EXPECT_EQ(window.draft.to, "ana@corvid.test");
    EXPECT_EQ(window.draft.cc, "\"Doe, Jane\" <jane@corvid.test>, \"Roe, Rick\" <rick@corvid.test>");
    send_compose(app, window, std::nullopt, true);
    EXPECT_EQ(window.error_text, "");
    EXPECT_TRUE(window.closed);

    for (const char *login : {"ana", "jane", "rick"}) EXPECT_EQ(wait_for_inbox(login, 1), 1u) << login;
    const std::string log = servers_->postfix_log();
    for (const char *to : {"ana", "jane", "rick"})
        EXPECT_NE(log.find(fmt::format("RCPT TO:<{}@corvid.test>", to)), std::string::npos) << to << "\n" << log;
    std::string header;
    servers_->doveadm("fetch -u rick hdr mailbox INBOX all", &header);
    EXPECT_NE(header.find("Cc: \"Doe, Jane\" <jane@corvid.test>, \"Roe, Rick\" <rick@corvid.test>"), std::string::npos)
        << header;
    set_english(false);
}

}  // namespace
}  // namespace corvid
