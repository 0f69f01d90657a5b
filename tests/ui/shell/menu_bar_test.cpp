// The main menu's rows, rules and choices; the top bar's search debounce,
// pill width and menu-button toggle; notices, the undo-send bar and the two
// help windows' contents.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/text.h"
#include "recording_engine.h"
#include "ui/app/notices.h"
#include "ui/shell/help_windows.h"
#include "ui/shell/main_menu.h"
#include "ui/shell/top_bar.h"
#include "dialog_fakes.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;
using test::RecordingEngine;

// Menu choices, search steps, notices and the undo bar are run here without drawing a window, and
// judged by the requests a RecordingEngine has noted and the state left on the App. Time comes in
// as an argument: search and notice steps get a base time plus an offset, the undo bar and backup
// name plain seconds, so nothing waits for a real clock. The save dialog is a fake that notes each
// request and then gives back a failure or an answer. The remaining tests compare fixed tables:
// labels, icons, shortcuts and the argument lists handed to zenity.
struct FakeSaveDialog : SaveDialog {
    // Left empty, this plays a cancel: the call succeeds and carries no path, which differs from a
    // call that fails.
    std::optional<std::filesystem::path> answer;
    std::optional<std::string> failure;  // the dialog could not be shown, for this reason
    std::vector<SaveFileRequest> asked;
    Result<std::optional<std::filesystem::path>> ask(const SaveFileRequest &r) override {
        asked.push_back(r);
        // Checked before the answer, so a set failure wins over a path, and resetting it brings
        // the answer back.
        if (failure) return fail(ErrorKind::io, *failure);
        return answer;
    }
};

// gtest builds the fixture anew for each test, so neither App flags nor recorded requests carry
// over from one to the next.
struct MenuFixture : ::testing::Test {
    // Must stay declared above app. Members are initialised in declaration order and recording_app
    // sets this pointer; placed below, its own nullptr initialiser would run afterwards and wipe
    // it.
    RecordingEngine *engine = nullptr;
    App app = test::recording_app(engine);
};

TEST(MainMenu, LabelsHintsAndIconsInBothLanguages) {
    struct Row {
        char32_t icon;
        const char *bg, *en, *shortcut;
    };
    // Rows are compared by position, so moving an entry fails as surely as changing its label. A
    // new menu row needs a new line here and a new bound in the loop below.
    const Row expected[13] = {
        {0xE749, "Печат…", "Print…", "Ctrl+P"},
        {0xE74E, "Резервно копие…", "Backup…", ""},
        {0xE8B5, "Внос и износ (eM Client, EML, MBOX, vCard)…", "Import & export (eM Client, EML, MBOX, vCard)…", ""},
        {0xE713, "Настройки…", "Settings…", ""},
        {0xE715, "Акаунти…", "Accounts…", ""},
        {0xE710, "Добави акаунт…", "Add account…", ""},
        {0xE716, "Контакти…", "Contacts…", ""},
        {0xE9D9, "Статистика и диагностика…", "Statistics & diagnostics…", ""},
        {0xE943, "AI помощник", "AI assistant", "Ctrl+I"},
        {0xE793, "Изглед", "View", ""},
        {0xE715, "Поща", "Mail", ""},
        {0xE946, "Помощ", "Help", ""},
        {0xE7E8, "Изход", "Exit", ""},
    };
    const auto &rows = main_menu_entries();
    for (size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(rows[i].icon, expected[i].icon) << i;
        EXPECT_STREQ(rows[i].bulgarian, expected[i].bg) << i;
        EXPECT_STREQ(rows[i].english, expected[i].en) << i;
        EXPECT_STREQ(rows[i].shortcut, expected[i].shortcut) << i;
        // Counted from 0, rows 9 to 11 are View, Mail and Help, the ones that open a further menu.
        EXPECT_EQ(rows[i].submenu, i >= 9 && i <= 11) << i;
        // Entries 1 to 8 end in the one character U+2026, never three full stops.
        const std::string en = rows[i].english;
        // Row 7 is Statistics & diagnostics… and row 8, AI assistant, is the first without the
        // ellipsis.
        EXPECT_EQ(en.ends_with("…"), i < 8) << i;
        EXPECT_FALSE(en.ends_with("...")) << i;
    }
    const auto &help = help_menu_entries();
    EXPECT_STREQ(help[0].english, "Keyboard shortcuts");
    EXPECT_STREQ(help[0].bulgarian, "Клавишни комбинации");
    EXPECT_EQ(help[0].icon, 0xE765);
    EXPECT_STREQ(help[1].english, "About");
    EXPECT_STREQ(help[1].bulgarian, "За програмата");
    EXPECT_EQ(help[1].icon, 0xE946);
}

