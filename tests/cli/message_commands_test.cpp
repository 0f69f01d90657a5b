// The built companion's read, attachments and save-attachment commands on
// stored bodies, and its folder commands on store-only accounts: exact
// output in both modes, the error texts in their order, files never written
// over or through a link, bodies stored nowhere reachable reported without a
// server, and a deleted folder taking its messages with it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/program.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/schema.h"
#include "support/temp_dir.h"

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The sizes and names matter: 2048 bytes show as 2 KB and 1023 as 0 KB, because the size is cut
// down to whole KB, and y.TXT has its ending in capitals. The subject and the text each hold an
// escape byte.
const std::string kRaw =
    "From: Ana <ana@x.bg>\r\nTo: bo@x.bg\r\nSubject: Offer\x1b[31m\r\nDate: Thu, 01 Jan 2026 10:00:00 +0000\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
    "--B\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nline one\r\nline\x1b]0;two\r\n"
    "--B\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"x.pdf\"\r\n\r\n" +
    std::string(2048, 'p') +
    "\r\n--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"y.TXT\"\r\n\r\n" +
    std::string(1023, 't') + "\r\n--B--\r\n";

// SetUp writes accounts, folders and messages straight into the store, so no server is needed and
// ipc.txt appears only once a command signals a change.
class CliMessages : public ::testing::Test, protected CliDataFolder {
protected:
    void SetUp() override {
        fs::create_directories(data());
        auto conn = open_store((data() / "mail.db").string());
        ASSERT_TRUE(conn.ok()) << conn.error();
        const DbLock db = DbLock::unshared(*conn);
        Account a;
        a.kind = AccountKind::Local;
        a.email = "local@x.bg";
        local_ = save_account(db, a).value_or(0);
        // The POP3 account points at port 1 of the local machine, where no mail server is
        // expected: a body that is not in the store cannot come from there either.
        a.kind = AccountKind::Pop3;
        a.email = "pop@x.bg";
        a.in_host = "127.0.0.1";
        a.in_port = 1;
        pop_ = save_account(db, a).value_or(0);
        folder_ = upsert_folder(db, local_, "Work", "Work", "/", "", false).value_or(0);
        inbox_ = upsert_folder(db, local_, "INBOX", "INBOX", "/", "inbox", false).value_or(0);
        const int64_t pop_inbox = upsert_folder(db, pop_, "INBOX", "INBOX", "/", "inbox", false).value_or(0);
        MessageSummary s;
        s.uid = 1;
        // The raw text is stored as the body, while std::nullopt further down gives bodyless_ a
        // message row and no body.
        msg_ = insert_message(db, local_, folder_, s, std::string_view(kRaw)).value_or(0);
        s.uid = 2;
        plain_ = insert_message(db, local_, folder_, s, std::string_view("Subject: plain\r\n\r\nno files\r\n")).value_or(0);
        s.uid = 3;
        bodyless_ = insert_message(db, pop_, pop_inbox, s, std::nullopt).value_or(0);
    }
    // Opens the store anew on each call, so it sees what the last run wrote. The choice must be
    // made with if constexpr, because the integer and text results do not convert into each other.
    template <class T>
    std::optional<T> query(const char *sql, int64_t arg) {
        auto conn = open_store((data() / "mail.db").string());
        const DbLock db = DbLock::unshared(*conn);
        if constexpr (std::is_same_v<T, int64_t>)
            return query_int(db, sql, arg);
        else
            return query_text(db, sql, arg);
    }
    std::string id(int64_t n) const { return std::to_string(n); }

    TempDir out_;
    int64_t local_ = 0, pop_ = 0, folder_ = 0, inbox_ = 0, msg_ = 0, plain_ = 0, bodyless_ = 0;
};

TEST_F(CliMessages, ReadPrintsTheTextWithoutTerminalControls) {
    const ProgramRun r = run({"read", id(msg_)});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // An escape byte becomes one blank and the rest of its sequence stays as plain text: ESC
    // followed by "[31m" prints as " [31m".
    EXPECT_EQ(r.out,
              "Тема:    Offer [31m\nОт:      Ana <ana@x.bg>\nДо:      bo@x.bg\nДата:    2026-01-01 10:00\n"
              "📎 [0] x.pdf (2 KB)\n📎 [1] y.TXT (0 KB)\n\nline one\nline ]0;two\n");
    EXPECT_EQ(run({"read", id(msg_), "--html"}).out, r.out);

    // headers and html are null unless asked for. Asked for, html is an empty string here, because
    // the message has no HTML part.
    const auto json = nlohmann::json::parse(run({"read", id(msg_), "--json"}).out);
    EXPECT_TRUE(json["headers"].is_null());
    EXPECT_TRUE(json["html"].is_null());
    EXPECT_EQ(json["id"], msg_);
    EXPECT_EQ(json["attachments"][0], (nlohmann::json{{"index", 0}, {"mime", "application/pdf"}, {"name", "x.pdf"}, {"size", 2048}}));
    const auto full = nlohmann::json::parse(run({"read", id(msg_), "--json", "--headers", "--html"}).out);
    EXPECT_TRUE(full["headers"].get<std::string>().starts_with("From: Ana"));
    EXPECT_EQ(full["html"], "");
    EXPECT_FALSE(fs::exists(data() / "ipc.txt")) << "reading signals nothing";
}

