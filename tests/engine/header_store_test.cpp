// Covers storing a batch of fetched headers: which new messages are junk,
// announced or counted as contacts in each kind of folder, the summaries
// stored in one transaction, skipped and repeated answers, one new-mail event
// per batch, and a batch that cannot be stored failing whole.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sqlite3.h>

#include "engine/header_store.h"
#include "store/contacts.h"
#include "store/junk.h"
#include "store/sender_lists.h"
#include "support/engine_store_fixture.h"

namespace corvid {
namespace {

// Hand-built header blocks and fetch answers are run through store_fetched_headers against the
// fixture's database, and the returned ids and new-mail entries are compared with what SQL reads
// back. header() makes the header text, answer() wraps it with a uid, flags and size, and the
// fixture's store() supplies the account. Storing only reports what is junk and what is new.
// Sending the event and moving the junk are later calls, which the last test makes with the
// returned lists. header() also uses the subject as the Message-ID, so two headers with one
// subject share an id.
std::string header(std::string_view from, std::string_view subject, std::string_view extra = "") {
    return fmt::format("From: {}\r\nTo: Me <me@corvid.bg>\r\nSubject: {}\r\nMessage-ID: <{}@x>\r\n{}\r\n", from,
                       subject, subject, extra);
}

// The size is derived from the uid so that a stored row can be traced to its answer: uid 7 must
// come back with size 1007. The internal date stays unset unless a test fills it in.
FetchedHeader answer(uint32_t uid, std::string head, std::vector<std::string> flags = {}) {
    FetchedHeader a;
    a.uid = uid;
    a.flags = std::move(flags);
    a.size = 1000 + uid;
    a.header = std::move(head);
    return a;
}

// Gives every test one IMAP account with four folders. The last argument of folder() is the role,
// and "Work" has an empty one, so it stands for an ordinary folder that the user made.
class HeaderStore : public test::EngineStoreTest {
protected:
    void SetUp() override {
        EngineStoreTest::SetUp();
        acct = account(AccountKind::Imap);
        inbox = folder(acct, "INBOX", "inbox");
        junk = folder(acct, "Junk", "junk");
        sent = folder(acct, "Sent", "sent");
        other = folder(acct, "Work", "");
    }

    // With last_uid at 0 every uid from 1 up counts as new. A quiet batch is still stored and its
    // senders are still counted, but none of it is returned as new mail.
    Result<StoredHeaders> store(int64_t folder_id, std::string_view role, std::vector<FetchedHeader> batch,
                                int64_t last_uid = 0, bool quiet = false) {
        return store_fetched_headers(shared(), acct, folder_id, role, batch, last_uid, quiet);
    }

    // SUM over no rows is NULL, so COALESCE turns it into 0. An address without a contact row
    // therefore reads the same as one with no uses.
    int64_t uses(std::string_view address) {
        return number("SELECT COALESCE(SUM(uses),0) FROM contacts WHERE email=?", address);
    }

