// The dialogs host in headless frames: the modal layer (backdrop, Escape,
// two modals at once), the confirmations and what they call, the folder-name
// dialog, the statistics window and the reader window.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include "platform/desktop_signals.h"

#include "base/text.h"
#include "dialog_fakes.h"
#include "headless.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/fonts.h"

namespace corvid {
namespace {

using test::RecordingEngine;

using test::Language;

using test::centre;

// Shared by the tests of the modal layer and the windows. A test fills a slot in app.dialogs, runs
// frames with settle, answers by click or key, and then checks the slot and the engine's records.
struct Dialogs : test::Headless {
    Language english{true};

    void SetUp() override {
        Headless::SetUp();
        // ImGui looks up Enter and Escape through this map, which a platform backend normally
        // fills. Without it the scancodes given to press would not reach the dialogs as these
        // keys.
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
        ImGui::GetIO().KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
        frame(t0);
        next_frame();
    }
    // Clicks the drawn text `label`: the last one drawn with it, as the
    // dialogs are drawn after the panels (whose toolbar has some of the same words).
    void click_text(std::string_view label) {
        const DrawnText *t = last(label);
        ASSERT_NE(t, nullptr) << label;
        // The centre is computed before click runs any frame, so the entry is still valid when it
        // is read.
        click(centre(*t));
    }
    const DrawnText *last(std::string_view label) const {
        const auto all = drawn.all(label);
        return all.empty() ? nullptr : all.back();
    }
    // ImGui notices a key by its change between two frames, so the key is held for one frame and
    // released in the next. Setting and releasing it without a frame between would go unseen.
    void press(int scancode) {
        set_key(scancode, true);
        next_frame();
        set_key(scancode, false);
        next_frame();
    }
    // A few frames for the modal to appear and its field to take the keyboard.
    void settle() {
        for (int i = 0; i < 3; ++i) next_frame();
    }
};

// [SECTION] confirmations
TEST_F(Dialogs, ConfirmCallsItsOperationAndCancelCallsNothing) {
    struct Case {
        ConfirmRequest request;
        const char *label;
        // The same check serves both rounds: after a cancel it expects an empty record, after a
        // confirmation the single call with the request's id.
        std::function<void(const RecordingEngine &, bool)> check;  // bool: whether it was confirmed
    };
    // In each request the name appears only in the text shown, while the numbers after it reach
    // the engine. For the executable these are 42 and 2.
    const Case cases[] = {
        {confirm::RemoveAccount{"ana@work.example", 7}, "Remove",
         [](const RecordingEngine &e, bool yes) {
             EXPECT_EQ(e.accounts_deleted, yes ? std::vector<int64_t>{7} : std::vector<int64_t>{});
         }},
        {confirm::DeleteFolder{"Projects", 15}, "Delete",
         [](const RecordingEngine &e, bool yes) {
             EXPECT_EQ(e.folders_deleted, yes ? std::vector<int64_t>{15} : std::vector<int64_t>{});
         }},
        {confirm::EmptyFolder{"Junk", 14}, "Empty",
         [](const RecordingEngine &e, bool yes) {
             EXPECT_EQ(e.folders_emptied, yes ? std::vector<int64_t>{14} : std::vector<int64_t>{});
         }},
        {confirm::OpenExecutable{"setup.exe", 42, 2}, "Open",
         [](const RecordingEngine &e, bool yes) {
             using O = RecordingEngine::AttachmentOpen;
             const std::vector<O> want = yes ? std::vector<O>{O{42, 2, true}} : std::vector<O>{};
             EXPECT_EQ(e.attachments_opened, want);
         }},
    };
    // Cancelling runs first, then confirming, for each of the four requests, which makes eight
    // boxes in a row on one app.
    for (const bool yes : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.label) + (yes ? " confirmed" : " cancelled"));
            RecordingEngine fresh;
            // Swapping the contents gives each case an empty record while the app goes on using
            // the same engine object. Putting a new object in its place would leave the app with
            // the old pointer.
            std::swap(*engine, fresh);
            app.dialogs.confirm = c.request;
            settle();
            const DrawnText *button = last(c.label);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->colour, kErrorRed) << "the confirm label is drawn in red";
            click_text(yes ? c.label : "Cancel");
            EXPECT_FALSE(app.dialogs.confirm.has_value()) << "either answer closes the box";
            c.check(*engine, yes);
            // The slot is already empty, but the drawn entries may still hold the box, so another
            // frame is needed before its title can be gone.
            next_frame();
            EXPECT_FALSE(drawn.contains(confirm_texts(c.request).title));
        }
    }
}

