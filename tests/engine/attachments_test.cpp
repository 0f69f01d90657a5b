// Export, saving and opening attachments through the engine on a store that
// holds the bodies: names from the message never lead outside the chosen
// folder, exports and save-all never overwrite, opened files go to the
// private folder and launcher types are refused, a scanner hit writes
// nothing, and a message whose body is stored nowhere reachable says so
// without asking any server.
#include "engine/attachments.h"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "engine/bodies.h"
#include "engine/folder_ops.h"
#include "platform/antivirus.h"
#include "platform/shell_open.h"
#include "store/folders.h"
#include "store/settings.h"
#include "store/messages.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;

// Builds a multipart/mixed message with a text part "hello" and one attachment part per pair. The
// CRLF written after each body belongs to the next boundary line, so a body of "PDF" is expected
// back as exactly those three bytes. Name and body go in unescaped: a double quote in a name or a
// line starting with --B in a body would change the structure. With no files the result is still
// complete, with the text part and the closing boundary.
std::string message_with(std::string_view subject, const std::vector<std::pair<std::string, std::string>> &files) {
    std::string raw = fmt::format(
        "From: a@x.bg\r\nTo: b@x.bg\r\nSubject: {}\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
        "--B\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nhello\r\n",
        subject);
    for (const auto &[name, body] : files)
        raw += fmt::format(
            "--B\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"{}\"\r\n\r\n"
            "{}\r\n",
            name, body);
    return raw + "--B--\r\n";
}

