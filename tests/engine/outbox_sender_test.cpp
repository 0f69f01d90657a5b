// Covers the outbox sender against scripted SMTP servers with a clock the
// test drives: the retry waits of a server that always answers 451, a 5xx
// that ends in "error" at once, offline mode, the memory of servers without
// DSN, a refused recipient that is named, a 452 after the content, a reply
// lost after it (never retried), Undo before the sender, the sending lock
// (held elsewhere, or unusable), rows left in "sending" by a program that
// has gone, and the certificate probe of a pinned account.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "base/time.h"
#include "engine/outbox_sender.h"
#include "engine/send_queue.h"
#include "platform/data_dir.h"
#include "platform/file_lock.h"
#include "platform/process_owner.h"
#include "store/folders.h"
#include "store/outbox.h"
#include "support/engine_store_fixture.h"
#include "support/process.h"
#include "support/scripted_peer.h"
#include "support/smtp_script.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

std::string describe(const EngineEvent &e) {
    if (const auto *info = std::get_if<event::Info>(&e)) return "Info " + info->text;
    if (const auto *error = std::get_if<event::Error>(&e)) return "Error " + error->text;
    if (std::holds_alternative<event::FoldersChanged>(e)) return "FoldersChanged";
    if (std::holds_alternative<event::MessagesChanged>(e)) return "MessagesChanged";
    if (const auto *open = std::get_if<event::OpenDraft>(&e)) return fmt::format("OpenDraft {}", open->draft.id);
    return "#" + std::to_string(e.index());
}

class OutboxSender : public test::EngineStoreTest {
protected:
    static void SetUpTestSuite() {
        certs_ = new test::TempDir;
        cert_ = test::make_self_signed(certs_->path(), "other", "/CN=other.test", "subjectAltName=DNS:other.test");
    }
    static void TearDownTestSuite() {
        delete certs_;
        certs_ = nullptr;
    }
    void SetUp() override {
        EngineStoreTest::SetUp();
        set_english(true);
        options_.clock = [this] { return now_.load(); };
        options_.lock_file = dir_.path() / kSendingLockName;
        options_.owner = process_owner_id();
    }
    void TearDown() override {
        set_english(false);
        set_deadline_cap_for_tests(0ms);
    }

    // A POP3 account whose outgoing server is the scripted one on `port`.
    Account sender(uint16_t port) {
        Account a;
        a.kind = AccountKind::Pop3;
        a.email = "frank@corvid.test";
        a.name = "Frank";
        a.out_host = "127.0.0.1";
        a.out_port = port;
        a.out_sec = Security::None;
        a.username = "frank";
        a.password = "frank-pass";
        auto id = save_account(db(), a);
        EXPECT_TRUE(id.ok()) << id.error();
        a.id = id.value_or(0);
        return a;
    }
    int64_t queue(const Account &a, std::string to = "ann@corvid.test, bob@corvid.test") {
        auto id = enqueue_outbox(db(), a.id, "Message-ID: <m1@corvid.test>\r\nSubject: hi\r\n\r\nHello\r\n",
                                 a.email, to, "hi", now_, "{}");
        EXPECT_TRUE(id.has_value());
        return id.value_or(0);
    }
    SenderRound round() { return rt_.block_on(outbox_send_round(engine().shared, engine().workers, options_)); }
    std::string column(const char *name, int64_t id) {
        return query_text(db(), fmt::format("SELECT {} FROM outbox WHERE id=?", name), id).value_or("(none)");
    }
    int64_t integer(const char *name, int64_t id) {
        return number(fmt::format("SELECT {} FROM outbox WHERE id=?", name), id);
    }
    std::vector<std::string> told() {
        std::vector<std::string> out;
        for (const auto &e : events()) out.push_back(describe(e));
        return out;
    }

