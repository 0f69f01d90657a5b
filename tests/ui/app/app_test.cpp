// The App's shared operations and the frame's delayed reloads, against a
// recording engine double.
#include "ui/app/app.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "ui/shell/frame.h"

namespace corvid {
namespace {

// Keeps the arguments of three kinds of call in call order and does nothing, or gives back empty
// values, for the rest. It sends no rows or events back, so the App's rows change only through the
// fixture and the code under test.
struct Recorder : EnginePort {
    std::vector<int64_t> opened;
    std::vector<std::vector<int64_t>> deleted;
    std::vector<uint64_t> list_requests;
    Settings settings() override { return {}; }
    void apply_settings(const Settings &) override {}
    void start_background_work() override {}
    void refresh_sidebar() override {}
    void refresh_contacts() override {}
    void refresh_list(uint64_t g, ListFilter, std::string, SortOrder) override { list_requests.push_back(g); }
    void open_message(int64_t id) override { opened.push_back(id); }
    void delete_messages(std::vector<int64_t> ids, bool) override { deleted.push_back(ids); }
    std::vector<std::string> list_vips() override { return {}; }
    std::vector<EngineEvent> drain_events() override { return {}; }
};

struct AppFixture : ::testing::Test {
    Recorder *engine = nullptr;
    App app;
    void SetUp() override {
        auto r = std::make_unique<Recorder>();
        // Taken before the move, since r is empty once init_app has the unique_ptr. The pointer
        // serves only to read the record.
        engine = r.get();
        app = init_app(std::move(r), std::nullopt, false);
        // Row i gets id 10 + i. select_rows takes row numbers while selection and selected hold
        // ids, so a mix-up of the two shows in the expected values.
        for (int64_t id = 10; id < 16; ++id) {
            MessageRow row;
            row.id = id;
            app.rows.push_back(row);
        }
    }
};

TEST_F(AppFixture, SelectionByClickCtrlAndShift) {
    app.select_rows(5, false, false);
    app.select_rows(2, false, true);  // Shift: rows 2..5, anchor stays, reader keeps row 5
    EXPECT_EQ(app.selection, (std::vector<int64_t>{12, 13, 14, 15}));
    EXPECT_EQ(app.anchor, 5u);
    EXPECT_EQ(app.selected, 15);
    app.select_rows(1, false, false);
    app.select_rows(1, true, false);  // Ctrl on the only selected row
    // Ctrl takes id 11 out of the selection, yet it stays the selected message.
    EXPECT_TRUE(app.selection.empty());
    EXPECT_EQ(app.selected, 11);
    app.select_rows(6, false, false);  // past the end: nothing
    EXPECT_EQ(app.anchor, 1u);
}

TEST_F(AppFixture, ShiftRangeFromAnAnchorPastTheRowsEndsAtTheLastRow) {
    app.anchor = 40;  // kept from a longer list before a reload
    // The range 3..40 is cut to the rows there are, 3..5.
    app.select_rows(3, false, true);
    EXPECT_EQ(app.selection, (std::vector<int64_t>{13, 14, 15}));
}

TEST_F(AppFixture, DeletingSelectsTheNextMessage) {
    app.selection = {12, 13};
    // Rows 2 and 3 go, so id 14 moves up from row 4 to row 2 and becomes both the selected message
    // and the anchor.
    app.delete_selected(false);
    EXPECT_EQ(engine->deleted, (std::vector<std::vector<int64_t>>{{12, 13}}));
    ASSERT_EQ(app.rows.size(), 4u);
    EXPECT_EQ(app.selected, 14);
    EXPECT_EQ(app.anchor, 2u);
    app.selection = {14, 15};
    app.delete_selected(false);  // the last rows: nothing after them
    EXPECT_FALSE(app.selected.has_value());
    EXPECT_TRUE(app.selection.empty());
}

TEST_F(AppFixture, SameViewReloadsOnlyWhileASearchIsActive) {
    app.open_list_view(ListFilter::all_inboxes());
    EXPECT_TRUE(engine->list_requests.empty());
    app.active_search = "x";
    app.open_list_view(ListFilter::all_inboxes());
    // The reload is the App's first list request, so it carries number 1.
    EXPECT_EQ(engine->list_requests, (std::vector<uint64_t>{1}));
    EXPECT_TRUE(app.active_search.empty());
}

TEST_F(AppFixture, FiftyChangesIn100MsMakeTwoListRequests) {
    // Times count from the App's own last request, so nothing waits on the real clock. The 50
    // changes fall at 0 to 98 ms.
    const auto t0 = app.list_requested_at + std::chrono::seconds(5);
    for (int i = 0; i < 50; ++i) {
        app.list_dirty = true;
        serve_reloads(app, t0 + std::chrono::milliseconds(i * 2));
    }
    // Frames go on without a new change: the reload still owed must be served in this stretch, and
    // exactly once.
    for (int ms = 100; ms <= 400; ms += 16) serve_reloads(app, t0 + std::chrono::milliseconds(ms));
    EXPECT_EQ(engine->list_requests, (std::vector<uint64_t>{1, 2}));
}

TEST_F(AppFixture, DroppedFilesOpenOneComposeWindowWithTheRegularFiles) {
    test::TempDir dir;
    test::write_file(dir / "a.txt", "a");
    test::write_file(dir / "b.txt", "b");
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "a.txt", dir / "link");
    // The symlink is left out although it leads to a regular file, so the check must look at the
    // entry itself and not at its target.
    take_dropped_files(app, {dir / "a.txt", dir / "folder", dir / "link", dir / "b.txt"});
    ASSERT_EQ(app.compose_windows.size(), 1u);
    EXPECT_EQ(app.compose_windows[0].draft.attachments,
              (std::vector<std::string>{(dir / "a.txt").string(), (dir / "b.txt").string()}));
    EXPECT_EQ(app.compose_windows[0].draft.account_id, 0);
    // With no regular file among the paths no second window opens.
    take_dropped_files(app, {dir / "folder"});
    EXPECT_EQ(app.compose_windows.size(), 1u);
}

}  // namespace
}  // namespace corvid
