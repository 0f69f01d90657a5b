// The compose window in whole headless frames around the recording engine:
// the close rules, autosave, Discard and Save, the send checks and what is
// queued, the Send later times under real time-zone rules, the "No
// attachment?" prompt, the paste shortcut and attachments; then the send
// checks and the attachment words as tables.
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "base/local_time.h"
#include "base/text.h"
#include "headless.h"
#include "support/scoped_tz.h"
#include "support/temp_dir.h"
#include "ui/compose/compose_window.h"
#include "ui/shell/overlays.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

// Native compose windows as the frame sees them: each begun as a plain
// window at the top left of the display; closes, drops and hovers as the
// test sets them.
struct FakeComposeChildren : ChildWindows {
    // A test puts a key in to ask for a close; take_close removes it again, so each request is
    // reported once.
    std::set<ChildKey> closing;
    std::map<ChildKey, std::vector<std::filesystem::path>> dropped;
    bool hover = false;
    std::vector<ChildKey> kept;

    bool begin(ChildKey key, const std::string &, ChildSize size) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size.initial);
        // The key's id goes into the toolkit's window name, so several compose windows in one
        // frame stay separate although they all sit at the same place.
        ImGui::Begin(("##child" + std::to_string(key.id)).c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        return true;
    }
    void end() override { ImGui::End(); }
    bool take_close(ChildKey key) override { return closing.erase(key) > 0; }
    // Handing out the list leaves an empty one behind, so a drop is delivered once. A key with no
    // drops gets an empty list made on the spot.
    std::vector<std::filesystem::path> take_dropped(ChildKey key) override { return std::exchange(dropped[key], {}); }
    bool drag_hover(ChildKey) const override { return hover; }
    void keep_only(ChildKind, const std::vector<uint64_t> &) override {}
};

using test::ScopedTz;

// The result depends on the time zone in force at the call, so tests set their ScopedTz first. A
// local time that from_local cannot turn into an instant becomes -1, which matches no expected
// send time.
int64_t local(int y, int m, int d, int h, int min) { return from_local(y, m, d, h, min, 0).value_or(-1); }

struct ComposeFrames : test::Headless {
    FakeComposeChildren children;
    test::TempDir dir;
    // Read when the fixture is constructed, before SetUp switches the language, so TearDown can
    // put back what was there.
    bool was_english = is_english();

    void SetUp() override {
        Headless::SetUp();
        set_english(false);
        // The frames reach their compose windows through this pointer, so it is set before the
        // first frame below.
        state.children = &children;
        Account local_acc;
        local_acc.id = 1, local_acc.kind = AccountKind::Local, local_acc.email = "local";
        // The two IMAP accounts differ on purpose: this one has a display name and a signature of
        // two lines, the other no display name and a signature of one line. Account 2 is also what
        // open() fills in for a draft without an account.
        Account work;
        work.id = 2, work.kind = AccountKind::Imap, work.email = "ivan@work.bg", work.display_name = "Иван",
        work.signature = "Иван Петров\nСофия";
        Account home;
        home.id = 3, home.kind = AccountKind::Imap, home.email = "ivan@home.bg", home.signature = "Ванко";
        app.sidebar_accounts = {local_acc, work, home};
        frame(t0);
    }
    void TearDown() override {
        set_english(was_english);
        Headless::TearDown();
    }
    ComposeWindow &open(Draft d) {
        if (d.account_id == 0) d.account_id = 2;
        app.push_compose_window(std::move(d));
        // The frames' clock, not the machine's, times the autosave.
        app.compose_windows.back().last_save = clock;
        next_frame();
        // The reference is good only while the window stays in app.compose_windows. Tests that run
        // further frames mostly look the window up there again.
        return app.compose_windows.back();
    }
    ChildKey key(const ComposeWindow &w) const { return {ChildKind::Compose, w.number}; }
    void close(const ComposeWindow &w) {
        // The key is taken before the frame runs, because that frame may already remove the window
        // `w` refers to.
        children.closing.insert(key(w));
        next_frame();
    }
    ImVec2 centre(const DrawnText *t) const { return ImVec2((t->min.x + t->max.x) / 2, (t->min.y + t->max.y) / 2); }
    // Clicks the widget that drew `label`; false when none was drawn.
    bool click_text(std::string_view label) {
        // Two frames: a pop-up that just opened is sized in its first and shown from the next.
        next_frame();
        next_frame();
        // The last one drawn: the compose window's own, over the main window's panels.
        const auto all = drawn.all(label);
        if (all.empty()) return false;
        const DrawnText *t = all.back();
        // The centre is worked out from the log before click() runs the frames that replace its
        // entries.
        click(centre(t));
        return true;
    }
    bool toasted(std::string_view text) const {
        return std::any_of(app.toasts.begin(), app.toasts.end(), [&](const Toast &t) { return t.text == text; });
    }
    std::filesystem::path file(const std::string &name, const std::string &content = "x") {
        const auto p = dir.path() / name;
        // The temporary stream closes at the end of this statement, so the content is in the file
        // before the path is handed out.
        std::ofstream(p) << content;
        return p;
    }
};