    Runtime rt_;
    test::TempDir dir_;
    OutboxSenderOptions options_;
    // The test's clock, the only one the sender reads; scripted servers may
    // move it while a send waits on them.
    std::atomic<int64_t> now_{1'900'000'000};
    static inline test::TempDir *certs_ = nullptr;
    static inline test::CertFiles cert_;
};

TEST(OutboxPolicy, RetryWaitsAndTheLastTry) {
    const int64_t waits[] = {60, 120, 180, 240, 300};
    for (int64_t attempts = 0; attempts < 5; ++attempts) {
        EXPECT_FALSE(outbox_failure_is_final(false, attempts));
        EXPECT_EQ(outbox_retry_wait(attempts), waits[attempts]);
        EXPECT_TRUE(outbox_failure_is_final(true, attempts));
    }
    EXPECT_TRUE(outbox_failure_is_final(false, 5));
}

TEST(OutboxRecipients, SplitAtCommasTrimmedEmptyPiecesSkipped) {
    AddressSplitter s(" ,, \u00a0ann@corvid.test\t , no-at-sign ,");
    std::vector<std::string> parts;
    while (auto p = s.next_address_part()) parts.push_back(*p);
    EXPECT_EQ(parts, (std::vector<std::string>{"ann@corvid.test", "no-at-sign"}));
    AddressSplitter empty(" , ,");
    EXPECT_FALSE(empty.next_address_part());
}

// A server that always answers 451, and takes 40 seconds over each MAIL
// FROM: waits of 60, 120, 180, 240 and 300 seconds from the end of each try,
// then "error" with the notice; nothing before a row is due.
TEST_F(OutboxSender, TemporaryFailuresWaitLongerThenEndInError) {
    test::SmtpScriptConfig cfg;
    cfg.mail_reply = "451 4.3.2 busy";
    cfg.on_command = [this](const std::string &line) {
        if (line.starts_with("MAIL")) now_ += 40;
    };
    test::SmtpScript server(cfg);
    const Account a = sender(server.port());
    const int64_t id = queue(a);
    for (int64_t wait : {60, 120, 180, 240, 300}) {
        ASSERT_EQ(round(), SenderRound::Done);
        EXPECT_EQ(column("state", id), "queued");
        EXPECT_EQ(column("error", id), "SMTP: transient error (451): 4.3.2 busy");
        EXPECT_EQ(integer("send_at", id), now_ + wait);  // the DSN try and the plain one took 80 s
        const int connections = server.connections();
        now_ += wait - 1;  // not yet due
        ASSERT_EQ(round(), SenderRound::Done);
        EXPECT_EQ(server.connections(), connections);
        now_ += 1;
    }
    (void)events();
    ASSERT_EQ(round(), SenderRound::Done);
    EXPECT_EQ(column("state", id), "error");
    EXPECT_EQ(integer("attempts", id), 5);
    EXPECT_EQ(told(), (std::vector<std::string>{"FoldersChanged",
                                                "Error Message not sent: SMTP: transient error (451): 4.3.2 busy",
                                                "FoldersChanged", "MessagesChanged"}));
}

TEST_F(OutboxSender, PermanentFailureEndsInErrorAtOnce) {
    test::SmtpScriptConfig cfg;
    cfg.mail_reply = "550 5.7.1 not allowed";
    test::SmtpScript server(cfg);
    const int64_t id = queue(sender(server.port()));
    ASSERT_EQ(round(), SenderRound::Done);
    EXPECT_EQ(column("state", id), "error");
    EXPECT_EQ(integer("attempts", id), 0);
    EXPECT_EQ(told(), (std::vector<std::string>{"FoldersChanged",
                                                "Error Message not sent: SMTP: permanent error (550): 5.7.1 not allowed",
                                                "FoldersChanged", "MessagesChanged"}));
    // No recipient that parses: final at the first try, without a connection.
    const int before = server.connections();
    const int64_t bad = queue(sender(server.port()), " , no-at-sign");
    ASSERT_EQ(round(), SenderRound::Done);
    EXPECT_EQ(column("state", bad), "error");
    EXPECT_EQ(column("error", bad), "No valid recipient");
    EXPECT_EQ(server.connections(), before);
}

TEST_F(OutboxSender, OfflineLeavesRowsUntouched) {
    test::SmtpScript server;
    const int64_t id = queue(sender(server.port()));
    Settings s;
    s.offline = true;
    shared().settings->set(s);
    EXPECT_EQ(round(), SenderRound::Offline);
    EXPECT_EQ(column("state", id), "queued");
    EXPECT_EQ(server.connections(), 0);
    EXPECT_TRUE(told().empty());
    s.offline = false;
    shared().settings->set(s);
    EXPECT_EQ(round(), SenderRound::Done);
    EXPECT_EQ(column("state", id), "sent");
}

// A server without DSN gets the plain road, and is remembered: the next
// message skips the DSN attempt. A POP3 account files the copy locally.
TEST_F(OutboxSender, ServerWithoutDsnIsRememberedAndTheCopyIsFiledLocally) {
    test::SmtpScriptConfig cfg;
    cfg.extensions = {"8BITMIME", "AUTH PLAIN"};
    test::SmtpScript server(cfg);
    const Account a = sender(server.port());
    const int64_t first = queue(a);
    ASSERT_EQ(round(), SenderRound::Done);
    EXPECT_EQ(column("state", first), "sent");
    EXPECT_EQ(server.connections(), 2);  // the DSN attempt (QUIT at once), then the plain road
    EXPECT_EQ(server.lines_starting("MAIL"), std::vector<std::string>{"MAIL FROM:<frank@corvid.test>"});
    EXPECT_EQ(told(), (std::vector<std::string>{"FoldersChanged", "Info Message sent.", "FoldersChanged",
                                                "MessagesChanged"}));
    const auto sent = find_folder_by_role(db(), a.id, "sent");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->second, "Sent");
    EXPECT_EQ(number("SELECT COUNT(*) FROM messages WHERE folder_id=? AND seen=1", sent->first), 1);

