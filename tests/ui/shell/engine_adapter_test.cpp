// The window on the real mail engine over fixture F1: what the engine's
// answers bring into the window, that the window's keys reach the engine's
// services (the sync trigger, queued server operations), and what a frame
// keeps of each engine event.
#include "ui/shell/engine_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include <asio/experimental/awaitable_operators.hpp>

#include "base/text.h"
#include "base/time.h"
#include "store/contacts.h"
#include "store/ops.h"
#include "store/schema.h"
#include "support/fixture_f1.h"
#include "support/temp_dir.h"
#include "ui/app/app.h"
#include "ui/reader/reader_more.h"
#include "ui/shell/frame.h"
#include "ui/shell/shortcuts.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

// Folds engine events into the App until `done` holds or 10 s pass; gives
// the texts of the Info events taken.
template <class Done>
std::vector<std::string> serve_until(App &app, Done done) {
    std::vector<std::string> infos;
    for (int i = 0; i < 1000; ++i) {
        for (auto &ev : app.engine->drain_events()) {
            if (const auto *info = std::get_if<event::Info>(&ev)) infos.push_back(info->text);
            take_event(app, std::move(ev));
        }
        if (done()) break;
        std::this_thread::sleep_for(10ms);
    }
    return infos;
}

// Serves events until the list answer of `generation` has been taken.
void serve_list(App &app, uint64_t generation) {
    bool answered = false;
    for (int i = 0; i < 1000 && !answered; ++i) {
        for (auto &ev : app.engine->drain_events()) {
            if (auto *l = std::get_if<event::MessagesLoaded>(&ev); l && l->generation == generation) answered = true;
            take_event(app, std::move(ev));
        }
        if (!answered) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(answered);
}

KeyFrame key(Key k) {
    KeyFrame f;
    f.press(k);
    return f;
}

struct SeededStore : ::testing::Test {
    test::TempDir dir;
    test::F1 f1;
    App app;
    EngineAdapter *engine = nullptr;
    std::atomic<int> wakes{0};
    void SetUp() override {
        {
            auto conn = open_store((dir / "mail.db").string());
            ASSERT_TRUE(conn.ok()) << conn.error();
            Db db(std::move(*conn));
            auto seeded = test::seed_f1(db.lock(), now_unix());
            ASSERT_TRUE(seeded.ok()) << seeded.error();
            f1 = *seeded;
        }
        auto e = EngineAdapter::start_in(dir.path(), [this] { ++wakes; });
        ASSERT_TRUE(e.ok()) << e.error();
        engine = e.value().get();
        app = init_app(std::move(e).value(), std::nullopt, false);
    }
    // The shown list, loaded for `filter` and waited for.
    void load_list(ListFilter filter) {
        const uint64_t before = app.list_generation;
        app.open_list_view(filter);
        if (app.list_generation == before) app.request_list(UiClock::now());  // the same view again
        serve_list(app, app.list_generation);
    }
    int64_t count_ops(std::string_view kind) {
        return query_int(engine->engine().shared->db->lock(), "SELECT COUNT(*) FROM ops WHERE account_id=? AND kind=?",
                         f1.imap, std::string(kind))
            .value_or(-1);
    }
};

TEST_F(SeededStore, SidebarCarriesTheFixturesCountsAndTitle) {
    EXPECT_TRUE(app.settings.english);
    EXPECT_TRUE(app.settings.offline);
    app.engine->refresh_sidebar();
    serve_until(app, [&] { return !app.sidebar_accounts.empty(); });
    EXPECT_EQ(app.sidebar_accounts.size(), 3u);
    EXPECT_EQ(app.unread_inbox, test::kF1Unread);
    EXPECT_EQ(app.outbox_pending, test::kF1OutboxPending);
    EXPECT_EQ(app.draft_count, 2);
    EXPECT_EQ(window_title(app.unread_inbox), "Corvid Mail Rivorovorori (3)");
    const auto inbox = std::find_if(app.sidebar_folders.begin(), app.sidebar_folders.end(),
                                    [&](const Folder &f) { return f.id == f1.imap_inbox; });
    ASSERT_NE(inbox, app.sidebar_folders.end());
    EXPECT_EQ(inbox->total, 8);
    EXPECT_EQ(inbox->unread, 3);
    EXPECT_EQ(engine->list_vips(), (std::vector<std::string>{test::kF1VipAddress}));
    EXPECT_GE(wakes.load(), 1);  // every event asks the window for a frame
}

TEST_F(SeededStore, OnlyTheNewestListAnswerIsKept) {
    app.request_list(UiClock::now());                       // generation 1
    app.open_list_view(ListFilter::folder(f1.pop3_inbox));  // generation 2: an empty folder
    app.open_list_view(ListFilter::folder(f1.imap_inbox));  // generation 3
    app.selection = {f1.inbox_messages[0], 999999};
    serve_list(app, app.list_generation);
    // Let any older answer still on its way arrive too: it must change nothing.
    std::this_thread::sleep_for(100ms);
    serve_until(app, [] { return true; });
    ASSERT_EQ(app.rows.size(), 8u);
    // The pinned statement leads; the newest message follows it.
    EXPECT_EQ(app.rows[0].id, f1.inbox_messages[6]);
    EXPECT_EQ(app.rows[1].id, f1.inbox_messages.front());
    EXPECT_EQ(app.selection, (std::vector<int64_t>{f1.inbox_messages[0]}));  // ids gone from the list drop out
}

TEST_F(SeededStore, BackupRunsAsADataJobAndAnswersWithANotice) {
    const auto dest = dir / "Corvid Mail 2026-03-05.db";
    engine->run_data_job(data_job::Backup{dest});
    // The important senders are read beside the job, on the list connection.
    EXPECT_EQ(engine->list_vips(), std::vector<std::string>{test::kF1VipAddress});
    auto infos = serve_until(app, [&] { return !app.toasts.empty(); });
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_TRUE(infos[0].ends_with(dest.string())) << infos[0];
    EXPECT_TRUE(std::filesystem::exists(dest));
    // A destination that cannot be written gives a notice that says so, never the success text.
    app.toasts.clear();
    const auto bad = dir / "missing" / "folder" / "x.db";
    engine->run_data_job(data_job::Backup{bad});
    infos = serve_until(app, [&] { return !app.toasts.empty(); });
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_FALSE(infos[0].starts_with("Backup created:")) << infos[0];
    EXPECT_FALSE(std::filesystem::exists(bad));
}

TEST_F(SeededStore, InsertFlagsThroughTheEnginesQueuedServerOperation) {
    load_list(ListFilter::folder(f1.imap_inbox));
    const int64_t id = f1.inbox_messages.front();
    app.selection = {id};
    app.selected = id;
    ASSERT_EQ(count_ops(op_kind::kFlag), 0);
    run_shortcuts(app, key(Key::Insert), UiClock::now());
    EXPECT_EQ(count_ops(op_kind::kFlag), 1) << "a server message's flag goes to the server as a queued operation";
    app.engine->set_messages_flag({id}, "bogus", true);  // a name the window never means changes nothing
    EXPECT_EQ(count_ops(op_kind::kFlag), 1);
    load_list(ListFilter::folder(f1.imap_inbox));
    const auto row = std::find_if(app.rows.begin(), app.rows.end(), [&](const MessageRow &r) { return r.id == id; });
    ASSERT_NE(row, app.rows.end());
    EXPECT_TRUE(row->flagged);
}

TEST_F(SeededStore, DeletionGoesThroughTheEngine) {
    load_list(ListFilter::folder(f1.imap_inbox));
    engine->delete_messages({f1.inbox_messages.back()}, true);
    engine->delete_messages({f1.inbox_messages[1]}, false);  // to the Trash: queued as a move on the server
    EXPECT_EQ(count_ops(op_kind::kDelete), 1);
    EXPECT_EQ(count_ops(op_kind::kMove), 1);
    load_list(ListFilter::folder(f1.imap_inbox));
    EXPECT_EQ(app.rows.size(), 6u);
}

TEST_F(SeededStore, F5WakesEveryAccountsSync) {
    // A stand-in trigger for the IMAP account's worker, as its runner would wait on it.
    auto trigger = std::make_shared<SyncTrigger>();
    engine->engine().workers->workers[f1.imap].wake = trigger;
    auto woken = [&] {
        using namespace asio::experimental::awaitable_operators;
        return engine->engine().runtime->block_on([](std::shared_ptr<SyncTrigger> t) -> asio::awaitable<bool> {
            auto which = co_await (t->wait() || sleep_for(Millis(150)));
            co_return which.index() == 0;
        }(trigger));
    };
    EXPECT_FALSE(woken());
    run_shortcuts(app, key(Key::F5), UiClock::now());
    EXPECT_TRUE(woken());
    EXPECT_TRUE(app.engine->drain_events().empty());  // accounts to check: no notice
}

// The window copies a stored message (forward with attachments, the
// attachment strip) and reads the sender lists inside a frame: an import
// holding the writer for seconds, or a list job reading a whole list on the
// list connection, must not hold up the frame.
TEST_F(SeededStore, AMessageCopyDoesNotWaitForTheWriter) {
    const int64_t id = f1.inbox_messages.at(0);
    const std::string raw = "Subject: kept\r\n\r\nbody\r\n";
    ASSERT_TRUE(exec_sql(engine->engine().shared->db->lock(), "INSERT OR REPLACE INTO bodies(message_id, raw) VALUES(?, ?)",
                         id, Blob{raw}));
    const struct {
        const char *held;
        std::shared_ptr<Db> db;
    } holders[] = {
        {"the writer", engine->engine().shared->db},
        {"the list connection", engine->engine().list_db},
    };
    for (const auto &h : holders) {
        SCOPED_TRACE(h.held);
        std::optional<DbLock> held(h.db->lock());  // as a long import or a list job holds it
        auto copy = std::async(std::launch::async, [&] { return engine->load_body(id); });
        auto lists = std::async(std::launch::async, [&] {
            (void)engine->list_vips();
            (void)engine->list_blocked();
            return engine->is_trusted_sender("someone@example.com");
        });
        const bool in_time = copy.wait_for(30s) == std::future_status::ready &&
                             lists.wait_for(30s) == std::future_status::ready;
        held.reset();
        EXPECT_TRUE(in_time) << "the frame's reads waited";
        EXPECT_EQ(copy.get(), raw);
        EXPECT_FALSE(lists.get());
    }
}

TEST(EngineAdapterEmpty, CheckWithoutAccountsSaysSo) {
    test::TempDir dir;
    auto engine = EngineAdapter::start_in(dir.path(), {});
    ASSERT_TRUE(engine.ok()) << engine.error();
    engine.value()->check_all_now();
    const auto got = engine.value()->drain_events();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<event::Info>(got[0]));
}