// Runs each test against a real engine on its own temporary store, with one IMAP and one POP3
// account that both point at a port where nothing listens. Tests put rows straight into the store
// through add(), call an engine operation, then read its outcome from the event queue with until()
// or from the files left in target_.
class EngineFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests compare whole message texts, so the language has to be fixed before anything
        // runs. TearDown switches it back because the setting outlives the fixture.
        set_english(true);
        // No socket exists at this path, so a clamd running on the test machine can't influence
        // the results. Saves then report "not scanned for viruses", which several tests expect
        // word for word.
        set_clamd_socket_for_tests(data_ / "no-clamd.sock");
        // Collects the files handed over for opening; paths that were merely revealed in their
        // folder are dropped. The lock is needed because the call may come from an engine thread
        // while the test thread reads opened_.
        set_shell_observer_for_tests([this](const fs::path &p, bool revealed) {
            std::lock_guard lock(mutex_);
            if (!revealed) opened_.push_back(p);
        });
        auto started = start_engine_in(data_.path(), {});
        // A failed assertion returns from SetUp with started_ still empty. TearDown runs all the
        // same, and resetting an empty optional does nothing.
        ASSERT_TRUE(started.ok()) << started.error();
        started_.emplace(std::move(started).value());
        Account a;
        a.kind = AccountKind::Imap;
        a.email = "me@corvid.test";
        a.in_host = "127.0.0.1";
        a.in_port = 1;  // nothing listens: a server contact would fail with a connection error
        // Has to come after started_ is filled, since lock() goes through the engine. It is held
        // to the end of SetUp, so the four calls below share one lock.
        DbLock db = lock();
        imap_ = save_account(db, a).value_or(0);
        // The same struct is saved a second time with just the kind changed, so the two accounts
        // differ in protocol but not in address, host or port.
        a.kind = AccountKind::Pop3;
        pop_ = save_account(db, a).value_or(0);
        inbox_ = upsert_folder(db, imap_, "INBOX", "INBOX", "/", "inbox", false).value_or(0);
        pop_inbox_ = upsert_folder(db, pop_, "INBOX", "INBOX", "/", "inbox", false).value_or(0);
    }
    void TearDown() override {
        // The engine goes first, while mutex_ and opened_, which the observer uses through this,
        // are still alive. The global hooks are cleared after it.
        started_.reset();
        set_shell_observer_for_tests({});
        set_clamd_socket_for_tests({});
        set_english(false);
    }

    // Takes the store lock anew on each call. Used as a temporary argument, it is released at the
    // end of that statement, before the test asks the engine for work that needs the store.
    DbLock lock() { return engine().shared->db->lock(); }
    Engine &engine() { return started_->engine; }

    // Inserts one message row and returns its id, or 0 after recording a failure. Without raw the
    // row has no stored body, which is how tests force the "fetch or give up" paths. The subject
    // column is filled from the argument and not parsed from raw, so a test that cares about the
    // subject passes it in both places.
    int64_t add(int64_t account, int64_t folder, int64_t uid, std::optional<std::string> raw,
                std::string subject = "s") {
        MessageSummary s;
        s.uid = uid;
        s.subject = subject;
        // The view points into the parameter raw, which lives until the function returns, so it
        // stays valid for the whole insert.
        auto id = insert_message(lock(), account, folder, s, raw ? std::optional<std::string_view>(*raw) : std::nullopt);
        EXPECT_TRUE(id.ok()) << id.error();
        return id.value_or(0);
    }

    // Events until one satisfies `done` (included), or until the time is up.
    template <class Pred>
    std::vector<EngineEvent> until(Pred done, std::chrono::milliseconds limit = 20s) {
        std::vector<EngineEvent> got;
        // The deadline is checked between waits, so a call can overrun its limit by up to one 100
        // ms wait. On a timeout the events gathered so far are returned, without any sign that
        // done was not met; callers have to check the content.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto e = started_->events.wait_one(100ms);
            if (!e) continue;
            // Stored before done is asked, so the matching event is the last element of the
            // result. Events behind it stay queued for the next call, which lets a test step
            // through an operation. A predicate that returns true at once therefore yields just
            // the next event.
            got.push_back(std::move(*e));
            if (done(got.back())) break;
        }
        return got;
    }
    template <class T>
    static bool is(const EngineEvent &e) {
        return std::holds_alternative<T>(e);
    }
    // Keeps the Info and Error events in their order and drops other kinds, so a comparison with a
    // full list of texts also proves that no other notice or error came in between.
    static std::vector<std::string> texts_of(const std::vector<EngineEvent> &events) {
        std::vector<std::string> out;
        for (const auto &e : events) {
            if (auto *i = std::get_if<event::Info>(&e)) out.push_back("info: " + i->text);
            if (auto *x = std::get_if<event::Error>(&e)) out.push_back("error: " + x->text);
        }
        return out;
    }

    // Declared before started_ and so destroyed after it: the directory outlives the engine that
    // works in it.
    TempDir data_;
    TempDir target_;
    std::optional<StartedEngine> started_;
    int64_t imap_ = 0, pop_ = 0, inbox_ = 0, pop_inbox_ = 0;
    std::mutex mutex_;
    std::vector<fs::path> opened_;
};

TEST_F(EngineFiles, NamesFromTheMessageStayInsideTheTargetFolder) {
    // A subfolder is used so that the count over target_ further down also sees files that land
    // next to it.
    const fs::path folder = target_ / "in";
    fs::create_directory(folder);
    // Each slash, colon and question mark becomes one underscore, while dots and spaces stay:
    // "../../evil.sh" is saved as ".._.._evil.sh" and "Re: a/b?.pdf" as "Re_ a_b_.pdf".
    const int64_t id = add(imap_, inbox_, 5, message_with("x", {{"../../evil.sh", "#!/bin/sh\n"}, {"Re: a/b?.pdf", "%PDF"}}));

    save_all_attachments(engine(), id, folder);
    // Waits for the summary and not for the first Info, because the "not scanned" notices are Info
    // events too.
    auto events = until([](const EngineEvent &e) {
        auto *i = std::get_if<event::Info>(&e);
        return i && i->text.starts_with("Files saved:");
    });
    auto texts = texts_of(events);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), fmt::format("info: Files saved: 2 → {}", folder.string()));
    EXPECT_EQ(read_file(folder / ".._.._evil.sh"), "#!/bin/sh\n");
    EXPECT_EQ(read_file(folder / "Re_ a_b_.pdf"), "%PDF");
    size_t entries = 0;
    // Adds 1 for a regular file and 0 for a directory, so the folder "in" itself is not counted.
    for (const auto &e : fs::recursive_directory_iterator(target_.path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 2u) << "nothing written beside or above the folder";

    // A second save-all keeps the first files and numbers the new ones.
    save_all_attachments(engine(), id, folder);
    until([](const EngineEvent &e) { return is<event::Info>(e) && std::get<event::Info>(e).text.starts_with("Files"); });
    EXPECT_TRUE(fs::exists(folder / "Re_ a_b_ (2).pdf"));
    EXPECT_TRUE(fs::exists(folder / ".._.._evil (2).sh"));
}