    Account acct;
    int64_t inbox = 0, junk = 0, sent = 0, other = 0;
};

TEST_F(HeaderStore, EachFolderAndSenderDecidesJunkAnnouncementAndContactCount) {
    struct Case {
        const char *name;
        std::string_view role;
        const char *from;
        const char *extra_header;
        bool seen;
        bool quiet;
        bool spam_filter;
        bool want_junk;
        bool want_announced;
        int64_t want_sender_uses;
    };
    // Two rows are easy to misread. A blocked sender in Junk is not reported as junk, because the
    // message is already where it would be moved. The folder without a role neither announces its
    // unread mail nor counts the sender.
    const Case cases[] = {
        {"unread inbox mail", "inbox", "Ann <ann@friends.org>", "", false, false, true, false, true, 1},
        {"read inbox mail", "inbox", "Ann <ann@friends.org>", "", true, false, true, false, false, 1},
        {"first run of the folder", "inbox", "Ann <ann@friends.org>", "", false, true, true, false, false, 1},
        {"blocked address", "inbox", "Bob <BOB@Pests.org>", "", false, false, true, true, false, 0},
        {"blocked domain", "inbox", "x@Spam.Example", "", false, false, true, true, false, 0},
        {"sub-domain of a blocked domain", "inbox", "x@mail.spam.example", "", false, false, true, false, true, 1},
        {"spam verdict, filter on", "inbox", "ann@friends.org", "X-Spam-Flag: YES\r\n", false, false, true, true,
         false, 0},
        {"spam verdict, filter off", "inbox", "ann@friends.org", "X-Spam-Flag: YES\r\n", false, false, false,
         false, true, 1},
        {"blocked sender in the filter's off state", "inbox", "x@spam.example", "", false, false, false, true,
         false, 0},
        {"trusted and important sender", "inbox", "vip@friends.org", "", false, false, true, false, true, 1},
        {"blocked sender in Junk", "junk", "x@spam.example", "X-Spam-Flag: YES\r\n", false, false, true, false,
         false, 0},
        {"folder without a role", "", "ann@friends.org", "", false, false, true, false, false, 0},
    };
    ASSERT_TRUE(add_blocked(db(), " @SPAM.example ").ok());
    ASSERT_TRUE(add_blocked(db(), "bob@pests.org").ok());
    ASSERT_TRUE(add_trusted(db(), "vip@friends.org").ok());
    ASSERT_TRUE(set_vip(db(), "vip@friends.org", true).ok());

    uint32_t uid = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM contacts");
        Settings settings;
        settings.spam_filter = c.spam_filter;
        shared().settings->set(settings);
        const int64_t folder_id = c.role == "inbox" ? inbox : c.role == "junk" ? junk : other;
        // Messages of earlier cases stay in the table, so each case needs a uid its folder does
        // not hold yet; a repeated one would be passed over as already stored. The Message-ID is
        // the same in every case, and that does not stop a message from being stored.
        ++uid;
        std::vector<std::string> flags;
        if (c.seen) flags.push_back("\\Seen");
        auto outcome = store(folder_id, c.role, {answer(uid, header(c.from, "hello", c.extra_header), flags)}, 0,
                             c.quiet);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        const int64_t id = number("SELECT id FROM messages WHERE folder_id=? AND uid=?", folder_id, int64_t{uid});
        ASSERT_GT(id, 0) << "every new message is stored, junk or not";
        EXPECT_EQ(outcome->junk_ids, c.want_junk ? std::vector<int64_t>{id} : std::vector<int64_t>{});
        // This has to be an ASSERT, since the next check reads element 0.
        ASSERT_EQ(outcome->new_mail.size(), c.want_announced ? 1u : 0u);
        if (c.want_announced) {
            EXPECT_EQ(outcome->new_mail[0].id, id);
        }
        const std::string from = normalize_sender_address(summarize_message(header(c.from, "x")).from_addr);
        EXPECT_EQ(uses(from), c.want_sender_uses);
    }
}

TEST_F(HeaderStore, ABatchIsOneTransactionWithCompleteSummaries) {
    // Has no Date field, so the stored date has to come from the internal date set below.
    auto plain = answer(7, "From: Ann Lee <ann@friends.org>\r\nSubject: Minutes\r\n\r\n", {"\\Seen", "\\Answered"});
    plain.internal_date = "17-Jul-2024 09:30:00 +0200";
    // The odd spellings are part of the test: "Multipart/Mixed" and "\FLAGGED" must be recognised
    // whatever their case, while the keyword "$Forwarded" must set none of the stored flags.
    auto with_files = answer(8, header("bob@friends.org", "Files",
                                       "Date: Tue, 16 Jul 2024 10:00:00 +0000\r\n"
                                       "Content-Type: Multipart/Mixed; boundary=\"b\"\r\n"),
                             {"\\FLAGGED", "$Forwarded"});
    with_files.internal_date = "17-Jul-2024 09:30:00 +0200";  // the header's own date wins
    auto report = answer(9, header("mailer-daemon@friends.org", "Undelivered",
                                   "Content-Type: multipart/report; report-type=delivery-status\r\n"));
    // An answer may come without a size; the row then stores 0.
    report.size.reset();
    auto alternative =
        answer(10, header("cy@friends.org", "Styled", "Content-Type: multipart/alternative; boundary=\"b\"\r\n"));

    int commits = 0;
    {
        DbLock lock = db();
        // SQLite calls the hook on every commit of this connection, and a non-zero result would
        // turn the commit into a rollback. The comma expression counts first and then returns 0.
        // The lock is confined to this block so that it is not held while store() runs.
        sqlite3_commit_hook(
            lock->raw(), [](void *n) { return ++*static_cast<int *>(n), 0; }, &commits);
    }
    auto outcome = store(inbox, "inbox", {plain, with_files, report, alternative});
    {
        DbLock lock = db();
        // The hook points at a local variable, so it is removed before the test ends and the
        // connection commits anything else.
        sqlite3_commit_hook(lock->raw(), nullptr, nullptr);
    }
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(commits, 1);

    struct Row {
        int64_t uid, size, date;
        bool seen, flagged, answered, has_att;
        std::string subject, from_name;
    };
    std::vector<Row> rows;
    {
        DbLock lock = db();
        // Ordering by uid ties rows[0] to rows[3] to uids 7 to 10, which the checks below rely on.
        auto st = Statement::prepare(lock.conn(),
                                     "SELECT uid,size,date,seen,flagged,answered,has_att,subject,from_name FROM "
                                     "messages WHERE folder_id=? ORDER BY uid");
        ASSERT_TRUE(st.ok() && st->bind_all(inbox));
        while (st->step() == Statement::Step::Row)
            rows.push_back({*st->get_int(0), *st->get_int(1), *st->get_int(2), *st->get_int(3) != 0,
                            *st->get_int(4) != 0, *st->get_int(5) != 0, *st->get_int(6) != 0, *st->get_text(7),
                            *st->get_text(8)});
    }
    ASSERT_EQ(rows.size(), 4u);
    // 09:30 at +0200 is 07:30 UTC on 17 July 2024.
    EXPECT_EQ(rows[0].date, 1721201400);
    EXPECT_EQ(rows[0].size, 1007);
    EXPECT_TRUE(rows[0].seen && rows[0].answered && !rows[0].flagged);
    EXPECT_FALSE(rows[0].has_att);
    EXPECT_EQ(rows[0].subject, "Minutes");
    EXPECT_EQ(rows[0].from_name, "Ann Lee");
    // This is 10:00 UTC on 16 July, from the Date field; the internal date would have given the
    // same value as rows[0].
    EXPECT_EQ(rows[1].date, 1721124000);
    EXPECT_TRUE(!rows[1].seen && rows[1].flagged && !rows[1].answered);
    EXPECT_TRUE(rows[1].has_att);
    EXPECT_EQ(rows[2].size, 0);
    // A delivery report counts as having attachments, but multipart/alternative does not, as it
    // only holds versions of the same text.
    EXPECT_TRUE(rows[2].has_att);
    EXPECT_FALSE(rows[3].has_att);

    // The read message is not announced; the others are, in answer order,
    // by name or else address.
    ASSERT_EQ(outcome->new_mail.size(), 3u);
    // Uid 7 was read, so entry 0 is uid 8. Its From has no display name, which leaves the address
    // as the sender.
    EXPECT_EQ(outcome->new_mail[0].sender, "bob@friends.org");
    EXPECT_EQ(outcome->new_mail[0].subject, "Files");
    EXPECT_EQ(outcome->new_mail[2].subject, "Styled");
    // The subject was stored as "Minutes", so a hit shows both that the batch filled the search
    // index and that the search ignores case.
    EXPECT_EQ(number("SELECT COUNT(*) FROM fts WHERE fts MATCH 'minutes'"), 1);
}

TEST_F(HeaderStore, SkippedAndRepeatedAnswersStoreAndAnnounceNothing) {
    FetchedHeader no_uid = answer(1, header("ann@friends.org", "nouid"));
    no_uid.uid.reset();
    // Uid 5 equals last_uid and is skipped: only higher uids are new. The other answer has no uid
    // to store it under.
    auto at_last = store(inbox, "inbox", {no_uid, answer(5, header("ann@friends.org", "old"))}, 5);
    ASSERT_TRUE(at_last.ok());
    EXPECT_TRUE(at_last->new_mail.empty() && at_last->junk_ids.empty());
    EXPECT_EQ(number("SELECT COUNT(*) FROM messages"), 0);

    // No sender is blocked in this test, so the X-Spam field alone makes uid 7 junk.
    const std::vector<FetchedHeader> batch = {answer(6, header("ann@friends.org", "a")),
                                              answer(7, header("x@spam.example", "b", "X-Spam: yes\r\n"))};
    auto first = store(inbox, "inbox", batch, 5);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->new_mail.size(), 1u);
    EXPECT_EQ(first->junk_ids.size(), 1u);
    EXPECT_EQ(first->added, 2);
    // last_uid is still 5, so uids 6 and 7 pass that check again. Only the rows already in the
    // folder show that they are repeats, and Ann's count must stay at 1.
    auto again = store(inbox, "inbox", batch, 5);
    ASSERT_TRUE(again.ok()) << "a message the folder holds already is no failure";
    EXPECT_TRUE(again->new_mail.empty() && again->junk_ids.empty());
    EXPECT_EQ(again->added, 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM messages"), 2);
    EXPECT_EQ(uses("ann@friends.org"), 1);
}

// One sent message adds 3 uses for each To and Cc address, where a received one adds 1 for its
// sender.
TEST_F(HeaderStore, SentMailCountsEachRecipientThreeTimesAndNeverTheSender) {
    auto outcome = store(sent, "sent",
                         {answer(1, "From: me@corvid.bg\r\nTo: a@x.org, B <b@x.org>\r\nCc: c@x.org\r\nSubject: s\r\n"
                                    "\r\n")});
    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(outcome->new_mail.empty());
    EXPECT_EQ(uses("a@x.org"), 3);
    EXPECT_EQ(uses("b@x.org"), 3);
    EXPECT_EQ(uses("c@x.org"), 3);
    EXPECT_EQ(uses("me@corvid.bg"), 0);

    // Without a From field every address is a recipient; in the Inbox none
    // of them is counted as the sender.
    ASSERT_TRUE(store(sent, "sent", {answer(2, "To: d@x.org\r\nCc: e@x.org\r\nSubject: s\r\n\r\n")}).ok());
    EXPECT_EQ(uses("d@x.org"), 3);
    EXPECT_EQ(uses("e@x.org"), 3);
    ASSERT_TRUE(store(inbox, "inbox", {answer(3, "To: f@x.org\r\nSubject: s\r\n\r\n")}).ok());
    EXPECT_EQ(uses("f@x.org"), 0);
}

TEST_F(HeaderStore, ABatchThatCannotBeStoredFailsWholeAndIsStoredOnTheNextTry) {
    // The trigger refuses only the second message, so the first is already inserted when the batch
    // fails. RAISE(ABORT) undoes just its own statement and leaves the transaction open, so the
    // empty tables checked below depend on the whole batch being rolled back.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.subject='second' "
        "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    const std::vector<FetchedHeader> batch = {answer(1, header("ann@friends.org", "first")),
                                              answer(2, header("bob@friends.org", "second"))};
    auto failed = store(inbox, "inbox", batch);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.kind(), ErrorKind::store);
    EXPECT_EQ(number("SELECT COUNT(*) FROM messages"), 0) << "nothing of a failed batch is kept";
    EXPECT_EQ(number("SELECT COUNT(*) FROM contacts"), 0);

    // The store works again: the same batch, fetched again, is stored.
    sql("DROP TRIGGER refuse");
    // Success here also shows that the failed batch left no transaction open on the connection.
    auto retried = store(inbox, "inbox", batch);
    ASSERT_TRUE(retried.ok()) << retried.error();
    EXPECT_EQ(retried->new_mail.size(), 2u);
    EXPECT_EQ(number("SELECT COUNT(*) FROM messages"), 2);
}

