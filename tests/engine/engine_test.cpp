// Covers engine start (a new store in an empty folder, no start on a store
// that cannot open, the company template), new settings, and the account
// editor's operations: which stored password a connection test may use, and
// that each request gets its one answer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <asio/experimental/awaitable_operators.hpp>

#include "engine/engine.h"
#include "outgoing/company_template.h"
#include "outgoing/delivery_receipt.h"
#include "outgoing/template.h"
#include "support/memory_store.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// The login "ann" differs from the address on purpose: the password tests can then change the
// address without changing the login. The returned copy carries the new id and the password in
// clear, ready to be edited and compared.
Account saved_account(const DbLock &db, std::string email = "ann@corvid.bg") {
    Account a;
    a.email = std::move(email);
    a.kind = AccountKind::Imap;
    a.in_host = "imap.corvid.bg";
    a.in_port = 993;
    a.in_sec = Security::Tls;
    a.out_host = "smtp.corvid.bg";
    a.out_port = 465;
    a.out_sec = Security::Tls;
    a.username = "ann";
    a.password = "stored secret";
    auto id = save_account(db, a);
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value. After a failure the id becomes 0.
    EXPECT_TRUE(id.ok()) << id.error();
    a.id = id.value_or(0);
    return a;
}

TEST(EngineStart, AnEmptyFolderGetsANewStoreAndDefaultSettings) {
    TempDir dir;
    auto started = start_engine_in(dir.path(), {});
    ASSERT_TRUE(started.ok()) << started.error();

    const auto store = dir / "mail.db";
    ASSERT_TRUE(std::filesystem::is_regular_file(store));
    struct stat st {};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions. 0600 lets the owner alone read
    // and write the store, which holds account passwords.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(started->settings, Settings{});

    Engine &engine = started->engine;
    // Fatal, because the lines below dereference these pointers.
    ASSERT_TRUE(engine.runtime && engine.shared && engine.list_db && engine.workers);
    EXPECT_TRUE(engine.shared->alerts);
    // A new store has no accounts, so there is nothing to start a worker for.
    EXPECT_TRUE(engine.workers->workers.empty());
    // Both connections see the same file with its schema; nothing was written.
    EXPECT_EQ(query_int(engine.list_db->lock(), "SELECT COUNT(*) FROM settings"), 0);
    EXPECT_EQ(query_int(engine.shared->db->lock(), "SELECT COUNT(*) FROM accounts"), 0);
}

TEST(EngineStart, AStoreThatCannotOpenStopsTheStartWithTheReason) {
    // Each maker spoils the folder in its own way and returns the path to start from, which in the
    // first row is a plain file instead of a folder.
    struct Case {
        const char *what;
        std::function<std::filesystem::path(const TempDir &)> make;
    } cases[] = {
        {"the folder is a file",
         [](const TempDir &d) {
             test::write_file(d / "plain", "x");
             return d / "plain";
         }},
        {"the store is a folder",
         [](const TempDir &d) {
             std::filesystem::create_directory(d / "mail.db");
             return d.path();
         }},
        {"the store is not a database",
         [](const TempDir &d) {
             // SQLite reads a file when it is first used, not when it is opened, so this failure
             // can show up later than the other two and must still stop the start.
             test::write_file(d / "mail.db", std::string(4096, 'z'));
             return d.path();
         }},
    };
    for (const auto &c : cases) {
        TempDir dir;
        const auto folder = c.make(dir);
        auto started = start_engine_in(folder, {});
        ASSERT_FALSE(started.ok()) << c.what;
        EXPECT_EQ(started.kind(), ErrorKind::store) << c.what;
        EXPECT_NE(started.error().find((folder / "mail.db").string()), std::string::npos) << started.error();
        // The path alone is no explanation. With a path of 30 characters the message must have at
        // least 71, which leaves room for a reason.
        EXPECT_GT(started.error().size(), (folder / "mail.db").string().size() + 40) << "no reason: " << started.error();
    }
}

