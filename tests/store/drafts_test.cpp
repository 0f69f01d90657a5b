// Draft documents and the drafts table: strict reading, compact writing, autosave and failed writes.
#include "store/drafts.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "store/schema.h"
#include "support/memory_store.h"

namespace corvid {
namespace {

// The tests build drafts from one sample and its exact JSON text. They first check
// write_draft_json and read_draft_json on their own, then through save_draft and list_drafts on a
// database. The table tests compare three views of a draft: the struct in memory, whose id and
// updated save_draft fills in, the stored document, and the columns of its row. Temporary triggers
// refuse or drop writes, so that the id left in the struct can be checked after a save that did
// not happen.
Draft sample_draft() {
    Draft d;
    d.account_id = 4;
    d.to = "ana@example.org; Борис <b@example.org>";
    d.cc = "c@example.org";
    d.subject = "Re: \"план\"";
    d.body = "Line one\nLine two\t\x01";
    d.attachments = {"/home/u/a.pdf", "C:\\files\\b.txt"};
    d.in_reply_to = "<m1@example.org>";
    d.references = "<m0@example.org> <m1@example.org>";
    d.read_receipt = true;
    d.priority = 1;
    d.updated = 1700000000;
    return d;
}

// Must stay in step with sample_draft(): id and bcc are not set there, so they appear as 0 and "".
// The tab and the 0x01 byte of the body are escaped, while Cyrillic and slashes stand as they are.
// sample_with() searches this text, so a change here can also break the snippets its callers pass.
const char *const kSampleDocument =
    "{\"id\":0,\"account_id\":4,\"to\":\"ana@example.org; Борис <b@example.org>\",\"cc\":\"c@example.org\","
    "\"bcc\":\"\",\"subject\":\"Re: \\\"план\\\"\",\"body\":\"Line one\\nLine two\\t\\u0001\","
    "\"attachments\":[\"/home/u/a.pdf\",\"C:\\\\files\\\\b.txt\"],\"in_reply_to\":\"<m1@example.org>\","
    "\"references\":\"<m0@example.org> <m1@example.org>\",\"read_receipt\":true,\"priority\":1,"
    "\"updated\":1700000000}";

TEST(DraftDocument, WritesCompactlyInOrderAndReadsBack) {
    EXPECT_EQ(write_draft_json(sample_draft()), kSampleDocument);
    const auto back = read_draft_json(kSampleDocument);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, sample_draft());
    // Empty values are written out, not left out, because the reader refuses a document that lacks
    // a required member.
    EXPECT_EQ(write_draft_json(Draft{}),
              "{\"id\":0,\"account_id\":0,\"to\":\"\",\"cc\":\"\",\"bcc\":\"\",\"subject\":\"\",\"body\":\"\","
              "\"attachments\":[],\"in_reply_to\":\"\",\"references\":\"\",\"read_receipt\":false,\"priority\":0,"
              "\"updated\":0}");
}

// The sample document with one member's text replaced.
std::string sample_with(std::string_view member, std::string_view replacement) {
    std::string doc = kSampleDocument;
    // Only the first match is replaced, so a caller passes enough text to be unique. A snippet
    // that is not found is reported here before replace throws std::out_of_range for npos.
    const auto at = doc.find(member);
    EXPECT_NE(at, std::string::npos) << member;
    doc.replace(at, member.size(), replacement);
    return doc;
}

TEST(DraftDocument, EveryFieldButUpdatedMustBePresent) {
    // The comma before the member goes too; left behind, it would make the document malformed and
    // the test would check the wrong thing.
    const auto without_updated = read_draft_json(sample_with(",\"updated\":1700000000", ""));
    ASSERT_TRUE(without_updated.ok());
    Draft expected = sample_draft();
    expected.updated = 0;
    EXPECT_EQ(*without_updated, expected);

    const char *const required[] = {"id", "account_id", "to", "cc", "bcc", "subject", "body",
                                    "attachments", "in_reply_to", "references", "read_receipt", "priority"};
    // The opening quote in the search keeps "id": from matching inside "account_id":. The elements
    // are std::string so that + can join them to literals.
    for (const std::string key : required) {
        // Renaming the key keeps the document well-formed but drops the field.
        const std::string renamed = sample_with("\"" + key + "\":", "\"x_" + key + "\":");
        EXPECT_FALSE(read_draft_json(renamed).ok()) << renamed;
    }
}

TEST(DraftDocument, StrictAboutTypesRepeatsAndTrailingText) {
    // Unknown members are skipped whatever they nest, and white space around the object is
    // allowed.
    EXPECT_TRUE(read_draft_json(sample_with("{\"id\":0", " {\"extra\":[1,{\"x\":null}],\"id\":0") + "\n").ok());
    // Each of the edited samples breaks one rule and stays well-formed JSON. For the null subject,
    // the old text moves under the unknown key x, so null is the only thing left to refuse. The id
    // 9223372036854775808 is one above the largest int64_t.
    const std::string bad[] = {
        sample_with("\"cc\":", "\"to\":\"x\",\"cc\":"),
        sample_with("\"priority\":1", "\"priority\":256"),
        sample_with("\"priority\":1", "\"priority\":-1"),
        sample_with("\"priority\":1", "\"priority\":1.0"),
        sample_with("\"id\":0", "\"id\":9223372036854775808"),
        sample_with("\"account_id\":4", "\"account_id\":\"4\""),
        sample_with("\"read_receipt\":true", "\"read_receipt\":1"),
        sample_with("\"subject\":", "\"subject\":null,\"x\":"),
        sample_with("\"attachments\":[", "\"attachments\":[1,"),
        sample_with("\"attachments\":[\"/home/u/a.pdf\",\"C:\\\\files\\\\b.txt\"]", "\"attachments\":\"a\""),
        std::string(kSampleDocument) + "}",
        "",
        "[]",
    };
    for (const auto &doc : bad) EXPECT_FALSE(read_draft_json(doc).ok()) << doc;
}

class DraftsTable : public test::MemoryStoreTest {
protected:
    // Reads the column directly, so a test sees what was written and not what list_drafts makes of
    // it.
    std::optional<std::string> stored_document(int64_t id) {
        return query_text(db(), "SELECT data FROM drafts WHERE id=?", id);
    }
    // A count that cannot be read becomes -1, which no real count equals.
    int64_t row_count() { return query_int(db(), "SELECT count(*) FROM drafts").value_or(-1); }
};

TEST_F(DraftsTable, FirstSaveInsertsLaterSavesUpdateTheSameRow) {
    Draft d = sample_draft();
    // Taken before the save, so the two checks below bracket the time it sets. The sample's own
    // 1700000000 lies in the past and would fail the first of them.
    const int64_t before = now_unix();
    ASSERT_TRUE(save_draft(db(), d).ok());
    ASSERT_NE(d.id, 0);
    EXPECT_GE(d.updated, before);
    EXPECT_LE(d.updated, now_unix());
    // A missing row becomes "", which the reader refuses, so the test stops at the assertion
    // below.
    auto first = read_draft_json(stored_document(d.id).value_or(""));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->id, 0);  // the row id is the identity, not the document's
    EXPECT_EQ(first->updated, d.updated);

