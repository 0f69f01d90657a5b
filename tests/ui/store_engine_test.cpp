// The window's store-backed engine seam on fixture F1, and what a frame keeps
// of each engine event.
#include "ui/store_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/time.h"
#include "store/schema.h"
#include "support/fixture_f1.h"
#include "support/temp_dir.h"
#include "ui/app.h"
#include "ui/frame.h"

namespace corvid {
namespace {

// Tests the store-backed engine against a real database file in a temporary directory, together
// with what an App keeps of its answers. Set-up seeds mail.db, then builds the engine on the same
// directory and hands it to the app. Requests leave events in the engine's queue, and drain passes
// them to take_event, so app fields are checked only after a drain. Tests about the events
// themselves read drain_events directly. The last test needs no store and feeds hand-made events
// to a bare App.
struct SeededStore : ::testing::Test {
    test::TempDir dir;
    test::F1 f1;
    App app;
    StoreEngine *engine = nullptr;
    void SetUp() override {
        {
            // The block ends the life of the seeding handle before the engine is built on the same
            // directory. A failed ASSERT here returns from SetUp, and gtest then skips the test
            // body.
            auto conn = open_store((dir / "mail.db").string());
            ASSERT_TRUE(conn.ok()) << conn.error();
            Db db(std::move(*conn));
            auto seeded = test::seed_f1(db.lock(), now_unix());
            ASSERT_TRUE(seeded.ok()) << seeded.error();
            f1 = *seeded;
        }
        auto e = std::make_unique<StoreEngine>(dir.path());
        // Taken before the move empties e. The app owns the engine, so this pointer is good only
        // while the app keeps it.
        engine = e.get();
        app = init_app(std::move(e), std::nullopt, false);
    }
    void drain() {
        for (auto &ev : app.engine->drain_events()) take_event(app, std::move(ev));
    }
};

TEST_F(SeededStore, SidebarCarriesTheFixturesCountsAndTitle) {
    EXPECT_TRUE(app.settings.english);
    EXPECT_TRUE(app.settings.offline);
    app.engine->refresh_sidebar();
    drain();
    EXPECT_EQ(app.sidebar_accounts.size(), 3u);
    EXPECT_EQ(app.unread_inbox, test::kF1Unread);
    EXPECT_EQ(app.outbox_pending, 2);
    EXPECT_EQ(app.draft_count, 2);
    EXPECT_EQ(window_title(app.unread_inbox), "Corvid Mail Rivorovorori (3)");
    const auto inbox = std::find_if(app.sidebar_folders.begin(), app.sidebar_folders.end(),
                                    [&](const Folder &f) { return f.id == f1.imap_inbox; });
    ASSERT_NE(inbox, app.sidebar_folders.end());
    EXPECT_EQ(inbox->total, 8);
    EXPECT_EQ(inbox->unread, 3);
    EXPECT_EQ(engine->list_vips(), (std::vector<std::string>{test::kF1VipAddress}));
}

TEST_F(SeededStore, OnlyTheNewestListAnswerIsKept) {
    // Both requests go out before the drain, so any row left afterwards would have come from the
    // older answer.
    app.request_list(UiClock::now());                     // generation 1
    app.open_list_view(ListFilter::folder(f1.pop3_inbox));  // generation 2: an empty folder
    drain();
    EXPECT_TRUE(app.rows.empty());
    app.open_list_view(ListFilter::folder(f1.imap_inbox));  // generation 3
    // Set between request and drain, so the arriving answer has to prune it: 999999 names no row
    // and goes, the first id stays.
    app.selection = {f1.inbox_messages[0], 999999};
    drain();
    ASSERT_EQ(app.rows.size(), 8u);
    EXPECT_EQ(app.rows.front().id, f1.inbox_messages.front());
    EXPECT_EQ(app.selection, (std::vector<int64_t>{f1.inbox_messages[0]}));  // ids gone from the list drop out
}

TEST_F(SeededStore, BackupRunsBesideTheReadsAndAnswersWithANotice) {
    // Atomic, so the count stays well defined if the callback runs on another thread.
    std::atomic<int> wakes{0};
    engine->set_wake([&] { ++wakes; });
    const auto dest = dir / "Corvid Mail 2026-03-05.db";
    engine->run_backup(dest);
    // The reads go on while the job runs.
    EXPECT_EQ(engine->list_vips(), std::vector<std::string>{test::kF1VipAddress});
    std::vector<EngineEvent> got;
    // Waits about 5 seconds at most (500 tries of 10 ms) and stops at the first batch that isn't
    // empty.
    for (int i = 0; i < 500 && got.empty(); ++i) {
        got = engine->drain_events();
        if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<event::Info>(got[0]));
    EXPECT_TRUE(std::get<event::Info>(got[0]).text.ends_with(dest.string()));
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_TRUE(std::filesystem::exists(dest));
    // A destination that cannot be written is a red notice, not a success.
    engine->run_backup(dir / "missing" / "folder" / "x.db");
    // The loop runs only while got is empty; with the first notice still in it, nothing would be
    // polled.
    got.clear();
    for (int i = 0; i < 500 && got.empty(); ++i) {
        got = engine->drain_events();
        if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<event::Error>(got[0]));
}

TEST_F(SeededStore, FlagsAndPermanentDeletionReachTheStore) {
    const int64_t id = f1.inbox_messages.front();
    engine->set_messages_flag({id}, "flag", true);
    engine->set_messages_flag({id}, "seen", false);
    engine->set_messages_flag({id}, "bogus", true);  // an unknown flag changes nothing
    engine->delete_messages({f1.inbox_messages.back()}, true);
    engine->delete_messages({f1.inbox_messages[1]}, false);  // to the Trash: not by this seam
    engine->refresh_list(1, ListFilter::all_inboxes(), "", SortOrder{});
    std::vector<MessageRow> rows;
    // The changes are judged by a freshly read list; other kinds of event in the queue are passed
    // over.
    for (auto &e : engine->drain_events())
        if (auto *l = std::get_if<event::MessagesLoaded>(&e)) rows = std::move(l->rows);
    const auto find = [&](int64_t m) {
        return std::find_if(rows.begin(), rows.end(), [&](const MessageRow &r) { return r.id == m; });
    };
    // An ASSERT, because the next lines dereference the iterator.
    ASSERT_NE(find(id), rows.end());
    EXPECT_TRUE(find(id)->flagged);
    EXPECT_FALSE(find(id)->seen);
    EXPECT_EQ(find(f1.inbox_messages.back()), rows.end());
    EXPECT_NE(find(f1.inbox_messages[1]), rows.end());
    engine->check_all_now();  // F1 has server accounts: no notice
    // The earlier drain emptied the queue, so an event here could only come from what followed it.
    EXPECT_TRUE(engine->drain_events().empty());
}

TEST(StoreEngineEmpty, CheckWithoutAccountsSaysSo) {
    test::TempDir dir;
    // Nothing is seeded in this directory, so the engine has no accounts to check.
    StoreEngine engine(dir.path());
    engine.check_all_now();
    const auto got = engine.drain_events();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<event::Info>(got[0]));
}

TEST_F(SeededStore, AShownFolderMissingFromTheSidebarFallsBackToEveryInbox) {
    app.list_filter = ListFilter::folder(123456);
    app.search_text = "kept";
    // Cleared first, so that a true afterwards comes from the refresh or its event.
    app.list_dirty = false;
    app.engine->refresh_sidebar();
    drain();
    EXPECT_EQ(app.list_filter.kind, ListFilter::Kind::AllInboxes);
    EXPECT_TRUE(app.list_dirty);
    EXPECT_EQ(app.search_text, "kept");
    app.list_filter = ListFilter::folder(f1.project_child);  // still there: left alone
    app.list_dirty = false;
    app.engine->refresh_sidebar();
    drain();
    EXPECT_EQ(app.list_filter.folder_id, f1.project_child);
    EXPECT_FALSE(app.list_dirty);
    // list_dirty is still false from the check above, so it needs no reset here.
    app.list_filter = ListFilter::outbox();  // rebuilt with the counts
    app.engine->refresh_sidebar();
    drain();
    EXPECT_TRUE(app.list_dirty);
}

TEST(TakeEvent, ChangeEventsOnlyMarkDataStale) {
    struct Case {
        const char *name;
        // A plain function pointer is enough, as the lambdas capture nothing; each call makes a
        // fresh event.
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
        // Both start false, so a raised flag is the event's work: FoldersChanged must give counts
        // true and list false.
        app.counts_dirty = app.list_dirty = false;
        take_event(app, c.make());
        EXPECT_EQ(app.counts_dirty, c.counts) << c.name;
        EXPECT_EQ(app.list_dirty, c.list) << c.name;
        EXPECT_EQ(app.list_generation, 0u) << c.name;  // nothing requested: the frame serves the flags
    }
}

}  // namespace
}  // namespace corvid