TEST(EngineStart, PutsTheCompanyTemplateInPlaceForACompanyAccount) {
    // The template is held for the whole process, so it is cleared here and again at the end;
    // otherwise one test's value would reach the next.
    set_html_template("");
    TempDir dir;
    {
        // The account has to be in the file before the engine starts. The block closes this
        // connection first, and the mixed-case address shows that the domain is compared without
        // regard to case.
        auto conn = open_store((dir / "mail.db").string());
        ASSERT_TRUE(conn.ok());
        saved_account(DbLock::unshared(*conn), "Ivan@Rivorovorori.BG");
    }
    auto started = start_engine_in(dir.path(), {});
    ASSERT_TRUE(started.ok()) << started.error();
    // The template must arrive in three places: the settings handed back by the start, the value
    // in use by the process, and the stored settings that the next start will load.
    EXPECT_EQ(started->settings.html_template, kCompanyTemplate);
    EXPECT_EQ(html_template(), kCompanyTemplate);
    EXPECT_EQ(load_settings(started->engine.shared->db->lock()).html_template, kCompanyTemplate);
    set_html_template("");
}

class CompanyTemplate : public test::MemoryStoreTest {};

TEST_F(CompanyTemplate, OnlyForABlankTemplateAndAnAccountOfTheDomain) {
    // One matching account among several is enough, and a template of mere white space counts as
    // blank. A longer domain that contains the wanted one, a subdomain and a text without "@"
    // don't match.
    struct Case {
        std::string templ;
        std::vector<std::string> addresses;
        bool installed;
    } cases[] = {
        {"", {"a@other.bg", "b@rivorovorori.bg"}, true},
        {" \n\t", {"B@RIVOROVORORI.BG"}, true},
        {"<p>mine</p>", {"b@rivorovorori.bg"}, false},
        {"", {"b@rivorovorori.bg.example.com", "b@mail.rivorovorori.bg", "rivorovorori.bg"}, false},
        {"", {}, false},
    };
    for (const auto &c : cases) {
        // Empties both tables so that accounts and settings of the previous row can't decide this
        // one.
        sql("DELETE FROM accounts; DELETE FROM settings;");
        for (const auto &address : c.addresses) saved_account(db(), address);
        Settings settings;
        settings.html_template = c.templ;
        EXPECT_EQ(install_company_template(db(), settings), c.installed) << c.templ;
        // When nothing is installed the template must be left exactly as it was.
        EXPECT_EQ(settings.html_template, c.installed ? std::string(kCompanyTemplate) : c.templ);
        // A single settings row shows that the template was saved; none shows that a refusal
        // writes nothing.
        EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), c.installed ? 1 : 0);
    }
}

class StoredPassword : public test::MemoryStoreTest {};

// The editor sends an empty password when the user did not retype it; the
// stored one may fill it only while it would go to the same servers and login.
TEST_F(StoredPassword, FillsOnlyForTheStoredServersAndLogin) {
    const Account stored = saved_account(db());
    struct Case {
        const char *what;
        std::function<void(Account &)> edit;
        std::string password;
    } cases[] = {
        {"unchanged", [](Account &) {}, "stored secret"},
        {"other name and signature", [](Account &a) { a.name = "Work"; a.signature = "--"; }, "stored secret"},
        {"other address, same login", [](Account &a) { a.email = "ann@else.bg"; }, "stored secret"},
        {"typed password", [](Account &a) { a.password = "typed"; }, "typed"},
        {"not saved yet", [](Account &a) { a.id = 0; }, ""},
        {"no such account", [](Account &a) { a.id += 100; }, ""},
        {"incoming host", [](Account &a) { a.in_host = "imap.evil.example"; }, ""},
        {"incoming port", [](Account &a) { a.in_port = 143; }, ""},
        {"incoming security", [](Account &a) { a.in_sec = Security::None; }, ""},
        {"outgoing host", [](Account &a) { a.out_host = "smtp.evil.example"; }, ""},
        {"outgoing port", [](Account &a) { a.out_port = 25; }, ""},
        {"outgoing security", [](Account &a) { a.out_sec = Security::StartTls; }, ""},
        {"user name", [](Account &a) { a.username = "bob"; }, ""},
        {"user name cleared: the address logs in", [](Account &a) { a.username.clear(); }, ""},
    };
    for (const auto &c : cases) {
        Account edited = stored;
        // The copy still has the stored password, so it is cleared to look like an untouched
        // editor field. This comes before the edit, or the "typed" password of one row would be
        // wiped as well.
        edited.password.clear();
        c.edit(edited);
        EXPECT_EQ(with_stored_password(db(), edited).password, c.password) << c.what;
    }
}