TEST_F(HeaderStore, AFolderThatIsGoneGetsNoRows) {
    sql("DELETE FROM folders WHERE path='Work'");
    // The variable still holds the deleted folder's id, as when a folder disappears while its
    // headers are being fetched. The error kind differs from that of a failing database, so a
    // caller can tell the two apart.
    auto outcome = store(other, "", {answer(1, header("ann@friends.org", "late"))});
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.kind(), ErrorKind::not_found);
    EXPECT_EQ(number("SELECT COUNT(*) FROM messages"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM fts"), 0);
}

TEST_F(HeaderStore, OneNewMailEventForTheUnreadInboxMailOfABatch) {
    ASSERT_TRUE(add_blocked(db(), "@spam.example").ok());
    // Only uids 1 and 4 may be announced: 2 is blocked and 3 is already read.
    auto outcome = store(inbox, "inbox",
                         {answer(1, header("Ann <ann@friends.org>", "one")),
                          answer(2, header("x@spam.example", "blocked")),
                          answer(3, header("bob@friends.org", "read"), {"\\Seen"}),
                          answer(4, header("cy@friends.org", "two"))});
    ASSERT_TRUE(outcome.ok());
    announce_new_mail(shared(), acct, outcome->new_mail);
    EXPECT_EQ(move_to_junk(*shared().db, outcome->junk_ids), 1);
    // An empty list must send nothing, which is why exactly one event is expected after two calls.
    announce_new_mail(shared(), acct, std::vector<NewMailEntry>{});

    auto sent_events = events();
    ASSERT_EQ(sent_events.size(), 1u);
    const auto *mail = std::get_if<event::NewMail>(&sent_events[0]);
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->account, "me@corvid.bg");
    EXPECT_EQ(mail->lines, (std::vector<std::pair<std::string, std::string>>{{"Ann", "one"},
                                                                              {"cy@friends.org", "two"}}));
    EXPECT_EQ(mail->ids, (std::vector<int64_t>{outcome->new_mail[0].id, outcome->new_mail[1].id}));
}

}  // namespace
}  // namespace corvid
