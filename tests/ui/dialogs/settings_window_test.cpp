// The settings window in headless frames: what Save and Close do with the
// edited copy, the number fields' ranges, the autostart box, signatures, the
// desktop buttons, the clipboard samples, backup and restore, the template
// section and its preview, and the sender lists.
#include <gtest/gtest.h>

#include <SDL_scancode.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/local_time.h"
#include "base/text.h"
#include "dialog_fakes.h"
#include "headless.h"
#include "outgoing/company_template.h"
#include "outgoing/template.h"
#include "platform/data_dir.h"
#include "platform/shell_open.h"
#include "support/scoped_env.h"
#include "support/scoped_tz.h"
#include "support/temp_dir.h"
#include "ui/dialogs/data_windows.h"
#include "ui/dialogs/dialogs.h"

namespace corvid {
namespace {

using test::FakeOpen;
using test::FakeSave;
using test::Language;

using test::centre;

// The tray, autostart entry, registration and pop-up as the window would use them.
struct FakeDesktop : DesktopPort {
    // The four tray calls keep no record, so a test on this fake cannot tell whether the window
    // touched the tray.
    std::optional<std::string> create_tray(bool) override { return std::nullopt; }
    void update_tray(int64_t, bool) override {}
    void remove_tray() override {}
    bool tray_shown() override { return true; }
    void window_hidden(bool) override {}
    // Reading and writing are kept apart: set_autostart records the request in asked and leaves
    // entry as it was, so a test sets entry by hand to play the state of the system.
    bool autostart_enabled() override { return entry; }
    void set_autostart(bool on) override { asked.push_back(on); }
    void register_mail_client() override { ++registered; }
    void show_alert(const NewMailAlert &alert) override { alerts.push_back(alert); }
    // Off by default, so the window opens with the autostart box clear unless a test sets this
    // first.
    bool entry = false;
    std::vector<bool> asked;
    int registered = 0;
    std::vector<NewMailAlert> alerts;
};

// An account that syncs every 5 minutes.
Account polled_account(int64_t id, std::string email, AccountKind kind, std::string signature = {}) {
    Account a;
    a.id = id;
    a.email = std::move(email);
    a.kind = kind;
    // The accounts page shows this number, which is why the tests look for "pop3 · 5 min".
    a.interval_min = 5;
    a.signature = std::move(signature);
    return a;
}

// The fixture owns the fakes and hands their addresses to app and state in SetUp. Tests find
// controls by the text drawn in the latest frame and click at positions worked out from it, so a
// change of label or spacing can break the helpers as well as the checks.
struct SettingsWindow : test::Headless {
    // Tests start in English. One that needs Bulgarian declares its own Language(false) in its
    // body, which ends before this member does.
    Language english{true};
    FakeDesktop desktop;
    FakeSave save;
    FakeOpen open;

