// The companion's output formats: the pretty JSON layout and its escapes, the
// JSON records, the fixed-width text lines counted in Unicode scalar values,
// the local date text, and texts from mail made safe for a terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/text.h"
#include "bin/corvidmail-cli/format.h"
#include "bin/corvidmail-cli/printer.h"
#include "bin/corvidmail-cli/records.h"

namespace corvid::cli {
namespace {

// Drives each printer call against a string buffer and compares the resulting bytes whole, so a
// changed blank, mark or line end fails a test. The fixture fixes the two process-wide inputs to
// the expected text, the time zone and the interface language, before each test. `printed` then
// makes a new printer for each call, so nothing carries over from one output to the next. Row
// tests start from `row`, which gives a seen message at a known minute, and change only the fields
// they are about. The streaming test makes its own printer, because it has to watch the buffer
// between rows.
class PrinterTest : public ::testing::Test {
protected:
    // The C library takes the zone from TZ, and `tzset` makes it read the changed value. Setting
    // it before each test also undoes the Sofia zone that the last test leaves behind.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The expected role names are Bulgarian, such as "Входящи", so the language must be off
        // English before anything is printed.
        set_english(false);
    }
    // The folder test ends with English on; without this reset, later tests in the same process
    // outside this fixture would inherit it. TZ is not restored here.
    void TearDown() override { set_english(false); }