TEST_F(ComposeFrames, TitleFollowsTheSubjectAndCopyRowsOpenForCcOrBcc) {
    Draft d;
    d.subject = "Оферта";
    open(d);
    EXPECT_TRUE(drawn.contains("Оферта - Ново писмо"));
    Draft cc;
    cc.cc = "a@b.bg";
    // Pushed without open(), so no frame runs: the flags checked here are set by
    // push_compose_window itself. A filled To sends the keyboard to the body, as there is no
    // recipient left to type.
    app.push_compose_window(cc);
    EXPECT_TRUE(app.compose_windows.back().show_cc_bcc) << "a Cc the user could not see";
    Draft to;
    to.to = "a@b.bg";
    app.push_compose_window(to);
    EXPECT_FALSE(app.compose_windows.back().show_cc_bcc);
    EXPECT_TRUE(app.compose_windows.back().focus_body);
}

TEST_F(ComposeFrames, CloseSavesContentDeletesAnEmptiedDraftAndStoresNoCcOnlyWindow) {
    Draft d;
    d.subject = "Оферта";
    ComposeWindow &first = open(d);
    const int refreshes = engine->sidebar_refreshes;
    close(first);
    ASSERT_EQ(engine->saved_drafts.size(), 1u);
    EXPECT_EQ(engine->saved_drafts[0].subject, "Оферта");
    EXPECT_TRUE(toasted("Писмото е запазено в „Локални чернови“."));
    EXPECT_GT(engine->sidebar_refreshes, refreshes);
    next_frame();
    EXPECT_TRUE(app.compose_windows.empty());

    Draft cc;
    cc.cc = "a@b.bg";
    cc.bcc = "c@d.bg";
    close(open(cc));
    // Still the one save from the first window: this one closes without a store call of either
    // kind, as it has no stored row to delete.
    EXPECT_EQ(engine->saved_drafts.size(), 1u) << "Cc and Bcc alone are no content";
    EXPECT_TRUE(engine->drafts_deleted.empty());
    EXPECT_TRUE(app.compose_windows.empty());

    // Autosaved, then emptied and closed: the stored row goes.
    ComposeWindow &w = open(d);
    w.dirty = true;
    // 5.1 seconds pass the autosave interval of five, so this frame makes the second save and
    // writes the stored id back into the draft.
    frame(clock + 5100ms);
    ASSERT_EQ(engine->saved_drafts.size(), 2u);
    const int64_t id = app.compose_windows.back().draft.id;
    ASSERT_NE(id, 0);
    // A subject of blanks counts as empty, so the close deletes the row instead of saving it a
    // third time.
    app.compose_windows.back().draft.subject = " ";
    app.compose_windows.back().dirty = true;
    close(app.compose_windows.back());
    EXPECT_EQ(engine->drafts_deleted, std::vector<int64_t>{id});
    EXPECT_EQ(engine->saved_drafts.size(), 2u);
    EXPECT_TRUE(app.compose_windows.empty());
}

