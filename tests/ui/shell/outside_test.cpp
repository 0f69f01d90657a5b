// Outside requests: the command file's texts as one table, claiming the file,
// its 700 ms spacing, the tray's codes and the pop-up's choice; the keyboard
// shortcuts with their guard.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/desktop_signals.h"
#include "recording_engine.h"
#include "support/temp_dir.h"
#include "ui/shell/outside.h"
#include "ui/shell/shortcuts.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;
using test::RecordingEngine;

// Commands from the file, the tray, the pop-up and the keyboard are applied to an App, and the
// tests read back what reached the RecordingEngine and which App fields changed. The command file
// lies in a temporary folder that serves as the data folder: look_at_ipc takes it from there,
// while the table test hands its texts straight to parse_ipc_text and apply_ipc_action. Times are
// offsets from one t0, so the spacing between looks is exact. SetUp must run first, since it
// clears the dirty flags the tests watch.
struct OutsideFixture : ::testing::Test {
    RecordingEngine *engine = nullptr;
    App app = test::recording_app(engine);
    test::TempDir dir;
    UiClock::time_point t0 = UiClock::now();
    void SetUp() override {
        app.data_folder = dir.path();
        // Cleared so that a flag found set later was set by the command under test.
        app.list_dirty = app.counts_dirty = false;
        // One second is more than the 700 ms spacing, so a look at t0 itself is already due.
        app.last_ipc_check = t0 - 1s;
    }
};