TEST_F(MenuFixture, PrintIsEnabledOnlyWithAnOpenMessage) {
    EXPECT_FALSE(menu_entry_enabled(app, MenuItem::Print));
    EXPECT_TRUE(menu_entry_enabled(app, MenuItem::Backup));
    // A default MessageView is enough: the entry depends on a message being open, not on what it
    // holds.
    app.reader_view = std::make_unique<MessageView>();
    EXPECT_TRUE(menu_entry_enabled(app, MenuItem::Print));
}

TEST(MainMenu, BackupNameUsesTheLocalDate) {
    const char *old = std::getenv("TZ");
    // The text is copied because a later setenv may invalidate the pointer from getenv. Empty
    // means TZ was not set at all, which must be restored with unsetenv rather than with an empty
    // value.
    const std::optional<std::string> keep = old ? std::optional<std::string>(old) : std::nullopt;
    // 2026-03-04 22:30 UTC is 00:30 on the 5th two hours east of UTC.
    const std::time_t t = 1772663400;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    EXPECT_EQ(backup_file_name(t), "Corvid Mail 2026-03-04.db");
    ::setenv("TZ", "EET-2", 1);
    ::tzset();
    // A POSIX TZ offset is what is added to local time to reach UTC, so the minus in EET-2 means
    // east. The tzset after each setenv makes the C library read the new zone.
    EXPECT_EQ(backup_file_name(t), "Corvid Mail 2026-03-05.db");
    // TZ belongs to the whole process and would leak into later tests. The checks above are
    // EXPECT, not ASSERT, so this runs even when one of them fails.
    if (keep) {
        ::setenv("TZ", keep->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST_F(MenuFixture, BackupHandsTheChosenPathToTheJobAndACancelStartsNothing) {
    FakeSaveDialog dialog;
    // The time is handed in with the dialog, so the proposed name does not depend on the day the
    // test is run.
    MenuServices services{&dialog, 1772663400};
    run_menu_item(app, MenuItem::Backup, services);
    ASSERT_EQ(dialog.asked.size(), 1u);
    EXPECT_EQ(dialog.asked[0].filter_name, "Corvid Mail backup");
    EXPECT_EQ(dialog.asked[0].extension, "db");
    // The last digit of the day is left open: this instant falls on the 4th or the 5th depending
    // on the zone of the machine.
    EXPECT_TRUE(dialog.asked[0].proposed_name.starts_with("Corvid Mail 2026-03-0"));
    // The fake has had no answer so far, so the first run was a cancel: the dialog was asked, yet
    // no backup began.
    EXPECT_TRUE(engine->backup_paths().empty());
    dialog.answer = "/tmp/x y/Corvid Mail 2026-03-05.db";
    run_menu_item(app, MenuItem::Backup, services);
    // The job gets the path the dialog returned, blanks included, and not the proposed name. One
    // entry also shows that the cancelled run added nothing.
    EXPECT_EQ(engine->backup_paths(), (std::vector<std::filesystem::path>{"/tmp/x y/Corvid Mail 2026-03-05.db"}));
}

TEST_F(MenuFixture, ABackupDialogThatCannotBeShownIsReportedNotTakenForACancel) {
    FakeSaveDialog dialog;
    dialog.failure = "zenity: No such file or directory";
    MenuServices services{&dialog, 1772663400};
    for (bool english : {true, false}) {
        test::Language language(english);
        // Each pass starts without notices, so the one counted below belongs to this language.
        app.toasts.clear();
        run_menu_item(app, MenuItem::Backup, services);
        ASSERT_EQ(app.toasts.size(), 1u);
        EXPECT_TRUE(app.toasts[0].is_error);
        // Only the sentence before the colon is translated; the reason given by the dialog follows
        // it unchanged.
        EXPECT_EQ(app.toasts[0].text, english ? "The save dialog cannot be opened: zenity: No such file or directory"
                                              : "Прозорецът за запис не може да се отвори: zenity: No such file or directory");
    }
    EXPECT_TRUE(engine->backup_paths().empty());
    // A cancel says nothing.
    dialog.failure.reset();
    // The notice of the last failing pass is still there and would make the check for silence
    // fail.
    app.toasts.clear();
    run_menu_item(app, MenuItem::Backup, services);
    EXPECT_TRUE(app.toasts.empty());
    EXPECT_TRUE(engine->backup_paths().empty());
}

TEST(MainMenu, ZenityGetsEachArgumentWhole) {
    // Every save asks before it replaces a file.
    const auto argv = zenity_save_argv({"Corvid Mail 2026-03-05.db", "Corvid Mail backup", "db"});
    // Each element becomes one argument of the process, so the blanks in the file name need no
    // quoting.
    EXPECT_EQ(argv, (std::vector<std::string>{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                              "--filename=Corvid Mail 2026-03-05.db",
                                              "--file-filter=Corvid Mail backup | *.db"}));
    // A save without a filter offers every file.
    EXPECT_EQ(zenity_save_argv({"Trash.mbox", "", ""}),
              (std::vector<std::string>{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                        "--filename=Trash.mbox"}));
    // The last field of a request asks for several files and brings both --multiple and the \x1f
    // separator. Two extensions share one filter as patterns parted by a blank, and a request with
    // no name and no extensions gets no filter at all.
    const struct {
        OpenFilesRequest request;
        std::vector<std::string> argv;
    } opens[] = {
        {{"EML", {"eml"}, true},
         {"zenity", "--file-selection", "--multiple", "--separator=\x1f", "--file-filter=EML | *.eml"}},
        {{"Corvid Mail", {"corvidbak", "db"}, false},
         {"zenity", "--file-selection", "--file-filter=Corvid Mail | *.corvidbak *.db"}},
        {{"", {}, false}, {"zenity", "--file-selection"}},
    };
    for (const auto &o : opens) EXPECT_EQ(zenity_open_files_argv(o.request), o.argv) << o.request.filter_name;
}

TEST(MainMenu, ChosenFilesSplitAtTheUnitSeparatorOnly) {
    // One newline at the end of the output is dropped, while a newline inside a name stays, as
    // does "|", which zenity would use as its own default separator. So "/tmp/a b|c.eml", \x1f,
    // "/tmp/d.eml" and a newline give two paths, and empty output or a lone newline gives none.
    const struct { const char *out; std::vector<std::filesystem::path> files; } cases[] = {
        {"", {}},
        {"\n", {}},
        {"/tmp/a.eml\n", {"/tmp/a.eml"}},
        {"/tmp/a b|c.eml\x1f/tmp/d.eml\n", {"/tmp/a b|c.eml", "/tmp/d.eml"}},
        {"/tmp/line\nbreak.eml\n", {"/tmp/line\nbreak.eml"}},
    };
    for (const auto &c : cases) EXPECT_EQ(chosen_files(c.out), c.files) << c.out;
}

TEST_F(MenuFixture, ChoicesSetTheirFlags) {
    MenuServices services;
    app.settings.font_scale = 1.3f;
    app.dialogs.settings_tab = SettingsTab::CliAi;
    run_menu_item(app, MenuItem::Settings, services);
    EXPECT_TRUE(app.dialogs.settings_open);
    // Settings keeps the tab that was set before; Accounts, further down, opens the same dialog
    // but moves it to its own tab.
    EXPECT_EQ(app.dialogs.settings_tab, SettingsTab::CliAi);
    EXPECT_EQ(app.dialogs.settings_copy.font_scale, 1.3f);
    app.dialogs.settings_copy.font_scale = 2;  // an unsaved edit is dropped by a fresh copy
    run_menu_item(app, MenuItem::Accounts, services);
    EXPECT_EQ(app.dialogs.settings_tab, SettingsTab::Accounts);
    EXPECT_EQ(app.dialogs.settings_copy.font_scale, 1.3f);

    app.sender_pane_open = true;
    run_menu_item(app, MenuItem::Ai, services);
    // Opening the assistant also asks for the focus in its prompt and closes the sender pane.
    EXPECT_TRUE(app.ai_panel_open && app.ai_focus_prompt);
    EXPECT_FALSE(app.sender_pane_open);
    run_menu_item(app, MenuItem::Ai, services);
    // Chosen again, the entry closes the panel and drops the focus request, and the sender pane
    // stays closed.
    EXPECT_FALSE(app.ai_panel_open || app.ai_focus_prompt || app.sender_pane_open);

    // A leftover row shows that opening the window replaces the old figures instead of adding to
    // them.
    app.dialogs.statistics_rows = {{"old", "1"}};
    run_menu_item(app, MenuItem::Statistics, services);
    EXPECT_EQ(app.dialogs.statistics_rows, (std::vector<std::pair<std::string, std::string>>{{"messages", "0"}}));
    EXPECT_TRUE(app.dialogs.statistics_open);
    run_menu_item(app, MenuItem::Contacts, services);
    EXPECT_EQ(engine->contact_loads, 1);
    EXPECT_TRUE(app.dialogs.contacts_open);
    run_menu_item(app, MenuItem::AddAccount, services);
    ASSERT_TRUE(app.dialogs.editor.account.has_value());
    EXPECT_EQ(app.dialogs.editor.account->id, 0);
    run_menu_item(app, MenuItem::Shortcuts, services);
    run_menu_item(app, MenuItem::About, services);
    EXPECT_TRUE(app.shortcuts_open && app.about_open);
    // Closing to the tray is switched on to show that Exit still exits: it returns true and sets
    // exiting.
    app.settings.close_to_tray = true;
    EXPECT_TRUE(run_menu_item(app, MenuItem::Exit, services));
    EXPECT_TRUE(app.exiting);
}

TEST(TopBar, MenuButtonSecondClickCloses) {
    TopBarState s;
    EXPECT_TRUE(menu_button_opens(true, true, s));  // closed: a click opens it
    // Set by hand in place of an earlier frame that saw the menu open. The flag is what tells a
    // click meant to close from one meant to open.
    s.menu_was_open = true;
    // The toolkit closed the popup on the press; the click that follows must not reopen it.
    EXPECT_FALSE(menu_button_opens(true, false, s));
    s.menu_was_open = false;
    // Without a click nothing opens, even though the menu is closed.
    EXPECT_FALSE(menu_button_opens(false, true, s));
    EXPECT_TRUE(menu_button_opens(true, true, s));  // the third click opens it again
}

TEST(TopBar, SearchPillWidth) {
    // The pill takes 34% of the given width, held between 240 and 560: 760 gives 258.4 and 1000
    // gives 340, while 2000 would give 680 and stops at 560, and 500 would give 170 and is raised
    // to 240.
    EXPECT_FLOAT_EQ(search_box_width(760), 258.4f);
    EXPECT_FLOAT_EQ(search_box_width(1000), 340);
    EXPECT_FLOAT_EQ(search_box_width(2000), 560);
    EXPECT_FLOAT_EQ(search_box_width(500), 240);
}

// Adds a time base read once, so that each step can be placed at an exact number of milliseconds
// after it.
struct SearchFixture : MenuFixture {
    UiClock::time_point t0 = UiClock::now();
    // Frames every 10 ms from `from` to `to` (ms after t0) without input.
    void idle(int from, int to) {
        // Both ends are included, and the empty input means no key, Enter, Escape or clear in that
        // frame.
        for (int ms = from; ms <= to; ms += 10) search_step(app, {}, t0 + std::chrono::milliseconds(ms));
    }
    // The text is changed before the step, as the search box would have done, and edited starts
    // the waiting time afresh.
    void type(int ms, const std::string &text) {
        app.search_text += text;
        search_step(app, {.edited = true}, t0 + std::chrono::milliseconds(ms));
    }
};

TEST_F(SearchFixture, ThreeFastKeysMakeOneRequestJustAfter280Ms) {
    type(0, "a");
    idle(10, 40);
    type(50, "b");
    idle(60, 90);
    type(100, "c");
    // Pending: each frame asks for a repaint 300 ms ahead.
    EXPECT_EQ(search_step(app, {}, t0 + 200ms), 300);
    // The last key came at 100 ms, so at 380 ms exactly 280 have passed and the request is still
    // held back; the frame at 390 ms sends it.
    idle(210, 380);
    EXPECT_TRUE(engine->lists.empty());
    // Running on to 900 ms shows that the later frames do not send the same search again.
    idle(390, 900);
    ASSERT_EQ(engine->lists.size(), 1u);
    EXPECT_EQ(engine->lists[0].search, "abc");
    EXPECT_EQ(app.active_search, "abc");
    EXPECT_FALSE(app.list_dirty);
}

TEST_F(SearchFixture, EnterEscapeClearAndUnchangedText) {
    app.selection = {10, 11};
    app.selected = 10;
    app.search_text = "word";
    search_step(app, {.edited = true}, t0);
    // Enter applies the text after only 20 ms, without waiting for the 280.
    search_step(app, {.enter = true}, t0 + 20ms);  // the same frame as the Enter
    ASSERT_EQ(engine->lists.size(), 1u);
    EXPECT_EQ(engine->lists[0].search, "word");
    // A new search empties the multiple selection but keeps the single selected message.
    EXPECT_TRUE(app.selection.empty());
    EXPECT_EQ(app.selected, 10);
    type(40, " ");  // a trailing space: trimmed, it is the applied search
    idle(50, 800);
    EXPECT_EQ(engine->lists.size(), 1u);
    search_step(app, {.escape = true}, t0 + 900ms);  // the plain list at once
    ASSERT_EQ(engine->lists.size(), 2u);
    EXPECT_EQ(engine->lists[1].search, "");
    EXPECT_TRUE(app.search_text.empty());
    type(950, "   ");  // only blanks and no search applied: nothing
    idle(960, 1600);
    EXPECT_EQ(engine->lists.size(), 2u);
    app.search_text = "x";
    search_step(app, {.edited = true}, t0 + 1700ms);
    search_step(app, {.cleared = true}, t0 + 1710ms);  // cleared before it ran: no change, no request
    EXPECT_EQ(engine->lists.size(), 2u);
    // A stamp in the future counts as not passed.
    app.search_text = "later";
    app.search_edited_at = t0 + 10s;
    // The stamp lies 8 s ahead of this frame, so the search stays pending and asks for another
    // frame instead of running.
    EXPECT_EQ(search_step(app, {}, t0 + 2s), 300);
    EXPECT_EQ(engine->lists.size(), 2u);
}

TEST_F(MenuFixture, NoticesKeepFourAndExpireByWholeSeconds) {
    const auto t0 = UiClock::now();
    // Five notices with room for four: the oldest, n0, is pushed out and n1 moves to the front.
    for (int i = 0; i < 5; ++i) push_toast(app, "n" + std::to_string(i), false, t0);
    ASSERT_EQ(app.toasts.size(), 4u);
    EXPECT_EQ(app.toasts.front().text, "n1");
    app.toasts.clear();
    push_toast_text(app, "info", false, t0);
    push_toast_text(app, "error", true, t0);
    push_toast_text(app, "future", false, t0 + 60s);
    // An information notice lasts 4 s and an error 9 s, each gone at exactly that age: all three
    // are here at 3900 ms, the first goes at 4000 and the error at 9000. The one stamped 60 s
    // ahead has no age yet and stays.
    expire_toasts(app, t0 + 3900ms);
    EXPECT_EQ(app.toasts.size(), 3u);
    expire_toasts(app, t0 + 4000ms);
    ASSERT_EQ(app.toasts.size(), 2u);
    EXPECT_EQ(app.toasts[0].text, "error");
    expire_toasts(app, t0 + 8900ms);
    EXPECT_EQ(app.toasts.size(), 2u);
    expire_toasts(app, t0 + 9000ms);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].text, "future");
}

TEST_F(MenuFixture, UndoBarCountsDownAndUndoes) {
    test::Language en(true);
    // The id comes first, then the second at which the offer ends, so 1010 seen from 1000 leaves
    // 10.
    app.undo_send = UndoSend{7, 1010};
    EXPECT_EQ(undo_seconds_left(app, 1000), 10);
    EXPECT_EQ(undo_seconds_left(app, 1010), 0);  // 0 still shows
    EXPECT_EQ(undo_label(7), "\uE724 Sending in 7 s");
    undo_send_now(app);
    EXPECT_EQ(engine->undone, (std::vector<int64_t>{7}));
    EXPECT_FALSE(app.undo_send);
    app.undo_send = UndoSend{8, 1010};
    // One second past the end there is no value, and asking has itself removed the offer from the
    // App.
    EXPECT_FALSE(undo_seconds_left(app, 1011));
    EXPECT_FALSE(app.undo_send);
    set_english(false);
    EXPECT_EQ(undo_label(3), "\uE724 Изпращане след 3 сек.");
}

TEST(HelpWindows, ShortcutTableAndTitles) {
    test::Language en(true);
    const auto &rows = shortcut_rows();
    // ASSERT rather than EXPECT, because the lines below index up to row 14 and must not run on a
    // shorter table.
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_STREQ(rows[0].keys, "Ctrl+N");
    EXPECT_STREQ(rows[2].keys, "Ctrl+Shift+R");
    EXPECT_STREQ(rows[13].keys, "↑ / ↓");
    EXPECT_STREQ(rows[14].english, "Bold / italic / underline (in compose)");
    EXPECT_STREQ(rows[8].bulgarian, "Изтрий / окончателно");
    EXPECT_EQ(shortcuts_window_title(), "\uE765  Keyboard shortcuts");
    EXPECT_EQ(about_window_title(), "About");
    set_english(false);
    // Asked for again after the switch: the title follows the language in force at the call, while
    // the icon stays the same.
    EXPECT_EQ(shortcuts_window_title(), "\uE765  Клавишни комбинации");
    EXPECT_EQ(about_window_title(), "За програмата");
}

}  // namespace
}  // namespace corvid