TEST_F(CliMessages, ReadAndAttachmentErrors) {
    // The cases pin the order of the checks. -7 is a number, so it is looked up and not found,
    // while abc is no ID at all. save-attachment on the message without a body asks for the
    // missing selector before it complains about the body.
    const struct {
        Strings args;
        // The text after the "ГРЕШКА: " prefix. A selector that is neither an index nor the word
        // all counts as an ending: zip, -1 and ALL fail with the list of what there is, empty for
        // plain_. 7 is an index out of range and gets the short text.
        std::string message;
    } cases[] = {
        {{"read"}, "дай ID на писмо"},
        {{"read", "abc"}, "дай ID на писмо"},
        {{"read", "-7"}, "няма такова писмо"},
        {{"attachments", "x"}, "дай ID на писмо"},
        {{"read", id(bodyless_)}, "съдържанието на писмото не е налично"},
        {{"save-attachment"}, "дай ID"},
        {{"save-attachment", id(bodyless_)}, "дай индекс, all или разширение (pdf)"},
        {{"save-attachment", id(msg_), "zip"}, "няма такъв прикачен файл; има: [0] x.pdf, [1] y.TXT"},
        {{"save-attachment", id(msg_), "-1"}, "няма такъв прикачен файл; има: [0] x.pdf, [1] y.TXT"},
        {{"save-attachment", id(msg_), "ALL"}, "няма такъв прикачен файл; има: [0] x.pdf, [1] y.TXT"},
        {{"save-attachment", id(plain_), "pdf"}, "няма такъв прикачен файл; има: "},
        {{"save-attachment", id(msg_), "7"}, "няма такъв прикачен файл"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "ГРЕШКА: " + c.message + "\n");
        EXPECT_EQ(r.status, 1);
    }
}

TEST_F(CliMessages, AttachmentsList) {
    EXPECT_EQ(run({"attachments", id(msg_)}).out, "[0] x.pdf  application/pdf  2 KB\n[1] y.TXT  text/plain  0 KB\n");
    EXPECT_EQ(run({"attachments", id(plain_)}).out, "\n");
    EXPECT_EQ(run({"attachments", id(plain_), "--json"}).out, "[]\n");
}

TEST_F(CliMessages, SaveAttachmentNeverWritesOverOrThroughAnEntry) {
    const fs::path folder = out_.path();
    // The ending is matched in any case and may carry a dot, as in the next run. The target is an
    // existing folder, so the file keeps its own name.
    const ProgramRun first = run({"save-attachment", id(msg_), "PDF", folder.string()});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "Записано: " + (folder / "x.pdf").string() + "\n");
    // A link in the way is never followed: the next free name is taken.
    const fs::path outside = file("outside");
    fs::create_symlink(outside, folder / "x (2).pdf");
    // x.pdf is taken by the first run and "x (2).pdf" by the link, so the third name is used.
    const auto second = nlohmann::json::parse(run({"save-attachment", id(msg_), ".pdf", folder.string(), "--json"}).out);
    EXPECT_EQ(second, (nlohmann::json{{"ok", true}, {"saved", {{{"path", (folder / "x (3).pdf").string()}, {"size", 2048}}}}}));
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(read_file(folder / "x.pdf"), std::string(2048, 'p'));

    // "all" into a named file: each attachment replaces the one before.
    const fs::path file = folder / "one.bin";
    const ProgramRun all = run({"save-attachment", id(msg_), "all", file.string()});
    EXPECT_EQ(all.out, "Записано: " + file.string() + "\nЗаписано: " + file.string() + "\n");
    // Exactly 1023 bytes: the longer x.pdf written first leaves no tail behind.
    EXPECT_EQ(read_file(file), std::string(1023, 't'));

    // A target word names the user's folder.
    // A missing known folder is made rather than written as one file.
    const fs::path home = CliDataFolder::file("home");
    fs::create_directories(home);
    // Copied into a string, since setenv may make the pointer from getenv invalid.
    const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    // The run takes HOME from this process. The word is Bulgarian for Downloads, and index 1 is
    // y.TXT.
    const ProgramRun word = run({"save-attachment", id(msg_), "1", "Изтегляния"});
    ::setenv("HOME", old_home.c_str(), 1);
    EXPECT_EQ(word.out, "Записано: " + (home / "Downloads" / "y.TXT").string() + "\n") << word.err;
}