TEST_F(OutsideFixture, CommandFileTable) {
    struct Case {
        const char *text;
        bool raise, dirty, compose;
        std::optional<std::string> search;  // the list request's search
        std::vector<int64_t> opened;
    };
    // Only "refresh" leaves the window where it is; the other rows raise it, even an empty or
    // unknown text. For show-ids the search is "ids:", the ids, "|" and the title, so "Pinned"
    // with 42 gives "ids:42|Pinned" and a lone 7 gives "ids:7|". A single id is opened as well,
    // whereas 42,43 are only listed.
    const Case cases[] = {
        {"refresh\n", false, true, false, std::nullopt, {}},
        {"show-search\t", true, false, false, std::nullopt, {}},  // trims to "show-search": only raises
        {"show-search\t  rocket  ", true, false, false, "rocket", {}},
        {"mailto", true, false, false, std::nullopt, {}},
        {"", true, false, false, std::nullopt, {}},
        {"show", true, false, false, std::nullopt, {}},
        {"Refresh", true, false, false, std::nullopt, {}},  // letter case matters
        {"show-ids\tPinned\t42", true, false, false, "ids:42|Pinned", {42}},
        {"show-ids\tPinned\t42,43", true, false, false, "ids:42,43|Pinned", {}},
        {"show-ids\t7", true, false, false, "ids:7|", {7}},
        {"MAILTO:x@example.test?subject=Hi", true, false, true, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        RecordingEngine *e = nullptr;
        // A new App for each row, so the requests counted below come from that row alone.
        App a = test::recording_app(e);
        a.list_dirty = a.counts_dirty = false;
        const bool raise = apply_ipc_action(a, parse_ipc_text(c.text), t0);
        EXPECT_EQ(raise, c.raise) << c.text;
        EXPECT_EQ(a.list_dirty && a.counts_dirty, c.dirty) << c.text;
        EXPECT_EQ(!a.compose_windows.empty(), c.compose) << c.text;
        // A row without a search expects no list request whatever, not one with an empty search.
        if (c.search) {
            ASSERT_EQ(e->lists.size(), 1u) << c.text;
            EXPECT_EQ(e->lists[0].search, *c.search) << c.text;
        } else {
            EXPECT_TRUE(e->lists.empty()) << c.text;
        }
        EXPECT_EQ(e->opened, c.opened) << c.text;
    }
    RecordingEngine *e = nullptr;
    App a = test::recording_app(e);
    // The scheme is matched in capitals too, and %40 in the address is decoded to "@".
    apply_ipc_action(a, parse_ipc_text("MAILTO:x@example.test?subject=Hi&cc=c%40d"), t0);
    ASSERT_EQ(a.compose_windows.size(), 1u);
    EXPECT_EQ(a.compose_windows[0].draft.to, "x@example.test");
    EXPECT_EQ(a.compose_windows[0].draft.subject, "Hi");
    EXPECT_EQ(a.compose_windows[0].draft.cc, "c@d");
}

TEST_F(OutsideFixture, SearchesLeaveTheOutboxAndDraftsViews) {
    // The Outbox and the local drafts give way to All inboxes when a search arrives, while a
    // folder is kept and searched in place.
    for (ListFilter view : {ListFilter::outbox(), ListFilter::local_drafts(), ListFilter::folder(5)}) {
        app.list_filter = view;
        apply_ipc_action(app, parse_ipc_text("show-search\tq"), t0);
        const auto expected = view.kind == ListFilter::Kind::Folder ? ListFilter::Kind::Folder
                                                                     : ListFilter::Kind::AllInboxes;
        EXPECT_EQ(engine->lists.back().filter.kind, expected);
        // The first command may have changed the view, so it is put back before the second is
        // tried.
        app.list_filter = view;
        apply_ipc_action(app, parse_ipc_text("show-ids\tT\t1"), t0);
        EXPECT_EQ(engine->lists.back().filter.kind, expected);
    }
}

TEST_F(OutsideFixture, TheFileIsClaimedReadOnceAndSpacedBy700Ms) {
    test::write_file(dir / "ipc.txt", "refresh");
    int wait = 0;
    // The result says whether to raise the window, not whether a command was found: refresh is
    // carried out and still gives false.
    EXPECT_FALSE(look_at_ipc(app, t0, wait));
    EXPECT_TRUE(app.list_dirty && app.counts_dirty);
    EXPECT_FALSE(std::filesystem::exists(dir / "ipc.txt"));
    // Nothing is left under the private name either.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // A command written 100 ms later waits for the spacing; a wake-up asks for the repaint that serves it.
    test::write_file(dir / "ipc.txt", "show-search\tq");
    app.ipc_wake_pending = true;
    EXPECT_FALSE(look_at_ipc(app, t0 + 100ms, wait));
    // The last look was at t0, so at 100 ms 600 of the 700 are left; one more puts the repaint at
    // 701 ms, just past the spacing.
    EXPECT_EQ(wait, 601);
    EXPECT_TRUE(std::filesystem::exists(dir / "ipc.txt"));
    // Now the waiting command is served, and true comes back because a search raises the window.
    EXPECT_TRUE(look_at_ipc(app, t0 + 701ms, wait));
    EXPECT_EQ(app.active_search, "q");
    EXPECT_FALSE(app.ipc_wake_pending);
    // No file: no event.
    EXPECT_FALSE(look_at_ipc(app, t0 + 2s, wait));
    // Not UTF-8: read, dropped, gone.
    test::write_file(dir / "ipc.txt", "show-search\t\xff");
    // The byte 0xFF cannot occur in UTF-8, so the whole text is dropped although it starts like a
    // valid search. The file goes too, or each later look would meet it again.
    EXPECT_FALSE(look_at_ipc(app, t0 + 3s, wait));
    EXPECT_FALSE(std::filesystem::exists(dir / "ipc.txt"));
}

TEST_F(OutsideFixture, AFileThatCannotBeClaimedIsActedOnOnce) {
    // The private name is taken by a folder with something in it, so the rename fails.
    const auto blocker = dir / (".ipc-" + std::to_string(::getpid()) + ".claimed");
    std::filesystem::create_directory(blocker);
    test::write_file(blocker / "x", "x");
    test::write_file(dir / "ipc.txt", "refresh");
    // Kept because each new write changes the file's time, and it is text and time together that
    // mark a command as already done.
    const auto stamp = std::filesystem::last_write_time(dir / "ipc.txt");
    int wait = 0;
    look_at_ipc(app, t0, wait);
    EXPECT_TRUE(app.list_dirty);
    // The same command again (same text, same time): not acted on a second time.
    app.list_dirty = app.counts_dirty = false;
    test::write_file(dir / "ipc.txt", "refresh");
    // Set back after the write, which has just given the file a new time.
    std::filesystem::last_write_time(dir / "ipc.txt", stamp);
    // A full second later, so it is not the 700 ms spacing that keeps the command from being acted
    // on.
    look_at_ipc(app, t0 + 1s, wait);
    EXPECT_FALSE(app.list_dirty);
    // A new write is a new command.
    test::write_file(dir / "ipc.txt", "refresh");
    // The text is the same, but a time one second later makes it a new command.
    std::filesystem::last_write_time(dir / "ipc.txt", stamp + 1s);
    look_at_ipc(app, t0 + 2s, wait);
    EXPECT_TRUE(app.list_dirty);
}

TEST_F(OutsideFixture, TrayCodesAndPopUpChoice) {
    // Code 1 opens a compose window, 2 checks for mail, 3 sets do-not-disturb and 4 exits; of
    // these only 4 asks to close.
    EXPECT_FALSE(apply_tray_code(app, 1, false).close);
    EXPECT_EQ(app.compose_windows.size(), 1u);
    apply_tray_code(app, 2, false);
    EXPECT_EQ(engine->checks, 1);
    // The last argument is the new state for code 3, and the changed settings are saved at once.
    apply_tray_code(app, 3, true);
    EXPECT_TRUE(app.settings.dnd);
    EXPECT_EQ(engine->settings_saved, 1);
    // An unknown code is ignored and does not count as an exit.
    apply_tray_code(app, 9, false);
    EXPECT_FALSE(app.exiting);
    EXPECT_TRUE(apply_tray_code(app, 4, false).close);
    EXPECT_TRUE(app.exiting);

    // A choice of -1 names no message and shows the unread view; an id switches to All inboxes,
    // selects that message and opens it.
    apply_popup_choice(app, -1);
    EXPECT_EQ(app.list_filter.kind, ListFilter::Kind::Unread);
    EXPECT_EQ(engine->lists.size(), 1u);
    apply_popup_choice(app, 12);
    EXPECT_EQ(app.list_filter.kind, ListFilter::Kind::AllInboxes);
    EXPECT_EQ(app.selected, 12);
    EXPECT_FALSE(app.read_marked);  // the read-mark timer is armed
    EXPECT_EQ(engine->opened, (std::vector<int64_t>{12}));
    // All inboxes already shown without a search: no second list request.
    const size_t before = engine->lists.size();
    apply_popup_choice(app, 13);
    EXPECT_EQ(engine->lists.size(), before);
}

// Builds one frame of input. Only keys that went down in this frame are listed, while ctrl and
// shift tell what is held, so a key kept down is a frame with an empty list.
KeyFrame keys(std::initializer_list<Key> pressed, bool ctrl = false, bool shift = false) {
    KeyFrame k;
    for (Key p : pressed) k.press(p);
    k.ctrl = ctrl;
    k.shift = shift;
    return k;
}

TEST_F(OutsideFixture, ShortcutRows) {
    // Down from nothing selects the first row; Down again the next; Up back.
    run_shortcuts(app, keys({Key::Down}), t0);
    // The test list holds six rows with the ids 10 to 15, so the first is 10.
    EXPECT_EQ(app.selected, 10);
    run_shortcuts(app, keys({Key::Down}), t0);
    run_shortcuts(app, keys({Key::Down}, false, true), t0);  // Shift extends from the anchor
    // The second Down moved to 11, which became the anchor, and Shift+Down stretched the selection
    // to 12.
    EXPECT_EQ(app.selection, (std::vector<int64_t>{11, 12}));
    EXPECT_TRUE(app.scroll_to_selection);
    app.selection.clear();
    app.selected = 15;
    run_shortcuts(app, keys({Key::Down}), t0);  // the last row stays
    EXPECT_EQ(app.selected, 15);

    // With the multiple selection empty, Ctrl+Q and Ctrl+U act on the single selected row, 15,
    // marking it read and then unread.
    run_shortcuts(app, keys({Key::Q}, true), t0);
    run_shortcuts(app, keys({Key::U}, true), t0);
    app.rows[5].flagged = true;
    app.selection = {14, 15};
    run_shortcuts(app, keys({Key::Insert}), t0);  // the selected row is flagged: clear on the whole selection
    // Row 5 is message 15, the selected one. Because it is flagged, Insert sends "flag 0" for 14
    // as well, whatever the state of 14.
    EXPECT_EQ(engine->flags, (std::vector<std::string>{"seen 1 15", "seen 0 15", "flag 0 14 15"}));
    app.selection.clear();
    app.selected.reset();
    run_shortcuts(app, keys({Key::Insert}), t0);  // nothing chosen: nothing sent
    EXPECT_EQ(engine->flags.size(), 3u);

    // Both keys ask for a check, and pressed in the same frame they still start only one.
    run_shortcuts(app, keys({Key::F5, Key::F9}), t0);
    EXPECT_EQ(engine->checks, 1);
    run_shortcuts(app, keys({Key::A}, true), t0);
    EXPECT_EQ(app.selection.size(), 6u);
    run_shortcuts(app, keys({Key::N}, true), t0);
    EXPECT_EQ(app.compose_windows.size(), 1u);
    run_shortcuts(app, keys({Key::E}, true), t0);
    EXPECT_TRUE(app.focus_search);
    app.sender_pane_open = true;
    run_shortcuts(app, keys({Key::I}, true), t0);
    EXPECT_TRUE(app.ai_panel_open && app.ai_focus_prompt && !app.sender_pane_open);
    // Reply, forward and print are handed back as flags for the caller to carry out, and they stay
    // unset while no message is open.
    const ShortcutOutcome none = run_shortcuts(app, keys({Key::R, Key::F, Key::P}, true), t0);
    EXPECT_FALSE(none.reply || none.forward || none.print);  // no open message
    app.reader_view = std::make_unique<MessageView>();
    // With Shift held, Ctrl+R gives reply to all in place of a plain reply, not both.
    const ShortcutOutcome all = run_shortcuts(app, keys({Key::R}, true, true), t0);
    EXPECT_TRUE(all.reply_all);
    EXPECT_FALSE(all.reply);

    app.selection = {12};
    run_shortcuts(app, keys({Key::Delete}, false, true), t0);
    EXPECT_EQ(engine->deleted, (std::vector<std::vector<int64_t>>{{12}}));

    // Counted beforehand because earlier shortcuts may have requested lists; only the change
    // matters here.
    const size_t lists = engine->lists.size();
    run_shortcuts(app, keys({Key::Escape}), t0);  // no search shown: nothing
    EXPECT_EQ(engine->lists.size(), lists);
    app.active_search = "x";
    app.search_text = "x";
    run_shortcuts(app, keys({Key::Escape}), t0);
    ASSERT_EQ(engine->lists.size(), lists + 1);
    EXPECT_EQ(engine->lists.back().search, "");
    EXPECT_TRUE(app.search_text.empty());
}

TEST_F(OutsideFixture, CtrlShiftAHeldForTwentyFramesArchivesOnce) {
    app.selection = {11};
    run_shortcuts(app, keys({Key::A}, true, true), t0);
    // One frame with the press and 19 with just the modifiers held make the twenty.
    for (int i = 0; i < 19; ++i) run_shortcuts(app, keys({}, true, true), t0);
    EXPECT_EQ(engine->archived, (std::vector<std::vector<int64_t>>{{11}}));
    EXPECT_EQ(app.selection, (std::vector<int64_t>{11}));  // and it does not select the whole list first
}

TEST_F(OutsideFixture, GuardKeepsShortcutsOutOfFieldsAndDialogs) {
    EXPECT_TRUE(shortcuts_allowed(app, false));
    EXPECT_FALSE(shortcuts_allowed(app, true));
    // Each flag is set alone and cleared again, so every dialog is shown to block the shortcuts by
    // itself.
    for (bool DialogState::*flag : {&DialogState::settings_open, &DialogState::import_export_open,
                                    &DialogState::contacts_open, &DialogState::statistics_open}) {
        app.dialogs.*flag = true;
        EXPECT_FALSE(shortcuts_allowed(app, false));
        app.dialogs.*flag = false;
    }
    // The account editor has no flag of its own: it counts as open while it holds an account, even
    // a blank one.
    app.dialogs.editor.account = Account{};
    EXPECT_FALSE(shortcuts_allowed(app, false));
}

}  // namespace
}  // namespace corvid