    const int64_t second = queue(a);
    ASSERT_EQ(round(), SenderRound::Done);
    EXPECT_EQ(column("state", second), "sent");
    EXPECT_EQ(server.connections(), 3);
}

// 550 for the second recipient: the plain road delivers to the first, the
// row is "sent" and the refused address is named in the row and a notice.
TEST_F(OutboxSender, RefusedRecipientIsNamed) {
    test::SmtpScriptConfig cfg;
    cfg.rcpt_replies = {{1, "550 5.1.1 unknown"}};
    test::SmtpScript server(cfg);
    const int64_t id = queue(sender(server.port()));
    ASSERT_EQ(round(), SenderRound::Done);
    EXPECT_EQ(column("state", id), "sent");
    const std::string note = "The server refused the recipients: bob@corvid.test (permanent error (550): 5.1.1 unknown)";
    EXPECT_EQ(column("error", id), note);
    EXPECT_EQ(server.contents().size(), 1u);
    EXPECT_EQ(told(), (std::vector<std::string>{"FoldersChanged", "Info Message sent.", "Error " + note,
                                                "FoldersChanged", "MessagesChanged"}));
}

// 452 after the content: queued again after 60 s, never resent on the plain road.
TEST_F(OutboxSender, TemporaryFailureAfterTheContentIsQueuedAgain) {
    test::SmtpScriptConfig cfg;
    cfg.final_reply = "452 4.3.1 out of space";
    test::SmtpScript server(cfg);
    const int64_t id = queue(sender(server.port()));
    ASSERT_EQ(round(), SenderRound::Done);
    EXPECT_EQ(column("state", id), "queued");
    EXPECT_EQ(integer("send_at", id), now_ + 60);
    EXPECT_EQ(integer("attempts", id), 1);
    EXPECT_EQ(server.contents().size(), 1u);
    EXPECT_EQ(server.connections(), 1);
}

// Undo within the delay gives the draft back, and the server never sees a connection.
TEST_F(OutboxSender, UndoBeforeTheSenderReopensTheDraft) {
    test::SmtpScript server;
    const Account a = sender(server.port());
    Draft d;
    d.account_id = a.id;
    d.to = "ann@corvid.test";
    d.subject = "undo me";
    d.body = "text";
    queue_message_job(engine().shared, d, now_unix());
    const int64_t id = number("SELECT id FROM outbox");
    ASSERT_GT(id, 0);
    (void)events();
    edit_queued_message(engine(), id);
    const auto after_undo = told();
    ASSERT_FALSE(after_undo.empty());
    EXPECT_TRUE(after_undo[0].starts_with("OpenDraft")) << after_undo[0];
    now_ = now_unix() + 3600;
    ASSERT_EQ(round(), SenderRound::Done);
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM outbox"), 0);
}