TEST_F(EngineFiles, ExportNeverOverwrites) {
    // Occupies the plain name, so the ten messages with this subject have to take the numbers (2)
    // to (11).
    test::write_file(target_ / "Invoice.eml", "earlier file");
    std::vector<int64_t> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(add(imap_, inbox_, 10 + i, message_with("Invoice", {}), "Invoice"));
    // A subject of nothing but spaces gives no usable file name; the export falls back to
    // "message-" and the row id.
    const int64_t blank = add(imap_, inbox_, 40, "Subject:   \r\n\r\nbody\r\n", "");
    ids.push_back(blank);

    export_messages(engine(), ids, target_.path());
    // Takes whatever event comes first, so a failure reported ahead of the notice would show up in
    // the comparison.
    auto first = until([](const EngineEvent &) { return true; });
    ASSERT_EQ(texts_of(first), std::vector<std::string>{"info: Exported to " + target_.path().string()});

    const auto end = std::chrono::steady_clock::now() + 20s;
    // The notice is not taken as a sign that the files are there, so the directory is polled. The
    // goal is 12 entries: 1 earlier file, 10 invoices and 1 blank subject.
    auto count = [&] { return std::distance(fs::directory_iterator(target_.path()), fs::directory_iterator{}); };
    while (count() < 12 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(count(), 12);
    EXPECT_EQ(read_file(target_ / "Invoice.eml"), "earlier file");
    // The ten messages are byte for byte the same, so the check holds whichever message received
    // which number.
    for (int n = 2; n <= 11; ++n)
        EXPECT_EQ(read_file(target_ / fmt::format("Invoice ({}).eml", n)), message_with("Invoice", {})) << n;
    EXPECT_TRUE(fs::exists(target_ / fmt::format("message-{}.eml", blank)));
    // Gives a late error time to reach the queue before it is drained.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(texts_of(started_->events.drain()).empty()) << "no failures";
}

TEST_F(EngineFiles, SaveOneAttachmentAndMissingIndex) {
    const int64_t id = add(imap_, inbox_, 5, message_with("x", {{"r.pdf", "PDF"}}));
    const fs::path target = target_ / "chosen.pdf";
    // Without the last argument the save replaces an existing file: "old" must be gone and "PDF"
    // in its place.
    test::write_file(target, "old");
    save_attachment(engine(), id, 0, target);
    auto texts = texts_of(until([](const EngineEvent &e) {
        return is<event::Info>(e) && std::get<event::Info>(e).text.starts_with("Saved:");
    }));
    // The exact list also fixes the order: the scan notice, under the attachment's own name, comes
    // before the confirmation with the full target path.
    EXPECT_EQ(texts, (std::vector<std::string>{"info: r.pdf: not scanned for viruses", "info: Saved: " + target.string()}));
    EXPECT_EQ(read_file(target), "PDF");

    // Attachment indexes count from 0 and this message has one attachment, so 3 is out of range.
    // It must end in an error and leave no file behind.
    save_attachment(engine(), id, 3, target_ / "none.pdf");
    EXPECT_EQ(texts_of(until([](const EngineEvent &e) { return is<event::Error>(e); })),
              std::vector<std::string>{"error: Attachment not found"});
    EXPECT_FALSE(fs::exists(target_ / "none.pdf"));
}

TEST_F(EngineFiles, OpenWritesPrivatelyAndRefusesLaunchers) {
    // The private folder lies under XDG_RUNTIME_DIR. Pointing that into data_ makes the path
    // predictable and lets it vanish with the test; the mode is 0700, as such a directory is
    // expected to have.
    const fs::path runtime = data_ / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const char *old = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards old serves
    // just to tell "was set" from "was not set" when the variable is restored.
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    // Index 0 may be opened. Index 1 is refused for its .sh ending, 2 for its "#!" content
    // although the name has no ending, and 3 for .desktop in spite of the capitals.
    const int64_t id = add(imap_, inbox_, 5,
                           message_with("x", {{"Re: a/b?.pdf", "%PDF"}, {"../../evil.sh", "echo"}, {"notes", "#!/bin/sh"},
                                              {"run.DESKTOP", "[Desktop Entry]"}}));
    open_attachment(engine(), id, 0);
    auto texts = texts_of(until([](const EngineEvent &e) { return is<event::Info>(e); }));
    EXPECT_EQ(texts, std::vector<std::string>{"info: Re: a/b?.pdf: not scanned for viruses"});
    // Each message gets a folder named after its id, and the file name is cleaned the same way as
    // for saving.
    const fs::path expected = runtime / "Corvid Mail" / std::to_string(id) / "Re_ a_b_.pdf";
    // The scan notice can arrive before the file is handed over, so the observer gets a moment to
    // run.
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard l(mutex_);
        EXPECT_EQ(opened_, std::vector<fs::path>{expected});
    }
    struct stat st{};
    ASSERT_EQ(::stat(expected.c_str(), &st), 0);
    // The mask strips the file type bits and leaves the permissions: 0600 for the file, 0700 for
    // its folder, so other users can read neither.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(expected.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    for (uint64_t index : {1, 2, 3}) {
        open_attachment(engine(), id, index);
        auto refused = texts_of(until([](const EngineEvent &e) { return is<event::Error>(e); }));
        // Exactly one text means that the refusal came without a scan notice ahead of it.
        ASSERT_EQ(refused.size(), 1u) << index;
        EXPECT_NE(refused[0].find("not opened from here"), std::string::npos) << refused[0];
    }
    std::lock_guard l(mutex_);
    EXPECT_EQ(opened_.size(), 1u) << "no launcher handed to the desktop";
    // The folder still holds just the PDF from index 0: a refused attachment is not written even
    // to the private folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(expected.parent_path()), fs::directory_iterator{}), 1);
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