TEST_F(CliMessages, OpenHandsOnlySafeTypesToTheDesktop) {
    int64_t two = 0;
    {
        auto conn = open_store((data() / "mail.db").string());
        const DbLock db = DbLock::unshared(*conn);
        MessageSummary s;
        s.uid = 9;
        // Both scripts are declared as text/plain, so only their names tell what they are. The
        // last name ends in an invisible left-to-right mark (E2 80 8E), so its ending as given is
        // not exactly sh.
        const std::string raw =
            "Subject: two\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
            "--B\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
            "--B\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"doc.pdf\"\r\n\r\nPDF\r\n"
            "--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"run.sh\"\r\n\r\necho\r\n"
            "--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"go.sh\xE2\x80\x8E\"\r\n\r\n"
            "echo\r\n--B--\r\n";
        two = insert_message(db, local_, folder_, s, std::string_view(raw)).value_or(0);
    }
    // A stand-in xdg-open first on PATH notes every file it is asked to open.
    TempDir tools;
    const fs::path log = tools / "opened.log";
    test::write_file(tools / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + log.string() + "\"\n");
    fs::permissions(tools / "xdg-open", fs::perms::owner_all);
    // The companion and every opener it starts inherit the write end of this
    // pipe: its read end ends once the last of them has finished, so the log
    // then holds every file that was opened.
    int ends[2] = {-1, -1};
    // Without flags both ends pass to started programs. The next line keeps the read end here, so
    // the children share only the write end.
    ASSERT_EQ(::pipe2(ends, 0), 0);
    ASSERT_EQ(::fcntl(ends[0], F_SETFD, FD_CLOEXEC), 0);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (tools.path().string() + ":" + old_path).c_str(), 1);
    const ProgramRun r = run({"save-attachment", id(two), "all", out_.path().string(), "--open"});
    ::close(ends[1]);
    ::setenv("PATH", old_path.c_str(), 1);
    // This process has closed its own write end by now, or the pipe would never end. poll also
    // returns 1 when the last writer hangs up, and read then gives 0. After 120 seconds finished
    // becomes false instead of the test hanging.
    pollfd end{ends[0], POLLIN, 0};
    char byte = 0;
    const bool finished = ::poll(&end, 1, 120'000) == 1 && ::read(ends[0], &byte, 1) == 0;
    ::close(ends[0]);
    // These checks end the test on failure, so they come after PATH is restored and the pipe is
    // closed.
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(finished) << "an opener is still running";
    EXPECT_TRUE(fs::exists(out_ / "run.sh")) << "saved, but not opened";
    // A mark after its ending hid it only in the name given: saved without it, not opened either.
    EXPECT_TRUE(fs::exists(out_ / "go.sh"));
    EXPECT_EQ(read_file(log), (out_ / "doc.pdf").string() + "\n");
    // The run says which files it did not open, and why.
    const std::string why = " (файлове от този вид не се отварят оттук; проверете го, преди да го отворите)";
    // Each refusal follows the line of the file it concerns and gives the name as saved, without
    // the mark. Not opening a file is no failure: the status is 0 and standard error is empty.
    EXPECT_EQ(r.out, "Записано: " + (out_ / "doc.pdf").string() + "\nЗаписано: " + (out_ / "run.sh").string() +
                         "\nНе е отворен: run.sh" + why + "\nЗаписано: " + (out_ / "go.sh").string() +
                         "\nНе е отворен: go.sh" + why + "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliMessages, OpenSaysInJsonWhichFilesItOpened) {
    TempDir tools;
    test::write_file(tools / "xdg-open", "#!/bin/sh\nexit 0\n");
    fs::permissions(tools / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Saved under a name of the user's choosing that runs code: saved, not opened.
    const fs::path target = out_ / "offer.sh";
    // The attachment is a PDF by name and type, but the ending of the target decides. PATH is
    // passed to run as an argument, so nothing has to be restored afterwards.
    const ProgramRun r = run({"save-attachment", id(msg_), "0", target.string(), "--open", "--json"},
                             {"", {"PATH=" + tools.path().string() + ":" + path}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out),
              (nlohmann::json{{"ok", true},
                              {"saved", {{{"path", target.string()}, {"size", 2048}, {"opened", false}}}}}));
    // Saved into a folder, the same attachment keeps the name x.pdf and is opened.
    const ProgramRun pdf = run({"save-attachment", id(msg_), "0", out_.path().string(), "--open", "--json"},
                               {"", {"PATH=" + tools.path().string() + ":" + path}});
    EXPECT_EQ(nlohmann::json::parse(pdf.out)["saved"][0]["opened"], true);
}

// The login password test-login may take from the environment stays with
// the companion: a program it starts (here the desktop's opener) does not
// inherit it.
TEST_F(CliMessages, ProgramsItStartsDoNotInheritTheLoginPassword) {
    TempDir tools;
    const fs::path log = tools / "opened.log";
    // In the shell, ${NAME-unset} gives "unset" only when the variable does not exist. One that is
    // set but empty would print nothing after the bar, so the two cases stay apart.
    test::write_file(tools / "xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"${CORVID_LOGIN_PASSWORD-unset}\" >> \"" +
                                             log.string() + "\"\n");
    fs::permissions(tools / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const ProgramRun r = run({"save-attachment", id(msg_), "pdf", out_.path().string(), "--open"},
                             {"", {"PATH=" + tools.path().string() + ":" + path, "CORVID_LOGIN_PASSWORD=s3cret"}});
    ASSERT_EQ(r.status, 0) << r.err;
    // The opener may still be running after the companion has ended. The loop waits for a complete
    // line, at most 1000 times 20 ms, about 20 seconds, before the comparison below.
    for (int i = 0; i < 1000 && read_file(log).find('\n') == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_file(log), (out_ / "x.pdf").string() + "|unset\n");
}

TEST_F(CliMessages, FolderCommandsOnAStoreOnlyAccount) {
    const ProgramRun created = run({"create-folder", "Archive/2024", "--account", id(local_), "--json"});
    ASSERT_EQ(created.status, 0) << created.err;
    const auto json = nlohmann::json::parse(created.out);
    EXPECT_EQ(json["path"], "Archive/2024");
    const int64_t fid = json["folder_id"];
    EXPECT_EQ(query<std::string>("SELECT name FROM folders WHERE id=?", fid), "2024");
    EXPECT_EQ(read_file(data() / "ipc.txt"), "refresh");

    // Creating a folder that is already there succeeds and gives back the same ID.
    const ProgramRun again = run({"create-folder", "Archive/2024", "--account", id(local_)});
    EXPECT_EQ(again.out, "Папка Archive/2024 (ID " + id(fid) + ")\n");

    // Renaming replaces only the last part of the path and keeps the parent, so Archive/2024
    // becomes Archive/Old.
    EXPECT_EQ(run({"rename-folder", id(fid), "Old"}).out, "Папка " + id(fid) + " → Old\n");
    EXPECT_EQ(query<std::string>("SELECT path FROM folders WHERE id=?", fid), "Archive/Old");

    // The order of the checks shows here too: with no new name given, a system folder is refused
    // for what it is, and the ordinary folder fid for the missing name. create-folder asks for the
    // name before the account.
    const struct {
        Strings args;
        std::string message;
    } refused[] = {
        {{"create-folder"}, "дай име на папката"},
        {{"create-folder", "X"}, "--account ID"},
        {{"create-folder", "X", "--account", "999"}, "няма такъв акаунт"},
        {{"rename-folder", "x"}, "дай ID на папката (виж folders)"},
        {{"delete-folder", "999"}, "няма такава папка"},
        {{"rename-folder", id(inbox_)}, "системните папки (Входящи, Изпратени, Кошче…) не се трият и не се преименуват"},
        {{"delete-folder", id(inbox_)}, "системните папки (Входящи, Изпратени, Кошче…) не се трият и не се преименуват"},
        {{"rename-folder", id(fid)}, "дай ново име"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.err, "ГРЕШКА: " + c.message + "\n");
        EXPECT_EQ(r.status, 1);
    }

    // Deleting a folder takes its messages with it.
    EXPECT_EQ(run({"delete-folder", id(folder_)}).out, "Изтрита папка " + id(folder_) + "\n");
    // folder_ held msg_ and plain_. Bodies are rows of a table of their own, so the body of msg_
    // is checked apart from its message row.
    EXPECT_EQ(query<int64_t>("SELECT COUNT(*) FROM folders WHERE id=?", folder_), 0);
    EXPECT_EQ(query<int64_t>("SELECT COUNT(*) FROM messages WHERE folder_id=?", folder_), 0);
    EXPECT_EQ(query<int64_t>("SELECT COUNT(*) FROM bodies WHERE message_id=?", msg_), 0);
}

}  // namespace
}  // namespace corvid::test
