// The built companion's sender-list, template, import, backup and discover
// commands: what they print in both modes, what they store, their refresh
// signal and exit codes, and how they fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/program.h"
#include "outgoing/company_template.h"
#include "outgoing/template.h"
#include "store/schema.h"
#include "store/settings.h"
#include "support/temp_dir.h"

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Builds a minimal message with CRLF line ends: eml(1) has the subject "m1" and the Message-ID
// <1@x>. With with_id false that header is left out, and an import then has no id by which to
// recognise a second copy.
std::string eml(int n, bool with_id = true) {
    std::string m = "From: Sender <sender@x.bg>\r\nTo: me@x.bg\r\nSubject: m" + std::to_string(n) + "\r\n";
    if (with_id) m += "Message-ID: <" + std::to_string(n) + "@x>\r\n";
    return m + "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\ntext\r\n";
}

// The tests judge a run by its output and by what it leaves in the data folder: the store, read
// through with_store, and ipc.txt, which carries the refresh signal.
class CliData : public ::testing::Test, protected CliDataFolder {
protected:
    std::string ipc() const { return read_file(data() / "ipc.txt"); }
    // Without this a file left by an earlier run would satisfy a later existence check. fs::remove
    // does not fail when the file is missing.
    void forget_ipc() const { fs::remove(data() / "ipc.txt"); }

    // A query that gives no value becomes -1, which no row count can be, so a failure cannot pass
    // for an expected 0.
    int64_t count(const std::string &q) {
        return with_store([&](const DbLock &db) { return query_int(db, q).value_or(-1); });
    }
    // Loads the settings before changing one field, so that the save keeps the others. Texts that
    // have a translation then come out in English; the "ГРЕШКА: " prefix stays.
    void set_english() {
        with_store([](const DbLock &db) {
            Settings s = load_settings(db);
            s.english = true;
            save_settings(db, s);
        });
    }
    std::string stored_template() {
        return with_store([](const DbLock &db) { return load_settings(db).html_template; });
    }
};

using test::expect_run;

TEST_F(CliData, BlockedAddressesAreStoredTrimmedAndLowerCasedAndRemovedInAnyCase) {
    expect_run(run({"block", "add", "  Spam@X.BG ", "@Junk.Example"}), "@junk.example\nspam@x.bg\n", "", 0);
    EXPECT_EQ(ipc(), "refresh");
    expect_run(run({"block", "add", "SPAM@x.bg", "--json"}), "[\n  \"@junk.example\",\n  \"spam@x.bg\"\n]\n", "", 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM blocked"), 2);
    // An empty list is a bare line feed in text mode and [] in JSON.
    expect_run(run({"block", "remove", "spam@x.bg", "@JUNK.example"}), "\n", "", 0);
    expect_run(run({"block", "--json"}), "[]\n", "", 0);
}

TEST_F(CliData, VipListsAndRefusesAnUnknownWordBeforeChangingAnything) {
    expect_run(run({"vip"}), "\n", "", 0);
    expect_run(run({"vip", "add"}), "\n", "", 0);
    expect_run(run({"vip", "add", "Boss@Firm.bg"}), "boss@firm.bg\n", "", 0);
    // The words are matched with their case, so LIST is as unknown as delete. block gives the same
    // usage text as vip.
    for (const Strings &args : {Strings{"vip", "LIST"}, Strings{"vip", "delete", "boss@firm.bg"},
                                Strings{"block", "drop", "x@y.z"}}) {
        SCOPED_TRACE(args[1]);
        forget_ipc();
        expect_run(run(args), "", "ГРЕШКА: list | add АДРЕС | remove АДРЕС\n", 1);
        EXPECT_FALSE(fs::exists(data() / "ipc.txt"));
    }
    expect_run(run({"vip", "list", "ignored"}), "boss@firm.bg\n", "", 0);
    expect_run(run({"vip", "remove", "BOSS@firm.bg"}), "\n", "", 0);
}

TEST_F(CliData, TemplateKindsAndByteCounts) {
    ASSERT_EQ(kMinimalTemplate.size(), 226u);
    // An empty stored template counts as default with 0 bytes. Naming default stores the full
    // text, which is why the next run reports 226 bytes for the same kind.
    expect_run(run({"template", "--json"}), "{\n  \"bytes\": 0,\n  \"template\": \"default\"\n}\n", "", 0);
    EXPECT_EQ(ipc(), "refresh");
    expect_run(run({"template", "default", "--json"}), "{\n  \"bytes\": 226,\n  \"template\": \"default\"\n}\n", "", 0);
    expect_run(run({"template", "show"}), "Шаблон: default\n", "", 0);
    EXPECT_EQ(stored_template(), kMinimalTemplate);

    expect_run(run({"template", "corvid"}), "Шаблон: corvid\n", "", 0);
    EXPECT_EQ(stored_template(), kCompanyTemplate);

    // The kind is judged from the text: the exact built-in text or nothing but blanks is default,
    // the company's marks make it corvid, and the rest is custom. One line feed more turns the
    // 226-byte default into a custom text of 227 bytes.
    const struct {
        const char *what;
        std::string text;
        const char *kind;
    } files[] = {
        {"default with a line feed more", std::string(kMinimalTemplate) + "\n", "custom"},
        {"only blanks", " \n\t ", "default"},
        {"own frame with the company marks",
         "<p style=\"color:" + std::string(kCompanyTemplateColour) + "\">{{content}}<!--signature--></p>", "corvid"},
        {"own frame", "<div>{{content}}</div>", "custom"},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.what);
        write_file(file("t.html"), f.text);
        const auto r = run({"template", file("t.html").string(), "--json"});
        expect_run(r,
                   "{\n  \"bytes\": " + std::to_string(f.text.size()) + ",\n  \"template\": \"" + f.kind + "\"\n}\n",
                   "", 0);
        // The file is stored byte for byte, even when it holds only blanks: that case reports
        // default with 4 bytes.
        EXPECT_EQ(stored_template(), f.text);
    }
}

