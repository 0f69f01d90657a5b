// The companion's send command against the private Postfix and Dovecot: a
// message sent at once reaches the recipient with its two body lines and
// the row is "sent" with the contact counted; --queue leaves the row due for
// the window; with no server listening the row ends in "error"; bad input
// ends with exit 1 and no row; a send stopped mid-way ends in "error".
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "engine/outbox_sender.h"
#include "platform/file_lock.h"
#include "platform/process_owner.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/outbox.h"
#include "store/schema.h"
#include "support/live_suite.h"
#include "support/process.h"
#include "support/smtp_script.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

struct CliRun {
    std::string out, err;
    int status = -1;
};

class CliSendLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() {
        start_servers(true, "frank", "frank-pass");
        if (servers_->ok()) servers_->add_user("ann", "ann-pass");
    }
    void SetUp() override {
        LiveSuite::SetUp();
        auto conn = open_store((dir_.path() / "mail.db").string());
        ASSERT_TRUE(conn.ok()) << conn.error();
        db_ = std::make_shared<Db>(std::move(conn).value());
        Account a = servers_->account("frank", "frank-pass", AccountKind::Pop3, Security::Tls, Security::StartTls);
        auto id = save_account(db_->lock(), a);
        ASSERT_TRUE(id.ok()) << id.error();
        account_id_ = *id;
    }

    // Runs the companion on this test's data folder.
    CliRun cli(const std::vector<std::string> &args) {
        std::string command = "CORVID_MAIL_DATA=" + test::shell_quote(dir_.path().string()) + " " +
                              test::shell_quote(CORVID_CLI_PATH);
        for (const auto &a : args) command += " " + test::shell_quote(a);
        const auto out = dir_.path() / "out.txt", err = dir_.path() / "err.txt";
        command = "( " + command + " > " + test::shell_quote(out.string()) + " 2> " + test::shell_quote(err.string()) + " )";
        CliRun r;
        r.status = test::run_command(command);
        r.out = read(out);
        r.err = read(err);
        return r;
    }
    static std::string read(const std::filesystem::path &p) {
        std::string text;
        if (FILE *f = std::fopen(p.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            std::fclose(f);
        }
        return text;
    }
    int64_t last_number(const char *column) {
        return query_int(db_->lock(), fmt::format("SELECT {} FROM outbox ORDER BY id DESC LIMIT 1", column))
            .value_or(-1);
    }
    int64_t rows() { return query_int(db_->lock(), "SELECT COUNT(*) FROM outbox").value_or(-1); }
    std::string last_row(const char *column) {
        return query_text(db_->lock(), fmt::format("SELECT {} FROM outbox ORDER BY id DESC LIMIT 1", column))
            .value_or("(none)");
    }

    test::TempDir dir_;
    std::shared_ptr<Db> db_;
    int64_t account_id_ = 0;
};

TEST_F(CliSendLive, SendsAtOnceCountsTheContactAndMarksTheRowSent) {
    const size_t before = servers_->uids("ann", "INBOX").size();
    const CliRun r = cli({"send", "--to", "ann@corvid.test", "--subject", "Оферта", "--body", "ред1\\nред2", "--json"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "{\n  \"ok\": true,\n  \"sent\": true,\n  \"subject\": \"Оферта\",\n  \"to\": [\n"
                     "    \"ann@corvid.test\"\n  ]\n}\n");
    EXPECT_EQ(last_row("state"), "sent");
    EXPECT_EQ(query_int(db_->lock(), "SELECT uses FROM contacts WHERE email='ann@corvid.test'"), 3);
    for (int i = 0; i < 100 && servers_->uids("ann", "INBOX").size() <= before; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(servers_->uids("ann", "INBOX").size(), before + 1);
    std::string text;
    servers_->doveadm("fetch -u ann text mailbox INBOX all", &text);
    EXPECT_NE(text.find("User-Agent:"), std::string::npos);
    // Both body lines, found by the server's own decoding search.
    for (const char *line : {"ред1", "ред2"}) {
        std::string found;
        servers_->doveadm(fmt::format("search -u ann mailbox INBOX body {}", line), &found);
        EXPECT_FALSE(found.empty()) << line;
    }
}

TEST_F(CliSendLive, QueueLeavesTheRowDueForTheWindow) {
    const CliRun r = cli({"send", "--to", "ann@corvid.test", "--body", "x", "--queue"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, fmt::format("В опашката (№{}) — програмата ще го изпрати.\n", last_number("id")));
    EXPECT_EQ(last_row("state"), "queued");
    EXPECT_LE(last_number("send_at"), std::chrono::duration_cast<std::chrono::seconds>(
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count());
}

TEST_F(CliSendLive, FailuresExitOneAndBadInputLeavesNoRow) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"send", "--to", "not an address", "--body", "x"}, "невалидни адреси: not an address"},
        {{"send", "--to", "ann@corvid.test"}, "--body или --body-file"},
        {{"send", "--from", "nobody@corvid.test", "--to", "ann@corvid.test", "--body", "x"},
         "няма такъв акаунт за изпращане (--from ID или имейл)"},
    };
    for (const auto &c : cases) {
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, 1) << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(rows(), 0);
    }
    // Nothing listens on the outgoing port: the row ends in "error".
    (void)exec_sql(db_->lock(), "UPDATE accounts SET out_port=?, out_sec='none' WHERE id=?", test::free_port(),
                   account_id_);
    const CliRun r = cli({"send", "--to", "ann@corvid.test", "--body", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_row("state"), "error");
    EXPECT_NE(r.err.find(last_row("error")), std::string::npos) << r.err;
}