    auto listed = list_drafts(db());
    ASSERT_EQ(listed.size(), 1u);
    // The document holds id 0 and d holds the row id, so equality shows that list_drafts takes the
    // id from the row.
    EXPECT_EQ(listed[0], d);

    const int64_t id = d.id;
    d.subject = "changed";
    // A time far in the past, so the check against before fails unless the save replaces it.
    d.updated = 5;
    ASSERT_TRUE(save_draft(db(), d).ok());
    EXPECT_EQ(d.id, id);
    EXPECT_GE(d.updated, before);
    EXPECT_EQ(row_count(), 1);
    auto second = read_draft_json(stored_document(id).value_or(""));
    ASSERT_TRUE(second.ok());
    // Includes the id: on an update the struct already has its row id, and the document is written
    // with it, unlike after the first save.
    EXPECT_EQ(*second, d);
    EXPECT_EQ(query_int(db(), "SELECT updated FROM drafts WHERE id=?", id), d.updated);
}

TEST_F(DraftsTable, AutosaveAfterTheRowWasDeletedStoresANewRow) {
    Draft d = sample_draft();
    ASSERT_TRUE(save_draft(db(), d).ok());
    const int64_t old_id = d.id;
    // Keeps a higher id in use. SQLite normally gives a new row one more than the largest id, so
    // with rows 1 and 2 and row 1 deleted the next is 3; without this row the freed id could come
    // back.
    Draft other = sample_draft();
    ASSERT_TRUE(save_draft(db(), other).ok());
    ASSERT_TRUE(exec_sql(db(), "DELETE FROM drafts WHERE id=?", old_id).ok());

    d.body = "written after the row was removed";
    ASSERT_TRUE(save_draft(db(), d).ok());
    EXPECT_NE(d.id, 0);
    EXPECT_NE(d.id, old_id);
    EXPECT_NE(d.id, other.id);
    EXPECT_EQ(row_count(), 2);
    auto stored = read_draft_json(stored_document(d.id).value_or(""));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->body, d.body);
    // The fallback insert writes the document as a first save does, without the id of the deleted
    // row.
    EXPECT_EQ(stored->id, 0);
}