TEST_F(CliData, ATemplateFileThatCannotBeUsedChangesNothing) {
    ASSERT_EQ(run({"template", "default"}).status, 0);
    // The byte E9 is é in Latin-1. Followed by "<" it is not valid UTF-8, and the refusal carries
    // the system's text for an illegal byte sequence.
    write_file(file("latin1.html"), "<p>caf\xe9</p>");
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {file("missing.html").string(), "No such file or directory"},
        {"LIST", "No such file or directory"},  // a mistyped word is a path
        {file("latin1.html").string(), "Invalid or incomplete multibyte or wide character"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        forget_ipc();
        expect_run(run({"template", c.path}), "", "ГРЕШКА: " + c.path + ": " + c.reason + "\n", 1);
        EXPECT_EQ(stored_template(), kMinimalTemplate);
        EXPECT_FALSE(fs::exists(data() / "ipc.txt"));
    }
}

TEST_F(CliData, ImportingAnMboxTwiceAddsOnlyMessagesWithoutAnId) {
    write_file(file("Work.mbox"), "From a\n" + eml(1) + "\nFrom b\n" + eml(2) + "\nFrom c\n" + eml(3) + "\n");
    expect_run(run({"import-mbox", file("Work.mbox").string()}), "Писма: 3, папки: 1, контакти: 0\n", "", 0);
    EXPECT_EQ(ipc(), "refresh");
    set_english();
    // The three Message-IDs are already in the store and the folder exists, so nothing is counted
    // as new.
    expect_run(run({"import-mbox", file("Work.mbox").string(), "--json"}),
               "{\n  \"ok\": true,\n  \"result\": \"Messages: 0, folders: 0, contacts: 0\"\n}\n", "", 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 3);

    write_file(file("Loose.mbox"), "From a\n" + eml(7, false) + "\n");
    // Without an id the message is added on both runs, while the folder is made only by the first.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto r = run({"import-mbox", file("Loose.mbox").string()});
        EXPECT_EQ(r.out, i == 0 ? "Messages: 1, folders: 1, contacts: 0\n" : "Messages: 1, folders: 0, contacts: 0\n");
    }
}

TEST_F(CliData, ImportsOfWhatCannotBeReadFailAndMakeNothing) {
    set_english();
    for (const auto &[command, name] : {std::pair{"import-vcf", "gone.vcf"}, std::pair{"import-mbox", "Nowhere.mbox"},
                                        std::pair{"import-eml", "no-tree"}}) {
        SCOPED_TRACE(command);
        const std::string path = file(name).string();
        forget_ipc();
        // The system's reason follows the path, and the prefix stays Bulgarian in English mode.
        // With --json the error goes to standard output as one compact line and standard error
        // stays empty.
        expect_run(run({command, path}), "", "ГРЕШКА: " + path + ": No such file or directory\n", 1);
        expect_run(run({command, path, "--json"}),
                   "{\"error\":\"" + path + ": No such file or directory\",\"ok\":false}\n", "", 1);
        EXPECT_FALSE(fs::exists(data() / "ipc.txt"));
    }
    fs::create_directories(file("a-folder"));
    expect_run(run({"import-mbox", file("a-folder").string()}), "",
               "ГРЕШКА: " + file("a-folder").string() + ": Is a directory\n", 1);
    // The seven refused runs above left neither a folder nor an account behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM folders"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0);
}