// A reply to a message whose body was never fetched: the original comes
// from its IMAP server (and is kept), and the reply carries its threading
// headers.
TEST_F(CliSendLive, AReplyFetchesTheOriginalFromItsServer) {
    Account imap = servers_->account("frank", "frank-pass", AccountKind::Imap, Security::Tls, Security::StartTls);
    imap.email = "frank-imap@corvid.test";
    const std::string original =
        "From: ann@corvid.test\r\nTo: frank@corvid.test\r\nSubject: Question\r\n"
        "Message-ID: <q2@corvid.test>\r\nReferences: <q1@corvid.test>\r\n\r\nWell?\r\n";
    ASSERT_TRUE(servers_->save_message("frank", "INBOX", original));
    const uint32_t uid = servers_->uids("frank", "INBOX").back();
    int64_t id = 0;
    {
        DbLock db = db_->lock();
        imap.id = save_account(db, imap).value_or(0);
        const int64_t inbox = upsert_folder(db, imap.id, "INBOX", "INBOX", "/", "inbox", false).value_or(0);
        MessageSummary s;
        s.uid = uid;
        id = insert_message(db, imap.id, inbox, s, std::nullopt).value_or(0);
    }
    ASSERT_GT(id, 0);
    const size_t before = servers_->uids("ann", "INBOX").size();
    const CliRun r = cli({"send", "--from", std::to_string(account_id_), "--to", "ann@corvid.test", "--subject",
                          "Re: Question", "--body", "Yes.", "--reply-to-id", std::to_string(id)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(load_body(db_->lock(), id), original);
    for (int i = 0; i < 200 && servers_->uids("ann", "INBOX").size() <= before; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(servers_->uids("ann", "INBOX").size(), before + 1);
    std::string headers;
    servers_->doveadm(fmt::format("fetch -u ann hdr mailbox INBOX uid {}", servers_->uids("ann", "INBOX").back()),
                      &headers);
    EXPECT_NE(headers.find("In-Reply-To: <q2@corvid.test>"), std::string::npos) << headers;
    EXPECT_NE(headers.find("References: <q1@corvid.test> <q2@corvid.test>"), std::string::npos) << headers;
}

// A send stopped while the server holds it leaves its row claimed by the
// companion; once the companion has gone, the next sender round (here the
// window's) moves the row to "error" instead of ever sending it again.
TEST_F(CliSendLive, InterruptedSendEndsInError) {
    test::SmtpScriptConfig cfg;
    cfg.stall_at = "MAIL";
    test::SmtpScript server(cfg);
    (void)exec_sql(db_->lock(), "UPDATE accounts SET out_port=?, out_sec='none' WHERE id=?", server.port(),
                   account_id_);
    const std::string saved = std::getenv("CORVID_MAIL_DATA") ? std::getenv("CORVID_MAIL_DATA") : "";
    ::setenv("CORVID_MAIL_DATA", dir_.path().c_str(), 1);
    test::ChildProcess companion({CORVID_CLI_PATH, "send", "--to", "ann@corvid.test", "--body", "x"});
    ::setenv("CORVID_MAIL_DATA", saved.c_str(), 1);
    // A sanitized companion on a busy machine takes many seconds to start.
    for (int i = 0; i < 1200 && server.lines_starting("MAIL").empty(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(server.lines_starting("MAIL").empty());
    EXPECT_EQ(last_row("state"), "sending");
    // While the companion runs, its row is left alone and the lock is its.
    auto busy = FileLock::try_take(dir_.path() / kSendingLockName);
    ASSERT_TRUE(busy.ok());
    EXPECT_FALSE(busy->has_value());
    companion.stop();

    auto shared = std::make_shared<EngineShared>(std::make_shared<EventChannel>(), std::function<void()>{});
    shared->db = db_;
    shared->settings = std::make_shared<SharedSettings>();
    OutboxSenderOptions options = default_sender_options(dir_.path());
    ASSERT_EQ(rt_.block_on(outbox_send_round(shared, nullptr, options)), SenderRound::Done);
    EXPECT_EQ(last_row("state"), "error");
    EXPECT_EQ(last_row("error"), "interrupted \u2014 may already have been sent");
    EXPECT_EQ(server.lines_starting("MAIL").size(), 1u);
}

}  // namespace
}  // namespace corvid
