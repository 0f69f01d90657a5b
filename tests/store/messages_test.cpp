// Message records, bodies and the full-text index: inserts, duplicates, failed writes, local copies
// and reused ids.
#include "store/messages.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "records_fixture.h"

namespace corvid::test {
namespace {

// Messages are written through the store's functions and then checked with plain SQL in three
// tables: messages, bodies and fts, the latter two tied to a message by its id. Negative uids mark
// local copies and positive ones stand for the server's messages, which replace local copies with
// the same Message-ID in the same folder. MessageWriter stores a message in one call or in two
// halves, first the row and body, then the index row, inside a transaction the caller opens. Most
// tests look for leftovers after a duplicate, a refused write, a deletion or a reused id.
class Messages : public RecordsTest {
protected:
    // seen|flagged|answered|have_body|size|priority|subject of a message.
    std::string list_messages_columns(int64_t id) {
        return query_text(db(),
                          "SELECT seen||'|'||flagged||'|'||answered||'|'||have_body||'|'||size||'|'||priority||'|'||"
                          "subject FROM messages WHERE id=?",
                          id)
            .value_or("?");
    }
};

// Builds the parsed form that store_local_copy and save_body accept beside the raw text. The fixed
// subject and priority let a test tell whether these values reached the row: a local copy takes
// them, while a later save_body must leave the subject alone.
HeaderSummary summary(std::string_view msgid, std::string_view body, std::string_view snippet, bool has_att) {
    HeaderSummary h;
    h.msgid = std::string(msgid);
    h.subject = "Sent report";
    h.from_addr = "me@example.org";
    h.to_list = "Bo <bo@example.org>";
    h.body_text = std::string(body);
    h.snippet = std::string(snippet);
    h.has_att = has_att;
    h.date = 1751356800;
    h.priority = 1;
    return h;
}

TEST_F(Messages, InsertWritesRowIndexAndBody) {
    const int64_t f = folder(1, "INBOX", "inbox");
    auto s = msg(10, "Hello", "a@x");
    s.from_name = "";
    s.from_addr = "ann@example.org";
    s.to_list = "bo@example.org";
    s.cc_list = "cy@example.org";
    s.body_text = "body words";
    s.attachment_names = "plan.pdf";
    // The explicit length of 10 keeps the zero byte and what follows it; without it the string
    // would end after three characters. The last byte, 0xFF, is not valid UTF-8, so the raw text
    // must survive as bytes and not as text.
    const std::string raw("raw\0bytes\xff", 10);
    const int64_t id = add(1, f, s, raw);
    EXPECT_EQ(load_body(db(), id), raw);
    EXPECT_EQ(count("SELECT have_body FROM messages"), 1);
    // Name and address are joined with a space even when the name is empty, hence the leading
    // blank.
    EXPECT_EQ(query_text(db(), "SELECT sender FROM fts WHERE rowid=?", id), " ann@example.org");
    EXPECT_EQ(query_text(db(), "SELECT recipients FROM fts WHERE rowid=?", id), "bo@example.org cy@example.org");
    EXPECT_EQ(query_text(db(), "SELECT attachments FROM fts WHERE rowid=?", id), "plan.pdf");
    EXPECT_EQ(query_text(db(), "SELECT typeof(raw) FROM bodies"), "blob");

    // An empty raw message still counts as a stored body.
    const int64_t empty = add(1, f, msg(11), "");
    // An optional holding an empty string differs from an empty optional: the first means a stored
    // body of no bytes, the second, checked below, that no body was stored.
    EXPECT_EQ(load_body(db(), empty), "");
    EXPECT_EQ(query_int(db(), "SELECT have_body FROM messages WHERE id=?", empty), 1);
    const int64_t header_only = add(1, f, msg(12));
    EXPECT_FALSE(load_body(db(), header_only));
    EXPECT_EQ(query_int(db(), "SELECT have_body FROM messages WHERE id=?", header_only), 0);
}

// The second message differs from the first in subject, seen flag, body text and raw text, so a
// partial write would show in one of the checks. The first was stored without raw text, which is
// why no row at all may be in bodies.
TEST_F(Messages, DuplicateUidChangesNothing) {
    const int64_t f = folder(1, "INBOX");
    auto first = msg(7, "first");
    const int64_t id = add(1, f, first);
    auto again = msg(7, "second");
    again.seen = true;
    again.body_text = "other";
    EXPECT_EQ(insert_message(db(), 1, f, again, "raw").kind(), ErrorKind::duplicate);
    EXPECT_EQ(query_text(db(), "SELECT subject FROM messages WHERE id=?", id), "first");
    EXPECT_EQ(query_int(db(), "SELECT seen FROM messages WHERE id=?", id), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bodies"), 0);
}

TEST_F(Messages, FailedInsertIsReportedAndLeavesNothingHalfWritten) {
    const struct {
        const char *what;
        const char *refusal;
    } cases[] = {
        {"row refused", "CREATE TRIGGER refuse BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT,'refused'); END"},
        // Nothing is added, yet the folder does not hold the uid: no duplicate.
        {"row dropped", "CREATE TRIGGER refuse BEFORE INSERT ON messages BEGIN SELECT RAISE(IGNORE); END"},
        {"body refused", "CREATE TRIGGER refuse BEFORE INSERT ON bodies BEGIN SELECT RAISE(ABORT,'refused'); END"},
        {"index unwritable", "DROP TABLE fts"},
    };
    for (const auto &c : cases) {
        // Each case needs an empty store: the counts below are exact, and the refusals share a
        // trigger name and damage the schema.
        SetUp();
        const int64_t f = folder(1, "Sent", "sent");
        const int64_t local = add(1, f, msg(-1, "local", "m@x"), "local raw");
        // The caller's own transaction, with a message stored in it already.
        sql("BEGIN");
        add(1, f, msg(1, "kept"), "kept raw");
        // The refusal is set up after the local and the kept message are stored, so it hits just
        // the insert that follows.
        sql(c.refusal);
        // The server's copy would replace the local one.
        auto r = insert_message(db(), 1, f, msg(5, "server", "m@x"), "server raw");
        // RAISE(ABORT) undoes the failing statement but leaves the transaction open, so the insert
        // has to take back its own earlier steps. It may not roll back the whole transaction, or
        // the kept message would be lost with it.
        sql("COMMIT");

        ASSERT_FALSE(r.ok()) << c.what;
        // RAISE(IGNORE) skips the row without an SQL error, so the insert has to notice that
        // nothing was added. It may then report a duplicate only if the folder really holds the
        // uid.
        EXPECT_EQ(r.kind(), ErrorKind::store) << c.what << ": " << r.error();
        EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE uid=5"), 0) << c.what;
        EXPECT_EQ(load_body(db(), local), "local raw") << c.what;
        EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE uid IN (-1,1)"), 2) << c.what;
        // The two bodies are those of the local and the kept message. The local one must survive
        // because its replacement failed.
        EXPECT_EQ(count("SELECT COUNT(*) FROM bodies"), 2) << c.what;
    }
}

TEST_F(Messages, OneWriterKeepsStoringAfterADuplicateAndARefusedWrite) {
    // The prepared statements of one writer must come back clean from every
    // outcome: the next message is stored whole, as insert_message would.
    const int64_t f = folder(1, "Sent", "sent");
    const int64_t local = add(1, f, msg(-1, "local", "m@x"), "local raw");
    // The cast is needed because raw text is stored as a blob, and SQLite does not treat a blob as
    // equal to a text value with the same bytes.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON bodies WHEN NEW.raw=CAST('bad raw' AS BLOB) BEGIN SELECT RAISE(ABORT,'refused'); END");
    // Declared before the writer, the lock is released after the writer and its statements are
    // gone.
    const DbLock lock = db();
    MessageWriter writer(lock);
    sql("BEGIN");
    auto first = msg(1, "first", "a@x");
    first.body_text = "alpha words";
    const auto a = writer.insert(1, f, first, "first raw");
    const auto again = writer.insert(1, f, msg(1, "again", "b@x"), "again raw");
    const auto refused = writer.insert(1, f, msg(2, "bad", "c@x"), "bad raw");
    // Shares its Message-ID with the local copy, so the insert after the two failures also has to
    // run the replacement step.
    auto server = msg(3, "server", "m@x");
    server.body_text = "omega words";
    const auto b = writer.insert(1, f, server, "server raw");
    sql("COMMIT");

    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(again.kind(), ErrorKind::duplicate);
    EXPECT_EQ(refused.kind(), ErrorKind::store);
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(load_body(db(), *a), "first raw");
    EXPECT_EQ(load_body(db(), *b), "server raw");
    EXPECT_FALSE(load_body(db(), local));  // replaced by the server's copy
    // Of the five messages given to this folder, uids 1 and 3 remain: the repeat was turned down,
    // uid 2 was taken back and the local copy was replaced.
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE folder_id=" + std::to_string(f)), 2);
    // The query selects the rowid itself, so this checks both that the word is indexed and that it
    // leads to the right message.
    EXPECT_EQ(count("SELECT rowid FROM fts WHERE fts MATCH 'omega'"), *b);
    EXPECT_EQ(count("SELECT rowid FROM fts WHERE fts MATCH 'alpha'"), *a);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts"), 2);
}

TEST_F(Messages, RowsFirstAndIndexRowsAfterStoreWhatInsertStores) {
    // Two messages stored each way into a folder of its own: every column
    // but the ids and the folder, every index field and the bodies agree.
    const int64_t whole = folder(1, "Whole", "sent");
    const int64_t halves = folder(1, "Halves", "sent");
    auto first = msg(1, "first", "one@x");
    first.from_name = "Ann";
    first.to_list = "bo@example.org";
    first.cc_list = "cy@example.org";
    first.body_text = "alpha words";
    first.attachment_names = "plan.pdf";
    auto second = msg(2, "second", "two@x");
    second.body_text = "omega words";
    // Has the Message-ID of the second message and lies just in the folder filled in halves, so it
    // shows at which step the replacement happens.
    const int64_t local = add(1, halves, msg(-1, "local", "two@x"), "local raw");
    add(1, whole, first, "first raw");
    add(1, whole, second, "second raw");

    const DbLock lock = db();
    MessageWriter writer(lock);
    sql("BEGIN");
    // After this call the row and body can be read, but a search cannot find the message until
    // insert_full_text has run with the returned id.
    const auto a = writer.insert_without_full_text(1, halves, first, "first raw");
    const auto b = writer.insert_without_full_text(1, halves, second, "second raw");
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(load_body(db(), *a), "first raw");
    // The server copy replaces the local one only once it is stored whole.
    EXPECT_EQ(load_body(db(), local), "local raw");
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts WHERE fts MATCH 'alpha OR omega'"), 2);  // those stored whole
    // Folder, uid and summary are passed again although the row exists; besides the index text,
    // this step also has to remove the local copy with the same Message-ID.
    EXPECT_TRUE(writer.insert_full_text(*a, halves, first.uid, first).ok());
    EXPECT_TRUE(writer.insert_full_text(*b, halves, second.uid, second).ok());
    sql("COMMIT");

    EXPECT_FALSE(load_body(db(), local));
    const auto rows = [&](int64_t f) {
        // quote() turns NULL into the word NULL; without it one NULL column would make the whole
        // concatenation NULL. The inner joins drop a message that lacks its index row or body, so
        // such a gap shows as a difference between the folders. The inner ORDER BY puts both
        // results in uid order.
        return query_text(db(),
                          "SELECT group_concat(quote(m.uid)||quote(m.msgid)||quote(m.subject)||quote(m.from_name)||"
                          "quote(m.from_addr)||quote(m.to_list)||quote(m.cc_list)||quote(m.size)||quote(m.seen)||"
                          "quote(m.have_body)||quote(x.subject)||quote(x.sender)||quote(x.recipients)||quote(x.body)||"
                          "quote(x.attachments)||quote(b.raw), ';') FROM (SELECT * FROM messages ORDER BY uid) m "
                          "JOIN fts x ON x.rowid=m.id JOIN bodies b ON b.message_id=m.id WHERE m.folder_id=?",
                          f)
            .value_or("");
    };
    EXPECT_EQ(rows(halves), rows(whole));
    // Two empty results would also compare equal, so the text must not be empty.
    EXPECT_NE(rows(halves), "");
    EXPECT_EQ(count("SELECT rowid FROM fts WHERE fts MATCH 'alpha' AND rowid=" + std::to_string(*a)), *a);
}

TEST_F(Messages, AnIndexRowThatCannotBeWrittenTakesItsMessageBack) {
    const int64_t f = folder(1, "INBOX");
    const DbLock lock = db();
    MessageWriter writer(lock);
    sql("BEGIN");
    const auto kept = writer.insert_without_full_text(1, f, msg(1, "kept"), "kept raw");
    const auto lost = writer.insert_without_full_text(1, f, msg(2, "lost"), "lost raw");
    ASSERT_TRUE(kept.ok() && lost.ok());
    // One index row is completed before the failure, so the test can tell taking back one message
    // from undoing the whole transaction.
    ASSERT_TRUE(writer.insert_full_text(*kept, f, 1, msg(1, "kept")).ok());
    // The index turns the second row down, as a full disk would.
    sql("DROP TABLE fts; CREATE TABLE fts(subject, sender, recipients, body, attachments);"
        "CREATE TRIGGER refuse BEFORE INSERT ON fts BEGIN SELECT RAISE(ABORT,'no room for the index'); END");
    // An ordinary table with the same columns takes the place of the index because SQLite allows
    // no triggers on virtual tables. The row and body of this message are already in the open
    // transaction, so the failing call has to delete them itself.
    const auto r = writer.insert_full_text(*lost, f, 2, msg(2, "lost"));
    sql("COMMIT");

    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.kind(), ErrorKind::store);
    // The database's own message must reach the caller, not just the error kind.
    EXPECT_NE(r.error().find("no room for the index"), std::string::npos) << r.error();
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE uid=2"), 0);
    EXPECT_FALSE(load_body(db(), *lost));
    EXPECT_EQ(load_body(db(), *kept), "kept raw");
    // The kept folder counter has to go down again with the removed row, leaving the one message
    // that stayed.
    EXPECT_EQ(count("SELECT total FROM folder_counts WHERE folder_id=" + std::to_string(f)), 1);
}

TEST_F(Messages, ServerCopyReplacesLocalCopiesOfSameMessageIdInSameFolderOnly) {
    const int64_t sent = folder(1, "Sent", "sent");
    const int64_t other = folder(1, "Other");
    const int64_t l1 = add(1, sent, msg(-1, "copy", "m@x"), "local1");
    const int64_t l2 = add(1, sent, msg(-2, "copy", "m@x"), "local2");
    const int64_t keep_other = add(1, other, msg(-1, "copy", "m@x"), "local3");
    // An empty Message-ID identifies nothing. If it were compared like the others, a server
    // message without one would delete unrelated local copies.
    const int64_t keep_nomsgid = add(1, sent, msg(-3, "no id", ""), "local4");
    // A local copy never deletes anything.
    add(1, sent, msg(-4, "copy", "m@x"));
    // Three copies in the sent folder, uids -1, -2 and -4, and one in the other folder.
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE msgid='m@x'"), 4);

    auto server = msg(100, "copy", "m@x");
    server.body_text = "server text";
    const int64_t id = add(1, sent, server, "server raw");
    // Uids -1, -2 and -4 are gone; -3 stays because it has no Message-ID to match.
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE folder_id=" + std::to_string(sent) + " AND uid<0"), 1);
    EXPECT_FALSE(load_body(db(), l1));
    EXPECT_FALSE(load_body(db(), l2));
    EXPECT_EQ(load_body(db(), keep_other), "local3");
    EXPECT_EQ(load_body(db(), keep_nomsgid), "local4");
    EXPECT_EQ(load_body(db(), id), "server raw");
    // Replaced messages must take their index rows and bodies with them, as a leftover could later
    // attach itself to a reused id.
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts WHERE rowid NOT IN (SELECT id FROM messages)"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bodies WHERE message_id NOT IN (SELECT id FROM messages)"), 0);

