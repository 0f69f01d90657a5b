/*
 * Checks that contacts survive the trip from the database to a vCard file and back, and that the
 * reported counts and errors match what was stored. The tests fill the table or write card text by
 * hand, run the export or import on a file in the temporary folder, then read the table again. SQL
 * triggers play the part of storage failures, refusing a single row or spoiling the commit.
 */
#include <gtest/gtest.h>

#include "import/vcard.h"
#include "store/contacts.h"
#include "store/schema.h"
#include "support/memory_store.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

class VCardStore : public test::MemoryStoreTest {
protected:
    test::TempDir dir;
};

TEST_F(VCardStore, RoundTripOfThreeContacts) {
    std::string long_name;
    // Fifty two-byte characters make 100 bytes, so the FN line passes 75 bytes and the trip also
    // covers folding.
    for (int i = 0; i < 50; ++i) long_name += "\xD0\x98";
    EXPECT_TRUE(save_contact(db(), "ivan@x.bg", "Petrov, Ivan; \\ Jr.", "+359 1", "", "a note").ok());
    EXPECT_TRUE(save_contact(db(), "nobody@x.bg", "", "", "", "").ok());
    EXPECT_TRUE(save_contact(db(), "long@x.bg", long_name, "", "Acme; Sales", "").ok());
    ASSERT_TRUE(note_contact_use(db(), "collected@x.bg", "Collected", 3).ok());
    const auto before = list_contacts(db());
    ASSERT_EQ(before.size(), 4u);

    const auto file = dir / "book.vcf";
    auto n = export_vcards(db(), file);
    ASSERT_TRUE(n.ok()) << n.error();
    EXPECT_EQ(*n, 4);
    const std::string text = test::read_file(file);
    EXPECT_EQ(text.find("a note"), std::string::npos);  // notes are not written
    EXPECT_NE(text.find("FN:nobody@x.bg\r\n"), std::string::npos);

    // With the table emptied, the four contacts found later can only come from the file.
    sql("DELETE FROM contacts");
    const auto summary = import_vcards(db(), file).value();
    EXPECT_TRUE(summary.errors.empty());
    EXPECT_EQ(summary.contacts, 4);
    EXPECT_EQ(summary.messages, 0);
    const auto after = list_contacts(db());
    ASSERT_EQ(after.size(), 4u);
    for (const auto &b : before) {
        // Matched by address, since a contact saved without a name returns with its address as the
        // name.
        const auto it = std::find_if(after.begin(), after.end(), [&](const Contact &c) { return c.email == b.email; });
        ASSERT_NE(it, after.end()) << b.email;
        EXPECT_EQ(it->name, b.name.empty() ? b.email : b.name);
        EXPECT_EQ(it->phone, b.phone);
        EXPECT_EQ(it->company, b.company);
        EXPECT_TRUE(it->saved);
    }
}

TEST_F(VCardStore, EmptyBookWritesAnEmptyFileAndUnwritablePathFails) {
    const auto file = dir / "empty.vcf";
    EXPECT_EQ(export_vcards(db(), file).value_or(-1), 0);
    EXPECT_EQ(test::read_file(file), "");
    auto bad = export_vcards(db(), dir / "missing-dir" / "x.vcf");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("missing-dir"), std::string::npos);
}

TEST_F(VCardStore, ImportCountsOnlyStoredContacts) {
    const auto file = dir / "in.vcf";
    test::write_file(file,
                     "BEGIN:VCARD\nFN:Two\nEMAIL:a@x.bg\nEMAIL:b@x.bg\nEND:VCARD\n"
                     "BEGIN:VCARD\nFN:No at\nEMAIL:plain\nEND:VCARD\n"
                     "BEGIN:VCARD\nFN:Refused\nEMAIL:bad@x.bg\nEND:VCARD\n"
                     "BEGIN:VCARD\nFN:No end\nEMAIL:c@x.bg\n");
    sql("CREATE TRIGGER refuse BEFORE INSERT ON contacts WHEN NEW.email='bad@x.bg' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const auto summary = import_vcards(db(), file).value();
    EXPECT_TRUE(summary.errors.empty());
    EXPECT_EQ(summary.contacts, 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE name='Two' AND saved=1"), 2);

}

TEST_F(VCardStore, FailedCommitIsRolledBackAndReported) {
    // A deferred foreign key that the import's rows break makes COMMIT fail.
    sql("PRAGMA foreign_keys=ON");
    sql("CREATE TABLE parent(id INTEGER PRIMARY KEY)");
    // INITIALLY DEFERRED puts the check off until COMMIT. The parent table stays empty, so the
    // trigger's 42 is still an orphan then; an immediate key would fail at the insert instead.
    sql("CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    sql("CREATE TRIGGER orphan AFTER INSERT ON contacts BEGIN INSERT INTO child VALUES(42); END");
    const auto file = dir / "in.vcf";
    test::write_file(file, "BEGIN:VCARD\nEMAIL:a@x.bg\nEND:VCARD\n");
    const auto summary = import_vcards(db(), file).value();
    ASSERT_EQ(summary.errors.size(), 1u);
    // The insert itself went through, yet the count must be 0 because the rollback took the row
    // away.
    EXPECT_EQ(summary.contacts, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 0);
    // The connection is usable again: no transaction was left open.
    sql("DROP TRIGGER orphan");
    EXPECT_EQ(import_vcards(db(), file).value().contacts, 1);
}

}  // namespace
}  // namespace corvid