    // What one printer call writes in a mode.
    template <class Call>
    static std::string printed(OutputMode mode, Call call) {
        // The printer keeps writing into `out`, so `out` is declared first and outlives it.
        std::string out;
        auto printer = make_printer(mode, out);
        call(*printer);
        return out;
    }
};

// Falls on a whole minute, so adding up to 59 seconds still prints 13:00.
constexpr int64_t kMarch3 = 1709470800;  // 2024-03-03 13:00 UTC

// `seen` is true so that the two mark columns stay blank unless a test asks for them. Fields not
// set here, such as `size` and `snippet`, keep their defaults.
MessageRow row(int64_t id, std::string from_name, std::string subject) {
    MessageRow m;
    m.id = id;
    m.account_id = 1;
    m.folder_id = 2;
    m.from_name = std::move(from_name);
    m.from_addr = "ana@example.org";
    m.subject = std::move(subject);
    m.date = kMarch3;
    m.seen = true;
    return m;
}

TEST_F(PrinterTest, JsonKeysSortByBytesAndOnlyTheRequiredCharactersAreEscaped) {
    // The keys are given out of order on purpose. The literal is split after `\x1b` because a hex
    // escape takes in every hex digit that follows: `\x1bc` would be read as one character instead
    // of ESC and "c".
    const Json value{{"ok", true}, {"count", 2}, {"Zed", nullptr}, {"from_name", "x"}, {"from", "y"},
                     {"text", "a\tb\x1b" "c\"d\\e/f\x7f" "g\b\f\n\r\x01 ж"}, {"list", Json::array()},
                     {"obj", Json::object()}, {"n", -5}};
    EXPECT_EQ(pretty_json(value),
              "{\n"
              "  \"Zed\": null,\n"
              "  \"count\": 2,\n"
              "  \"from\": \"y\",\n"
              "  \"from_name\": \"x\",\n"
              "  \"list\": [],\n"
              "  \"n\": -5,\n"
              "  \"obj\": {},\n"
              "  \"ok\": true,\n"
              "  \"text\": \"a\\tb\\u001bc\\\"d\\\\e/f\x7fg\\b\\f\\n\\r\\u0001 ж\"\n"
              "}");
    // Each nesting level adds two blanks, in arrays as in objects, and the document itself ends
    // without a line feed.
    EXPECT_EQ(pretty_json(Json{{"a", Json{{"b", Json::array({1, "x"})}}}}),
              "{\n  \"a\": {\n    \"b\": [\n      1,\n      \"x\"\n    ]\n  }\n}");
    EXPECT_EQ(compact_json(Json{{"ok", false}, {"error", "ж\n"}}), "{\"error\":\"ж\\n\",\"ok\":false}");
    // Bytes that are not UTF-8 do not stop the document.
    EXPECT_EQ(compact_json(Json("a\xff" "b")), "\"a\xEF\xBF\xBD" "b\"");
}

// In text, an empty message list says so in words while empty folder and contact lists give one
// blank line. In JSON an empty list is `[]`, which a script can still parse.
TEST_F(PrinterTest, EmptyListsPrintTheirOwnForms) {
    const std::vector<MessageRow> none;
    EXPECT_EQ(printed(OutputMode::Text, [&](Printer &p) { p.messages(none); }), "(няма писма)\n");
    EXPECT_EQ(printed(OutputMode::Json, [&](Printer &p) { p.messages(none); }), "[]\n");
    EXPECT_EQ(printed(OutputMode::Text, [&](Printer &p) { p.folders(std::vector<Folder>{}); }), "\n");
    EXPECT_EQ(printed(OutputMode::Text, [&](Printer &p) { p.contacts(std::vector<Contact>{}); }), "\n");
    EXPECT_EQ(printed(OutputMode::Json, [&](Printer &p) { p.outbox(std::vector<OutboxItem>{}); }), "[]\n");
}

TEST_F(PrinterTest, MessageLinesCountCharactersNotBytes) {
    MessageRow unseen = row(42, "", "Отчет");
    unseen.seen = false;
    unseen.flagged = true;
    // The sender column is 26 characters wide. A Cyrillic letter takes two bytes in UTF-8, so the
    // 26-letter name is 52 bytes; a width counted in bytes would cut it in half and shift the
    // subject. The id column is 7 wide, and the nine-digit id pushes its line to the right instead
    // of losing digits.
    const std::vector<MessageRow> rows = {
        unseen,                                                      // no name: the address
        row(7, "Абвгдежзийклмнопрстуфхцчшщ", "cut"),                 // 26 letters fit exactly
        row(8, "Абвгдежзийклмнопрстуфхцчшщъьюя", "long"),            // 30 letters: first 26
        row(123456789, "Bob", "wide id"),                            // widens, never cut
    };
    // The first row shows both marks, unseen and flagged; the seen rows hold two blanks in their
    // place, which keeps the senders aligned. One blank line closes a list that has rows.
    EXPECT_EQ(printed(OutputMode::Text, [&](Printer &p) { p.messages(rows); }),
              "     42 2024-03-03 13:00 \u25CF\u2691 ana@example.org            Отчет\n"
              "      7 2024-03-03 13:00    Абвгдежзийклмнопрстуфхцчшщ cut\n"
              "      8 2024-03-03 13:00    Абвгдежзийклмнопрстуфхцчшщ long\n"
              "123456789 2024-03-03 13:00    Bob                        wide id\n"
              "\n");
}

// A list printed as its rows come writes the bytes of the list printed
// whole (in JSON, those of the whole array made pretty at once), a piece at
// a time once the buffer holds a piece's worth, never holding much more.
TEST_F(PrinterTest, AListPrintedAsItsRowsComeIsTheListPrintedWhole) {
    // The different divisors make the fields vary independently from row to row. Row 0 meets the
    // special cases together: no name, a subject with control characters, unseen, flagged,
    // answered, an attachment and a snippet that is not UTF-8. Even the run with one row therefore
    // covers them.
    std::vector<MessageRow> rows;
    for (int i = 0; i < 2000; ++i) {
        MessageRow m = row(i + 1, i % 3 ? "Мария Петрова" : "", i % 5 ? "Фактура за март" : "Hi\x1b[31m\nforged\tline");
        m.seen = i % 2;
        m.flagged = i % 7 == 0;
        m.answered = i % 11 == 0;
        m.has_att = i % 4 == 0;
        m.snippet = i % 13 ? "кратък текст \"цитат\" \\ край" : "bad utf-8 \xff\xfe";
        m.to_list = "Bo <bo@example.org>";
        m.size = 1000 + i;
        m.date = kMarch3 + i * 60;
        rows.push_back(std::move(m));
    }
    for (const OutputMode mode : {OutputMode::Text, OutputMode::Json}) {
        SCOPED_TRACE(mode == OutputMode::Json ? "json" : "text");
        // Zero rows test the empty form, one row a list without a separator, two rows the first
        // separator, and the full set output long enough to be sent in pieces.
        for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, rows.size()}) {
            SCOPED_TRACE(count);
            const std::span<const MessageRow> some(rows.data(), count);
            const std::string whole = printed(mode, [&](Printer &p) { p.messages(some); });
            if (mode == OutputMode::Json) {
                // Compares the whole list with an independent construction, so that the streamed
                // and whole forms cannot agree on the same wrong JSON.
                EXPECT_EQ(whole, pretty_json(json_array(message_json(some))) + "\n");
            }
            std::string out;
            std::string sent;
            int pieces = 0;
            auto printer = make_printer(mode, out);
            // Set before `begin_messages`, so that the list's opening goes through the same path
            // as its rows. The piece arrives as a view, so its bytes are copied into `sent` during
            // the call.
            printer->send_pieces_to([&](std::string_view piece) {
                EXPECT_GE(piece.size(), Printer::kPieceBytes);
                sent += piece;
                ++pieces;
            });
            printer->begin_messages();
            for (const MessageRow &m : some) {
                printer->message(m);
                // Together with the minimum size checked in the callback, this fixes when a piece
                // leaves: during the row that brings the buffer to `kPieceBytes`, neither before
                // it nor a row later.
                EXPECT_LT(out.size(), Printer::kPieceBytes);
            }
            printer->end_messages();
            // What remains under a piece's size stays in `out` for the caller to write, so only
            // the two together make up the list.
            EXPECT_EQ(sent + out, whole);
            // More than one piece shows that sending goes on after the first; the short lists need
            // not fill even one.
            if (count == rows.size()) {
                EXPECT_GT(pieces, 1);
            }
        }
    }
}