    void SetUp() override {
        Headless::SetUp();
        // ImGui looks up its own key names through this map, while press() sends SDL scancodes.
        // Without these two entries type_number could neither select the old number nor confirm
        // the new one.
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
        ImGui::GetIO().KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
        app.desktop = &desktop;
        app.settings.english = true;  // a Save keeps the interface in English
        state.save_dialog = &save;
        state.open_dialog = &open;
        // The mix matters to the tests below: the local account gets no signature editor and no
        // Edit button, the second account has a signature, and the third has none. Index 0 among
        // editors or Edit buttons is therefore account 2, and index 1 is account 3.
        app.sidebar_accounts = {polled_account(1, "local", AccountKind::Local),
                                polled_account(2, "ivan@work.example", AccountKind::Imap, "Ivan"),
                                polled_account(3, "home@example.com", AccountKind::Pop3)};
        frame(t0);
        next_frame();
    }
    void TearDown() override {
        // The app outlives this fixture's members, so it must let go of the fake desktop before
        // the rest is taken down.
        app.desktop = nullptr;
        Headless::TearDown();
    }
    // Opens the window on `tab` and lets it settle.
    void open_on(SettingsTab tab) {
        // The tab is written after open_settings, so the requested page wins whatever the opening
        // itself selects. This also works on a window that is already open, which then starts
        // again with a new copy.
        open_settings(app);
        app.dialogs.settings_tab = tab;
        next_frame();
        next_frame();
    }
    // Takes the last match in case the same text is drawn more than once. The result describes the
    // current frame, so read its position before drawing another one and look it up again
    // afterwards.
    const DrawnText *last(std::string_view label) const {
        const auto all = drawn.all(label);
        return all.empty() ? nullptr : all.back();
    }
    // A failed ASSERT in this helper leaves the helper but not the calling test, which goes on
    // without the click. The label in the message shows which step was missed.
    void click_text(std::string_view label) {
        const DrawnText *t = last(label);
        ASSERT_NE(t, nullptr) << label;
        click(centre(*t));
    }
    // The radio button or check box drawn just left of its label.
    void click_box(std::string_view label) {
        const DrawnText *t = last(label);
        ASSERT_NE(t, nullptr) << label;
        const float side = ImGui::GetFrameHeight();
        // Steps back from the label over the spacing and half of the square box. With a label at x
        // = 100, spacing 8 and a box side of 20, the click lands at x = 82, the middle of the box.
        click(ImVec2(t->min.x - ImGui::GetStyle().ItemSpacing.x - side / 2, centre(*t).y));
    }
    // The key is down for one frame and up for the next, because ImGui acts on the change from up
    // to down. The modifier is set before the key and dropped after its release, so the whole
    // stroke counts as Ctrl plus the key.
    void press(int scancode, bool ctrl = false) {
        set_keys(ctrl, false);
        set_key(scancode, true);
        next_frame();
        set_key(scancode, false);
        next_frame();
        set_keys(false, false);
    }
    // Types into the number field right of `label`: a double click turns the
    // drag field into a text field with its text selected.
    void type_number(std::string_view label, const char *digits) {
        const DrawnText *t = last(label);
        ASSERT_NE(t, nullptr) << label;
        // The click lands 20 points inside the field's left edge, so the field must be wider than
        // that and follow its label on the same line.
        double_click(ImVec2(t->max.x + ImGui::GetStyle().ItemSpacing.x + 20, centre(*t).y));
        // Ctrl+A makes the digits replace the old number instead of being added to it.
        press(SDL_SCANCODE_A, true);
        type(digits);
        // The digits get a frame of their own, so they are in the field before Enter ends the
        // edit.
        next_frame();
        press(SDL_SCANCODE_RETURN);
    }
};

TEST_F(SettingsWindow, TheTabNumbersAndTheirOrder) {
    EXPECT_EQ(settings_tab_from(0), SettingsTab::General);
    EXPECT_EQ(settings_tab_from(7), SettingsTab::SpamBlocked);
    // The numbers run from 0 to 7. The first one past the end and 255 both fall back to General,
    // so a number without a tab still gives a usable page.
    EXPECT_EQ(settings_tab_from(8), SettingsTab::General);
    EXPECT_EQ(settings_tab_from(255), SettingsTab::General);
    open_on(SettingsTab::General);
    // The tab numbers do not give the drawn order: SpamBlocked is number 7 but stands fourth in
    // this list.
    std::vector<float> xs;
    for (const char *label : {"General", "Mail", "Signatures & template", "Spam & blocked", "Notifications",
                              "Accounts", "Data", "CLI / AI"}) {
        const DrawnText *t = last(label);
        ASSERT_NE(t, nullptr) << label;
        // One sortable number per tab: a tab at (300, 40) gives 400300 and one at (10, 64) in a
        // second row gives 640010, which sorts later although it is further left. This holds while
        // x stays below 10000.
        xs.push_back(t->min.x + t->min.y * 10000);  // rows first, then left to right
    }
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    click_text("Data");
    EXPECT_EQ(app.dialogs.settings_tab, SettingsTab::Data);
}

TEST_F(SettingsWindow, TheTextsOfARowShareOneLineWithItsControls) {
    // Each row: its first text and its last one (after radio buttons, number
    // fields or a button), and the page it is on.
    const struct {
        SettingsTab tab;
        const char *first, *last;
    } rows[] = {
        {SettingsTab::General, "Language", "English"},
        {SettingsTab::General, "Theme", "Light"},
        {SettingsTab::Mail, "On first sync — the latest", "messages per folder"},
        {SettingsTab::Accounts, "home@example.com", "pop3 · 5 min"},
    };
    for (const auto &r : rows) {
        open_on(r.tab);
        // Both texts are looked up after open_on, so they come from the same frame and their
        // positions can be compared.
        const DrawnText *first = last(r.first), *second = last(r.last);
        ASSERT_TRUE(first && second) << r.first;
        // The tops are compared exactly, so a text that sits even slightly lower than its
        // neighbour fails.
        EXPECT_EQ(first->min.y, second->min.y) << r.first << " / " << r.last;
    }
    // The account row's texts are centred on its Edit button.
    const DrawnText *address = last("home@example.com"), *edit = drawn.all("Edit").back();
    // The account under test is the last in the list, so the last Edit button belongs to its row.
    EXPECT_EQ(centre(*address).y, centre(*edit).y);
}

TEST_F(SettingsWindow, CloseDropsTheCopyAndSaveAppliesItFromTheNextFrame) {
    // The language on screen and the stored setting are separate, so both are switched to
    // Bulgarian before the window opens.
    Language bulgarian(false);
    app.settings.english = false;
    open_on(SettingsTab::General);
    click_box("English");
    // The click has changed the copy. The checks after Close show that the stored settings, the
    // engine and the language on screen did not follow it.
    EXPECT_TRUE(app.dialogs.settings_copy.english);
    click_text("Затвори");
    EXPECT_FALSE(app.dialogs.settings_open);
    EXPECT_FALSE(app.settings.english);
    EXPECT_EQ(engine->settings_saved, 0);
    EXPECT_FALSE(is_english());

    open_on(SettingsTab::General);
    EXPECT_FALSE(app.dialogs.settings_copy.english) << "a new opening starts from the stored settings";
    click_box("English");
    click_text("Запази");
    EXPECT_FALSE(app.dialogs.settings_open);
    ASSERT_EQ(engine->saved_settings.size(), 1u);
    EXPECT_TRUE(engine->saved_settings[0].english);
    EXPECT_TRUE(is_english());
    ASSERT_FALSE(app.toasts.empty());
    // The window was opened in Bulgarian, yet the message is in English: the new language has to
    // be in force before this text is made.
    EXPECT_EQ(app.toasts.back().text, "Settings saved.");
    // The window closed on Save, so it is opened again to see its own labels in the new language.
    open_on(SettingsTab::General);
    EXPECT_TRUE(drawn.contains("Language"));
}

TEST_F(SettingsWindow, NumberFieldsKeepToTheirRanges) {
    open_on(SettingsTab::Mail);
    // Two values go in above the upper limit of 60 and one below the lower limit of 50, so both
    // ends are covered: 70 becomes 60, and 10 becomes 50.
    type_number("Mark as read after", "70");
    type_number("Undo Send window", "70");
    type_number("On first sync — the latest", "10");
    const Settings &s = app.dialogs.settings_copy;
    // The limits already hold in the copy, before Save, so what the field shows is also what gets
    // stored.
    EXPECT_EQ(s.mark_read_secs, 60u);
    EXPECT_EQ(s.undo_secs, 60u);
    EXPECT_EQ(s.initial_count, 50u);
    click_text("Save");
    ASSERT_EQ(engine->saved_settings.size(), 1u);
    EXPECT_EQ(engine->saved_settings[0].mark_read_secs, 60u);
    EXPECT_EQ(engine->saved_settings[0].undo_secs, 60u);
    EXPECT_EQ(engine->saved_settings[0].initial_count, 50u);
}

TEST_F(SettingsWindow, TheAutostartBoxShowsTheEntryNotTheStoredValue) {
    app.settings.autostart = true;
    desktop.entry = false;  // the entry was deleted outside the program
    open_on(SettingsTab::General);
    // Opening the window asks the desktop for the entry and puts the answer in the copy, over the
    // stored true.
    EXPECT_FALSE(app.dialogs.settings_copy.autostart);
    click_text("Save");
    // The box and the entry are both off, so Save makes no call at all, not even one with false.
    // Comparing the box with the stored true instead would ask for a needless removal.
    EXPECT_TRUE(desktop.asked.empty()) << "no entry is written";
    ASSERT_EQ(engine->saved_settings.size(), 1u);
    EXPECT_FALSE(engine->saved_settings[0].autostart);
}

TEST_F(SettingsWindow, TheDesktopButtonsActAtOnce) {
    std::vector<std::string> opened;
    app.open_url = [&](const std::string &url) { opened.push_back(url); };
    // Everything that could silence an alert is set: do-not-disturb on, notifications and sound
    // off. The test alert must still appear, and with sound.
    app.settings.dnd = true;
    app.settings.notify = app.settings.sound = false;
    open_on(SettingsTab::General);
    click_text("Make Corvid Mail the email app (mailto:)");
    EXPECT_EQ(desktop.registered, 1);
    EXPECT_TRUE(opened.empty()) << "no settings page opens";
    EXPECT_TRUE(drawn.contains("Makes Corvid Mail this user's program for mailto: links."));

    click_text("Notifications");
    click_text("Test");
    ASSERT_EQ(desktop.alerts.size(), 1u) << "the test ignores do-not-disturb";
    EXPECT_TRUE(desktop.alerts[0].play_sound);
    EXPECT_EQ(desktop.alerts[0].account, "Corvid Mail");
    ASSERT_EQ(desktop.alerts[0].lines.size(), 1u);
    EXPECT_EQ(desktop.alerts[0].lines[0].second, "This is how new mail is announced");
    // No message stands behind the test alert, so it carries no ids.
    EXPECT_TRUE(desktop.alerts[0].ids.empty());
    EXPECT_EQ(engine->settings_saved, 0);
}

TEST_F(SettingsWindow, SignaturesSaveOnlyWhatChanged) {
    open_on(SettingsTab::Signatures);
    // Three accounts give two editors, because the local one is left out.
    ASSERT_EQ(app.dialogs.signature_edits.size(), 2u);
    EXPECT_EQ(app.dialogs.signature_edits[0].email, "ivan@work.example");
    // The empty signature's editor shows the hint; the one with text does not.
    const std::string hint = "Best regards,\nName\nCompany · phone";
    EXPECT_EQ(drawn.all(hint).size(), 1u);
    click_text("Save signatures");
    // Neither text was changed, so no account is sent to the engine, though the user still gets
    // the confirmation.
    EXPECT_TRUE(engine->updated_accounts.empty());
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_EQ(app.toasts.back().text, "Signatures saved.");

    // The edit is written straight into the dialog state, and the next frame draws it. The hint
    // then disappears, as both editors hold text.
    app.dialogs.signature_edits[1].signature = "Поздрави,\nДома";
    next_frame();
    EXPECT_TRUE(drawn.all(hint).empty());
    click_text("Save signatures");
    ASSERT_EQ(engine->updated_accounts.size(), 1u);
    EXPECT_EQ(engine->updated_accounts[0].id, 3);
    // The engine is handed a whole account, so the other fields must come through unchanged along
    // with the new signature.
    EXPECT_EQ(engine->updated_accounts[0].email, "home@example.com");
    EXPECT_EQ(engine->updated_accounts[0].signature, "Поздрави,\nДома");
    EXPECT_EQ(engine->saved_settings.size(), 0u) << "the window's Save is not touched";

    // A new opening starts the editors afresh.
    open_on(SettingsTab::General);
    // The list is emptied on opening and filled when the signatures page is shown, so on the
    // General page it is still empty.
    EXPECT_TRUE(app.dialogs.signature_edits.empty());
}

TEST_F(SettingsWindow, OnlyTheLocalAccountGivesNoEditorsAndAnEmptyAccountList) {
    app.sidebar_accounts = {polled_account(1, "local", AccountKind::Local)};
    open_on(SettingsTab::Signatures);
    EXPECT_TRUE(app.dialogs.signature_edits.empty());
    // Without an editor there is nothing to save, so the button is left out too.
    EXPECT_FALSE(drawn.contains("Save signatures"));
    click_text("Accounts");
    EXPECT_TRUE(drawn.contains("Add account"));
    EXPECT_FALSE(drawn.contains("Edit"));
}

TEST_F(SettingsWindow, AccountsPageOpensTheEditorBesideTheWindow) {
    open_on(SettingsTab::Accounts);
    EXPECT_TRUE(drawn.contains("pop3 · 5 min"));
    const auto edits = drawn.all("Edit");
    // The local account has no Edit button, so the second button belongs to the account with id 3.
    ASSERT_EQ(edits.size(), 2u);
    click(centre(*edits[1]));
    ASSERT_TRUE(app.dialogs.editor.account);
    EXPECT_EQ(app.dialogs.editor.account->id, 3);
    EXPECT_TRUE(app.dialogs.settings_open);
}

TEST_F(SettingsWindow, CopyButtonsPutTheirTextOnTheClipboard) {
    Language bulgarian(false);
    open_on(SettingsTab::CliAi);
    const std::filesystem::path cli = exe_dir() / "corvidmail-cli";
    EXPECT_TRUE(drawn.contains(cli.string()));
    click_text("Копирай инструкция за AI агент");
    // Copied into a string at once, because the clicks below replace the clipboard text.
    const std::string text = ImGui::GetClipboardText();
    EXPECT_EQ(text, ai_agent_instructions(cli));
    // The program path stands in quotes, so a path with spaces remains one argument.
    EXPECT_TRUE(text.starts_with("You can use my email through Corvid Mail CLI: \"" + cli.string() + "\". "));
    EXPECT_TRUE(text.ends_with("Ask me before send, delete or move.")) << "English in both languages";
    for (size_t i = 0; i < kCliSamples.size(); ++i) {
        // Each click draws new frames, so the buttons are looked up again on every round. Their
        // order on the page must match the order of kCliSamples.
        const auto copies = drawn.all("копирай");
        ASSERT_EQ(copies.size(), kCliSamples.size());
        click(centre(*copies[i]));
        EXPECT_EQ(std::string(ImGui::GetClipboardText()), kCliSamples[i]);
    }
    // The loop compares the page with the same table it is drawn from and would not notice a
    // changed sample. This literal pins one of them, with its quotes and Cyrillic search word.
    EXPECT_EQ(kCliSamples[1], "corvidmail-cli search \"фактура\" --json");
}

TEST(BackupName, TheLocalDateNamesTheBackup) {
    test::ScopedTz east(test::kTzEast);
    // The program's own idea of the zone has to be refreshed after the environment changes, or the
    // dates below would follow the earlier zone.
    refresh_time_zone();
    // 31 December 2026, 23:30 UTC is already 1 January in Sofia.
    const int64_t t = *from_local(2027, 1, 1, 1, 30, 0);
    EXPECT_EQ(backup_suggested_name(t), "Corvid Mail 2027-01-01.corvidbak");
    // Two hours before 01:30 is 23:30 on the previous local day, so the day, month and year in the
    // name all change.
    EXPECT_EQ(backup_suggested_name(t - 2 * 3600), "Corvid Mail 2026-12-31.corvidbak");
}

TEST_F(SettingsWindow, BackupAndRestoreHandTheChosenFileToTheEngine) {
    open_on(SettingsTab::Data);
    // The fake has no answer yet, which stands for a cancelled dialog. The second click, with an
    // answer set, is the one that starts a job.
    click_text("Create backup…");
    ASSERT_EQ(save.asked.size(), 1u);
    EXPECT_EQ(save.asked[0].proposed_name, backup_suggested_name(wall));
    EXPECT_TRUE(save.asked[0].filter_name.empty()) << "the save dialog has no filter";
    EXPECT_TRUE(engine->data_jobs.empty()) << "a cancel starts nothing";
    // The space in the folder name checks that the path reaches the engine unaltered.
    save.answer = "/tmp/a b/Corvid Mail.corvidbak";
    click_text("Create backup…");
    EXPECT_EQ(engine->backup_paths(), std::vector<std::filesystem::path>{"/tmp/a b/Corvid Mail.corvidbak"});

    click_text("Restore…");
    ASSERT_EQ(open.asked.size(), 1u);
    EXPECT_EQ(open.asked[0].filter_name, "Corvid Mail");
    EXPECT_EQ(open.asked[0].extensions, (std::vector<std::string>{"corvidbak", "db"}));
    EXPECT_FALSE(open.asked[0].multiple);
    // The one job is the earlier backup, so the cancelled restore has added nothing.
    EXPECT_EQ(engine->data_jobs.size(), 1u);
    open.answer = {"/tmp/old.corvidbak"};
    click_text("Restore…");
    ASSERT_EQ(engine->data_jobs.size(), 2u);
    // A job is a variant, so get_if also proves that the second one is a restore and not another
    // backup.
    const auto *restore = std::get_if<data_job::Restore>(&engine->data_jobs[1]);
    ASSERT_TRUE(restore);
    EXPECT_EQ(restore->file, "/tmp/old.corvidbak");

    click_text("Import and export…");
    EXPECT_TRUE(app.dialogs.import_export_open);
    EXPECT_TRUE(app.dialogs.settings_open);
}

TEST_F(SettingsWindow, AnEmptyTemplateShowsTheDefaultOneAndSaveStoresIt) {
    ASSERT_EQ(kMinimalTemplate.size(), 226u);
    app.sidebar_accounts = {polled_account(1, "local", AccountKind::Local)};
    app.settings.html_template.clear();
    open_on(SettingsTab::Signatures);
    // Opening fills an empty template in the copy alone. Close therefore leaves the stored one
    // empty, while Save writes the default text out in full even though the user typed nothing.
    EXPECT_EQ(app.dialogs.settings_copy.html_template, kMinimalTemplate);
    click_text("Close");
    EXPECT_TRUE(app.settings.html_template.empty());
    open_on(SettingsTab::Signatures);
    click_text("Save");
    ASSERT_EQ(engine->saved_settings.size(), 1u);
    EXPECT_EQ(engine->saved_settings[0].html_template, kMinimalTemplate);

    open_on(SettingsTab::Signatures);
    click_text(company_template_label());
    EXPECT_EQ(company_template_label(), "Template Rivorovorori");
    click_text("Save");
    ASSERT_EQ(engine->saved_settings.size(), 2u);
    EXPECT_EQ(engine->saved_settings[1].html_template, kCompanyTemplate);
    open_on(SettingsTab::Signatures);
    click_text("Default template");
    // The button changes the copy, and no Save follows, so the check looks there and not at the
    // engine.
    EXPECT_EQ(app.dialogs.settings_copy.html_template, kMinimalTemplate);
}

TEST_F(SettingsWindow, ThePreviewReplacesWhatLiesAtItsNameAndOpensIt) {
    test::TempDir cache;
    // Moves the cache folder into the temporary directory, so the preview is written there and not
    // in the user's own cache.
    test::ScopedEnv xdg("XDG_CACHE_HOME", cache.path().string());
    std::vector<std::filesystem::path> shown;
    set_shell_observer_for_tests([&](const std::filesystem::path &p, bool) { shown.push_back(p); });
    const auto folder = cache.path() / "corvidmail" / "preview";
    std::filesystem::create_directories(folder);
    ::chmod((cache.path() / "corvidmail").c_str(), 0700);
    ::chmod(folder.c_str(), 0700);
    test::write_file(cache / "target.txt", "keep");
    // A link waits under the name the preview will use. Writing through it would overwrite
    // target.txt, so the old name has to be replaced by a new file.
    std::filesystem::create_symlink(cache / "target.txt", folder / "template-preview.html");

    app.sidebar_accounts = {polled_account(1, "local", AccountKind::Local)};  // the button in view without scrolling
    open_on(SettingsTab::Signatures);
    // The template is put in the copy without a Save, so the page can contain it only if the
    // preview reads the copy.
    app.dialogs.settings_copy.html_template = "<p>{{content}}</p><blockquote>{{quote}}</blockquote>";
    click_text("Preview in browser");
    // The observer refers to the local list shown, so it is removed before the ASSERTs, any of
    // which could end the test early and leave it pointing at a dead variable.
    set_shell_observer_for_tests({});
    const auto page = folder / "template-preview.html";
    ASSERT_EQ(shown, std::vector<std::filesystem::path>{page});
    EXPECT_FALSE(std::filesystem::is_symlink(page));
    EXPECT_EQ(test::read_file(cache / "target.txt"), "keep");
    struct stat st {};
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the page can be read and
    // written by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string html = test::read_file(page);
    // The sample text is Bulgarian although this test runs in English.
    EXPECT_NE(html.find("Това е пример"), std::string::npos) << "the unsaved template with the sample";
    EXPECT_NE(html.find("<blockquote>"), std::string::npos);
    EXPECT_TRUE(app.settings.html_template.empty()) << "nothing stored";
}

TEST_F(SettingsWindow, SenderListsAreReadEveryFrameAndChangedAtOnce) {
    open_on(SettingsTab::SpamBlocked);
    EXPECT_TRUE(drawn.contains("None yet."));
    EXPECT_TRUE(drawn.contains("Nobody blocked."));
    // The lists change behind the open window. One more frame must show them, so the page has to
    // ask the engine again and not keep what it read on opening.
    engine->vips = {"boss@work.example"};
    engine->blocked_list = {"@spam.example", "x@y.example"};
    app.important_senders = {"boss@work.example"};
    const int reads = engine->blocked_reads;
    next_frame();
    EXPECT_GT(engine->blocked_reads, reads);
    EXPECT_TRUE(drawn.contains("x@y.example"));
    EXPECT_FALSE(drawn.contains("None yet."));
    click_text("Remove");
    ASSERT_EQ(engine->vip_changes.size(), 1u);
    EXPECT_EQ(engine->vip_changes[0].first, std::vector<std::string>{"boss@work.example"});
    // The second value tells adding from removing, and false means the address is taken off the
    // list.
    EXPECT_FALSE(engine->vip_changes[0].second);
    // The app's own list is updated by the same click, without a reload from the engine.
    EXPECT_TRUE(app.important_senders.empty());
    const auto unblocks = drawn.all("Unblock");
    ASSERT_EQ(unblocks.size(), 2u);
    click(centre(*unblocks[1]));
    EXPECT_EQ(engine->unblocked, std::vector<std::string>{"x@y.example"});

    // A bare domain stays in the field; an address is passed trimmed and the field empties.
    // The field is the 240 points left of the Block button.
    const DrawnText *block = last("Block");
    ASSERT_NE(block, nullptr);
    // Goes from the button's text to its left edge, over the spacing, and then half the field's
    // width. With the text at x = 400, padding 4 and spacing 8, the field spans 148 to 388 and the
    // click lands at 268.
    click(ImVec2(block->min.x - ImGui::GetStyle().ItemSpacing.x - ImGui::GetStyle().FramePadding.x - 120, centre(*block).y));
    type("bar.com");
    // The typed text needs a frame to reach the field before the click on Block takes the focus
    // away.
    next_frame();
    click_text("Block");
    EXPECT_TRUE(engine->blocked.empty());
    EXPECT_EQ(app.dialogs.block_entry, "bar.com");
    click_text("Close");
    open_on(SettingsTab::SpamBlocked);
    EXPECT_EQ(app.dialogs.block_entry, "bar.com") << "kept while the program runs";
    // Written directly into the state, which works because the field is not being edited after the
    // reopening; an active ImGui text field holds its own copy of the text.
    app.dialogs.block_entry = " Foo@Bar.COM ";
    next_frame();
    click_text("Block");
    ASSERT_EQ(engine->blocked.size(), 1u);
    // The spaces at both ends are gone, but the capitals are passed on as typed.
    EXPECT_EQ(engine->blocked[0], std::vector<std::string>{"Foo@Bar.COM"});
    EXPECT_TRUE(app.dialogs.block_entry.empty());
}

}  // namespace
}  // namespace corvid