TEST_F(ComposeFrames, ADraftTheStoreRefusesKeepsTheWindowOpenWithTheSaveError) {
    Draft d;
    d.body = "важен текст";
    ComposeWindow &w = open(d);
    // The engine now refuses each save, which the close, the Save button and the send below all
    // run into.
    engine->save_fails = true;
    close(w);
    ASSERT_EQ(app.compose_windows.size(), 1u);
    EXPECT_EQ(app.compose_windows[0].error_text, "Черновата не можа да бъде запазена.");
    // The window stays marked as changed, so the text still counts as unsaved after the refusal.
    EXPECT_TRUE(app.compose_windows[0].dirty);
    EXPECT_TRUE(app.toasts.empty());

    ASSERT_TRUE(click_text("Запиши"));
    EXPECT_EQ(app.compose_windows[0].error_text, "Черновата не можа да бъде запазена.");
    EXPECT_TRUE(app.toasts.empty()) << "no notice of a draft that was not written";

    // A send whose draft cannot be stored stops the same way.
    app.compose_windows[0].draft.to = "maria@x.bg";
    send_compose(app, app.compose_windows[0], std::nullopt, false);
    EXPECT_TRUE(engine->queued_messages.empty());
    EXPECT_FALSE(app.compose_windows[0].closed);
    EXPECT_EQ(app.compose_windows[0].error_text, "Черновата не можа да бъде запазена.");

    engine->save_fails = false;
    ASSERT_TRUE(click_text("Запиши"));
    EXPECT_TRUE(app.compose_windows[0].error_text.empty());
    EXPECT_TRUE(toasted("Черновата е запазена."));
    // Refused saves leave no entry, so the three failed attempts above do not count here.
    EXPECT_EQ(engine->saved_drafts.size(), 1u);
}

TEST_F(ComposeFrames, AutosaveWaitsFiveSecondsAndStoresOnlyContent) {
    Draft cc;
    cc.cc = "a@b.bg";
    open(cc).dirty = true;
    // The save is due, but a Cc alone is not stored. The changed mark is cleared all the same, so
    // the window does not keep trying.
    frame(clock + 6s);
    EXPECT_TRUE(engine->saved_drafts.empty());
    EXPECT_FALSE(app.compose_windows[0].dirty);

    app.compose_windows[0].draft.subject = "Оферта";
    app.compose_windows[0].dirty = true;
    // Running a frame moves `clock`, so the moment of the change is kept to measure both waits
    // from. The pass that stored nothing also restarted the five seconds: counted from the
    // opening, the frame at 4.9 seconds would be nearly 11 seconds in and would save.
    const auto changed = clock;
    frame(changed + 4900ms);
    EXPECT_TRUE(engine->saved_drafts.empty());
    const FrameOutput out = frame(changed + 6s);
    ASSERT_EQ(engine->saved_drafts.size(), 1u);
    EXPECT_EQ(engine->saved_drafts[0].subject, "Оферта");
    EXPECT_EQ(app.compose_windows[0].draft.id, engine->saved_drafts[0].id);
    // 5000 ms is the autosave interval; a window just saved must not ask for a frame to save it
    // again.
    EXPECT_NE(out.repaint_after_ms, 5000) << "nothing left to save";
}

TEST_F(ComposeFrames, DiscardDeletesTheStoredDraftAndSaveOnAnEmptyWindowStoresNothing) {
    Draft empty;
    open(empty);
    ASSERT_TRUE(click_text("Запиши"));
    // The notice appears even though an empty window stores nothing, so the toast alone is no
    // proof of a store call.
    EXPECT_TRUE(toasted("Черновата е запазена."));
    EXPECT_TRUE(engine->saved_drafts.empty());

    ASSERT_TRUE(click_text("Откажи"));
    EXPECT_TRUE(engine->drafts_deleted.empty()) << "never stored: no store call";
    EXPECT_TRUE(app.compose_windows.empty());

    Draft stored;
    // An id other than 0 marks the draft as already stored, which is what makes Discard call the
    // store. The subject it holds must not be saved on the way out.
    stored.id = 42;
    stored.subject = "стара";
    open(stored);
    ASSERT_TRUE(click_text("Откажи"));
    EXPECT_EQ(engine->drafts_deleted, std::vector<int64_t>{42});
    EXPECT_TRUE(engine->saved_drafts.empty());
    EXPECT_TRUE(app.compose_windows.empty());
}