TEST_F(PrinterTest, TextFromMailCannotBreakOrDriveTheTerminalLine) {
    // Each control character becomes one blank, so CR LF gives two. The bytes C2 9B are a single
    // character, U+009B, which some terminals take as the start of a control sequence, and they
    // give one blank, not two.
    EXPECT_EQ(plain_text("a\x1b[2Jb\r\nc\td\x7f" "e\xC2\x9B" "f ж"), "a [2Jb  c d e f ж");
    EXPECT_EQ(plain_text("a\xff"), "a\xEF\xBF\xBD");

    // BEL and LF stand side by side after "owned", which is why the expected line has two blanks
    // before FAKE.
    const std::vector<MessageRow> rows = {row(1, "Eve\nEvil", "Hi\x1b]0;owned\x07\nFAKE 2 lines")};
    const std::string text = printed(OutputMode::Text, [&](Printer &p) { p.messages(rows); });
    EXPECT_EQ(text, "      1 2024-03-03 13:00    Eve Evil                   Hi ]0;owned  FAKE 2 lines\n\n");
    // JSON keeps the text and escapes it instead.
    const std::string json = printed(OutputMode::Json, [&](Printer &p) { p.messages(rows); });
    EXPECT_NE(json.find("\"subject\": \"Hi\\u001b]0;owned\\u0007\\nFAKE 2 lines\""), std::string::npos) << json;

    Folder f;
    f.id = 3;
    f.account_id = 1;
    // The name imitates the start of another folder line after its line break. Printed raw, it
    // would look like a folder numbered 9.
    f.name = "Evil\r\n    9  [1] Inbox";
    f.path = f.name;
    const std::vector<Folder> folders = {f};
    const std::string line = printed(OutputMode::Text, [&](Printer &p) { p.folders(folders); });
    EXPECT_EQ(line.find('\r'), std::string::npos);
    // Finding the first line feed at the last position proves there is just one line.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
}

TEST_F(PrinterTest, FolderLinesIndentByDelimiterAndShowRoleNames) {
    auto folder = [](int64_t id, std::string path, std::string name, std::string delim, std::string role) {
        Folder f;
        f.id = id;
        f.account_id = 4;
        f.path = std::move(path);
        f.name = std::move(name);
        f.delim = std::move(delim);
        f.role = std::move(role);
        f.unread = 3;
        f.total = 12;
        return f;
    };
    // Indentation is two blanks for each delimiter found in the path: "Work/Clients/Acme" has two,
    // hence four blanks, and "::" counts once, hence two. The indent is taken out of the name
    // column's padding, so the counts stay aligned.
    const std::vector<Folder> rows = {
        folder(1, "INBOX", "INBOX", "/", "inbox"),           // role name instead of its own
        folder(22, "Work/Clients/Acme", "Acme", "/", ""),   // two levels down: four blanks
        folder(3, "A.B", "A.B", "", ""),                    // no delimiter: no indent
        folder(4, "Work::Sub", "Sub", "::", ""),            // a delimiter of two characters
    };
    EXPECT_EQ(printed(OutputMode::Text, [&](Printer &p) { p.folders(rows); }),
              "    1  [4] Входящи                                       3 / 12\n"
              "   22  [4]     Acme                                      3 / 12\n"
              "    3  [4] A.B                                           3 / 12\n"
              "    4  [4]   Sub                                         3 / 12\n");
    // Names are looked up when the records are made, so the same rows now give "Inbox". The `role`
    // value does not follow the language, which lets scripts rely on it, and a folder without a
    // role keeps its own name.
    set_english(true);
    const auto json = folder_json(rows);
    EXPECT_EQ(json[0]["name"], "Inbox");
    EXPECT_EQ(json[0]["role"], "inbox");
    EXPECT_EQ(json[1]["name"], "Acme");
}