TEST_F(DraftsTable, FailedWritesKeepWhatWasStored) {
    Draft d = sample_draft();
    ASSERT_TRUE(save_draft(db(), d).ok());
    const int64_t id = d.id;
    const auto stored = stored_document(id);

    // A failed update leaves the row and the id as they were.
    ASSERT_TRUE(exec_sql(db(), "CREATE TEMP TRIGGER no_update BEFORE UPDATE ON drafts BEGIN SELECT RAISE(ABORT,'refused'); END").ok());
    d.subject = "lost";
    EXPECT_FALSE(save_draft(db(), d).ok());
    EXPECT_EQ(d.id, id);
    EXPECT_EQ(stored_document(id), stored);
    EXPECT_EQ(row_count(), 1);

    // A failed insert leaves id 0, so the next save inserts again.
    ASSERT_TRUE(exec_sql(db(), "CREATE TEMP TRIGGER no_insert BEFORE INSERT ON drafts BEGIN SELECT RAISE(ABORT,'refused'); END").ok());
    Draft fresh = sample_draft();
    EXPECT_FALSE(save_draft(db(), fresh).ok());
    EXPECT_EQ(fresh.id, 0);
    // With the table empty an UPDATE matches no row, so no_update cannot fire, and the save
    // reaches the insert that no_insert refuses.
    ASSERT_TRUE(exec_sql(db(), "DELETE FROM drafts").ok());
    EXPECT_FALSE(save_draft(db(), d).ok());  // row gone and the insert refused
    EXPECT_EQ(d.id, 0);
    EXPECT_EQ(row_count(), 0);

    // no_update may stay: there is no row left for it to guard.
    ASSERT_TRUE(exec_sql(db(), "DROP TRIGGER no_insert").ok());
    ASSERT_TRUE(save_draft(db(), d).ok());
    EXPECT_NE(d.id, 0);
    EXPECT_EQ(row_count(), 1);
}

TEST_F(DraftsTable, AnInsertATriggerDropsIsNoSave) {
    // RAISE(IGNORE) drops the row without an error; the last row id would
    // then name another draft.
    Draft other = sample_draft();
    // Gives the connection a last row id, so a save that trusted it would hand fresh the id of
    // this draft.
    ASSERT_TRUE(save_draft(db(), other).ok());
    ASSERT_TRUE(exec_sql(db(), "CREATE TEMP TRIGGER drop_insert BEFORE INSERT ON drafts BEGIN SELECT RAISE(IGNORE); END").ok());
    Draft fresh = sample_draft();
    EXPECT_FALSE(save_draft(db(), fresh).ok());
    EXPECT_EQ(fresh.id, 0);
    EXPECT_EQ(row_count(), 1);
}

TEST_F(DraftsTable, ListsNewestFirstByColumnAndKeepsUnreadableRows) {
    // The document times contradict the column times on purpose: a has 1 in its document and 300
    // in its row, b has 999 and 200. Sorting by the document would put b first.
    Draft a = sample_draft();
    a.subject = "a";
    a.updated = 1;  // the document's time is kept as written
    Draft b = sample_draft();
    b.subject = "b";
    b.updated = 999;
    // Writes rows past save_draft, which would set its own time. ASSERT_TRUE needs a function
    // returning void, and on failure it leaves only this lambda.
    const auto add = [&](int64_t id, const std::string &data, int64_t updated) {
        ASSERT_TRUE(exec_sql(db(), "INSERT INTO drafts(id,data,updated) VALUES(?,?,?)", id, data, updated).ok());
    };
    add(10, write_draft_json(a), 300);
    add(11, write_draft_json(b), 200);
    add(12, "{\"to\":", 250);
    // Has the newest column time, so it would come first if it were listed.
    ASSERT_TRUE(exec_sql(db(), "INSERT INTO drafts(id,data,updated) VALUES(13,?,400)", Blob{write_draft_json(a)}).ok());

    const auto listed = list_drafts(db());
    ASSERT_EQ(listed.size(), 3u);  // the BLOB row is left out
    EXPECT_EQ(listed[0].id, 10);
    EXPECT_EQ(listed[0].subject, "a");
    EXPECT_EQ(listed[0].updated, 1);
    // An unreadable document lists as an empty draft with its row's id and
    // the time of the row's last save.
    Draft unreadable;
    unreadable.id = 12;
    unreadable.updated = 250;
    EXPECT_EQ(listed[1], unreadable);
    EXPECT_EQ(listed[2].id, 11);
    EXPECT_EQ(listed[2].updated, 999);
}

TEST_F(DraftsTable, EmptyTableListsNothing) {
    EXPECT_TRUE(list_drafts(db()).empty());
}

}  // namespace
}  // namespace corvid