// Saving to a name chosen earlier: a file that appeared there since is kept
// and the save ends in an error; a free name is written.
TEST_F(EngineFiles, SaveWithoutReplacingNeverWritesOverAFile) {
    const int64_t id = add(imap_, inbox_, 5, message_with("x", {{"r.pdf", "PDF"}}));
    const fs::path taken = target_ / "report (2).pdf";
    test::write_file(taken, "appeared meanwhile");
    // The last argument false forbids replacing. The caller picked the name earlier, so whether it
    // is still free has to be settled when the file is written.
    save_attachment(engine(), id, 0, taken, false);
    auto texts = texts_of(until([](const EngineEvent &e) { return is<event::Error>(e); }));
    // The error stands alone, with no scan notice or "Saved:" before it.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].starts_with("error: ")) << texts[0];
    EXPECT_EQ(read_file(taken), "appeared meanwhile");

    const fs::path free_name = target_ / "report (3).pdf";
    save_attachment(engine(), id, 0, free_name, false);
    texts = texts_of(until([](const EngineEvent &e) { return is<event::Info>(e) && std::get<event::Info>(e).text.starts_with("Saved:"); }));
    EXPECT_EQ(texts.back(), "info: Saved: " + free_name.string());
    EXPECT_EQ(read_file(free_name), "PDF");
}

