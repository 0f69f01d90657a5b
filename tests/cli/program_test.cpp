// The built companion run as a user or script runs it: help and unknown
// words, the error forms in both output modes, the command file that `show`
// writes, `stats`, and the listing commands over a seeded data folder; each
// checks standard output, standard error and the exit code exactly.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/program.h"
#include "store/accounts.h"
#include "store/contacts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/outbox.h"
#include "store/schema.h"
#include "store/settings.h"
#include "support/temp_dir.h"

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Starts the real program once for each checked command line and compares its output, error text
// and exit code with exact expectations. Each test owns a new data folder, and `with_store`
// prepares the database in it before the program opens the same file. `CliProgram` covers runs on
// an empty or broken folder, while `SeededCli` first stores a fixed set of mail whose ids and
// times the expected lines repeat. A change to the seed's order or dates therefore changes the
// expectations of many tests below it.
std::string usage() { return read_file(test_data("cli/usage.txt")); }

// A test body belongs to a class derived from the fixture, so protected inheritance lets it call
// `run`, `data` and `with_store` directly. Each test gets its own fixture object and with it its
// own folder.
class CliProgram : public ::testing::Test, protected CliDataFolder {
protected:
    fs::path db_file() const { return data() / "mail.db"; }
    std::string ipc() const { return read_file(data() / "ipc.txt"); }

    // Saves otherwise default settings with only the language changed. It must come before the run
    // that should see it, since the program is a separate process and learns the language from the
    // store.
    void set_english() {
        with_store([](const DbLock &db) {
            Settings s;
            s.english = true;
            save_settings(db, s);
        });
    }
};

TEST_F(CliProgram, HelpPrintsTheUsageAndOpensNothing) {
    // Help wins wherever it stands: with no words at all, before another command, after one, and
    // even after an unknown word. It goes to standard output with exit code 0, and `--json` does
    // not change its form.
    const Strings cases[] = {{}, {"--json"}, {"help"}, {"help", "list", "--json"}, {"list", "--help"},
                             {"bogus", "--limit", "5", "--help=1"}};
    for (const auto &args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        expect_run(run(args), usage(), "", 0);
        // The cases share one folder, so a database made by any earlier run would still be found
        // here.
        EXPECT_FALSE(fs::exists(db_file()));
    }
}

