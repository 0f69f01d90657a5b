// The settings document: defaults, saving every field in order, unreadable or partial documents and
// float fields.
#include "store/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "store/schema.h"
#include "support/memory_store.h"

namespace corvid {
namespace {

// Checks that settings survive as one JSON text under the key "app": the exact text a save leaves,
// and the Settings value a load makes from it. Two reference documents anchor the tests, this one
// with the defaults and one with every field changed. The failure cases that alter a single member
// start from the changed document, so a load that kept even one other stored field would differ
// from the expected defaults. A new field has to go into both documents and into changed_settings,
// at its place in the saved order.
const char *const kDefaultDocument =
    "{\"english\":false,\"dark\":true,\"close_to_tray\":true,\"autostart\":false,\"start_hidden\":false,"
    "\"notify\":true,\"sound\":true,\"dnd\":false,\"undo_secs\":10,\"initial_count\":1000,\"mark_read_secs\":1,"
    "\"sort\":\"DateDesc\",\"left_w\":250.0,\"reader_w\":560.0,\"list_w\":440.0,\"font_scale\":1.0,"
    "\"check_attach_warning\":true,\"offline\":false,\"block_images\":true,\"spam_filter\":true,"
    "\"html_template\":\"\",\"ai_backend\":0,\"always_read_receipt\":false,\"delivery_receipt\":true,"
    "\"account_order\":[]}";

// Every field away from its default.
Settings changed_settings() {
    Settings s;
    s.english = true;
    s.dark = false;
    s.close_to_tray = false;
    s.autostart = true;
    s.start_hidden = true;
    s.notify = false;
    s.sound = false;
    s.dnd = true;
    s.undo_secs = 0;
    // 2^32 - 1, the largest 32-bit unsigned value, has to come back intact; the unreadable cases
    // try 4294967296, one past it, in undo_secs.
    s.initial_count = 4294967295u;
    s.mark_read_secs = 3;
    s.sort = SortOrder::Subject;
    s.left_w = 300.5f;
    // 1.1 has no exact float form, so this pins the short text 1.1 rather than the widened
    // 1.10000002384.
    s.reader_w = 1.1f;
    // A negative width and a font scale of 5 are expected back unchanged: neither saving nor
    // loading clamps them.
    s.list_w = -20.0f;
    s.font_scale = 5.0f;
    s.check_attach_warning = false;
    s.offline = true;
    s.block_images = false;
    s.spam_filter = false;
    s.html_template = "<html>{{body}}</html>";
    s.ai_backend = 1;
    s.always_read_receipt = true;
    s.delivery_receipt = false;
    // Both ends of the int64_t range show that ids do not pass through a double, which would round
    // 9223372036854775807 up by one.
    s.account_order = {3, -1, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
    return s;
}

const char *const kChangedDocument =
    "{\"english\":true,\"dark\":false,\"close_to_tray\":false,\"autostart\":true,\"start_hidden\":true,"
    "\"notify\":false,\"sound\":false,\"dnd\":true,\"undo_secs\":0,\"initial_count\":4294967295,"
    "\"mark_read_secs\":3,\"sort\":\"Subject\",\"left_w\":300.5,\"reader_w\":1.1,\"list_w\":-20.0,"
    "\"font_scale\":5.0,\"check_attach_warning\":false,\"offline\":true,\"block_images\":false,"
    "\"spam_filter\":false,\"html_template\":\"<html>{{body}}</html>\",\"ai_backend\":1,"
    "\"always_read_receipt\":true,\"delivery_receipt\":false,"
    "\"account_order\":[3,-1,9223372036854775807,-9223372036854775808]}";

class SettingsTest : public test::MemoryStoreTest {
protected:
    // Stores a raw document and loads the settings from it.
    Settings load_from(std::string_view document) {
        // Bypasses save_settings, so the row can hold text that a save would not produce. Each
        // call replaces the row, which keeps repeated loads in one test independent.
        put_setting(db(), "app", document);
        return load_settings(db());
    }
};

TEST_F(SettingsTest, DefaultsSaveAsOneCompactLineAndLoadBack) {
    save_settings(db(), Settings{});
    EXPECT_EQ(get_setting(db(), "app"), kDefaultDocument);
    EXPECT_EQ(load_settings(db()), Settings{});
}

TEST_F(SettingsTest, EveryChangedFieldSavesInOrderAndLoadsBack) {
    save_settings(db(), changed_settings());
    EXPECT_EQ(get_setting(db(), "app"), kChangedDocument);
    EXPECT_EQ(load_settings(db()), changed_settings());
    // A later save replaces the one row.
    save_settings(db(), Settings{});
    EXPECT_EQ(get_setting(db(), "app"), kDefaultDocument);
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM settings"), 1);
}

TEST_F(SettingsTest, NoRowGivesDefaultsAndWritesNothing) {
    EXPECT_EQ(get_setting(db(), "app"), std::nullopt);
    EXPECT_EQ(load_settings(db()), Settings{});
    // Loading must not store the defaults as a side effect.
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM settings"), 0);
}

TEST_F(SettingsTest, SettingRowsAreReadOnlyAsText) {
    put_setting(db(), "k", "one");
    put_setting(db(), "k", "two");
    EXPECT_EQ(get_setting(db(), "k"), "two");
    EXPECT_EQ(get_setting(db(), "K"), std::nullopt);
    // Bound as a blob, the value keeps that type in SQLite whatever the column's affinity. The
    // bytes are a readable document with changed values, so getting defaults proves that the type
    // was refused, not the content.
    ASSERT_TRUE(exec_sql(db(), "INSERT INTO settings(key,value) VALUES('app',?)", Blob{kChangedDocument}).ok());
    EXPECT_EQ(get_setting(db(), "app"), std::nullopt);
    EXPECT_EQ(load_settings(db()), Settings{});
}

// The changed document with one member's text replaced.
std::string changed_with(std::string_view member, std::string_view replacement) {
    std::string doc = kChangedDocument;
    // Only the first match is replaced, and the member must be spelled exactly as in the document.
    // If it is absent, the expectation names it and replace then throws std::out_of_range.
    const auto at = doc.find(member);
    EXPECT_NE(at, std::string::npos) << member;
    doc.replace(at, member.size(), replacement);
    return doc;
}

// One bad member discards the whole document, not just that field. The cases cover repeated keys
// (even inside an unknown member), numbers out of range or written as 10.0 or 1e1 for an integer,
// wrong types, unknown sort names, trailing text, top-level values that are not objects, and a
// missing closing brace.
TEST_F(SettingsTest, AnyUnreadableDocumentGivesAllDefaults) {
    const std::string cases[] = {
        changed_with("\"dnd\":true", "\"dnd\":true,\"dnd\":true"),
        changed_with("\"undo_secs\":0", "\"undo_secs\":-1"),
        changed_with("\"undo_secs\":0", "\"undo_secs\":4294967296"),
        changed_with("\"undo_secs\":0", "\"undo_secs\":10.0"),
        changed_with("\"undo_secs\":0", "\"undo_secs\":1e1"),
        changed_with("\"ai_backend\":1", "\"ai_backend\":256"),
        changed_with("\"sort\":\"Subject\"", "\"sort\":\"Newest\""),
        changed_with("\"sort\":\"Subject\"", "\"sort\":\"subject\""),
        changed_with("\"sort\":\"Subject\"", "\"sort\":3"),
        changed_with("\"dark\":false", "\"dark\":\"yes\""),
        changed_with("\"dark\":false", "\"dark\":0"),
        changed_with("\"dark\":false", "\"dark\":null"),
        changed_with("\"left_w\":300.5", "\"left_w\":null"),
        changed_with("\"left_w\":300.5", "\"left_w\":\"300\""),
        changed_with("\"html_template\":\"<html>{{body}}</html>\"", "\"html_template\":null"),
        changed_with("\"account_order\":[3,", "\"account_order\":[3.5,"),
        changed_with("\"account_order\":[3,", "\"account_order\":[\"3\","),
        changed_with("\"account_order\":[3,", "\"account_order\":[9223372036854775808,"),
        changed_with("\"english\":true", "\"english\":true,\"x\":{\"a\":1,\"a\":2}"),
        std::string(kChangedDocument) + "x",
        std::string(kChangedDocument) + "{}",
        "",
        " \n",
        "[true,false]",
        "\"app\"",
        "null",
        "{\"dark\":false",
    };
    for (const auto &doc : cases) EXPECT_EQ(load_from(doc), Settings{}) << doc;
}

TEST_F(SettingsTest, UnknownAndMissingKeysKeepTheRest) {
    // Extra keys (any value, letter case counts) are skipped.
    Settings loaded = load_from(changed_with("\"english\":true", "\"Dark\":true,\"extra\":{\"a\":[1,null,{}]},\"english\":true"));
    // "Dark":true did not touch dark, which is still false as stored.
    EXPECT_EQ(loaded, changed_settings());

    // Missing keys take their defaults; the others keep their stored values.
    std::string doc = changed_with(",\"ai_backend\":1", "");
    // account_order is the last member, so cutting at its comma and adding a brace leaves a valid
    // object without it.
    doc = doc.substr(0, doc.find(",\"account_order\"")) + "}";
    loaded = load_from(doc);
    Settings expected = changed_settings();
    expected.ai_backend = 0;
    expected.account_order.clear();
    EXPECT_EQ(loaded, expected);

    // An empty object is readable and merely lacks every key, unlike the blank text among the
    // unreadable cases.
    EXPECT_EQ(load_from(" {} \n"), Settings{});
}

// Float fields are laxer than integer ones: 300 and -1 need no decimal point, and 0.05e2 reads as
// 5. Blanks around the document and its tokens are allowed.
TEST_F(SettingsTest, FloatFieldsTakeIntegersAndKeepValuesAsStored) {
    const Settings loaded = load_from(" {\n \"left_w\" : 300 , \"font_scale\":0.05e2, \"list_w\":-1}\t");
    EXPECT_EQ(loaded.left_w, 300.0f);
    EXPECT_EQ(loaded.font_scale, 5.0f);
    EXPECT_EQ(loaded.list_w, -1.0f);
    EXPECT_EQ(loaded.reader_w, 560.0f);
}

// JSON has no text for NaN or infinity, so the save substitutes the default of that one field and
// leaves the others alone. Otherwise the next load could lose every setting.
TEST_F(SettingsTest, NonFiniteFloatIsSavedAsItsFieldDefault) {
    Settings s = changed_settings();
    s.reader_w = std::numeric_limits<float>::quiet_NaN();
    s.font_scale = -std::numeric_limits<float>::infinity();
    save_settings(db(), s);
    const auto doc = get_setting(db(), "app");
    ASSERT_TRUE(doc);
    // The comma in the searched text marks the end of the number, so 560.05 would not match.
    EXPECT_NE(doc->find("\"reader_w\":560.0,"), std::string::npos) << *doc;
    EXPECT_NE(doc->find("\"font_scale\":1.0,"), std::string::npos) << *doc;
    Settings expected = changed_settings();
    expected.reader_w = 560.0f;
    expected.font_scale = 1.0f;
    EXPECT_EQ(load_settings(db()), expected);
}

TEST_F(SettingsTest, TemplateTextEscapesExactlyAndRoundTrips) {
    Settings s;
    // The NUL is appended as a char because a string built from a literal pointer stops at the
    // first NUL.
    s.html_template = std::string("<p style=\"x\">\\n\x01\x1f\b\f\n\r\t/\x7f Здравей, €") + '\0' + "end";
    save_settings(db(), s);
    const auto doc = get_setting(db(), "app");
    ASSERT_TRUE(doc);
    EXPECT_NE(doc->find("\"html_template\":\"<p style=\\\"x\\\">\\\\n\\u0001\\u001f\\b\\f\\n\\r\\t/\x7f Здравей, €\\u0000end\","),
              std::string::npos)
        << *doc;
    EXPECT_EQ(load_settings(db()), s);
}

TEST(SortOrderNames, EachVariantHasItsExactName) {
    const std::pair<SortOrder, const char *> names[] = {{SortOrder::DateDesc, "DateDesc"},
                                                        {SortOrder::DateAsc, "DateAsc"},
                                                        {SortOrder::From, "From"},
                                                        {SortOrder::Subject, "Subject"},
                                                        {SortOrder::Size, "Size"}};
    for (const auto &[order, name] : names) {
        EXPECT_EQ(sort_order_name(order), name);
        EXPECT_EQ(sort_order_from_name(name), order);
    }
    // Names match by exact case, so "size" gives no value although "Size" does.
    EXPECT_EQ(sort_order_from_name("size"), std::nullopt);
    EXPECT_EQ(sort_order_from_name(""), std::nullopt);
}

}  // namespace
}  // namespace corvid