// The user confirmed opening a launcher type: the name and content refusal
// is skipped and the file reaches the desktop, still only in the private folder.
TEST_F(EngineFiles, ConfirmedOpenPassesTheLauncherRefusal) {
    const fs::path runtime = data_ / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const char *old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Would be refused twice over, for the .EXE ending and for content starting with "MZ", so the
    // confirmation has to lift both checks.
    const int64_t id = add(imap_, inbox_, 5, message_with("x", {{"../../Invoice.PDF.EXE", "MZ"}}));
    open_attachment(engine(), id, 0, true);
    const auto end = std::chrono::steady_clock::now() + 20s;
    size_t opened = 0;
    // Polls the observer's list, since the handover itself is what counts here and not an event.
    // The lock is dropped before each sleep; holding it would keep the observer from adding the
    // path.
    while (opened == 0 && std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard l(mutex_);
            opened = opened_.size();
        }
        if (opened == 0) std::this_thread::sleep_for(20ms);
    }
    {
        std::lock_guard l(mutex_);
        ASSERT_EQ(opened_.size(), 1u);
        EXPECT_EQ(opened_[0], runtime / "Corvid Mail" / std::to_string(id) / ".._.._Invoice.PDF.EXE");
    }
    for (const auto &text : texts_of(started_->events.drain()))
        EXPECT_EQ(text.find("not opened from here"), std::string::npos) << text;
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(EngineFiles, BodiesStoredNowhereReachableAreNotAvailable) {
    // A POP3 message and a local-only copy in an IMAP folder, both without a
    // body: no server is asked (one would fail with a connection error).
    const int64_t pop = add(pop_, pop_inbox_, 3, std::nullopt);
    // The negative uid marks a copy that exists only locally, so there is nothing to ask the IMAP
    // server for.
    const int64_t local_copy = add(imap_, inbox_, -1, std::nullopt);
    for (int64_t id : {pop, local_copy}) {
        open_message(engine(), id);
        // The very next event has to be the failure; anything sent before it would fail the type
        // check below.
        auto events = until([](const EngineEvent &) { return true; });
        ASSERT_EQ(events.size(), 1u);
        auto *failed = std::get_if<event::MessageOpenFailed>(&events[0]);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->message_id, id);
        EXPECT_EQ(failed->error, "The message body is not available");

        save_attachment(engine(), id, 0, target_ / "x");
        EXPECT_EQ(texts_of(until([](const EngineEvent &) { return true; })),
                  std::vector<std::string>{"error: The message body is not available"});
    }
    EXPECT_TRUE(fs::is_empty(target_.path()));

    // A stored body opens from the store with its location.
    const int64_t stored = add(imap_, inbox_, 9, message_with("Stored", {}), "Stored");
    open_message(engine(), stored);
    auto events = until([](const EngineEvent &) { return true; });
    ASSERT_EQ(events.size(), 1u);
    auto *opened = std::get_if<event::MessageOpened>(&events[0]);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->view->id, stored);
    EXPECT_EQ(opened->view->subject, "Stored");
    EXPECT_EQ(opened->view->folder_id, inbox_);
    // An unwanted MessagesChanged could follow the opened event, so the queue is checked after a
    // pause.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(started_->events.drain().empty()) << "no MessagesChanged for a stored body";
}

TEST_F(EngineFiles, ScannerHitWritesNothing) {
    // A stand-in clamd that flags any stream holding "EVIL".
    const fs::path sock = data_ / "clamd.sock";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; addr was zeroed, so the path stays
    // terminated.
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // Listening starts before the thread exists and before the engine learns the path, so an early
    // connection waits in the backlog and is not refused.
    ASSERT_EQ(::listen(fd, 4), 0);
    std::thread daemon([fd] {
        // Serves two connections, one for each attachment of the message. The join below returns
        // once both are answered, so a change in the number of attachments has to be made here as
        // well.
        for (int served = 0; served < 2; ++served) {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) return;
            std::string all;
            char buf[4096];
            // The stream ends with a zero-length chunk: four zero bytes.
            while (all.size() < 4 || all.compare(all.size() - 4, 4, std::string(4, '\0')) != 0) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                all.append(buf, static_cast<size_t>(n));
            }
            // The explicit lengths keep the closing zero byte, which building from a plain literal
            // would drop: "stream: Bad FOUND" is 17 characters plus 1, "stream: OK" is 10 plus 1.
            const std::string reply = all.find("EVIL") != std::string::npos ? std::string("stream: Bad FOUND\0", 18)
                                                                             : std::string("stream: OK\0", 11);
            (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    });
    set_clamd_socket_for_tests(sock);
    const int64_t id = add(imap_, inbox_, 5, message_with("x", {{"bad.doc", "EVIL"}, {"good.txt", "fine"}}));
    save_all_attachments(engine(), id, target_.path());
    // The blocked file is reported as an Error, which doesn't end the wait. The first Info must be
    // the summary: since the scanner answered, no "not scanned" notice may come before it, and the
    // count covers just the file written.
    auto texts = texts_of(until([](const EngineEvent &e) { return is<event::Info>(e); }));
    daemon.join();
    ::close(fd);
    EXPECT_EQ(texts, (std::vector<std::string>{"error: The antivirus detected a threat in „bad.doc“ — the file was blocked",
                                               "info: Files saved: 1 → " + target_.path().string()}));
    EXPECT_FALSE(fs::exists(target_ / "bad.doc"));
    EXPECT_EQ(read_file(target_ / "good.txt"), "fine");
}

