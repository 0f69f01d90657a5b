// Bodies on demand and folder operations of the engine against the private
// Dovecot: opening a body-less message fetches and stores it without
// marking it seen, a second open needs no server, an expunged message is
// reported as gone; folders are created (modified UTF-7 on the server, the
// typed name in the store), renamed, moved and deleted, and a system folder
// is refused without contacting the server.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "base/text.h"
#include "engine/attachments.h"
#include "engine/bodies.h"
#include "engine/engine.h"
#include "engine/folder_ops.h"
#include "imap/mailbox_names.h"
#include "store/folders.h"
#include "store/messages.h"
#include "support/live_suite.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

// One server is started for the suite, while each test gets a new fixture object with its own data
// directory, store and engine. A test acts through the engine, reads the outcome from the event
// queue, then compares the store with what doveadm and the server log show. Mailboxes outlive a
// test, so each test keeps to a login of its own.
class EngineBodiesLive : public test::LiveSuite {
protected:
    // Every user is added at the start: Dovecot may miss a change of its
    // user file made within the same second as the one before.
    static void SetUpTestSuite() {
        start_servers(false, "bea", "bea-pass");
        // user() does not add a login to the server, so a new test must put its login in this
        // list. The password here has to match the one user() gives the account.
        if (servers_->ok())
            for (const char *login : {"opal", "gina", "fred", "sara"}) servers_->add_user(login, "pw");
    }

    void SetUp() override {
        LiveSuite::SetUp();
        // The tests compare event texts with English sentences word for word. The setting is not
        // part of the fixture object, so TearDown turns it back.
        set_english(true);
        auto started = start_engine_in(data_.path(), {});
        // A fatal failure in SetUp makes gtest skip the test body, so engine() never reads an
        // empty started_. TearDown still runs, and its reset() does nothing on an empty optional.
        ASSERT_TRUE(started.ok()) << started.error();
        started_.emplace(std::move(started).value());
    }
    void TearDown() override {
        started_.reset();
        set_english(false);
    }

    Engine &engine() { return started_->engine; }
    // Used as a temporary, so the lock ends with the full expression. Keep it that way: a lock
    // held across next() could keep the engine from the database it needs to produce the event.
    DbLock lock() { return engine().shared->db->lock(); }

    // A user of the suite with an account in the store and its INBOX folder row.
    Account user(const std::string &login) {
        Account a = servers_->account(login, "pw", AccountKind::Imap, Security::None, Security::None);
        a.id = save_account(lock(), a).value_or(0);
        // Each call overwrites inbox_, so it belongs to the account made last. A failed save gives
        // 0 here instead of ending the test.
        inbox_ = upsert_folder(lock(), a.id, "INBOX", "INBOX", "/", "inbox", false).value_or(0);
        return a;
    }

    // Takes one event off the queue, or returns empty once the limit has passed. Tests must take
    // every event of a step before starting the next, or a leftover is read as the next step's
    // answer.
    std::optional<EngineEvent> next(std::chrono::milliseconds limit = 30s) { return started_->events.wait_one(limit); }

    // Logins Dovecot logged for `login` so far (its log lags a little).
    int logins(const std::string &login) {
        std::this_thread::sleep_for(300ms);
        const std::string log = servers_->dovecot_log();
        // The closing bracket is part of the mark, so a longer login with the same beginning is
        // not counted.
        const std::string mark = fmt::format("Login: user=<{}>", login);
        int n = 0;
        for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++n;
        return n;
    }

    std::string server_flags(const std::string &login, const std::string &mailbox, uint32_t uid) {
        std::string out;
        servers_->doveadm(fmt::format("fetch -u {} flags mailbox {} uid {}", login, mailbox, uid), &out);
        return out;
    }

    std::string mailboxes(const std::string &login) {
        std::string out;
        servers_->doveadm(fmt::format("mailbox list -u {}", login), &out);
        return out;
    }
    // Whether the server lists exactly this mailbox (its UTF-8 name).
    bool has_mailbox(const std::string &login, const std::string &name) {
        // The added newlines let the first and last lines match like the others. Matching whole
        // lines keeps "INBOX/Доклади" from passing for "Доклади".
        const std::string listed = "\n" + mailboxes(login) + "\n";
        return listed.find("\n" + name + "\n") != std::string::npos;
    }

    // Declared before started_ and so destroyed after it: the directory outlasts the engine that
    // has its store there.
    test::TempDir data_;
    std::optional<StartedEngine> started_;
    int64_t inbox_ = 0;
};