// Only one program sends at a time: while another holds the sending lock
// the round does nothing; once it is free the row goes out.
TEST_F(OutboxSender, SendingLockMakesProgramsTakeTurns) {
    test::SmtpScript server;
    const int64_t id = queue(sender(server.port()));
    {
        auto other = FileLock::try_take(options_.lock_file);
        ASSERT_TRUE(other.ok() && other->has_value());
        EXPECT_EQ(round(), SenderRound::Busy);
        EXPECT_EQ(column("state", id), "queued");
        EXPECT_EQ(server.connections(), 0);
    }
    EXPECT_EQ(round(), SenderRound::Done);
    EXPECT_EQ(column("state", id), "sent");
    // The round gave the lock back.
    auto again = FileLock::try_take(options_.lock_file);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->has_value());
}

// Rows left in "sending" become "error" only when their claiming program has
// gone; a row another running program claimed is left alone.
TEST_F(OutboxSender, InterruptedRowsOfGoneOwnersOnly) {
    options_.owner = "this-sender";
    const Account a = sender(test::free_port());
    const int64_t gone = queue(a), ours = queue(a), live = queue(a), unnamed = queue(a);
    {
        DbLock lock = db();
        ASSERT_TRUE(claim_outbox_item(lock, gone, "999999999:1"));   // no such process
        ASSERT_TRUE(claim_outbox_item(lock, ours, "this-sender"));   // left by an earlier round of ours
        ASSERT_TRUE(claim_outbox_item(lock, live, process_owner_id()));  // a program that still runs
        ASSERT_TRUE(claim_outbox_item(lock, unnamed));
    }
    ASSERT_EQ(round(), SenderRound::Done);
    const std::string text = "interrupted \u2014 may already have been sent";
    EXPECT_EQ(column("state", gone), "error");
    EXPECT_EQ(column("error", gone), text);
    EXPECT_EQ(column("state", unnamed), "error");
    EXPECT_EQ(column("state", ours), "error");  // we hold the lock, so no round of ours is sending it
    EXPECT_EQ(column("state", live), "sending");
    EXPECT_EQ(told(), std::vector<std::string>{"FoldersChanged"});

    // Without the lock this process's own rows are left alone too.
    (void)exec_sql(db(), "UPDATE outbox SET state='sending' WHERE id=?", ours);
    options_.lock_file.clear();
    ASSERT_EQ(round(), SenderRound::Done);
    EXPECT_EQ(column("state", ours), "sending");
}

// The certificate probe of a pinned account: no answer is a passing
// failure (queued again); another certificate is final.
TEST_F(OutboxSender, PinnedProbeFailureIsRetriedMismatchIsFinal) {
    set_deadline_cap_for_tests(2000ms);
    Account a = sender(test::free_port());  // nothing listens there
    a.out_sec = Security::Tls;
    a.cert_pin = "00:11:22";
    ASSERT_TRUE(save_account(db(), a).ok());
    const int64_t unreachable = queue(a);
    ASSERT_EQ(round(), SenderRound::Done);
    EXPECT_EQ(column("state", unreachable), "queued");
    EXPECT_EQ(column("error", unreachable), "SMTP 127.0.0.1: no TLS connection");

    test::ScriptedPeer tls([](test::PeerConnection &c) {
        if (c.start_tls(cert_.cert, cert_.key)) c.wait_closed();
    });
    a.out_port = tls.port();
    ASSERT_TRUE(save_account(db(), a).ok());
    now_ += 60;
    ASSERT_EQ(round(), SenderRound::Done);
    EXPECT_EQ(column("state", unreachable), "error");
    EXPECT_TRUE(column("error", unreachable).starts_with("SMTP TLS 127.0.0.1: certificate is not the accepted one"))
        << column("error", unreachable);
}