TEST_F(EngineFiles, AnUnreachableServerGivesItsConnectionErrorEvenOffline) {
    Settings offline;
    offline.offline = true;
    engine().shared->settings->set(offline);
    // An IMAP message with a real uid but no stored body, so opening it needs the server. The
    // refused connection on port 1 then supplies the error.
    const int64_t id = add(imap_, inbox_, 7, std::nullopt);
    open_message(engine(), id);
    auto events = until([](const EngineEvent &) { return true; });
    ASSERT_EQ(events.size(), 1u);
    auto *failed = std::get_if<event::MessageOpenFailed>(&events[0]);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message_id, id);
    EXPECT_FALSE(failed->error.empty());
    EXPECT_NE(failed->error, "The message body is not available") << "the server was asked";

    // Saving needs the same body and must fail with the same text as opening did.
    save_all_attachments(engine(), id, target_.path());
    EXPECT_EQ(texts_of(until([](const EngineEvent &) { return true; })),
              std::vector<std::string>{"error: " + failed->error});
    EXPECT_TRUE(fs::is_empty(target_.path()));
}

// Folder operations of a POP3 account change only the store.
TEST_F(EngineFiles, StoreOnlyFolderOperations) {
    // Adds a folder row directly to the store for the POP3 account, with the path serving as the
    // name too.
    auto folder_row = [&](std::string_view path, std::string_view delim) {
        return upsert_folder(lock(), pop_, path, path, delim, "", false).value_or(0);
    };
    auto path_of = [&](int64_t id) { return load_folder_info(lock(), id).value_or(FolderInfo{}).path; };
    // Returns everything up to the FoldersChanged event. An empty result means that nothing at all
    // arrived within 5 seconds.
    auto wait_changed = [&] {
        return until([](const EngineEvent &e) { return is<event::FoldersChanged>(e); }, 5s);
    };
    const int64_t old_folder = folder_row("INBOX.Old", ".");
    const int64_t old_sub = folder_row("INBOX.Old.Sub", ".");
    create_folder(engine(), pop_, old_folder, "Отчети");
    ASSERT_FALSE(wait_changed().empty());
    EXPECT_EQ(query_text(lock(), "SELECT delim FROM folders WHERE account_id=? AND path=?", pop_, "INBOX.Old.Отчети"),
              ".") << "the name stays unencoded, the parent's delimiter is used";

    // Replaces the last part of the path and keeps the row: "INBOX.Old" becomes "INBOX.New" under
    // the same id.
    rename_folder(engine(), old_folder, "New");
    ASSERT_FALSE(wait_changed().empty());
    EXPECT_EQ(path_of(old_folder), "INBOX.New");
    EXPECT_EQ(path_of(old_sub), "INBOX.Old.Sub") << "rows below keep their paths";

    const int64_t a_b = folder_row("A.B", ".");
    const int64_t a_b_x = folder_row("A.B.X", ".");
    (void)folder_row("C", ".");
    // The new path is the target, the delimiter and the folder's last part, so "A.B" moved under
    // "C" becomes "C.B". Unlike a rename, a move carries the rows below along: "A.B.X" becomes
    // "C.B.X".
    move_folder(engine(), a_b, "C");
    ASSERT_FALSE(wait_changed().empty());
    EXPECT_EQ(path_of(a_b), "C.B");
    EXPECT_EQ(path_of(a_b_x), "C.B.X");
    // A move sends a second event behind FoldersChanged, and it is taken off the queue here so
    // that the later check for an empty queue holds.
    auto rest = until([](const EngineEvent &) { return true; }, 2s);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_TRUE(is<event::MessagesChanged>(rest[0]));

    // Already at the top level: nothing changes and nothing is sent.
    const int64_t top = folder_row("Projects", ".");
    // No target means the top level. "Projects" contains no delimiter, so its path would come out
    // the same.
    move_folder(engine(), top, std::nullopt);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(started_->events.drain().empty());
    EXPECT_EQ(path_of(top), "Projects");
}