TEST_F(SeededStore, AShownFolderMissingFromTheSidebarFallsBackToEveryInbox) {
    const auto sidebar = [&] {
        app.sidebar_accounts.clear();
        app.engine->refresh_sidebar();
        serve_until(app, [&] { return !app.sidebar_accounts.empty(); });
    };
    app.list_filter = ListFilter::folder(123456);
    app.search_text = "kept";
    app.list_dirty = false;
    sidebar();
    EXPECT_EQ(app.list_filter.kind, ListFilter::Kind::AllInboxes);
    EXPECT_TRUE(app.list_dirty);
    EXPECT_EQ(app.search_text, "kept");
    app.list_filter = ListFilter::folder(f1.project_child);  // still there: left alone
    app.list_dirty = false;
    sidebar();
    EXPECT_EQ(app.list_filter.folder_id, f1.project_child);
    EXPECT_FALSE(app.list_dirty);
    app.list_filter = ListFilter::outbox();  // rebuilt with the counts
    sidebar();
    EXPECT_TRUE(app.list_dirty);
}

TEST(TakeEvent, ChangeEventsOnlyMarkDataStale) {
    struct Case {
        const char *name;
        EngineEvent (*make)();
        bool counts, list;
    };
    const Case cases[] = {
        {"FoldersChanged", [] { return EngineEvent{event::FoldersChanged{}}; }, true, false},
        {"AccountsChanged", [] { return EngineEvent{event::AccountsChanged{}}; }, true, false},
        {"MessagesChanged", [] { return EngineEvent{event::MessagesChanged{}}; }, false, true},
        {"NewMail", [] { return EngineEvent{event::NewMail{}}; }, false, true},
    };
    for (const Case &c : cases) {
        App app;
        app.counts_dirty = app.list_dirty = false;
        take_event(app, c.make());
        EXPECT_EQ(app.counts_dirty, c.counts) << c.name;
        EXPECT_EQ(app.list_dirty, c.list) << c.name;
        EXPECT_EQ(app.list_generation, 0u) << c.name;  // nothing requested: the frame serves the flags
    }
}