TEST_F(EngineBodiesLive, OpeningFetchesOnceAndLeavesTheMessageUnseen) {
    const Account a = user("opal");
    const std::string raw = "From: x@corvid.test\r\nSubject: Fetched\r\n\r\nthe body\r\n";
    ASSERT_TRUE(servers_->save_message("opal", "INBOX", raw));
    const auto uids = servers_->uids("opal", "INBOX");
    ASSERT_EQ(uids.size(), 1u);
    MessageSummary s;
    s.uid = uids[0];
    s.subject = "Fetched";
    // No body is passed, so the row holds only the uid and subject. The uid is what ties it to the
    // message saved on the server.
    const int64_t id = insert_message(lock(), a.id, inbox_, s, std::nullopt).value_or(0);
    ASSERT_GT(id, 0);
    const int before = logins("opal");

    open_message(engine(), id);
    auto first = next();
    ASSERT_TRUE(first);
    auto *opened = std::get_if<event::MessageOpened>(&*first);
    ASSERT_NE(opened, nullptr) << first->index();
    EXPECT_EQ(opened->view->id, id);
    EXPECT_EQ(opened->view->subject, "Fetched");
    EXPECT_EQ(opened->view->account_id, a.id);
    auto second = next();
    ASSERT_TRUE(second);
    EXPECT_TRUE(std::holds_alternative<event::MessagesChanged>(*second));
    // The body must come back byte for byte, CRLF line ends included.
    EXPECT_EQ(load_body(lock(), id), raw);
    EXPECT_EQ(query_int(lock(), "SELECT have_body FROM messages WHERE id=?", id), 1);
    EXPECT_EQ(query_int(lock(), "SELECT seen FROM messages WHERE id=?", id), 0);
    EXPECT_EQ(server_flags("opal", "INBOX", uids[0]).find("\\Seen"), std::string::npos);
    EXPECT_EQ(logins("opal"), before + 1);

    open_message(engine(), id);
    auto again = next();
    ASSERT_TRUE(again);
    ASSERT_TRUE(std::holds_alternative<event::MessageOpened>(*again));
    // An absent event can only be shown by waiting, so the limit is short; the default would cost
    // 30 seconds on every successful run.
    EXPECT_FALSE(next(300ms)) << "no MessagesChanged for a stored body";
    EXPECT_EQ(logins("opal"), before + 1) << "the second open needs no server";
}

TEST_F(EngineBodiesLive, AnExpungedMessageIsGone) {
    const Account a = user("gina");
    ASSERT_TRUE(servers_->save_message("gina", "INBOX", "Subject: gone\r\n\r\nx\r\n"));
    const uint32_t uid = servers_->uids("gina", "INBOX").at(0);
    MessageSummary s;
    s.uid = uid;
    const int64_t id = insert_message(lock(), a.id, inbox_, s, std::nullopt).value_or(0);
    // The row is inserted first and the message expunged after, so the store names a uid the
    // server no longer has.
    ASSERT_TRUE(servers_->expunge("gina", "INBOX", uid));

    open_message(engine(), id);
    auto e = next();
    ASSERT_TRUE(e);
    auto *failed = std::get_if<event::MessageOpenFailed>(&*e);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error, "The message is no longer on the server");
    EXPECT_EQ(failed->message_id, id);
    EXPECT_TRUE(message_location(lock(), id)) << "the local row stays";

    // The same for a job that needed the body: one notice, no file.
    test::TempDir target;
    save_attachment(engine(), id, 0, target / "x");
    e = next();
    ASSERT_TRUE(e);
    ASSERT_TRUE(std::holds_alternative<event::Error>(*e));
    EXPECT_EQ(std::get<event::Error>(*e).text, "The message is no longer on the server");
    // An empty directory also rules out a partly written or zero-length file.
    EXPECT_TRUE(std::filesystem::is_empty(target.path()));
}

TEST_F(EngineBodiesLive, AttachmentsOfAnUncachedMessageAreFetchedFirst) {
    const Account a = user("sara");
    const std::string raw =
        "Subject: files\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
        "--B\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
        "--B\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"r.pdf\"\r\n\r\nPDF\r\n"
        "--B--\r\n";
    ASSERT_TRUE(servers_->save_message("sara", "INBOX", raw));
    const uint32_t uid = servers_->uids("sara", "INBOX").at(0);
    MessageSummary s;
    s.uid = uid;
    const int64_t id = insert_message(lock(), a.id, inbox_, s, std::nullopt).value_or(0);

    test::TempDir target;
    save_all_attachments(engine(), id, target.path());
    std::string last;
    // Other events may come before the result and are passed over. If the result never comes,
    // next() times out, the loop ends and last stays empty, which fails the comparison below.
    while (auto e = next()) {
        if (auto *info = std::get_if<event::Info>(&*e); info && info->text.starts_with("Files saved:")) {
            last = info->text;
            break;
        }
        ASSERT_FALSE(std::holds_alternative<event::Error>(*e)) << std::get<event::Error>(*e).text;
    }
    EXPECT_EQ(last, "Files saved: 1 → " + target.path().string());
    // The line break before a boundary belongs to the boundary in MIME, so the file has three
    // bytes and no CRLF.
    EXPECT_EQ(test::read_file(target / "r.pdf"), "PDF");
    EXPECT_EQ(load_body(lock(), id), raw) << "stored for the next use";
    EXPECT_EQ(server_flags("sara", "INBOX", uid).find("\\Seen"), std::string::npos);
}