// The connection lost after the message's terminator, on the DSN road and
// on the plain one: the server may have taken it, so it is tried once and
// the row ends in "error" with the text of an interrupted send, never sent
// again by a later round.
TEST_F(OutboxSender, ALostReplyAfterTheContentIsNeverRetried) {
    for (const bool dsn : {true, false}) {
        SCOPED_TRACE(dsn ? "DSN road" : "plain road");
        test::SmtpScriptConfig cfg;
        cfg.drop_after_content = true;
        if (!dsn) cfg.extensions = {"8BITMIME", "AUTH PLAIN"};
        test::SmtpScript server(cfg);
        const int64_t id = queue(sender(server.port()));
        ASSERT_EQ(round(), SenderRound::Done);
        EXPECT_EQ(column("state", id), "error");
        EXPECT_EQ(column("error", id), "interrupted \u2014 may already have been sent");
        EXPECT_EQ(integer("attempts", id), 0);
        EXPECT_EQ(told(), (std::vector<std::string>{"FoldersChanged",
                                                    "Error Message not sent: interrupted \u2014 may already have been sent",
                                                    "FoldersChanged", "MessagesChanged"}));
        now_ += 3600;
        ASSERT_EQ(round(), SenderRound::Done);
        EXPECT_EQ(server.contents().size(), 1u);
        EXPECT_EQ(column("state", id), "error");
    }
}

// A sending lock that cannot be taken for another reason than a holder
// (here a folder stands where the file goes) sends nothing: the companion
// may be sending right then. The error is logged and told once, not every
// round, and the rows waiting for it carry it until the lock works again.
TEST_F(OutboxSender, AnUnusableLockFileSendsNothingAndSaysWhy) {
    test::SmtpScript server;
    const Account a = sender(server.port());
    const int64_t id = queue(a);
    options_.lock_file = dir_.path() / "locks" / kSendingLockName;
    std::filesystem::create_directories(options_.lock_file);
    const auto log_lines = [] {
        std::ifstream in(data_dir() / "corvidmail.log");
        std::string line;
        int n = 0;
        while (std::getline(in, line))
            if (line.find("sending lock: ") != std::string::npos && line.find("/locks/") != std::string::npos) ++n;
        return n;
    };
    const int before = log_lines();
    const std::string reason =
        "The sending lock cannot be taken: " + options_.lock_file.string() + ": Is a directory";
    EXPECT_EQ(round(), SenderRound::LockFailed);
    EXPECT_EQ(told(), (std::vector<std::string>{"Error " + reason, "FoldersChanged"}));
    EXPECT_EQ(column("state", id), "queued");
    EXPECT_EQ(column("error", id), reason);
    // A row queued meanwhile gets the reason on the next round; nothing is told again.
    now_ += 60;
    const int64_t later = queue(a);
    EXPECT_EQ(round(), SenderRound::LockFailed);
    EXPECT_EQ(told(), std::vector<std::string>{"FoldersChanged"});
    EXPECT_EQ(round(), SenderRound::LockFailed);
    EXPECT_TRUE(told().empty());
    EXPECT_EQ(column("error", later), reason);
    EXPECT_EQ(integer("attempts", id), 0) << "waiting for the lock is no failed try";
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(log_lines(), before + 1);

    // The lock works again: the rows lose the reason and go out.
    std::filesystem::remove(options_.lock_file);
    EXPECT_EQ(round(), SenderRound::Done);
    EXPECT_EQ(column("state", id), "sent");
    EXPECT_EQ(column("error", id), "");
    EXPECT_EQ(column("state", later), "sent");
}

TEST_F(OutboxSender, MissingAccountIsAnErrorWithoutNotice) {
    Account a = sender(test::free_port());
    const int64_t id = queue(a);
    (void)exec_sql(db(), "DELETE FROM accounts WHERE id=?", a.id);
    ASSERT_EQ(round(), SenderRound::Done);
    EXPECT_EQ(column("state", id), "error");
    EXPECT_EQ(column("error", id), "account missing");
    EXPECT_TRUE(told().empty());
}

}  // namespace
}  // namespace corvid