TEST_F(ComposeFrames, SendButtonAndCtrlEnterInOneFrameQueueOnce) {
    Draft d;
    d.to = "maria@x.bg";
    d.subject = "Здравей";
    open(d);
    next_frame();
    const DrawnText *send = drawn.find("Изпрати");
    ASSERT_NE(send, nullptr);
    // Ten pixels from the left edge stays on the sending part of the button; its right end is the
    // arrow that opens the Send later menu.
    move_to(ImVec2(send->min.x + 10, centre(send).y));
    next_frame();
    set_button(0, true);
    next_frame();
    // The button's release and Ctrl+Enter arrive in the same frame, so both ways to send fire
    // together. The first must mark the window as sent before the second is looked at, or the
    // message would be queued twice.
    set_button(0, false);
    set_keys(true, false);
    set_key(SDL_SCANCODE_RETURN, true);
    next_frame();
    set_key(SDL_SCANCODE_RETURN, false);
    set_keys(false, false);
    ASSERT_EQ(engine->queued_messages.size(), 1u);
    EXPECT_EQ(engine->queued_messages[0].second, std::nullopt) << "sent now: the engine adds the undo delay";
    // Never stored before: stored first, and queued under the stored id.
    ASSERT_EQ(engine->saved_drafts.size(), 1u);
    EXPECT_NE(engine->queued_messages[0].first.id, 0);
    EXPECT_EQ(engine->queued_messages[0].first.id, engine->saved_drafts[0].id);
    next_frame();
    EXPECT_TRUE(app.compose_windows.empty());
    EXPECT_EQ(engine->saved_drafts.size(), 1u) << "a window sent in a frame is not autosaved";
}

TEST_F(ComposeFrames, PromptKeepsTheSendTimeThatRaisedItAndIgnoresEscape) {
    ScopedTz tz(test::kTzEast);
    Draft d;
    d.to = "maria@x.bg";
    // "приложение" is one of the attachment words, and no file is attached, so a send has to raise
    // the prompt.
    d.body = "Изпращам ти офертата в приложение.";
    open(d);
    next_frame();
    const DrawnText *send = drawn.find("Изпрати");
    ASSERT_NE(send, nullptr);
    click(ImVec2(send->max.x - 8, centre(send).y));  // the arrow
    next_frame();
    ASSERT_TRUE(drawn.contains("Изпрати по-късно"));
    // Choosing a time counts as a send and goes through the same checks: the prompt comes up and
    // nothing is queued yet. The chosen time has to be kept while it is open.
    ASSERT_TRUE(click_text("Понеделник 08:00"));
    ASSERT_TRUE(app.compose_windows[0].no_attachment_prompt);
    EXPECT_TRUE(engine->queued_messages.empty());
    next_frame();
    EXPECT_TRUE(drawn.contains("Без прикачен файл?"));

    // Escape and a click beside the prompt leave it open.
    set_key(SDL_SCANCODE_ESCAPE, true);
    next_frame();
    set_key(SDL_SCANCODE_ESCAPE, false);
    click(ImVec2(20, 700));
    ASSERT_TRUE(app.compose_windows[0].no_attachment_prompt);

    // The second half of the queued entry shows whether the kept time was used; a plain send would
    // have put nullopt there.
    ASSERT_TRUE(click_text("Изпрати без файл"));
    ASSERT_EQ(engine->queued_messages.size(), 1u);
    // The wall clock is Tuesday 9 June 2026; Monday is the 15th.
    EXPECT_EQ(engine->queued_messages[0].second, local(2026, 6, 15, 8, 0));
}