TEST_F(Dialogs, ConfirmationTexts) {
    const struct {
        ConfirmRequest request;
        ConfirmTexts english, bulgarian;
    } cases[] = {
        {confirm::RemoveAccount{"ana@work.example", 7},
         {"Remove account", "Remove the account ana@work.example?\nThe local cache is deleted. Mail on the server stays.",
          "Remove"},
         {"Премахване на акаунт",
          "Да премахна акаунта ana@work.example?\nЛокалният кеш се изтрива. Писмата на сървъра остават.", "Премахни"}},
        {confirm::DeleteFolder{"Projects", 15},
         {"Delete folder", "The folder „Projects“ and its messages will be deleted from the server too.", "Delete"},
         {"Изтриване на папка", "Папката „Projects“ и писмата в нея ще бъдат изтрити и от сървъра.", "Изтрий"}},
        {confirm::EmptyFolder{"Junk", 14},
         {"Empty folder", "All messages in „Junk“ will be deleted permanently.", "Empty"},
         {"Изпразване", "Всички писма в „Junk“ ще бъдат изтрити окончателно.", "Изпразни"}},
        {confirm::OpenExecutable{"setup.exe", 42, 2},
         {"Warning",
          "„setup.exe“ is an executable file and may harm the computer. Open only if you trust the sender.", "Open"},
         {"Внимание",
          "„setup.exe“ е изпълним файл и може да навреди на компютъра. Отваряй само ако имаш доверие на подателя.",
          "Отвори"}},
    };
    for (const auto &c : cases) {
        for (const bool en : {true, false}) {
            // confirm_texts picks the language when it is called, so the language is set first,
            // inside the loop.
            Language lang(en);
            const ConfirmTexts got = confirm_texts(c.request);
            const ConfirmTexts &want = en ? c.english : c.bulgarian;
            EXPECT_EQ(got.title, want.title);
            EXPECT_EQ(got.message, want.message);
            EXPECT_EQ(got.confirm_label, want.confirm_label);
        }
    }
}

TEST_F(Dialogs, TheModalIgnoresEscapeBackdropClicksAndShortcuts) {
    app.dialogs.confirm = confirm::DeleteFolder{"Projects", 15};
    settle();
    ASSERT_TRUE(drawn.contains("Delete folder"));
    // Escape, a click on the backdrop (where the list and the sidebar lie), and
    // the Delete key that would otherwise delete the chosen message.
    app.selection = {10};
    // With message 10 selected, the Delete key has something to act on. Without a selection the
    // check that nothing was deleted would prove little.
    app.selected = 10;
    press(SDL_SCANCODE_ESCAPE);
    // One click lands at the left over the sidebar, the other near the bottom right corner. Both
    // miss the box in the middle.
    click(ImVec2(40, 400));
    click(ImVec2(size.x - 40, size.y - 40));
    press(SDL_SCANCODE_DELETE);
    EXPECT_TRUE(app.dialogs.confirm.has_value());
    EXPECT_TRUE(drawn.contains("Delete folder"));
    EXPECT_TRUE(engine->folders_deleted.empty());
    EXPECT_TRUE(engine->deleted.empty()) << "no keyboard shortcut runs under a modal";
    EXPECT_EQ(app.list_filter.kind, ListFilter::Kind::AllInboxes) << "the sidebar under the backdrop took no click";
}