TEST_F(EngineBodiesLive, FolderOperations) {
    const Account a = user("fred");
    // The store knows the server's usual folders: some lie outside INBOX.
    (void)upsert_folder(lock(), a.id, "Sent", "Sent", "/", "sent", false);
    const int64_t junk = upsert_folder(lock(), a.id, "Junk", "Junk", "/", "junk", false).value_or(0);
    // Written out instead of computed, so creation is checked against a fixed value. The six
    // Cyrillic letters take two bytes each in UTF-16, and those twelve bytes give the sixteen
    // base64 characters between & and -.
    const std::string encoded = "INBOX/&BB4EQgRHBDUEQgQ4-";

    create_folder(engine(), a.id, inbox_, "Отчети");
    auto e = next();
    ASSERT_TRUE(e);
    ASSERT_TRUE(std::holds_alternative<event::FoldersChanged>(*e))
        << (std::holds_alternative<event::Error>(*e) ? std::get<event::Error>(*e).text : "");
    EXPECT_TRUE(has_mailbox("fred", "INBOX/Отчети")) << mailboxes("fred");
    // Finding the row by the encoded path shows that path keeps the server's form, while name
    // keeps what was typed.
    const auto folder_id = query_int(lock(), "SELECT id FROM folders WHERE account_id=? AND path=?", a.id, encoded);
    ASSERT_TRUE(folder_id);
    EXPECT_EQ(query_text(lock(), "SELECT name FROM folders WHERE id=?", *folder_id), "Отчети");

    rename_folder(engine(), *folder_id, "Доклади");
    e = next();
    ASSERT_TRUE(e && std::holds_alternative<event::FoldersChanged>(*e));
    // Looked up by the same id: a rename changes the row in place and keeps the parent part of the
    // path.
    const auto renamed = load_folder_info(lock(), *folder_id);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->path, "INBOX/" + encode_mailbox_name("Доклади"));
    EXPECT_TRUE(has_mailbox("fred", "INBOX/Доклади")) << mailboxes("fred");

    // No parent means the top level, so the path loses its "INBOX/" prefix. Unlike the rename
    // above, two events are taken here, folders first and then messages.
    move_folder(engine(), *folder_id, std::nullopt);
    e = next();
    ASSERT_TRUE(e && std::holds_alternative<event::FoldersChanged>(*e));
    e = next();
    ASSERT_TRUE(e && std::holds_alternative<event::MessagesChanged>(*e));
    EXPECT_EQ(load_folder_info(lock(), *folder_id)->path, encode_mailbox_name("Доклади"));
    EXPECT_TRUE(has_mailbox("fred", "Доклади")) << mailboxes("fred");
    EXPECT_FALSE(has_mailbox("fred", "INBOX/Доклади"));

    // A local-only copy in the folder goes with it.
    MessageSummary s;
    s.uid = -1;
    const int64_t local = insert_message(lock(), a.id, *folder_id, s, std::string_view("Subject: l\r\n\r\nx")).value_or(0);
    ASSERT_GT(local, 0);
    delete_folder(engine(), *folder_id);
    e = next();
    // 99 is printed when no event came at all, to tell a timeout from an event of the wrong type.
    ASSERT_TRUE(e && std::holds_alternative<event::FoldersChanged>(*e)) << (e ? e->index() : 99);
    e = next();
    ASSERT_TRUE(e && std::holds_alternative<event::MessagesChanged>(*e));
    EXPECT_FALSE(load_folder_info(lock(), *folder_id));
    EXPECT_FALSE(message_location(lock(), local));
    // Counts in the messages table itself, so a row left behind without its folder would still be
    // found.
    EXPECT_EQ(query_int(lock(), "SELECT COUNT(*) FROM messages WHERE id=?", local), 0);
    EXPECT_FALSE(has_mailbox("fred", "Доклади")) << mailboxes("fred");

    const int before = logins("fred");
    // The role "junk" given to this row makes it a system folder; the name plays no part in the
    // setup of the check.
    delete_folder(engine(), junk);
    e = next();
    ASSERT_TRUE(e);
    ASSERT_TRUE(std::holds_alternative<event::Error>(*e));
    EXPECT_EQ(std::get<event::Error>(*e).text, "System folders cannot be deleted.");
    EXPECT_EQ(logins("fred"), before) << "the server was not contacted";
    EXPECT_TRUE(load_folder_info(lock(), junk));

    // A refused DELETE leaves the store alone and passes the server's text on.
    const int64_t ghost = upsert_folder(lock(), a.id, "Ghost", "Ghost", "/", "", false).value_or(0);
    // Ghost has an empty role, so it is not refused as a system folder, and it exists only in the
    // store, so the server has nothing to delete and answers with a refusal.
    delete_folder(engine(), ghost);
    e = next();
    ASSERT_TRUE(e && std::holds_alternative<event::Error>(*e));
    // Only the prefix is compared, since the rest is the server's own wording.
    EXPECT_TRUE(std::get<event::Error>(*e).text.starts_with("no response: ")) << std::get<event::Error>(*e).text;
    EXPECT_TRUE(load_folder_info(lock(), ghost));
}

}  // namespace
}  // namespace corvid