TEST_F(ComposeFrames, PromptBackAndAttachFileSendNothing) {
    Draft d;
    d.to = "maria@x.bg";
    // An English body under the Bulgarian interface: the words are looked for in both languages,
    // whatever the interface uses.
    d.body = "See the file I attached.";
    ComposeWindow &w = open(d);
    // Called directly, so the prompt flag is set without a frame. The frames run by click_text
    // below then open the prompt and press its button.
    send_compose(app, w, std::nullopt, false);
    ASSERT_TRUE(w.no_attachment_prompt);
    EXPECT_TRUE(w.error_text.empty());
    ASSERT_TRUE(click_text("Назад"));
    EXPECT_FALSE(app.compose_windows[0].no_attachment_prompt);
    EXPECT_TRUE(engine->queued_messages.empty());

    // Attach file with the dialog cancelled only closes the prompt.
    send_compose(app, app.compose_windows[0], std::nullopt, false);
    ASSERT_TRUE(click_text("Прикачи файл"));
    EXPECT_FALSE(app.compose_windows[0].no_attachment_prompt);
    EXPECT_TRUE(engine->queued_messages.empty());

    // With the warning off the body is not read.
    app.settings.check_attach_warning = false;
    send_compose(app, app.compose_windows[0], std::nullopt, false);
    // The same body with "attached" in it now goes straight to the queue, as the setting turns off
    // the check and not only the prompt.
    EXPECT_EQ(engine->queued_messages.size(), 1u);
}

TEST_F(ComposeFrames, ScheduleFieldRejectsPastAndBadTimes) {
    Draft d;
    d.to = "maria@x.bg";
    open(d);
    next_frame();
    const DrawnText *send = drawn.find("Изпрати");
    ASSERT_NE(send, nullptr);
    click(ImVec2(send->max.x - 8, centre(send).y));
    // The date lies ahead of the test's wall clock in June 2026, so it is the year-first form that
    // gets it refused, not its being past.
    app.compose_windows[0].schedule_text = "2026-11-30 09:00";
    ASSERT_TRUE(click_text("Планирай"));
    EXPECT_EQ(app.compose_windows[0].error_text, "Невалидна или минала дата.");
    // The text stays in the field so the user can correct it instead of typing it again.
    EXPECT_EQ(app.compose_windows[0].schedule_text, "2026-11-30 09:00");
    EXPECT_TRUE(drawn.contains("Планирай")) << "the menu stays open";
    // The same moment written day first, with blanks at both ends that the field has to ignore.
    app.compose_windows[0].schedule_text = " 30.11.2026 09:00 ";
    ASSERT_TRUE(click_text("Планирай"));
    ASSERT_EQ(engine->queued_messages.size(), 1u);
    EXPECT_EQ(engine->queued_messages[0].second, parse_send_time("30.11.2026 09:00", wall));
}

TEST_F(ComposeFrames, DropsAndClipboardFilesAttachRegularFilesOnce) {
    const auto a = file("a.pdf", std::string(1536, 'a')), b = file("b.txt");
    std::filesystem::create_directory(dir.path() / "folder");
    Draft d;
    ComposeWindow &w = open(d);
    // Five paths, two attachments: the folder and the missing file are left out, and the second
    // `a` is a duplicate. The order of the drop is kept.
    children.dropped[key(w)] = {a, dir.path() / "folder", dir.path() / "missing.doc", b, a};
    next_frame();
    EXPECT_EQ(app.compose_windows[0].draft.attachments, (std::vector<std::string>{a.string(), b.string()}));
    EXPECT_TRUE(app.compose_windows[0].dirty);

    // Ctrl+Shift+V: the clipboard's files; the same file reached by another path form counts apart.
    int asked = 0;
    std::vector<std::filesystem::path> offered = {dir.path() / "." / "b.txt"};
    // The stub stands in for the system clipboard. It captures by reference, so clearing `offered`
    // later changes what the next paste finds, and `asked` counts how often the shortcut got
    // through.
    state.compose.paste_files = [&] {
        ++asked;
        return offered;
    };
    set_keys(true, true);
    set_key(SDL_SCANCODE_V, true);
    next_frame();
    set_key(SDL_SCANCODE_V, false);
    set_keys(false, false);
    // An extra frame with the keys up: the count of 1 below shows that one press asks the
    // clipboard once.
    next_frame();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(app.compose_windows[0].draft.attachments.size(), 3u);
    // Nothing on the clipboard: nothing changes, no notice.
    offered.clear();
    set_keys(true, true);
    set_key(SDL_SCANCODE_V, true);
    next_frame();
    set_key(SDL_SCANCODE_V, false);
    set_keys(false, false);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(app.compose_windows[0].draft.attachments.size(), 3u);
    EXPECT_TRUE(app.toasts.empty());
    EXPECT_TRUE(app.compose_windows[0].error_text.empty());
}