// Waits for an event of the wanted type and drops the others on the way, so answers have to be
// asked for in the order they are expected. The 10 seconds apply to each wait, not to the whole
// search.
template <class T>
T next_event_of(EventReceiver &events) {
    while (auto e = events.wait_one(10s)) {
        if (auto *wanted = std::get_if<T>(&*e)) return std::move(*wanted);
    }
    // Marks the test as failed but lets it go on with a default value, which is why T needs a
    // default constructor.
    ADD_FAILURE() << "no such event";
    return T{};
}

// Every answer is collected before the next request goes out, and the differing numbers 41, 42 and
// 43 show that it belongs to that request.
TEST(EngineOperations, EachEditorRequestGetsItsAnswer) {
    TempDir dir;
    auto started = start_engine_in(dir.path(), {});
    ASSERT_TRUE(started.ok()) << started.error();
    Engine &engine = started->engine;

    // A local account has no servers to reach, so the test succeeds without a network.
    Account local;
    local.kind = AccountKind::Local;
    test_connection(engine, 41, local);
    auto tested = next_event_of<event::ConnectionTested>(started->events);
    EXPECT_EQ(tested.request, 41u);
    EXPECT_TRUE(tested.outcome.ok()) << tested.outcome.error();

    // Text that is no address must still produce an answer with its number, or an editor would
    // wait for it without end.
    discover_settings(engine, 42, "no address");
    auto invalid = next_event_of<event::SettingsDiscovered>(started->events);
    EXPECT_EQ(invalid.request, 42u);
    EXPECT_FALSE(invalid.outcome.ok());

    discover_settings(engine, 43, "someone@gmail.com");
    auto known = next_event_of<event::SettingsDiscovered>(started->events);
    EXPECT_EQ(known.request, 43u);
    ASSERT_TRUE(known.outcome.ok()) << known.outcome.error();
}

TEST(EngineSettings, NewSettingsTakeEffectAndGoingOnlineChecksEveryAccount) {
    TempDir dir;
    auto started = start_engine_in(dir.path(), {});
    ASSERT_TRUE(started.ok()) << started.error();
    Engine &engine = started->engine;
    auto trigger = std::make_shared<SyncTrigger>();
    // A worker entry with nothing but a trigger stands in for a running account, so a wake can be
    // observed without any synchronisation taking place.
    engine.workers->workers[7].wake = trigger;
    auto woken = [&] {
        using namespace asio::experimental::awaitable_operators;
        // The trigger is passed as a parameter because parameters are kept in the coroutine's own
        // frame, whereas a capture would live in the temporary lambda object.
        return engine.runtime->block_on([](std::shared_ptr<SyncTrigger> t) -> asio::awaitable<bool> {
            // Whichever finishes first ends the wait and cancels the other. Index 0 is the
            // trigger, index 1 the 150 ms pause, so a quiet trigger costs that long and gives
            // false.
            auto which = co_await (t->wait() || sleep_for(Millis(150)));
            co_return which.index() == 0;
        }(trigger));
    };

    Settings s = started->settings;
    s.offline = true;
    s.delivery_receipt = false;
    s.html_template = "<p>{{content}}</p>";
    // Going offline must not wake the account, yet the new values have to reach the shared
    // settings, the store, the template in use and the receipt switch, which are checked one by
    // one below.
    apply_settings(engine, s);
    EXPECT_FALSE(woken()) << "going offline wakes nobody";
    EXPECT_EQ(engine.shared->settings->get(), s);
    EXPECT_EQ(load_settings(engine.shared->db->lock()), s);
    EXPECT_EQ(html_template(), s.html_template);
    EXPECT_FALSE(delivery_receipt_wanted());

    s.offline = false;
    apply_settings(engine, s);
    // The wait begins after the settings were applied, so a wake given before then has to be
    // remembered. It is also used up here, or the next check would see it again.
    EXPECT_TRUE(woken()) << "going online checks every account";
    // The same settings once more: what wakes the accounts is the change from offline to online,
    // not being online.
    apply_settings(engine, s);
    EXPECT_FALSE(woken()) << "staying online wakes nobody";

    // Both values belong to the process and outlive this engine, so they are set back for later
    // tests.
    set_html_template("");
    set_delivery_receipt(true);
}

}  // namespace
}  // namespace corvid