// "Add contact" on a sender with a stored card: the card keeps its phone,
// company, note and name; the notice says it was stored.
TEST_F(SeededStore, AddingAStoredSenderKeepsTheCard) {
    {
        const DbLock lock = engine->engine().shared->db->lock();
        ASSERT_TRUE(save_contact(lock, "jane@x.org", "Jane Doe", "+359 2 555 0101", "Acme", "met in May").ok());
    }
    add_sender_to_contacts(app, "<jane@x.org>", "jane@x.org");
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].text, tr("Добавен в контактите.", "Added to contacts."));
    EXPECT_FALSE(app.toasts[0].is_error);
    const DbLock lock = engine->engine().shared->db->lock();
    const std::vector<Contact> all = list_contacts(lock);
    const auto jane = std::find_if(all.begin(), all.end(), [](const Contact &c) { return c.email == "jane@x.org"; });
    ASSERT_NE(jane, all.end());
    EXPECT_EQ(jane->name, "Jane Doe");
    EXPECT_EQ(jane->phone, "+359 2 555 0101");
    EXPECT_EQ(jane->company, "Acme");
    EXPECT_EQ(jane->note, "met in May");
    EXPECT_TRUE(jane->saved);
}

TEST_F(SeededStore, TheSenderListsAndContactCardsGoThroughTheEngine) {
    const bool was_english = is_english();
    set_english(false);
    engine->block_senders({"maria@work.example"});
    std::vector<std::string> infos = serve_until(app, [&] { return !app.toasts.empty(); });
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0], "Блокирани: maria@work.example · преместени в Спам: 1") << "F1 holds one message from her";
    EXPECT_EQ(engine->list_blocked(), std::vector<std::string>{"maria@work.example"});
    engine->unblock_sender("maria@work.example");
    EXPECT_TRUE(engine->list_blocked().empty());
    set_english(was_english);

    // A saved card, then its deletion, each answered by a reloaded contact list.
    const auto has = [&](const std::string &email) {
        return std::any_of(app.contacts->begin(), app.contacts->end(), [&](const Contact &c) { return c.email == email; });
    };
    engine->update_contact("card@x.example", "Card", "+359 1", "Acme", "note");
    serve_until(app, [&] { return has("card@x.example"); });
    ASSERT_TRUE(has("card@x.example"));
    const auto card = std::find_if(app.contacts->begin(), app.contacts->end(),
                                   [](const Contact &c) { return c.email == "card@x.example"; });
    EXPECT_TRUE(card->saved);
    EXPECT_EQ(card->company, "Acme");
    engine->delete_contact("CARD@x.example");
    serve_until(app, [&] { return !has("card@x.example"); });
    EXPECT_FALSE(has("card@x.example"));
}

}  // namespace
}  // namespace corvid