TEST_F(PrinterTest, AccountLinesShowTheErrorElseTheLastSync) {
    Account a;
    a.id = 1;
    a.email = "ана@пример.бг";
    a.kind = AccountKind::Imap;
    Account b = a;
    b.id = 12;
    b.email = "b@x.org";
    b.kind = AccountKind::Pop3;
    b.last_sync = kMarch3;
    // `b` has both a sync time and an error, and the error takes the column. Its ESC turns into a
    // blank, so two blanks stand before "[31mbad". Account `a` has neither, and its zero time
    // prints as the start of 1970.
    b.last_error = "Login rejected: \x1b[31mbad";
    const std::vector<Account> rows = {a, b};
    EXPECT_EQ(printed(OutputMode::Text, [&](Printer &p) { p.accounts(rows); }),
              "  1  ана@пример.бг                  imap   1970-01-01 00:00\n"
              " 12  b@x.org                        pop3   Login rejected:  [31mbad\n");
}

TEST_F(PrinterTest, AccountRecordsNeverCarrySecrets) {
    Account a;
    a.id = 5;
    a.name = "Work";
    a.email = "me@x.org";
    a.in_host = "imap.x.org";
    a.in_port = 993;
    // The next four fields hold distinctive values that must not appear in the output. Comparing
    // the whole text also catches a new key that would carry one of them under another name.
    a.username = "login-name";
    a.password = "pass-word";
    a.signature = "sig-nature";
    a.cert_pin = "pin-value";
    a.interval_min = 5;
    a.enabled = true;
    const std::vector<Account> rows = {a};
    const std::string json = printed(OutputMode::Json, [&](Printer &p) { p.accounts(rows); });
    // With no outgoing server set, the empty host and port 0 still join into ":0".
    EXPECT_EQ(json,
              "[\n"
              "  {\n"
              "    \"email\": \"me@x.org\",\n"
              "    \"enabled\": true,\n"
              "    \"id\": 5,\n"
              "    \"incoming\": \"imap.x.org:993\",\n"
              "    \"interval_min\": 5,\n"
              "    \"kind\": \"imap\",\n"
              "    \"last_error\": \"\",\n"
              "    \"last_sync\": \"1970-01-01 00:00\",\n"
              "    \"name\": \"Work\",\n"
              "    \"outgoing\": \":0\"\n"
              "  }\n"
              "]\n");
}

TEST_F(PrinterTest, MessageRecordsCarryTheDateTwiceAndUnreadAsTheNegatedSeenFlag) {
    MessageRow m = row(9, "Ана", "Тема");
    m.seen = false;
    m.has_att = true;
    m.size = 2048;
    m.to_list = "b@x.org";
    m.snippet = "кратко";
    // Pinned, category and priority get values other than their defaults yet are absent from the
    // expected record, so the comparison fails if one of them is ever added to it.
    m.pinned = true;
    m.category = 3;
    m.priority = 1;
    const auto json = message_json(std::vector<MessageRow>{m});
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0], (Json{{"account_id", 1}, {"answered", false}, {"attachments", true},
                             {"date", "2024-03-03 13:00"}, {"flagged", false}, {"folder_id", 2},
                             {"from", "ana@example.org"}, {"from_name", "Ана"}, {"id", 9}, {"size", 2048},
                             {"snippet", "кратко"}, {"subject", "Тема"}, {"timestamp", kMarch3},
                             {"to", "b@x.org"}, {"unread", true}}));
}