TEST(EngineFileNames, UniquePathsAndLaunchers) {
    TempDir dir;
    for (const char *name : {"archive.tar.gz", "README", ".profile"}) test::write_file(dir / name, "x");
    // The number goes before the last ending only, so "archive.tar.gz" becomes "archive.tar
    // (2).gz". A leading dot doesn't start an ending: ".profile" gets its number at the end. A
    // free name comes back unchanged.
    EXPECT_EQ(unique_file_path(dir.path(), "archive.tar.gz"), dir / "archive.tar (2).gz");
    EXPECT_EQ(unique_file_path(dir.path(), "README"), dir / "README (2)");
    EXPECT_EQ(unique_file_path(dir.path(), ".profile"), dir / ".profile (2)");
    EXPECT_EQ(unique_file_path(dir.path(), "new.txt"), dir / "new.txt");

    // Either the name or the first bytes are enough for a refusal: "x.sh" is refused with no
    // content, "prog.dat" for its "MZ" start. Endings match regardless of case. In the last row
    // the mark sits in the middle and the real ending is .pdf, so it passes.
    const struct {
        const char *name;
        const char *bytes;
        bool refused;
    } cases[] = {
        {"a.pdf", "%PDF", false},        {"photo.JPG", "\xff\xd8", false}, {"x.sh", "", true},
        {"Start.Desktop", "", true},     {"setup.EXE", "", true},          {"tool.AppImage", "", true},
        {"noext", "\x7f" "ELF\x02", true}, {"script", "#!/usr/bin/env python3", true},
        {"prog.dat", "MZ\x90", true},    {"notes.txt", "plain", false},
        // Judged by the name it is saved under too: a trailing dot or a
        // bidirectional mark after the ending hides it only in the name given.
        {"run.sh.", "", true},           {"run.sh\u200E", "", true},       {"a.bat\u202E", "", true},
        {"report\u202Eexe.pdf", "%PDF", false},
    };
    for (const auto &c : cases) EXPECT_EQ(launch_refused(c.name, c.bytes), c.refused) << c.name;
    EXPECT_TRUE(launch_refused("disk.ISO", "")) << "disk images mount and run on a click, too";

    // The window's question before opening: the text after the last dot, or the whole name.
    const struct {
        // Judged by the name alone, ignoring case. "setup.exe.pdf" doesn't ask because only "pdf"
        // counts, while "cmd" and "exe" have no dot and are compared whole.
        const char *name;
        bool asks;
    } names[] = {
        {"Invoice.PDF.EXE", true}, {"run.Js", true},          {"cmd", true},       {"x.desktop", true},
        {"disk.iso", true},        {"floppy.IMG", true},      {"archive.tar.gz", false}, {"notes", false},
        {"report.pdf", false},     {"setup.exe.pdf", false},  {"", false},         {"exe", true},
    };
    for (const auto &c : names) EXPECT_EQ(asks_before_opening(c.name), c.asks) << c.name;
}

}  // namespace
}  // namespace corvid