TEST_F(ComposeFrames, SwitchingAccountsReplacesTheSignatureOnlyWhenBothHaveOne) {
    Draft d;
    // The old signature stands here twice, once below "-- " and once starting on a quoted line.
    // Both copies are replaced, so the swap works on the text itself and does not look for the
    // signature separator.
    d.body = "Здрасти\n\n-- \nИван Петров\nСофия\n> Иван Петров\nСофия";
    open(d);
    ASSERT_TRUE(click_text("\"Иван\" <ivan@work.bg>"));
    // The home account has no display name, so the list shows its bare address.
    ASSERT_TRUE(click_text("ivan@home.bg"));
    EXPECT_EQ(app.compose_windows[0].draft.account_id, 3);
    EXPECT_EQ(app.compose_windows[0].draft.body, "Здрасти\n\n-- \nВанко\n> Ванко");
    EXPECT_TRUE(app.compose_windows[0].dirty);
}

TEST_F(ComposeFrames, SendChecksInOrder) {
    const auto present = file("offer.pdf");
    const std::string gone = (dir.path() / "gone.pdf").string();
    // Each case can fail only at its own check or a later one, which fixes the order: account,
    // recipients, address form, files. The first case has no recipient either, yet the account
    // error is the one shown. Bad addresses are collected over the fields, so "bad@" from To comes
    // before "worse" from Bcc, and the empty piece after the comma in "worse," is not listed.
    const struct Case {
        const char *name;
        int64_t account;
        const char *to, *cc, *bcc;
        std::vector<std::string> attachments;
        std::string error;  // empty: queued
    } cases[] = {
        {"no account", 0, "", "", "", {}, "Избери акаунт в полето „От“."},
        {"deleted account", 99, "a@b.bg", "", "", {}, "Избери акаунт в полето „От“."},
        {"no recipient", 2, "  ", " ", "", {}, "Добави поне един получател."},
        {"blank To with a Cc", 2, " ", "a@b.bg", "", {}, ""},
        {"malformed, To first", 2, "good@x.bg, bad@", "", "worse,", {}, "Невалидни адреси: bad@, worse"},
        {"missing file", 2, "a@b.bg", "", "", {present.string(), gone}, "Файлът липсва: " + gone},
        {"the local account passes here", 1, "a@b.bg", "", "", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine->queued_messages.clear();
        Draft d;
        // Set directly and not through open(), which would replace the account 0 of the first case
        // by 2.
        d.account_id = c.account;
        d.to = c.to, d.cc = c.cc, d.bcc = c.bcc;
        d.attachments = c.attachments;
        ComposeWindow w;
        w.draft = d;
        // A leftover message shows that a successful send clears the line and a failed one
        // replaces it.
        w.error_text = "old error";
        send_compose(app, w, std::nullopt, false);
        EXPECT_EQ(w.error_text, c.error);
        EXPECT_EQ(w.closed, c.error.empty());
        EXPECT_EQ(engine->queued_messages.size(), c.error.empty() ? 1u : 0u);
    }
}

TEST(MentionsAttachment, OnlyAboveQuotesSignaturesAndForwards) {
    // The search covers the user's own text from the top and ends at a "-- " line, a quoted line
    // or the forward header. Words match in any letter case, Cyrillic included, and inside longer
    // words such as "attached".
    const struct {
        const char *body;
        bool mentioned;
    } cases[] = {
        {"Please see the attached offer.", true},
        {"Прикачвам договора.", true},
        {"ПРИКАЧЕН е файлът", true},
        {"Изпращам го в приложение", true},
        {"Приложих справката", true},
        {"Enclosed is the plan", true},
        {"Hello\nsee the file below", true},
        {"Nothing here", false},
        {"Hi\n-- \nattachments welcome", false},
        {"Hi\n> I attached it", false},
        {"Hi\n---------- Forwarded message ----------\nattached", false},
        {"Hi\n--\nattach", true},  // "--" without the blank is no signature line
        {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(mentions_attachment(c.body), c.mentioned) << c.body;
}

TEST(SendLater, PresetsFollowLocalCalendarAndClockChanges) {
    // The presets are looked up by their English labels here; the end of the test switches back to
    // Bulgarian.
    set_english(true);
    {
        ScopedTz tz(test::kTzEast);
        const auto at = [](const std::vector<SendPreset> &p, std::string_view label) -> std::optional<int64_t> {
            for (const auto &e : p)
                if (e.label == label) return e.at;
            return std::nullopt;
        };
        const int64_t wednesday = local(2026, 6, 17, 10, 0);
        const auto p = send_presets(wednesday);
        EXPECT_EQ(at(p, "In 1 hour"), wednesday + 3600);
        EXPECT_EQ(at(p, "Tomorrow 08:00"), local(2026, 6, 18, 8, 0));
        EXPECT_EQ(at(p, "Tomorrow 13:00"), local(2026, 6, 18, 13, 0));
        EXPECT_EQ(at(p, "Monday 08:00"), local(2026, 6, 22, 8, 0));
        // On a Monday at 07:00 the preset means the next week's Monday, although 08:00 today is
        // still ahead. On the Sunday before, in the next check, it means the following day.
        EXPECT_EQ(at(send_presets(local(2026, 6, 22, 7, 0)), "Monday 08:00"), local(2026, 6, 29, 8, 0));
        EXPECT_EQ(at(send_presets(local(2026, 6, 21, 23, 0)), "Monday 08:00"), local(2026, 6, 22, 8, 0));

        // Twenty seconds past 10:00, so "17.06.2026 10:00" names a moment that has already gone
        // by, and 10:01 is the first minute accepted.
        const int64_t now = local(2026, 6, 17, 10, 0) + 20;
        // A hundred days back is 9 March, which puts 29 March in the future. The refusal can then
        // only come from the hour that the clock change leaves out.
        EXPECT_EQ(parse_send_time("29.03.2026 03:30", now - 86400 * 100), std::nullopt) << "skipped hour";
        // On this date 03:30 comes twice, and the text cannot say which one is meant, so it is
        // refused rather than guessed.
        EXPECT_EQ(parse_send_time("25.10.2026 03:30", now), std::nullopt) << "repeated hour";
        EXPECT_EQ(parse_send_time("17.06.2026 10:00", now), std::nullopt) << "the current minute";
        EXPECT_EQ(parse_send_time("17.06.2026 09:59", now), std::nullopt);
        EXPECT_EQ(parse_send_time("17.06.2026 10:01", now), local(2026, 6, 17, 10, 1));
        EXPECT_EQ(parse_send_time("\t1.7.2026 9:05 ", now), local(2026, 7, 1, 9, 5));
        // In turn: year first, a day June does not have, hour 24, a year of two digits, text after
        // the time, no time, and nothing at all. The dates that do exist lie after `now`, so none
        // is refused for being past.
        for (const char *bad : {"2026-06-18 10:00", "31.06.2026 10:00", "18.06.2026 24:00", "18.06.26 10:00",
                                "18.06.2026 10:00 x", "18.06.2026", ""})
            EXPECT_EQ(parse_send_time(bad, now), std::nullopt) << bad;
    }
    {
        // Clock changes at 08:00 and 09:00 local: tomorrow's 08:00 is skipped
        // on 29 March and repeated on 25 October.
        ScopedTz tz("XXX-2YYY,M3.5.0/8,M10.5.0/9");
        // Each start is noon on the Saturday before a change. "Tomorrow 08:00" then names no
        // single instant and is left out of the list instead of being moved, while 13:00 and
        // Monday are unaffected.
        for (const auto &[y, m, d] : {std::tuple{2026, 3, 28}, std::tuple{2026, 10, 24}}) {
            const auto p = send_presets(local(y, m, d, 12, 0));
            std::vector<std::string> labels;
            for (const auto &e : p) labels.push_back(e.label);
            EXPECT_EQ(labels, (std::vector<std::string>{"In 1 hour", "Tomorrow 13:00", "Monday 08:00"})) << m;
        }
    }
    set_english(false);
}

}  // namespace
}  // namespace corvid