TEST_F(Dialogs, ANewRequestReplacesAnUnansweredOne) {
    app.dialogs.confirm = confirm::DeleteFolder{"Projects", 15};
    settle();
    // There is one slot for confirmations, so assigning to it drops the first request without an
    // answer. Only the second may reach the engine, and the first box must be gone from the
    // screen.
    app.dialogs.confirm = confirm::EmptyFolder{"Junk", 14};
    settle();
    EXPECT_FALSE(drawn.contains("Delete folder"));
    click_text("Empty");
    EXPECT_TRUE(engine->folders_deleted.empty());
    EXPECT_EQ(engine->folders_emptied, std::vector<int64_t>{14});
}

TEST_F(Dialogs, BothModalsOpenAtOnceAndAnswerApart) {
    // With neither a parent nor a folder to rename, the dialog makes a new top-level folder in
    // account 1. It has its own slot beside the confirmation's, which is why both can be open.
    app.dialogs.folder_dialog = FolderNameDialog{std::nullopt, std::nullopt, "", 1};
    app.dialogs.confirm = confirm::EmptyFolder{"Junk", 14};
    settle();
    EXPECT_TRUE(drawn.contains("New folder"));
    EXPECT_TRUE(drawn.contains("Empty folder"));
    // The confirmation lies above: its Cancel is drawn after the folder dialog's.
    const auto cancels = drawn.all("Cancel");
    // Exactly two, one from each modal, so index 1 below is certain to be the confirmation's.
    ASSERT_EQ(cancels.size(), 2u);
    click(centre(*cancels[1]));
    EXPECT_FALSE(app.dialogs.confirm.has_value());
    EXPECT_TRUE(app.dialogs.folder_dialog.has_value()) << "answering one leaves the other";
    // The folder dialog must also survive on screen in the next frame, not just in its slot.
    next_frame();
    EXPECT_TRUE(drawn.contains("New folder"));
}