TEST_F(CliProgram, AnUnknownWordOpensTheStoreThenPrintsTheUsageWithExitTwo) {
    struct Case {
        Strings args;
        std::string word;
    };
    // An empty argument counts as a word, `-h` is not a short form of help, and commands are
    // matched exactly: neither capitals nor a shortened "li" will do. The complaint goes to
    // standard error and the usage to standard output, with or without `--json`.
    const Case cases[] = {{{""}, ""}, {{"-h"}, "-h"}, {{"LIST"}, "LIST"}, {{"li", "--json"}, "li"},
                          {{"list2", "--json=1"}, "list2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Starting each case without the folder makes the check below prove that this very run
        // created the database.
        fs::remove_all(data());
        expect_run(run(c.args), usage(), "Непозната команда: " + c.word + "\n\n", 2);
        EXPECT_TRUE(fs::exists(db_file()));
    }
}

TEST_F(CliProgram, ErrorsGoToStandardErrorInTextAndAsOneObjectInJson) {
    struct Case {
        Strings args;
        std::string message;
    };
    const Case cases[] = {
        {{"show", "abc"}, "дай ID на писмата или --search ТЕКСТ"},
        {{"show", "--search"}, "дай ID на писмата или --search ТЕКСТ"},
        {{"search"}, "какво да търся?"},
        {{"history"}, "дай адрес"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        expect_run(run(c.args), "", "ГРЕШКА: " + c.message + "\n", 1);
        Strings json = c.args;
        // Placed right after the command word, because `--search` takes the next word as its
        // value: `show --search --json` would search for "--json" instead of failing.
        json.insert(json.begin() + 1, "--json");
        // In JSON mode the error goes to standard output and standard error stays empty, so a
        // script reads one stream for both outcomes. The exit code is 1 in both modes.
        expect_run(run(json), "{\"error\":\"" + c.message + "\",\"ok\":false}\n", "", 1);
    }
    // None of the failed `show` runs may leave a command behind for the window to pick up.
    EXPECT_FALSE(fs::exists(data() / "ipc.txt"));
}

TEST_F(CliProgram, AStoreThatCannotOpenEndsTheRunWithItsReason) {
    // A folder with the database's name blocks opening it whatever the user's permissions are.
    fs::create_directories(db_file());  // a folder where the database should be
    const ProgramRun text = run({"accounts"});
    EXPECT_EQ(text.out, "");
    EXPECT_TRUE(text.err.starts_with("ГРЕШКА: базата: ")) << text.err;
    // The exact reason is the database library's wording, so only its presence is required: the
    // text must be longer than the prefix and the line feed.
    EXPECT_GT(text.err.size(), std::string("ГРЕШКА: базата: \n").size());
    EXPECT_EQ(text.status, 1);

    const ProgramRun json = run({"accounts", "--json"});
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.status, 1);
    const auto parsed = nlohmann::json::parse(json.out);
    // Writing the parsed object again and getting the same bytes shows that the output was one
    // compact object with sorted keys and one line feed.
    EXPECT_EQ(json.out, parsed.dump() + "\n");
    EXPECT_EQ(parsed["ok"], false);
    // Positions are in bytes: "ГРЕШКА: " is six two-byte letters plus two, so 14. Taking off the
    // final line feed as well gives the 15 subtracted from the size.
    EXPECT_EQ(parsed["error"], text.err.substr(std::string("ГРЕШКА: ").size(), text.err.size() - 15));
}

TEST_F(CliProgram, ShowWritesOneCommandForTheWindow) {
    struct Case {
        Strings args;
        std::string file;
    };
    // The fields are the command, the title and the ids, parted by tabs. A tab or line feed in a
    // title therefore becomes a blank, while a carriage return stays. Ids are trimmed, "+8"
    // becomes 8, words that are not numbers are dropped and repeats are kept.
    const Case cases[] = {
        {{"show", "12,13", "14"}, "show-ids\tНамерени от AI\t12,13,14"},
        {{"show", " 5 , x,,-6 ", "7", "abc", "+8"}, "show-ids\tНамерени от AI\t5,-6,7,8"},
        {{"show", "1", "1", "--title", "Фактури\tот\nмарт\r"}, "show-ids\tФактури от март\r\t1,1"},
        {{"show", "3", "--title", "първо", "--title", "второ"}, "show-ids\tпърво\t3"},
        {{"show", "3", "--title="}, "show-ids\t\t3"},
        {{"show", "3", "--search", "фактура март"}, "show-search\tфактура март"},
        {{"show", "--search=a\tb"}, "show-search\ta\tb"},
        {{"show", "--search", "--title", "x", "9"}, "show-search\t--title"},
    };
    // The runs share a folder, so each command must fully replace the one before it. When options
    // compete, the first `--title` wins, an empty title is kept instead of the default, and
    // `--search` beats ids. In the last case `--title` is itself the search text.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        expect_run(run(c.args), "Показано в програмата\n", "", 0);
        EXPECT_EQ(ipc(), c.file);
    }
    expect_run(run({"show", "4", "--json"}), "{\n  \"ok\": true\n}\n", "", 0);
    // No temporary file is left beside it.
    for (const auto &entry : fs::directory_iterator(data()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("ipc.txt.")) << entry.path();
}

TEST_F(CliProgram, ShowReplacesTheCommandFileWholeInsteadOfRewritingIt) {
    expect_run(run({"show", "1"}), "Показано в програмата\n", "", 0);
    // A reader that has the earlier file open keeps reading the earlier
    // command whole: the new one arrives as a new file put in its place.
    std::ifstream reader(data() / "ipc.txt", std::ios::binary);
    // The stream must be open on the first file before the second run starts, and it is read only
    // after that run has ended. Had the program truncated and rewritten the file in place, this
    // reader would find the new command or a mixture.
    ASSERT_TRUE(reader.is_open());
    expect_run(run({"show", "--search", "x"}), "Показано в програмата\n", "", 0);
    const std::string earlier((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(earlier, "show-ids\tНамерени от AI\t1");
    EXPECT_EQ(ipc(), "show-search\tx");
}

TEST_F(CliProgram, ShowUsesTheEnglishDefaultTitleWhenTheSettingsSaySo) {
    set_english();
    // Only the title stored for the window follows the language setting; the confirmation on
    // standard output stays Bulgarian.
    expect_run(run({"show", "2"}), "Показано в програмата\n", "", 0);
    EXPECT_EQ(ipc(), "show-ids\tFound by AI\t2");
}

TEST_F(CliProgram, ShowThatCannotWriteFailsWithTheSystemsReason) {
    // Makes a working store first, so that the failure can only come from writing the command
    // file.
    with_store([](const DbLock &) {});
    // The "busy" folder inside keeps `ipc.txt` from being empty. A rename can replace neither a
    // folder with a file nor a folder that has something in it.
    fs::create_directories(data() / "ipc.txt" / "busy");  // a folder cannot be replaced by a file
    const ProgramRun r = run({"show", "1"});
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("ГРЕШКА: ")) << r.err;
    // The system's wording varies, so the test asks only that the message name the file concerned.
    EXPECT_NE(r.err.find("ipc.txt"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
}

// The word DATA stands for the folder's path, which differs from run to run.
constexpr const char *kFreshStats =
    "{\n"
    "  \"accounts\": 0,\n"
    "  \"contacts\": 0,\n"
    "  \"data_dir\": \"DATA\",\n"
    "  \"folders\": 0,\n"
    "  \"messages\": 0,\n"
    "  \"outbox_pending\": 0,\n"
    "  \"pending_ops\": 0,\n"
    "  \"unread\": 0,\n"
    "  \"unread_inbox\": 0\n"
    "}\n";

TEST_F(CliProgram, StatsOnAFreshStoreIsTheSameObjectInBothModes) {
    std::string expected = kFreshStats;
    // The search is case-sensitive, so it passes over the key "data_dir" and finds the capital
    // DATA in its value.
    expected.replace(expected.find("DATA"), 4, data().string());
    expect_run(run({"stats"}), expected, "", 0);
    // Text mode has no form of its own for these counts, so `--json` makes no difference to the
    // bytes.
    expect_run(run({"stats", "--json"}), expected, "", 0);
    EXPECT_FALSE(fs::exists(data() / "ipc.txt"));
}

// A data folder with one IMAP account and a few messages:
//   INBOX: 1 unseen+flagged from Boss, 2 from a 30-letter Cyrillic name,
//          3 unseen and snoozed, 4 pinned and oldest, 6 with ESC and LF in its subject;
//   Sent: 5 mentions "фактура"; Work: 7 from Boss.
class SeededCli : public CliProgram {
protected:
    static constexpr int64_t T = 1709470800;  // 2024-03-03 13:00 UTC
    static constexpr int64_t H = 3600;

    void SetUp() override {
        // A failed ASSERT returns from this lambda only, but GoogleTest then skips the test body
        // because the set-up failed. The lambda must return nothing for ASSERT to compile in it.
        with_store([](const DbLock &db) {
            // Made before the IMAP account, so the local one has id 1 and the IMAP one id 2, as
            // the expected "[2]" and `account_id` say.
            ASSERT_TRUE(ensure_local_account(db));
            Account a;
            a.name = "Ana";
            a.email = "ana@example.org";
            a.kind = AccountKind::Imap;
            a.in_host = "imap.example.org";
            a.in_port = 993;
            a.out_host = "smtp.example.org";
            a.out_port = 587;
            a.username = "ana-login-name";
            a.password = "s3cret-pass";
            a.signature = "SIGNATURE-TEXT";
            a.cert_pin = "PIN-VALUE";
            a.interval_min = 5;
            a.enabled = true;
            auto id = save_account(db, a);
            ASSERT_TRUE(id.ok()) << id.error();
            const int64_t acc = *id;
            // Gives the account a sync time, so that its line shows 2024-03-03 13:00 and not the
            // start of 1970 that the local account shows.
            ASSERT_TRUE(exec_sql(db, "UPDATE accounts SET last_sync=? WHERE id=?", T, acc).ok());
            // The order of these three calls fixes the folder ids as 1, 2 and 3, which the tests
            // pass to `--folder` as plain numbers.
            auto inbox = upsert_folder(db, acc, "INBOX", "INBOX", "/", "inbox", false);
            auto sent = upsert_folder(db, acc, "Sent", "Sent", "/", "sent", false);
            auto work = upsert_folder(db, acc, "Work", "Work", "/", "", false);
            ASSERT_TRUE(inbox && sent && work);

            struct Msg {
                int64_t folder;
                std::string from_name, from_addr, subject;
                int64_t date;
                bool seen, flagged;
            };
            // The position in this table is the message id, counted from 1. Dates do not follow
            // that order: message 4 is two days older than T, message 6 is newer than 5, and 7 is
            // at T itself. A listing sorted by id instead of date would thus give another result.
            const Msg msgs[] = {
                {*inbox, "Boss", "boss@example.org", "Квартален отчет", T + 1 * H, false, true},
                {*inbox, "Александрина Веселинова Петров", "alex@example.org", "Среща", T + 2 * H, true, false},
                {*inbox, "", "later@example.org", "Отложено напомняне", T + 5 * H, false, false},
                {*inbox, "", "pin@example.org", "Закачено", T - 48 * H, true, false},
                {*sent, "Ana", "ana@example.org", "Изпратена фактура", T + 3 * H, true, false},
                {*inbox, "", "evil@example.org", "Hi\x1b[31m\nforged line", T + 4 * H, true, false},
                {*work, "Boss", "boss@example.org", "Проект", T, true, false},
            };
            int64_t uid = 0;
            for (const auto &m : msgs) {
                MessageSummary s;
                s.uid = ++uid;
                s.from_name = m.from_name;
                s.from_addr = m.from_addr;
                s.subject = m.subject;
                s.to_list = "ana@example.org";
                s.date = m.date;
                s.seen = m.seen;
                s.flagged = m.flagged;
                // Sizes differ by message, so a record shows which row it came from: message 4 has
                // 1004.
                s.size = 1000 + uid;
                auto mid = insert_message(db, acc, m.folder, s, std::nullopt);
                ASSERT_TRUE(mid);
                // Stops at once if the store numbers messages otherwise, since the later
                // expectations name them by these ids.
                ASSERT_EQ(*mid, uid);
            }
            const int64_t snoozed[] = {3};
            // A time far ahead keeps message 3 snoozed whenever the tests run.
            set_message_field(db, snoozed, "snooze_until", int64_t{4102444800});  // the year 2100
            const int64_t pinned[] = {4};
            set_message_field(db, pinned, "pinned", 1);

            // The counts 3, 5 and 1 differ from the order of insertion, so a listing by use must
            // put the second contact first. The third has no name.
            ASSERT_TRUE(note_contact_use(db, "ivan@example.org", "иван петров", 3));
            ASSERT_TRUE(note_contact_use(db, "maria@example.org", "Мария", 5));
            ASSERT_TRUE(note_contact_use(db, "zed@example.org", "", 1));
            ASSERT_TRUE(enqueue_outbox(db, acc, "raw", "ana@example.org", "client@example.org", "Оферта", T, "{}"));
        });
    }
};

TEST_F(SeededCli, ListShowsPinnedFirstThenNewestAndHidesSnoozedAndOtherFolders) {
    const ProgramRun r = run({"list"});
    // Message 4 leads although it is the oldest, because it is pinned; 6, 2 and 1 follow from
    // newest to oldest. Message 3 is snoozed, and 5 and 7 lie in other folders. The 30-letter
    // sender of message 2 is cut to 26 characters, which ends it at "Пе".
    expect_run(r,
               "      4 2024-03-01 13:00    pin@example.org            Закачено\n"
               "      6 2024-03-03 17:00    evil@example.org           Hi [31m forged line\n"
               "      2 2024-03-03 15:00    Александрина Веселинова Пе Среща\n"
               "      1 2024-03-03 14:00 \u25CF\u2691 Boss                       Квартален отчет\n"
               "\n",
               "", 0);

    const ProgramRun json = run({"list", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.err, "");
    const auto parsed = nlohmann::json::parse(json.out);
    std::vector<int64_t> ids;
    for (const auto &m : parsed) ids.push_back(m["id"]);
    EXPECT_EQ(ids, (std::vector<int64_t>{4, 6, 2, 1}));
    // Pretty-printed with sorted keys, exactly.
    EXPECT_EQ(json.out.substr(0, json.out.find("},")),
              "[\n"
              "  {\n"
              "    \"account_id\": 2,\n"
              "    \"answered\": false,\n"
              "    \"attachments\": false,\n"
              "    \"date\": \"2024-03-01 13:00\",\n"
              "    \"flagged\": false,\n"
              "    \"folder_id\": 1,\n"
              "    \"from\": \"pin@example.org\",\n"
              "    \"from_name\": \"\",\n"
              "    \"id\": 4,\n"
              "    \"size\": 1004,\n"
              "    \"snippet\": \"\",\n"
              "    \"subject\": \"Закачено\",\n"
              "    \"timestamp\": 1709298000,\n"
              "    \"to\": \"ana@example.org\",\n"
              "    \"unread\": false\n"
              "  ");
    EXPECT_NE(json.out.find("\"subject\": \"Hi\\u001b[31m\\nforged line\""), std::string::npos);
}

TEST_F(SeededCli, ListViewsAndLimits) {
    struct Case {
        Strings args;
        std::vector<int64_t> ids;
    };
    // Only one view applies. With folder 3 and `--unread`, the seen message 7 is still listed, so
    // the second option had no effect. An option takes the next word as its value even if it
    // starts with dashes, and a value it cannot use is ignored: "Oldest" leaves the newest first.
    // A limit of -1 means no limit, while 0 means no rows. Searches ignore the folder and unread
    // options and find snoozed mail, and an empty search text gives the plain list.
    const Case cases[] = {
        {{"list", "--unread"}, {1}},                          // snoozed 3 stays hidden
        {{"list", "--flagged"}, {1}},
        {{"list", "--folder", "3"}, {7}},
        {{"list", "--folder", "3", "--unread"}, {7}},         // one view: the folder wins
        {{"list", "--folder", "abc", "--unread"}, {1}},       // no number: next rule
        {{"list", "--folder", "--unread"}, {4, 6, 2, 1}},     // "--unread" is the folder's value
        {{"list", "--unread", "--flagged"}, {1}},
        {{"list", "--sort", "oldest"}, {4, 1, 2, 6}},
        {{"list", "--sort", "Oldest"}, {4, 6, 2, 1}},         // compared exactly
        {{"list", "--limit", "2"}, {4, 6}},
        {{"list", "--limit=-1"}, {4, 6, 2, 1}},
        {{"list", "--limit", "0"}, {}},
        {{"search", "фактура"}, {5}},                         // found in Sent
        {{"search", "отложено"}, {3}},                        // snoozed, still found
        {{"search", "фактура", "--folder", "1", "--unread"}, {5}},
        {{"search", ""}, {4, 6, 2, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Strings args = c.args;
        args.push_back("--json");
        const ProgramRun r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<int64_t> ids;
        for (const auto &m : nlohmann::json::parse(r.out)) ids.push_back(m["id"]);
        EXPECT_EQ(ids, c.ids);
    }
    // A limit of zero must print the same forms as a list that is truly empty.
    expect_run(run({"list", "--limit", "0"}), "(няма писма)\n", "", 0);
    expect_run(run({"list", "--limit", "0", "--json"}), "[]\n", "", 0);
}

TEST_F(SeededCli, ASubjectWithEscapeAndLineFeedStaysOnItsLine) {
    const ProgramRun r = run({"search", "forged"});
    expect_run(r, "      6 2024-03-03 17:00    evil@example.org           Hi [31m forged line\n\n", "", 0);
    // Searching goes through another command than `list`, so the cleaning of control characters is
    // checked on this path too.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST_F(SeededCli, FoldersAccountsAndTheirRecords) {
    // INBOX holds messages 1, 2, 3, 4 and 6, of which 1 and 3 are unseen, so it shows 2 / 5. The
    // snoozed message 3 counts here although `list` hides it.
    expect_run(run({"folders"}),
               "    1  [2] Входящи                                       2 / 5\n"
               "    2  [2] Изпратени                                     0 / 1\n"
               "    3  [2] Work                                          0 / 1\n",
               "", 0);
    expect_run(run({"folders", "--account", "99"}), "\n", "", 0);
    expect_run(run({"folders", "--account", "99", "--json"}), "[]\n", "", 0);
    // An account that is not a number is treated as no filter, unlike the unknown number 99 above,
    // which matches nothing.
    EXPECT_EQ(run({"folders", "--account", "x"}).out, run({"folders"}).out);
    // The local account adds no lines of its own, so filtering by the IMAP account gives the full
    // listing.
    EXPECT_EQ(run({"folders", "--account", "2"}).out, run({"folders"}).out);

    const ProgramRun accounts = run({"accounts"});
    expect_run(accounts,
               "  2  ana@example.org                imap   2024-03-03 13:00\n"
               "  1                                 local  1970-01-01 00:00\n",
               "", 0);
    const ProgramRun json = run({"accounts", "--json"});
    EXPECT_EQ(json.status, 0);
    // These are the values stored by the set-up; searching for the values and not for key names
    // finds them under whatever key they might appear.
    for (const char *secret : {"ana-login-name", "s3cret-pass", "SIGNATURE-TEXT", "PIN-VALUE"})
        EXPECT_EQ(json.out.find(secret), std::string::npos) << secret;
    const auto parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed[0]["incoming"], "imap.example.org:993");
    EXPECT_EQ(parsed[0]["outgoing"], "smtp.example.org:587");
    EXPECT_EQ(parsed[1]["kind"], "local");
    // The local account has no server, and its empty host and port 0 join into ":0".
    EXPECT_EQ(parsed[1]["incoming"], ":0");
}

TEST_F(SeededCli, EnglishSettingChangesFolderNamesButNotTheCompanionsOwnTexts) {
    set_english();
    // Folder names follow the setting while the `role` field stays the same in both languages.
    const auto json = nlohmann::json::parse(run({"folders", "--json"}).out);
    EXPECT_EQ(json[0]["name"], "Inbox");
    EXPECT_EQ(json[0]["role"], "inbox");
    EXPECT_EQ(json[1]["name"], "Sent");
    expect_run(run({"list", "--limit", "0"}), "(няма писма)\n", "", 0);
}

TEST_F(SeededCli, ContactsHistoryAndOutbox) {
    // The order is by use, most used first: 5, 3, 1. The contact without a name keeps the padding
    // after the address.
    expect_run(run({"contacts"}),
               "maria@example.org                    Мария\n"
               "ivan@example.org                     иван петров\n"
               "zed@example.org                      \n",
               "", 0);
    // The capitals match the lowercase Cyrillic name, not the address, which is in Latin letters.
    // The next filter matches addresses instead, and its limit keeps the most used contact.
    expect_run(run({"contacts", "ИВАН"}), "ivan@example.org                     иван петров\n", "", 0);
    expect_run(run({"contacts", "EXAMPLE", "--limit", "1"}), "maria@example.org                    Мария\n", "", 0);
    expect_run(run({"contacts", "nobody"}), "\n", "", 0);
    // Parsed before comparing, so this checks the fields and their values and leaves the layout to
    // other tests.
    EXPECT_EQ(nlohmann::json::parse(run({"contacts", "--json", "--limit", "1"}).out),
              nlohmann::json::parse(R"([{"company":"","email":"maria@example.org","name":"Мария","phone":"","uses":5}])"));

    // The address matches whatever its case, and the results come from both INBOX and Work, newest
    // first.
    expect_run(run({"history", "BOSS@EXAMPLE.ORG"}),
               "      1 2024-03-03 14:00 boss@example.org             Квартален отчет\n"
               "      7 2024-03-03 13:00 boss@example.org             Проект\n",
               "", 0);
    expect_run(run({"history", "boss@example.org", "--limit", "1", "--json"}),
               "[\n  {\n    \"date\": \"2024-03-03 14:00\",\n    \"from\": \"boss@example.org\",\n    \"id\": 1,\n"
               "    \"subject\": \"Квартален отчет\"\n  }\n]\n",
               "", 0);

    expect_run(run({"outbox"}), "    1 queued   2024-03-03 13:00 Оферта \u2192 client@example.org \n", "", 0);
}

// OpenSSL, GLib and GMime are loaded on first use: the everyday commands
// (counts, listings, searches) start without them, as the loader's own
// account of the libraries it opens shows. Filtering contacts folds case,
// which does load GLib, so the account would name it if it were there.
TEST_F(SeededCli, EverydayCommandsOpenNeitherOpenSslNorGLibNorGMime) {
    struct Case {
        Strings args;
        bool glib;
    };
    const Case cases[] = {{{"stats", "--json"}, false},
                          {{"list"}, false},
                          {{"search", "отчет"}, false},
                          {{"search", "nothing-like-it"}, false},
                          {{"contacts", "ИВАН"}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // `LD_DEBUG=files` makes the glibc loader report on standard error each library it opens.
        // That stream is therefore full of text here and cannot be compared with an empty one.
        const ProgramRun r = run(c.args, ProgramInput{"", {"LD_DEBUG=files"}});
        EXPECT_EQ(r.status, 0) << r.err;
        // The C library is always loaded, so its line proves that the report was written. Without
        // this check, the searches for absent names would also pass on an empty report.
        EXPECT_NE(r.err.find("file=libc.so.6"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("libgmime"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("file=libssl"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("file=libcrypto"), std::string::npos) << r.err;
        // Compares presence with the expected flag in both directions: the filtered contacts must
        // name GLib and the other four commands must not.
        EXPECT_EQ(r.err.find("file=libglib-2.0.so") != std::string::npos, c.glib) << r.err;
    }
}

TEST_F(SeededCli, StatsCountsTheStoreAndLeavesOnlyTheLocalAccountOut) {
    const ProgramRun r = run({"stats", "--json"});
    // One account is counted because the local one is left out. The two unread messages are 1 and
    // 3, both in INBOX, but `unread_inbox` is 1 because the snoozed message 3 is not counted
    // there. The queued offer is the one pending outbox entry.
    expect_run(r,
               "{\n"
               "  \"accounts\": 1,\n"
               "  \"contacts\": 3,\n"
               "  \"data_dir\": \"" + data().string() + "\",\n"
               "  \"folders\": 3,\n"
               "  \"messages\": 7,\n"
               "  \"outbox_pending\": 1,\n"
               "  \"pending_ops\": 0,\n"
               "  \"unread\": 2,\n"
               "  \"unread_inbox\": 1\n"
               "}\n",
               "", 0);
    EXPECT_EQ(run({"stats"}).out, r.out);
}

}  // namespace
}  // namespace corvid::test