TEST_F(PrinterTest, OtherListLines) {
    // The address column holds 28 characters, so the 40-character address stops after "someone".
    // The ESC in the subject prints as a blank, which leaves two blanks at the line's end.
    HistoryEntry h{77, kMarch3, "Re: \x1b", "very.long.address.of.someone@example.org"};
    EXPECT_EQ(printed(OutputMode::Text, [&](Printer &p) { p.history(std::vector<HistoryEntry>{h}); }),
              "     77 2024-03-03 13:00 very.long.address.of.someone Re:  \n");
    // The second contact has no name, and its line keeps the padding after the address.
    Contact c{"ана@x.org", "Ана", 3, "", "", "", false};
    Contact d{"b@x.org", "", 1, "", "", "", true};
    EXPECT_EQ(printed(OutputMode::Text, [&](Printer &p) { p.contacts(std::vector<Contact>{c, d}); }),
              "ана@x.org                            Ана\n"
              "b@x.org                              \n");
    // The last column is the error; when it is empty, the blank before it remains. The queued line
    // therefore ends in a blank after the recipients.
    OutboxItem o{3, 1, "Оферта", "a@x.org, b@x.org", kMarch3, "queued", ""};
    OutboxItem e{1234, 1, "S", "c@x.org", kMarch3, "error", "550 no"};
    EXPECT_EQ(printed(OutputMode::Text, [&](Printer &p) { p.outbox(std::vector<OutboxItem>{o, e}); }),
              "    3 queued   2024-03-03 13:00 Оферта \u2192 a@x.org, b@x.org \n"
              " 1234 error    2024-03-03 13:00 S \u2192 c@x.org 550 no\n");
}

TEST_F(PrinterTest, SmallResults) {
    struct Case {
        const char *what;
        std::function<void(Printer &)> call;
        const char *text;
        const char *json;
    };
    // Each call runs twice, once in each mode, on a new printer. `value` is the one case whose
    // text and JSON outputs are the same; the others have a sentence or plain lines for people and
    // an object or array for scripts.
    const Case cases[] = {
        {"shown", [](Printer &p) { p.shown(); }, "Показано в програмата\n", "{\n  \"ok\": true\n}\n"},
        {"done", [](Printer &p) { p.done_count(3); }, "Готово: 3 писма\n", "{\n  \"count\": 3,\n  \"ok\": true\n}\n"},
        {"queued", [](Printer &p) { p.queued(17); }, "В опашката (№17) — програмата ще го изпрати.\n",
         "{\n  \"ok\": true,\n  \"queued\": 17\n}\n"},
        {"template", [](Printer &p) { p.template_kind("corvid", 812); }, "Шаблон: corvid\n",
         "{\n  \"bytes\": 812,\n  \"template\": \"corvid\"\n}\n"},
        {"result", [](Printer &p) { p.result_text("Внесени: 2"); }, "Внесени: 2\n",
         "{\n  \"ok\": true,\n  \"result\": \"Внесени: 2\"\n}\n"},
        {"lines", [](Printer &p) { p.lines(std::vector<std::string>{"a@x", "@y"}); }, "a@x\n@y\n",
         "[\n  \"a@x\",\n  \"@y\"\n]\n"},
        {"value", [](Printer &p) { p.value(Json{{"b", 1}, {"a", "x"}}); }, "{\n  \"a\": \"x\",\n  \"b\": 1\n}\n",
         "{\n  \"a\": \"x\",\n  \"b\": 1\n}\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(printed(OutputMode::Text, c.call), c.text);
        EXPECT_EQ(printed(OutputMode::Json, c.call), c.json);
    }
}

TEST_F(PrinterTest, LocalTimeTextIsMinutePreciseAndEmptyOutsideTheCalendar) {
    EXPECT_EQ(local_time_text(0), "1970-01-01 00:00");
    EXPECT_EQ(local_time_text(kMarch3 + 59), "2024-03-03 13:00");
    EXPECT_EQ(local_time_text(-1), "1969-12-31 23:59");
    // 253402300799 is the last second of the year 9999 in UTC; one second more needs a five-digit
    // year and gives an empty text, as do the extreme values that no calendar date can hold.
    EXPECT_EQ(local_time_text(253402300799), "9999-12-31 23:59");
    EXPECT_EQ(local_time_text(253402300800), "");
    EXPECT_EQ(local_time_text(INT64_MAX), "");
    EXPECT_EQ(local_time_text(INT64_MIN), "");
    ::setenv("TZ", "Europe/Sofia", 1);
    ::tzset();
    // Sofia is two hours ahead of UTC in winter, so 13:00 becomes 15:00.
    EXPECT_EQ(local_time_text(kMarch3), "2024-03-03 15:00");
    EXPECT_EQ(local_time_text(1720000000), "2024-07-03 12:46");  // summer time, UTC+3
}

}  // namespace
}  // namespace corvid::cli