// [SECTION] folder names
TEST_F(Dialogs, FolderNameDialogHandsTheTrimmedNameToTheEngine) {
    using Create = RecordingEngine::FolderCreate;
    // The dialog's fields one by one (its name as a C string: GCC 12 takes
    // a string inside these rows for partly uninitialized when the table is
    // destroyed in an optimized build).
    struct Dialog {
        // These two choose the action: neither set makes a top-level folder, parent makes a
        // subfolder, and rename changes an existing folder. No row sets both.
        std::optional<int64_t> parent, rename;
        const char *name;
        int64_t account_id;
    };
    // Each row states both the folders created and those renamed, so a dialog that takes the wrong
    // action fails on two lists. The rename rows use account 0, as the recorded rename carries
    // only the folder id and the name.
    const struct {
        const char *what;
        Dialog dialog;
        const char *typed;
        bool enter;  // Enter in the field instead of OK
        std::vector<Create> created;
        std::vector<std::pair<int64_t, std::string>> renamed;
    } cases[] = {
        {"top-level folder", {std::nullopt, std::nullopt, "", 1}, "  Reports ", false, {{1, std::nullopt, "Reports"}}, {}},
        {"subfolder", {15, std::nullopt, "", 1}, "2026", true, {{1, 15, "2026"}}, {}},
        {"rename to the same name", {std::nullopt, 16, "Clients", 0}, "", false, {}, {{16, "Clients"}}},
        // The current name is selected when the dialog opens: typing replaces it.
        {"rename by Enter", {std::nullopt, 16, "Clients", 0}, "Archive Ω ", true, {}, {{16, "Archive Ω"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingEngine fresh;
        std::swap(*engine, fresh);
        app.dialogs.folder_dialog = FolderNameDialog{c.dialog.parent, c.dialog.rename, c.dialog.name, c.dialog.account_id};
        settle();
        EXPECT_TRUE(drawn.contains(c.dialog.rename ? "Rename folder" : "New folder"));
        // An empty string types nothing, so "Clients" is kept and the engine is still asked for
        // that rename. In the last row "Archive Ω " replaces the selected name and loses its
        // trailing blank.
        type(c.typed);
        // The typed text must have reached the field before the answer is given, or the dialog
        // would judge the old name.
        next_frame();
        next_frame();
        if (c.enter) {
            press(SDL_SCANCODE_RETURN);
        } else {
            click_text("OK");
        }
        EXPECT_EQ(engine->folders_created, c.created);
        EXPECT_EQ(engine->folders_renamed, c.renamed);
        EXPECT_FALSE(app.dialogs.folder_dialog.has_value());
    }
}

TEST_F(Dialogs, BlankFolderNamesAreRefusedAndCancelCreatesNothing) {
    app.dialogs.folder_dialog = FolderNameDialog{std::nullopt, std::nullopt, "", 1};
    settle();
    type("   ");
    next_frame();
    // Both ways of accepting are tried, the button and the Enter key, and neither may let three
    // blanks through as a name.
    click_text("OK");
    press(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(app.dialogs.folder_dialog.has_value()) << "a blank name keeps the dialog open";
    EXPECT_TRUE(engine->folders_created.empty());
    type("Kept");
    next_frame();
    click_text("Cancel");
    EXPECT_FALSE(app.dialogs.folder_dialog.has_value());
    EXPECT_TRUE(engine->folders_created.empty());
    EXPECT_TRUE(engine->folders_renamed.empty());
}

TEST_F(Dialogs, TypingGoesIntoTheFolderNameWithoutAClick) {
    app.dialogs.folder_dialog = FolderNameDialog{std::nullopt, std::nullopt, "", 1};
    settle();
    type("Отчети");
    next_frame();
    // The text is read from the dialog's slot before any answer: the field edits the app's state
    // directly, and OK only hands it on.
    EXPECT_EQ(app.dialogs.folder_dialog->name, "Отчети");
}

// [SECTION] settings
struct AutostartDesktop : DesktopPort {
    std::optional<std::string> create_tray(bool) override { return std::nullopt; }
    void update_tray(int64_t, bool) override {}
    void remove_tray() override {}
    bool tray_shown() override { return true; }
    void window_hidden(bool) override {}
    bool autostart_enabled() override { return enabled; }
    // Only records the request and leaves enabled as it is. The test sets enabled itself, so each
    // case starts from a known entry.
    void set_autostart(bool on) override { asked.push_back(on); }
    bool enabled = false;
    std::vector<bool> asked;
};

TEST_F(Dialogs, SavingTheSettingsKeepsWhatTheMainWindowChangedMeanwhile) {
    AutostartDesktop desktop;
    // The app keeps a plain pointer to this local object, so it is set back to null at the end of
    // the test.
    app.desktop = &desktop;
    // The desktop is asked only when the chosen value differs from the existing entry: false to
    // true asks for true, true to false asks for false, and equal values ask for nothing.
    const struct {
        bool autostart_entry, autostart_chosen;
        std::vector<bool> asked;
        bool english, dnd;
    } cases[] = {
        {false, false, {}, true, true},
        {false, true, {true}, false, false},
        {true, true, {}, true, false},
        {true, false, {false}, false, true},
    };
    for (const auto &c : cases) {
        // Every case starts in English, because saving the previous one may have switched the
        // language.
        Language lang(true);
        desktop.enabled = c.autostart_entry;
        desktop.asked.clear();
        app.toasts.clear();
        open_settings(app);
        // A reference to the window's own copy, so the edits below are what the user would have
        // made there. It has to be taken after open_settings, which prepares the copy.
        Settings &copy = app.dialogs.settings_copy;
        copy.autostart = c.autostart_chosen;
        copy.english = c.english;
        copy.dnd = c.dnd;
        // One of the values the settings window owns, so it must come out of the copy. The ones
        // below it belong to the main window and must not.
        copy.undo_secs = 30;
        copy.sort = SortOrder::DateAsc;  // stale: the main window's own values win
        copy.left_w = 111;
        // From the second case on the live value is false, so the copy holds true and the check
        // after saving can tell which one won.
        copy.block_images = !app.settings.block_images;
        copy.ai_backend = 1;
        copy.account_order = {9};
        // Meanwhile the main window changes its own.
        app.settings.sort = SortOrder::From;
        app.settings.left_w = 300;
        app.settings.list_w = 500;
        app.settings.reader_w = 600;
        app.settings.block_images = false;
        app.settings.ai_backend = 0;
        app.settings.account_order = {2, 1};
        // Taken after the main window's changes and before saving, so it shows what the save must
        // preserve.
        const Settings live = app.settings;
        save_settings(app, copy);
        EXPECT_EQ(desktop.asked, c.asked);
        EXPECT_EQ(is_english(), c.english);
        EXPECT_EQ(DO_NOT_DISTURB.load(), c.dnd);
        EXPECT_EQ(app.settings.undo_secs, 30u);
        EXPECT_EQ(app.settings.english, c.english);
        EXPECT_EQ(app.settings.sort, live.sort);
        EXPECT_EQ(app.settings.left_w, 300);
        EXPECT_EQ(app.settings.list_w, 500);
        EXPECT_EQ(app.settings.reader_w, 600);
        EXPECT_FALSE(app.settings.block_images);
        EXPECT_EQ(app.settings.ai_backend, 0);
        EXPECT_EQ(app.settings.account_order, (std::vector<int64_t>{2, 1}));
        ASSERT_FALSE(engine->saved_settings.empty());
        EXPECT_EQ(engine->saved_settings.back(), app.settings) << "the engine stores what the window now holds";
        ASSERT_EQ(app.toasts.size(), 1u);
        EXPECT_EQ(app.toasts[0].text, c.english ? "Settings saved." : "Настройките са запазени.")
            << "the notice speaks the new language";
    }
    // The flag is global and outlives the test, and the last case leaves it set. Clearing it keeps
    // later tests in the same process unaffected.
    DO_NOT_DISTURB.store(false);
    app.desktop = nullptr;
}

TEST_F(Dialogs, TheSettingsWindowSavesThroughItsBodyAndLeavesTheEditorOpen) {
    // The account editor is opened first so that the test can see whether saving the settings
    // closes more than its own window.
    open_account_editor(app.dialogs, std::nullopt);
    open_settings(app);
    app.dialogs.settings_copy.undo_secs = 20;
    bool save = false;
    DialogBodies bodies;
    // Stands in for the window's contents, where a true result means that Save was pressed.
    // exchange resets the flag, so one press is reported for one frame only.
    bodies.settings = [&](App &) { return std::exchange(save, false); };
    // Calls show_dialogs directly, without the rest of the frame, so the test can pass its own
    // bodies. The entries are cleared first so that they hold this frame alone.
    const auto run = [&] {
        drawn.clear();
        ImGui::NewFrame();
        show_dialogs(app, bodies);
        ImGui::Render();
    };
    // The body returns false here, so the window must stay open and nothing may be stored. This
    // gives the second run a clean comparison.
    run();
    EXPECT_TRUE(app.dialogs.settings_open);
    EXPECT_EQ(engine->settings_saved, 0);
    save = true;
    run();
    EXPECT_FALSE(app.dialogs.settings_open);
    EXPECT_EQ(app.settings.undo_secs, 20u);
    EXPECT_TRUE(app.dialogs.editor.account.has_value()) << "saving the settings leaves the account editor open";
}

// [SECTION] statistics
Account stats_account(int64_t id, std::string email, AccountKind kind, int64_t last_sync, std::string error) {
    Account a;
    a.id = id;
    a.email = std::move(email);
    a.kind = kind;
    a.last_sync = last_sync;
    a.last_error = std::move(error);
    return a;
}

TEST_F(Dialogs, StatisticsShowTheLinesInOrderAndEachRemoteAccountsStatus) {
    // One account of each outcome: never synced without an error, local and so without a status
    // row, and one with both a sync time and an error. For the last, the error text is shown.
    app.sidebar_accounts = {
        stats_account(1, "ana@work.example", AccountKind::Imap, 0, ""),
        stats_account(2, "local@corvid", AccountKind::Local, 0, ""),
        stats_account(3, "ivo@home.example", AccountKind::Pop3, 1781000000, "Login failed"),
    };
    app.dialogs.statistics_rows = {{"Accounts", "2"}, {"Folders", "12"}, {"Data folder", "/tmp/x"}};
    app.dialogs.statistics_open = true;
    settle();
    const DrawnText *accounts = last("Accounts"), *folders = last("Folders"), *data = last("Data folder");
    ASSERT_TRUE(accounts && folders && data);
    EXPECT_LT(accounts->min.y, folders->min.y);
    EXPECT_LT(folders->min.y, data->min.y);
    // The values are matched to their labels by position alone: right of the label and at most 2
    // pixels higher or lower.
    const DrawnText *twelve = drawn.find("12");
    ASSERT_NE(twelve, nullptr);
    EXPECT_GT(twelve->min.x, folders->max.x) << "the value sits right of its label";
    EXPECT_NEAR(twelve->min.y, folders->min.y, 2);

    // The expected text comes from the same formatting function, because the local time of 0
    // depends on the time zone of the machine running the test.
    const DrawnText *ok = drawn.find("OK · " + format_date_time(0));
    ASSERT_NE(ok, nullptr) << "a never-synced account without error shows the local time of 0";
    EXPECT_EQ(ok->colour, (Rgba{61, 184, 107, 255}));
    const DrawnText *failed = drawn.find("Login failed");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->colour, kErrorRed);
    EXPECT_FALSE(drawn.contains("local@corvid")) << "the local account has no status row";
    const DrawnText *ana = drawn.find("ana@work.example"), *ivo = drawn.find("ivo@home.example");
    ASSERT_TRUE(ana && ivo);
    // The status rows come below the statistics lines and keep the order of the sidebar.
    EXPECT_LT(data->min.y, ana->min.y);
    EXPECT_LT(ana->min.y, ivo->min.y);

    // Refresh asks again and replaces the lines.
    click_text("Refresh");
    next_frame();
    // The new rows replace the old ones instead of being added, so "Data folder" must vanish.
    // Comparing with a second call works because the recorder gives the same rows each time.
    EXPECT_EQ(app.dialogs.statistics_rows, engine->collect_statistics());
    EXPECT_TRUE(drawn.contains("messages"));
    EXPECT_FALSE(drawn.contains("Data folder"));
}

// [SECTION] reader window
// Native child windows as the frame sees them: each drawn as a window of the
// test's context, closed when the test says so.
struct FakeChildren : ChildWindows {
    struct Begun {
        ChildKey key;
        std::string title;
        ImVec2 size;
    };
    // Grows with each call to begin. A test clears it to count the windows of a single frame.
    std::vector<Begun> begun;
    std::set<ChildKey> closing;                       // the user closed these
    std::map<ChildKind, std::vector<uint64_t>> kept;  // the last keep_only per kind

    // Returning true accepts the window, so the caller draws into the ImGui window begun here. It
    // is pinned at x = 300, which lets a test tell its entries from those further left, and its
    // name joins kind and id so that two messages never share one.
    bool begin(ChildKey key, const std::string &title, ChildSize size) override {
        begun.push_back({key, title, size.initial});
        ImGui::SetNextWindowPos(ImVec2(300, 60));
        ImGui::SetNextWindowSize(size.initial);
        ImGui::Begin(fmt::format("##child{}-{}", static_cast<int>(key.kind), key.id).c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // Brings the window above the main one, so that clicks inside it are not taken by the
        // panels beneath.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        return true;
    }
    void end() override { ImGui::End(); }
    // Erasing the key reports each close once. A second question about the same window gets false
    // unless the test inserts the key again.
    bool take_close(ChildKey key) override { return closing.erase(key) > 0; }
    // Keeps only the latest list for each kind, so a test reads what the last frame wanted alive
    // and not a history.
    void keep_only(ChildKind kind, const std::vector<uint64_t> &alive) override { kept[kind] = alive; }
};

// Plays the engine's side of opening a message. arrive queues a loaded body, and show_in_reader
// selects the message first and runs frames until the main reader has it. The separate window
// takes its copy from there.
struct SeparateReader : Dialogs {
    // The engine's answer to opening message `id`, whose body is `text`.
    void arrive(int64_t id, std::string text) {
        auto v = std::make_unique<MessageView>();
        v->id = id;
        v->subject = fmt::format("Subject {}", id);
        v->from = v->from_addr = "ann@x.org";
        v->text = std::move(text);
        // The event only waits in the queue until a frame collects it, so a test calling arrive
        // must run one before it looks at the result.
        engine->queued.push_back(event::MessageOpened{std::move(v)});
    }
    // The main reader selects `id` and its body arrives.
    void show_in_reader(int64_t id, std::string text) {
        app.select_message(id, clock);
        arrive(id, std::move(text));
        next_frame();
        next_frame();
    }
    // The count tells who shows a body: 1 for either the pane or the window, 2 for both.
    size_t times_drawn(std::string_view text) const { return drawn.all(text).size(); }
};

TEST_F(SeparateReader, WaitsForTheMainReaderThenKeepsItsOwnCopy) {
    show_in_reader(10, "Body ten");
    // Asks for 20 while the reader still shows 10. The request has to wait, and it must not copy
    // the message that happens to be on display.
    app.reader_window_request = 20;
    next_frame();
    EXPECT_EQ(app.reader_window_view, nullptr) << "the reader shows another message: nothing to copy yet";
    EXPECT_EQ(times_drawn("Body ten"), 1u);

    show_in_reader(20, "Body twenty");
    ASSERT_NE(app.reader_window_view, nullptr);
    EXPECT_EQ(app.reader_window_view->id, 20);
    EXPECT_EQ(times_drawn("Body twenty"), 2u) << "the pane and the window";

    // The main reader moves on; the window keeps its message.
    show_in_reader(30, "Body thirty");
    // The single remaining copy of "Body twenty" is the window's own, as the pane now shows 30. A
    // window that merely pointed at the reader's message would have changed with it.
    EXPECT_EQ(times_drawn("Body twenty"), 1u);
    EXPECT_EQ(times_drawn("Body thirty"), 1u);

    // Another message for the window replaces the shown one once the reader has it.
    app.reader_window_request = 40;
    next_frame();
    EXPECT_EQ(times_drawn("Body twenty"), 0u) << "the old message is not shown while the new one loads";
    show_in_reader(40, "Body forty");
    // Once the reader holds 40 the waiting request is met, and the body appears in both places
    // again.
    EXPECT_EQ(app.reader_window_view->id, 40);
    EXPECT_EQ(times_drawn("Body forty"), 2u);
}

TEST_F(SeparateReader, NativeWindowIsKeyedByTheMessageAndItsCloseClearsIt) {
    FakeChildren children;
    // Set before the request, so that the reader window goes to the fake from its first frame.
    state.children = &children;
    show_in_reader(20, "Body twenty");
    app.reader_window_request = 20;
    next_frame();
    next_frame();
    ASSERT_FALSE(children.begun.empty());
    const FakeChildren::Begun &b = children.begun.back();
    EXPECT_EQ(b.key, (ChildKey{ChildKind::Reader, 20}));
    EXPECT_EQ(b.title, "Subject 20 — Corvid Mail");
    EXPECT_EQ(b.size.x, 820);
    EXPECT_EQ(b.size.y, 720);
    // This also proves that keep_only was called with the message alive. The later checks for an
    // empty list mean something only because 20 stood here before.
    EXPECT_EQ(children.kept[ChildKind::Reader], std::vector<uint64_t>{20});
    EXPECT_TRUE(drawn.contains("Subject 20 — Corvid Mail")) << "the undecorated window heads itself";
    // Asked for again (a second double click): still the one window.
    app.reader_window_request = 20;
    // Cleared just before one frame, so the count of 1 shows that a repeated request does not
    // begin a second window.
    children.begun.clear();
    next_frame();
    EXPECT_EQ(children.begun.size(), 1u);

    // The system's close.
    children.closing.insert(ChildKey{ChildKind::Reader, 20});
    next_frame();
    EXPECT_FALSE(app.reader_window_request);
    EXPECT_EQ(app.reader_window_view, nullptr);
    EXPECT_TRUE(children.kept[ChildKind::Reader].empty()) << "its native window goes in the same frame";

    // Opened again, then closed by its own close button.
    app.reader_window_request = 20;
    next_frame();
    next_frame();
    const DrawnText *close = nullptr;
    // The main window may have close icons too. The fake window starts at x = 300, so only widgets
    // beyond that count, and the last match is taken.
    for (const DrawnText &t : drawn.entries)
        if (t.widget && t.icon == kIconClose && t.min.x > 300) close = &t;
    ASSERT_NE(close, nullptr);
    click(centre(*close));
    EXPECT_FALSE(app.reader_window_request);
    EXPECT_TRUE(children.kept[ChildKind::Reader].empty());
}

TEST_F(SeparateReader, DrawnInsideTheMainWindowWhenEmbeddedOrNoNativeWindow) {
    FakeChildren children;
    // Refuses every window, as a system without native child windows would, and so forces the
    // drawing inside the main window.
    struct NoWindows : FakeChildren {
        bool begin(ChildKey, const std::string &, ChildSize) override { return false; }
    } refusing;
    struct Case {
        const char *name;
        ChildWindows *children;
        bool embed;
    };
    const Case cases[] = {{"screenshot mode", &children, true}, {"no native window", &refusing, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.children = c.children;
        show_in_reader(20, "Body twenty");
        // The request comes after show_in_reader, because that helper runs ordinary frames without
        // the embed flag. Asked for earlier, the first case would open a window through children.
        app.reader_window_request = 20;
        // The frame's embed flag comes from the screenshot variables.
        const auto frame_of_case = [&] {
            clock += std::chrono::milliseconds(16);
            drawn.clear();
            ImGui::GetIO().DisplaySize = size;
            ImGui::NewFrame();
            FrameInput in;
            in.now = clock;
            in.size = size;
            if (c.embed) in.shot.embed = "1";
            // Runs the whole frame with an input built by hand, since the embed flag is part of it
            // and the usual helper takes no such argument.
            update_frame(app, state, in);
            ImGui::Render();
        };
        for (int i = 0; i < 3; ++i) frame_of_case();
        EXPECT_TRUE(children.begun.empty());
        EXPECT_EQ(times_drawn("Body twenty"), 2u);
        // ImGui derives a window's id from the part starting at "###", so the window is found by
        // it whatever title stands in front.
        ImGuiWindow *w = ImGui::FindWindowByName("###reader20");
        ASSERT_NE(w, nullptr);
        // The embedded window gets the same 820 x 720 as the native one.
        EXPECT_EQ(w->Size.x, 820);
        EXPECT_EQ(w->Size.y, 720);
        // A click on its title bar's close button.
        const float font = ImGui::GetFontSize();
        const ImGuiStyle &st = ImGui::GetStyle();
        // ImGui puts the close button in the top right corner of the title bar, one frame padding
        // from the edges and as large as the font. Half a font size further in is its centre.
        move_to(ImVec2(w->Pos.x + w->Size.x - st.FramePadding.x - font / 2, w->Pos.y + st.FramePadding.y + font / 2));
        // The pointer rests on the button for a frame before the press, and press and release each
        // get a frame of their own, as ImGui needs to see the hover, the press and the release in
        // turn.
        frame_of_case();
        set_button(0, true);
        frame_of_case();
        set_button(0, false);
        frame_of_case();
        EXPECT_FALSE(app.reader_window_request);
        EXPECT_EQ(app.reader_window_view, nullptr);
    }
}

}  // namespace
}  // namespace corvid