    // A server message without Message-ID deletes nothing.
    add(1, sent, msg(101, "x", ""));
    EXPECT_EQ(load_body(db(), keep_nomsgid), "local4");
}

TEST_F(Messages, ReusedIdNeverShowsAnotherMessagesBodyOrIndexRow) {
    const int64_t f = folder(1, "INBOX");
    add(1, f, msg(1));
    auto victim = msg(2, "old");
    victim.body_text = "secretword";
    const int64_t old_id = add(1, f, victim, "old body");
    // The row alone vanishes (another program, a partial failure): its body
    // and index row are left behind under the id.
    sql("DELETE FROM messages WHERE uid=2");
    // Stored without raw text, so a body found under this id could only be the old one. The insert
    // has to clear what is left under the id, not merely add its own rows.
    const int64_t reused = add(1, f, msg(3, "new"));
    ASSERT_EQ(reused, old_id);  // SQLite gives the freed last id again
    EXPECT_FALSE(load_body(db(), reused));
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts WHERE fts MATCH 'secretword'"), 0);
    EXPECT_EQ(query_text(db(), "SELECT subject FROM fts WHERE rowid=?", reused), "new");
}

TEST_F(Messages, SaveBodyForVanishedMessageLeavesNothing) {
    const int64_t f = folder(1, "INBOX");
    const int64_t id = add(1, f, msg(1));
    delete_message(db(), id);
    // Stands for a body that arrives after its message was deleted. It must not be written,
    // because the next insert receives the same id and would show this text as its own.
    save_body(db(), id, "late body", summary("", "lateword", "late", true));
    EXPECT_EQ(count("SELECT COUNT(*) FROM bodies"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts"), 0);
    const int64_t next = add(1, f, msg(2, "next"));
    EXPECT_EQ(next, id);
    EXPECT_FALSE(load_body(db(), next));
}

TEST_F(Messages, SaveBodyRewritesIndexAndKeepsHeaderColumns) {
    const int64_t f = folder(1, "INBOX");
    auto s = msg(1, "Header subject");
    s.snippet = "old preview";
    s.has_att = true;
    s.seen = true;
    const int64_t id = add(1, f, s);
    // The summary carries the subject "Sent report" and leaves seen unset. Neither may reach the
    // row: save_body updates the preview, the attachment flag and have_body, and keeps what the
    // header and the flags supplied.
    save_body(db(), id, "raw one", summary("", "firstword", "", false));
    save_body(db(), id, "raw two", summary("", "secondword", "", false));
    EXPECT_EQ(load_body(db(), id), "raw two");
    EXPECT_EQ(count("SELECT COUNT(*) FROM bodies"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts WHERE fts MATCH 'secondword'"), 1);
    // The index row is replaced, so words of the earlier body no longer match.
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts WHERE fts MATCH 'firstword'"), 0);
    EXPECT_EQ(query_text(db(), "SELECT snippet FROM messages"), "old preview");  // empty snippet keeps it
    EXPECT_EQ(count("SELECT has_att FROM messages"), 0);                          // overwritten
    EXPECT_EQ(count("SELECT have_body FROM messages"), 1);
    EXPECT_EQ(query_text(db(), "SELECT subject FROM messages"), "Header subject");
    EXPECT_EQ(count("SELECT seen FROM messages"), 1);
    save_body(db(), id, "raw three", summary("", "", "new preview", true));
    EXPECT_EQ(query_text(db(), "SELECT snippet FROM messages"), "new preview");
}

TEST_F(Messages, LocalCopiesNumberDownwardsAndSkipKnownMessageIds) {
    const int64_t sent = folder(1, "Sent", "sent");
    add(1, sent, msg(4));
    add(1, sent, msg(9));
    auto a = store_local_copy(db(), 1, sent, "raw a", summary("a@x", "", "", false));
    ASSERT_TRUE(a);
    // The new uid is one below the lowest in the folder, but at most -1: with 4 and 9 present it
    // is -1, and with -1 present the next is -2.
    EXPECT_EQ(query_int(db(), "SELECT uid FROM messages WHERE id=?", *a), -1);
    auto b = store_local_copy(db(), 1, sent, "raw b", summary("b@x", "", "", false));
    ASSERT_TRUE(b);
    EXPECT_EQ(query_int(db(), "SELECT uid FROM messages WHERE id=?", *b), -2);
    // Leaves a gap in the numbers. The next uid must follow the lowest one, -3, and become -4;
    // counting the two local copies would give -3 again and collide.
    sql("UPDATE messages SET uid=-3 WHERE uid=-2");
    // An empty Message-ID is not checked for duplicates, so such a copy is stored.
    auto c = store_local_copy(db(), 1, sent, "raw c", summary("", "", "", false));
    ASSERT_TRUE(c);
    EXPECT_EQ(query_int(db(), "SELECT uid FROM messages WHERE id=?", *c), -4);

    // Same non-empty Message-ID already in the folder (any uid): nothing.
    EXPECT_EQ(store_local_copy(db(), 1, sent, "dup", summary("a@x", "", "", false)).kind(), ErrorKind::duplicate);
    // A server message blocks a local copy with its Message-ID, so a copy saved late does not
    // appear beside the one already received.
    auto server = msg(12, "", "s@x");
    add(1, sent, server);
    EXPECT_EQ(store_local_copy(db(), 1, sent, "dup", summary("s@x", "", "", false)).kind(), ErrorKind::duplicate);

    auto local = list_messages_columns(*a);
    // In order: seen, not flagged, not answered, body present, 5 bytes for "raw a", priority 1 and
    // the subject. Seen comes from storing a local copy, as the summary does not set it.
    EXPECT_EQ(local, "1|0|0|1|5|1|Sent report");
}

TEST_F(Messages, UidFlagsAndBodiesToFetch) {
    const int64_t f = folder(1, "INBOX");
    auto a = msg(30);
    a.seen = true;
    a.date = 100;
    a.size = 10;
    auto b = msg(20);
    b.flagged = true;
    b.answered = true;
    b.date = 300;
    b.size = 5000;
    auto c = msg(-1);
    c.date = 200;
    add(1, f, a);
    add(1, f, b);
    add(1, f, c);
    add(1, f, msg(40), "has body");
    auto flags = list_uid_flags(db(), f);
    ASSERT_EQ(flags.size(), 3u);  // local copy left out, ascending uid
    EXPECT_EQ(flags[0].uid, 20);
    EXPECT_TRUE(flags[0].flagged && flags[0].answered && !flags[0].seen);
    EXPECT_EQ(flags[1].uid, 30);
    EXPECT_TRUE(flags[1].seen);
    EXPECT_EQ(flags[2].uid, 40);

    // The arguments are a size limit of 4096 bytes and a maximum of 10 entries. Message b with
    // 5000 bytes falls out; c, dated 200, comes before a, dated 100. Unlike the flag list, this
    // one includes local copies.
    auto fetch = list_bodies_to_fetch(db(), f, 4096, 10);
    ASSERT_EQ(fetch.size(), 2u);  // b too big, uid 40 has its body
    EXPECT_EQ(fetch[0].second, -1);  // newest first
    EXPECT_EQ(fetch[1].second, 30);
    // With a limit of 1048576 bytes b qualifies too, so three messages compete and the maximum of
    // one cuts the list.
    EXPECT_EQ(list_bodies_to_fetch(db(), f, 1 << 20, 1).size(), 1u);
}

TEST_F(Messages, UnreadInboxCountHonoursSnoozeBoundary) {
    const int64_t inbox = folder(1, "INBOX", "inbox");
    const int64_t other = folder(1, "Lists");
    add(1, inbox, msg(1));
    add(1, inbox, msg(2));
    add(1, inbox, msg(3));
    auto read = msg(4);
    read.seen = true;
    add(1, inbox, read);
    add(1, other, msg(1));
    int64_t now = 0, n = 0;
    // The count reads the clock itself, so the boundary is exact only if the whole round falls
    // within one second.
    do {  // repeat when the second turned over during the check
        now = now_unix();
        ASSERT_TRUE(exec_sql(db(), "UPDATE messages SET snooze_until=? WHERE uid=2", now).ok());
        ASSERT_TRUE(exec_sql(db(), "UPDATE messages SET snooze_until=? WHERE uid=3", now + 1).ok());
        n = count_unread_inbox(db());
    } while (now_unix() != now);
    // Uid 1 was not snoozed and uid 2 is due at this very second, so both count. Uid 3 is due a
    // second later, uid 4 is read, and the last message lies outside the inbox.
    EXPECT_EQ(n, 2);
}

// The count comes off the kept counters and the index of snoozed messages:
// the pages it reads do not grow with the unread mail.
TEST_F(Messages, UnreadInboxCountReadsNoRowOfTheUnreadMail) {
    const int64_t inbox = folder(1, "INBOX", "inbox");
    // The %.200c repeats the letter 200 times, which makes the rows large: 3000 subjects take
    // about 700,000 bytes, over 150 pages of 4096 bytes. A count that scanned them would go far
    // beyond the limit of 40 below.
    ASSERT_TRUE(exec_sql(db(),
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
                         "INSERT INTO messages(account_id,folder_id,uid,subject,seen) "
                         "SELECT 1,?,i,printf('unread message number %d of the inbox %.200c',i,'x'),0 FROM n",
                         inbox)
                    .ok());
    ASSERT_TRUE(exec_sql(db(), "UPDATE messages SET snooze_until=? WHERE uid=7", now_unix() + 3600).ok());
    // Hits and misses are added because a page counts as read whether or not it was already
    // cached. Passing true sets the counters back to zero, so the second call sees just the work
    // of the count in between.
    const auto pages_read = [&](bool reset) {
        int hits = 0, misses = 0, highest = 0;
        sqlite3_db_status(db()->raw(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &highest, reset);
        sqlite3_db_status(db()->raw(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, reset);
        return hits + misses;
    };
    (void)pages_read(true);
    // All 3000 messages are unread, and one is snoozed for another hour.
    EXPECT_EQ(count_unread_inbox(db()), 2999);
    EXPECT_LT(pages_read(false), 40);
}

TEST_F(Messages, SetFieldOnlyForAllowedColumns) {
    const int64_t f = folder(1, "INBOX");
    const int64_t a = add(1, f, msg(1, "subj"));
    const int64_t b = add(1, f, msg(2, "subj"));
    const int64_t ids[] = {a, b};
    for (const char *column : {"seen", "pinned", "flagged", "answered", "category", "priority", "snooze_until"}) {
        // The value 7 in two rows sums to 14, which also shows that flag columns store the number
        // as given.
        set_message_field(db(), ids, column, 7);
        EXPECT_EQ(count(std::string("SELECT SUM(") + column + ") FROM messages"), 14) << column;
    }
    // The column name is compared exactly, case included. A name becomes part of the SQL text and
    // cannot be bound as a parameter, so anything outside the list must be ignored; otherwise the
    // third call would overwrite both seen and subject.
    set_message_field(db(), ids, "subject", 1);
    set_message_field(db(), ids, "Seen", 1);
    set_message_field(db(), ids, "seen=0, subject", 1);
    EXPECT_EQ(count("SELECT SUM(seen) FROM messages"), 14);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE subject='subj'"), 2);
    // With no ids nothing may change; an update without a condition would set every row to 0.
    set_message_field(db(), {}, "seen", 0);
    EXPECT_EQ(count("SELECT SUM(seen) FROM messages"), 14);

    set_message_flags(db(), a, false, true, false);
    // The digits stand for seen, flagged and answered. All three held 7 from the loop above, and
    // the call sets them to 0, 1 and 0, which gives 10.
    EXPECT_EQ(count("SELECT seen*100+flagged*10+answered FROM messages WHERE uid=1"), 10);
}

TEST_F(Messages, MoveLocallyTakesNextUidAndKeepsBodyAndLocation) {
    const int64_t from = folder(1, "INBOX", "inbox");
    const int64_t empty = folder(1, "Trash", "trash");
    const int64_t id = add(1, from, msg(5), "body");
    // The message gets one more than the highest uid of the target folder, so the empty folder
    // gives 1 and the second move gives 2. Its id stays the same, which keeps the body attached.
    move_message_locally(db(), id, empty);
    auto loc = message_location(db(), id);
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->folder_id, empty);
    EXPECT_EQ(loc->uid, 1);
    EXPECT_EQ(loc->path, "Trash");
    EXPECT_EQ(loc->role, "trash");
    EXPECT_EQ(load_body(db(), id), "body");
    EXPECT_EQ(max_uid(db(), empty), 1);
    // A folder without messages reports 0, which makes the first uid 1.
    EXPECT_EQ(max_uid(db(), from), 0);
    const int64_t second = add(1, from, msg(9));
    move_message_locally(db(), second, empty);
    EXPECT_EQ(message_location(db(), second)->uid, 2);

    // A message whose folder row is gone has no location.
    sql("DELETE FROM folders WHERE path='Trash'");
    EXPECT_FALSE(message_location(db(), id));
    // An id that was never stored gives the same empty result as a missing folder.
    EXPECT_FALSE(message_location(db(), 12345));
}

TEST_F(Messages, MsgidCountAndDelete) {
    const int64_t f = folder(1, "Sent");
    const int64_t id = add(1, f, msg(1, "", "x@y"), "raw");
    EXPECT_TRUE(count_msgid_in_folder(db(), f, "x@y"));
    // Message-IDs are matched with regard to case.
    EXPECT_FALSE(count_msgid_in_folder(db(), f, "X@Y"));
    delete_message(db(), id);
    EXPECT_FALSE(count_msgid_in_folder(db(), f, "x@y"));
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM fts)+(SELECT COUNT(*) FROM bodies)"), 0);

    // A row that cannot be deleted keeps its body and index entry.
    const int64_t held = add(1, f, msg(-1, "only copy", "z@y"), "local raw");
    // The trigger refuses the deletion of the row. Were the body or index row removed first and
    // not restored, a local copy would lose its only text while still being listed.
    sql("CREATE TRIGGER hold BEFORE DELETE ON messages BEGIN SELECT RAISE(ABORT,'held'); END");
    delete_message(db(), held);
    EXPECT_EQ(load_body(db(), held), "local raw");
    EXPECT_EQ(query_text(db(), "SELECT subject FROM fts WHERE rowid=?", held), "only copy");
}

}  // namespace
}  // namespace corvid::test