TEST_F(CliData, ImportsThatCanReadTheirSourceReportTheirSummaryAndSucceed) {
    set_english();
    // A file that is there but holds no message still makes its folder.
    write_file(file("Empty.mbox"), "");
    expect_run(run({"import-mbox", file("Empty.mbox").string()}), "Messages: 0, folders: 1, contacts: 0\n", "", 0);

    write_file(file("cards.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ana\r\nEMAIL:ana@x.bg\r\nEND:VCARD\r\n");
    expect_run(run({"import-vcf", file("cards.vcf").string()}), "Messages: 0, folders: 0, contacts: 1\n", "", 0);

    // Only a.EML and Sub/b.eml count: the ending is matched in any case and subfolders are walked,
    // but c.eml.txt ends in .txt and .eml is a bare name without an ending.
    fs::create_directories(file("Tree/Sub"));
    write_file(file("Tree/a.EML"), eml(1));
    write_file(file("Tree/Sub/b.eml"), eml(2));
    write_file(file("Tree/c.eml.txt"), eml(3));
    write_file(file("Tree/.eml"), eml(4));
    expect_run(run({"import-eml", file("Tree").string()}), "Messages: 2, folders: 2, contacts: 0\n", "", 0);

    for (const char *command : {"import-eml", "import-mbox", "import-vcf", "backup"}) {
        SCOPED_TRACE(command);
        forget_ipc();
        expect_run(run({command}), "", "ГРЕШКА: дай път\n", 1);
        EXPECT_FALSE(fs::exists(data() / "ipc.txt"));
    }
}

TEST_F(CliData, BackupWritesAWholeStoreAndRefusesTheStoresOwnFiles) {
    write_file(file("Work.mbox"), "From a\n" + eml(1) + "\nFrom b\n" + eml(2) + "\n");
    ASSERT_EQ(run({"import-mbox", file("Work.mbox").string()}).status, 0);
    const std::string dest = file("copy.db").string();
    // An existing file at the destination is replaced: here one that is no database, and in the
    // --json run below an earlier backup.
    write_file(dest, "an older file");
    forget_ipc();
    expect_run(run({"backup", dest}), "OK " + dest + "\n", "", 0);
    EXPECT_EQ(ipc(), "refresh");
    {
        // Opened read-only in a scope of its own, so the copy is closed again before the next
        // backup replaces it.
        auto copy = Connection::open(dest, SQLITE_OPEN_READONLY);
        ASSERT_TRUE(copy.ok()) << copy.error();
        const DbLock db = DbLock::unshared(*copy);
        EXPECT_EQ(query_text(db, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM messages"), 2);
        EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM folders"), count("SELECT COUNT(*) FROM folders"));
    }
    expect_run(run({"backup", dest, "--json"}), "{\n  \"ok\": true,\n  \"result\": \"OK " + dest + "\"\n}\n", "", 0);

    // The store itself, its log, and a folder that does not exist: refused,
    // nothing printed, no refresh, the store intact.
    for (const fs::path &bad : {data() / "mail.db", data() / "mail.db-wal", file("missing/copy.db")}) {
        SCOPED_TRACE(bad.string());
        forget_ipc();
        const auto r = run({"backup", bad.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The reason may differ from case to case, so only the start is compared; rfind from
        // position 0 finds the prefix there or not at all.
        EXPECT_EQ(r.err.rfind("ГРЕШКА: ", 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(data() / "ipc.txt"));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 2);
    EXPECT_EQ(with_store([](const DbLock &db) { return query_text(db, "PRAGMA integrity_check"); }), "ok");
    // Neither the backups that succeeded nor the refused ones may leave a .tmp file beside the
    // destination.
    for (const auto &entry : fs::directory_iterator(file("")))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(CliData, DiscoverWithoutAUsableAddressFails) {
    // A missing address and a malformed one have texts of their own. With English set the second
    // is translated, and in JSON it goes to standard output.
    expect_run(run({"discover"}), "", "ГРЕШКА: дай имейл адрес\n", 1);
    expect_run(run({"discover", "nonsense"}), "", "ГРЕШКА: Невалиден имейл адрес\n", 1);
    set_english();
    expect_run(run({"discover", "nonsense", "--json"}), "{\"error\":\"Invalid email address\",\"ok\":false}\n", "", 1);
    EXPECT_FALSE(fs::exists(data() / "ipc.txt"));
}

}  // namespace
}  // namespace corvid::test
