// The message menus over fixture F1: which messages the row menu acts on,
// rows leaving the list in the click's frame, the folder pickers' labels,
// the pin rule, the sender actions' model and rows, the toolbar's forward as
// attachment, and every menu's rows laid out alike.
#include "ui/list/message_menus.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>

#include "f1_frames.h"
#include "support/temp_dir.h"
#include "ui/list/folder_pickers.h"
#include "ui/reader/sender_actions.h"

namespace corvid {
namespace {

using test::F1Frames;

// A folder dialog that answers what the test put in it.
struct FakeFolderDialog : FolderDialog {
    // A Result with an empty optional, the default, stands for a cancelled choice, a path for a
    // chosen folder, and a failed Result for a dialog that could not be shown.
    Result<std::optional<std::filesystem::path>> answer = std::optional<std::filesystem::path>();
    // Counts the calls, so a test can tell a cancelled dialog from one that was not asked at all.
    int asked = 0;
    Result<std::optional<std::filesystem::path>> ask() override {
        ++asked;
        return answer;
    }
};

// Runs the row menu over F1 with the fake dialog in place. The app is given the address of a
// member, so the dialog must stay in the fixture and not become a local of SetUp.
struct RowMenu : F1Frames {
    FakeFolderDialog folder_dialog;
    void SetUp() override {
        F1Frames::SetUp();
        app.folder_dialog = &folder_dialog;
    }
    // The menu's row drawn with `label`: the last one drawn, as the menu
    // draws after the panels (the toolbar has an Archive and a Delete too).
    const DrawnText *menu_entry(std::string_view label) {
        const auto all = drawn.all(label);
        EXPECT_FALSE(all.empty()) << "not drawn: " << label;
        // EXPECT_FALSE does not stop the test, so a missing label comes back as nullptr and
        // callers have to check for it.
        return all.empty() ? nullptr : all.back();
    }
    // A missing entry gives a point off the window, so the click that follows hits nothing and the
    // test goes on to its own checks, with the failure already recorded.
    ImVec2 centre_of_entry(std::string_view label) {
        const DrawnText *t = menu_entry(label);
        return t ? ImVec2((t->min.x + t->max.x) / 2, (t->min.y + t->max.y) / 2) : ImVec2(-100, -100);
    }
    // Right-clicks the row and clicks the menu entry drawn with `entry`.
    void menu_action(std::string_view subject, std::string_view entry) {
        // The menu must have been drawn before its entry can be looked up, hence the frame between
        // the two clicks. The last argument, 1, is ImGui's right button.
        click(centre_of(subject), false, false, 1);
        next_frame();
        click(centre_of_entry(entry));
    }
    // Builds the line that the recording engine logs for a flag change: seen_flags(true, {3, 5})
    // gives "seen 1 3 5". The order of the ids counts, as the lines are compared as text.
    std::string seen_flags(bool on, std::vector<int64_t> ids) {
        std::string s = on ? "seen 1" : "seen 0";
        for (int64_t id : ids) s += " " + std::to_string(id);
        return s;
    }
};

TEST_F(RowMenu, RightClickOutsideTheSelectionActsOnThatRowAlone) {
    const std::vector<int64_t> three = {id_of("Holiday plan"), id_of("Books due next week"),
                                        id_of("Your tickets to Varna")};
    // None of the three is the row clicked below, which makes this the case of a click outside the
    // selection.
    app.selection = three;
    start();
    menu_action("Nightly build passed", "Mark as read");  // an unread row
    // The click replaces the selection instead of adding a fourth row to it, and it opens the
    // clicked message as well.
    EXPECT_EQ(app.selection, std::vector<int64_t>{id_of("Nightly build passed")});
    EXPECT_EQ(engine->opened.back(), id_of("Nightly build passed"));
    // Comparing the whole log and not just its last line also shows that opening the unread row
    // had written no flag of its own.
    EXPECT_EQ(engine->flags, std::vector<std::string>{seen_flags(true, {id_of("Nightly build passed")})});
}

TEST_F(RowMenu, TogglesShowTheClickedRowAndWriteOneValueToAll) {
    // Two read rows and an unread one: the unread row's "Mark as read" marks all three.
    const std::vector<int64_t> three = {id_of("Holiday plan"), id_of("Nightly build passed"),
                                        id_of("Books due next week")};
    app.selection = three;
    start();
    menu_action("Nightly build passed", "Mark as read");
    // A click inside the selection keeps it as it was, order included, and opens nothing.
    EXPECT_EQ(app.selection, three);
    EXPECT_TRUE(engine->opened.empty());
    // One call carries all three ids, with the value taken from the clicked row, even though two
    // of the rows were read already.
    EXPECT_EQ(engine->flags, std::vector<std::string>{seen_flags(true, three)});

    // From a read row the same entry reads "Mark as unread".
    menu_action("Holiday plan", "Mark as unread");
    // The log now holds two lines, so only the last one belongs to this click.
    EXPECT_EQ(engine->flags.back(), seen_flags(false, three));

    // The pinned statement offers Unpin, which unpins every target.
    app.selection = {id_of("Monthly statement"), id_of("Holiday plan")};
    next_frame();
    menu_action("Monthly statement", "Unpin");
    ASSERT_EQ(engine->columns.size(), 1u);
    EXPECT_EQ(engine->columns[0].ids, app.selection);
    EXPECT_EQ(engine->columns[0].column, "pinned");
    // The clicked row alone decides between 0 and 1 here. The pin_value rule tested further down
    // looks at all the targets instead and pins a mixed set.
    EXPECT_EQ(engine->columns[0].value, 0);
}

TEST_F(RowMenu, ArchiveTakesTheRowsOutInTheClicksFrame) {
    const std::vector<int64_t> two = {id_of("Holiday plan"), id_of("Books due next week")};
    app.selection = two;
    start();
    const size_t before = app.rows.size();
    menu_action("Holiday plan", "Archive");
    ASSERT_EQ(engine->archived.size(), 1u);
    EXPECT_EQ(engine->archived[0], two);
    // No engine event is queued and no further frame is asked for after the click, so the rows
    // have to leave the list through the click itself.
    EXPECT_EQ(app.rows.size(), before - 2);
    // The count alone would also be right if two other rows had gone, so the ids are checked too.
    for (const MessageRow &r : app.rows) EXPECT_TRUE(r.id != two[0] && r.id != two[1]);
}

TEST_F(RowMenu, SaveAsEmlAsksForAFolder) {
    start();
    menu_action("Holiday plan", "Save as EML\u2026");
    // The dialog was asked and gave its default answer, the cancelled choice. That ends the action
    // silently, without a toast.
    EXPECT_EQ(folder_dialog.asked, 1);
    EXPECT_TRUE(engine->exports.empty()) << "a cancelled choice exports nothing";
    EXPECT_TRUE(app.toasts.empty());

    folder_dialog.answer = std::optional<std::filesystem::path>("/tmp/out");
    menu_action("Holiday plan", "Save as EML\u2026");
    ASSERT_EQ(engine->exports.size(), 1u);
    EXPECT_EQ(engine->exports[0].ids, std::vector<int64_t>{id_of("Holiday plan")});
    EXPECT_EQ(engine->exports[0].folder, "/tmp/out");

    // A dialog that fails is not treated as a cancelled one: the number of exports stays at 1 from
    // the step before, and the user gets an error toast.
    folder_dialog.answer = fail(ErrorKind::io, "zenity: not found");
    menu_action("Holiday plan", "Save as EML\u2026");
    EXPECT_EQ(engine->exports.size(), 1u);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_TRUE(app.toasts[0].is_error);
}

// The correspondence window as it shows: its title, or "" while it is not open.
std::string correspondence_title() {
    // ImGui makes a window's id only from "###" onward, so this lookup works whatever title stands
    // before it.
    const ImGuiWindow *w = ImGui::FindWindowByName("###correspondence");
    // ImGui keeps a window's record after it has closed, so finding it is not enough; Active tells
    // whether it is being drawn. The name is then cut at "###": "Title###correspondence" gives
    // "Title".
    return w && w->Active ? std::string(w->Name, w->Name + std::string_view(w->Name).find("###")) : std::string();
}

TEST_F(RowMenu, HistoryAndDelete) {
    app.selection = {id_of("Holiday plan"), id_of("Books due next week")};
    start();
    // The sender pane closed, or waiting for the same sender's history: the
    // pane gets its answer, the menu's opens the correspondence window.
    for (const bool pane_waiting : {false, true}) {
        // Both passes share one app and engine, so each has to clear what the other left behind;
        // the trace names the pass that failed.
        SCOPED_TRACE(pane_waiting ? "the pane waiting for the same sender" : "no pane");
        engine->correspondence_requests.clear();
        // Puts the app in the state of a pane that has asked already, without going through the
        // engine, so the request log still holds the menu's request alone.
        if (pane_waiting) app.sender_history_request = "library@city.example";
        menu_action("Books due next week", "History with sender");
        // The menu sends its own request even while one for the same address is waiting.
        EXPECT_EQ(engine->correspondence_requests, std::vector<std::string>{"library@city.example"});
        const std::vector<HistoryEntry> sent{{id_of("Books due next week"), wall - 60, "Books due next week",
                                              "library@city.example"},
                                             {id_of("Holiday plan"), wall - 120, "Re: Books", "ivan@work.example"}};
        // Both answers carry the same address, so only their order tells them apart. The pane's
        // comes first and is empty; the menu's has two entries, so "2 messages" in the window
        // shows that it got the second.
        if (pane_waiting) engine->queued.push_back(event::CorrespondenceLoaded{"library@city.example", {}});
        engine->queued.push_back(event::CorrespondenceLoaded{"library@city.example", sent});
        next_frame();
        next_frame();
        EXPECT_EQ(correspondence_title(), "\uE81C  Correspondence with library@city.example");
        EXPECT_TRUE(drawn.contains("2 messages"));
        EXPECT_TRUE(drawn.contains("Re: Books"));
        EXPECT_EQ(app.sender_history.has_value(), pane_waiting) << "only the pane's own answer is the pane's";
        // Dropping the view closes the window. Without this the second pass would find it open
        // from the first and its title would prove nothing.
        app.correspondence_view.reset();
        app.sender_history.reset();
        next_frame();
        EXPECT_EQ(correspondence_title(), "");
    }
    const DrawnText *del = nullptr;
    // Done by hand instead of through menu_action, because the entry's icon and colour must be
    // read while the menu is still open.
    click(centre_of("Books due next week"), false, false, 1);
    next_frame();
    del = menu_entry("Delete");
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->icon, 0xE74Du);
    EXPECT_EQ(del->colour, (Rgba{0xE8, 0x48, 0x48, 255}));
    click(centre_of_entry("Delete"));
    ASSERT_EQ(engine->deleted.size(), 1u);
    // The row menu's Delete is recorded as not permanent.
    EXPECT_EQ(engine->deleted_permanently, std::vector<bool>{false});
}

TEST_F(RowMenu, MoveToFolderLeavesTheListAtOnce) {
    start();
    const int64_t id = id_of("Holiday plan");
    click(centre_of("Holiday plan"), false, false, 1);
    next_frame();
    // The submenu opens under a resting pointer, not by a click, and takes some frames to open and
    // be laid out.
    move_to(centre_of("Move to"));
    next_frame();
    next_frame();
    next_frame();
    // Two levels down: two runs of three blanks, no icon.
    ASSERT_TRUE(drawn.contains("      Bids")) << "the picker did not open";
    // The folder's id is looked up by its path, so the test does not depend on the numbers the
    // fixture hands out.
    int64_t projects = 0;
    for (const Folder &f : app.sidebar_folders)
        if (f.path == "Projects") projects = f.id;
    // The picker draws after the sidebar, which shows the folder too.
    const DrawnText *entry = drawn.all("Projects").back();
    click(ImVec2((entry->min.x + entry->max.x) / 2, (entry->min.y + entry->max.y) / 2));
    ASSERT_EQ(engine->message_moves.size(), 1u);
    // The extra parentheses keep the commas inside the braces from being read as separators of the
    // macro's arguments.
    EXPECT_EQ(engine->message_moves[0], (test::RecordingEngine::MessageMove{{id}, projects}));
    EXPECT_TRUE(std::none_of(app.rows.begin(), app.rows.end(), [&](const MessageRow &r) { return r.id == id; }));
    // With both flags and an empty name this asks for any pop-up at any level: choosing a folder
    // must close the picker and also the menu it hangs from.
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
}

TEST(FolderPickers, Labels) {
    // Folders with a known role are shown under a translated name, so the language has to be fixed
    // first.
    set_english(true);
    const auto folder = [](std::string path, std::string name, std::string delim, std::string role) {
        Folder f;
        f.path = std::move(path), f.name = std::move(name), f.delim = std::move(delim), f.role = std::move(role);
        return f;
    };
    // Depth is the number of delimiters in the path. "Projects/2024/Bids" has two, which makes 6
    // blanks in the row menu (3 a level) and 10 before the toolbar's icon (5 a level). An empty
    // delimiter means no split, so "a/b" stays at the top, and "::" counts as one. The inbox and
    // trash roles replace the stored name; an unknown role such as "misc" keeps it and the plain
    // folder icon.
    const struct {
        Folder folder;
        std::string row_menu, toolbar;
    } cases[] = {
        {folder("Projects/2024/Bids", "Bids", "/", ""), "      Bids", "          \uE8B7  Bids"},
        {folder("INBOX", "Входящи", "/", "inbox"), "Inbox", "\uE715  Inbox"},
        {folder("INBOX.Old", "Old", ".", "trash"), "   Trash", "     \uE74D  Trash"},
        {folder("a/b", "a/b", "", ""), "a/b", "\uE8B7  a/b"},
        {folder("Lists::Dev", "Dev", "::", "misc"), "   Dev", "     \uE8B7  Dev"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(picker_label(c.folder, kRowMenuPicker), c.row_menu) << c.folder.path;
        EXPECT_EQ(picker_label(c.folder, kToolbarPicker), c.toolbar) << c.folder.path;
    }
}

TEST(MarkMenu, PinRule) {
    const auto row = [](int64_t id, bool pinned) {
        MessageRow r;
        r.id = id;
        r.pinned = pinned;
        return r;
    };
    // One unpinned target among the shown rows is enough for 1: {1, 2} gives 1 because of row 2,
    // while {1, 3} has nothing left to pin and gives 0. Ids that are not in the rows, such as 9,
    // do not count.
    const std::vector<MessageRow> rows = {row(1, true), row(2, false), row(3, true)};
    const struct {
        std::vector<int64_t> ids;
        int64_t value;
    } cases[] = {
        {{1, 2}, 1},  // mixed: all pinned
        {{1, 3}, 0},  // all pinned: unpinned
        {{9}, 0},     // none shown: unpinned
        {{}, 0},
        {{2}, 1},
    };
    for (const auto &c : cases) EXPECT_EQ(pin_value(rows, c.ids), c.value) << c.ids.size();
}

TEST(SenderActions, Model) {
    const auto row = [](int64_t id, std::string from) {
        MessageRow r;
        r.id = id;
        r.from_addr = std::move(from);
        return r;
    };
    // The rows cover the awkward addresses: mixed case, a repeat that differs only in case, no @
    // at all, two of them, and Cyrillic letters.
    const std::vector<MessageRow> rows = {row(1, "Bob@Firm.bg"), row(2, "ann@firm.bg"), row(3, "bob@firm.bg"),
                                          row(4, "x@gmail.com"), row(5, "noat"),        row(6, "y@gmail.com"),
                                          row(7, "a@b@c.org"),   row(8, "ЖОРО@фирма.бг")};
    struct Case {
        const char *name;
        std::vector<int64_t> ids;
        // Stands in when the chosen rows yield no sender, as with row 5. It is lower-cased too,
        // but not checked for an @, so "Open.Sender" becomes "open.sender".
        std::optional<std::string> open_from;
        // Addresses are given lower-cased, the form in which the model compares them.
        std::set<std::string> important;
        // Expected lower-cased, sorted and without repeats: rows 1, 2 and 3 give ann and bob, not
        // three entries.
        std::vector<std::string> senders;
        // True only if every sender is in the important set; with one of two it stays false, and
        // so it does when there are no senders.
        bool all_important;
        // Set, with its @, only when all senders share one domain and that domain is not a public
        // mail service. Otherwise a single click could block a whole mail provider.
        std::optional<std::string> domain;
        // A single sender is named in the label; any other number, 0 included, is shown as a
        // count.
        std::string block_label;
    };
    const Case cases[] = {
        {"case-folded repeat, one private domain", {1, 2, 3}, std::nullopt, {}, {"ann@firm.bg", "bob@firm.bg"}, false,
         "@firm.bg", "Block sender (2 senders)"},
        {"free-mail domain not offered", {4, 6}, std::nullopt, {}, {"x@gmail.com", "y@gmail.com"}, false, std::nullopt,
         "Block sender (2 senders)"},
        {"two domains", {2, 4}, std::nullopt, {"ann@firm.bg", "x@gmail.com"}, {"ann@firm.bg", "x@gmail.com"}, true,
         std::nullopt, "Block sender (2 senders)"},
        {"some important: marking", {2, 3}, std::nullopt, {"ann@firm.bg"}, {"ann@firm.bg", "bob@firm.bg"}, false,
         "@firm.bg", "Block sender (2 senders)"},
        {"no @: the open message's sender, untested", {5}, "Open.Sender", {}, {"open.sender"}, false, std::nullopt,
         "Block sender (open.sender)"},
        {"not shown, nothing open", {99}, std::nullopt, {}, {}, false, std::nullopt, "Block sender (0 senders)"},
        {"domain after the last @", {7}, std::nullopt, {}, {"a@b@c.org"}, false, "@c.org", "Block sender (a@b@c.org)"},
        {"Unicode lower-casing", {8}, std::nullopt, {"жоро@фирма.бг"}, {"жоро@фирма.бг"}, true, "@фирма.бг",
         "Block sender (жоро@фирма.бг)"},
    };
    set_english(true);
    for (const Case &c : cases) {
        const SenderActionsModel m = sender_actions_model(rows, c.ids, c.open_from, c.important);
        EXPECT_EQ(m.senders, c.senders) << c.name;
        EXPECT_EQ(m.all_important, c.all_important) << c.name;
        EXPECT_EQ(m.domain, c.domain) << c.name;
        EXPECT_EQ(block_sender_label(m.senders), c.block_label) << c.name;
    }
    for (const char *d : {"@gmail.com", "@yahoo.com", "@outlook.com", "@hotmail.com", "@icloud.com", "@abv.bg",
                          "@mail.bg", "@dir.bg"})
        EXPECT_TRUE(is_public_mail_domain(d)) << d;
    // The domain has to match in full: "@gmail.co" is only the beginning of a listed one.
    EXPECT_FALSE(is_public_mail_domain("@gmail.co"));
}

struct MarkMenuFrames : F1Frames {
    // An ASSERT in a helper leaves only the helper, not the test that called it, so callers check
    // for themselves that the menu opened.
    void open_mark_menu() {
        start();
        const DrawnText *mark = drawn.find_icon(0xE8C3);
        ASSERT_NE(mark, nullptr);
        // The chevron right of the Mark button opens the menu.
        const DrawnText *chevron = nullptr;
        // Takes the leftmost chevron that starts at or after the Mark icon's right edge, with a
        // pixel of slack, since other buttons may draw the same icon further right.
        for (const DrawnText &t : drawn.entries)
            if (t.icon == 0xE70D && t.min.x >= mark->max.x - 1 && (!chevron || t.min.x < chevron->min.x)) chevron = &t;
        ASSERT_NE(chevron, nullptr);
        click(ImVec2((chevron->min.x + chevron->max.x) / 2, (chevron->min.y + chevron->max.y) / 2));
        next_frame();
    }
};

TEST_F(MarkMenuFrames, SenderRowsOfTheChosenMessages) {
    // Three messages from three senders on one domain, so the label shows a count and the domain
    // row is offered as well.
    app.selection = {id_of("Holiday plan"), id_of("Your tickets to Varna"), id_of("Nightly build passed")};
    open_mark_menu();
    ASSERT_TRUE(drawn.contains("Block sender (3 senders)")) << "the Mark menu did not open";
    EXPECT_TRUE(drawn.contains("Block the whole domain (@work.example)"));
    EXPECT_TRUE(drawn.contains("Important sender \u2014 always on top"));
    const size_t before = app.rows.size();
    click(centre_of("Block sender (3 senders)"));
    ASSERT_EQ(engine->blocked.size(), 1u);
    // The addresses arrive sorted, not in the order of the selection, which begins with maria's
    // message.
    EXPECT_EQ(engine->blocked[0],
              (std::vector<std::string>{"ci@work.example", "maria@work.example", "travel@work.example"}));
    EXPECT_EQ(app.rows.size(), before - 3);
}

TEST_F(MarkMenuFrames, ImportantSenderFloatsAtOnce) {
    app.selection = {id_of("Nightly build passed")};
    open_mark_menu();
    click(centre_of("Important sender \u2014 always on top"));
    ASSERT_EQ(engine->vip_changes.size(), 1u);
    EXPECT_EQ(engine->vip_changes[0].first, std::vector<std::string>{"ci@work.example"});
    EXPECT_TRUE(engine->vip_changes[0].second);
    // The app's own set changes with the click; no answer from the engine is queued here.
    EXPECT_TRUE(app.important_senders.contains("ci@work.example"));
}

// Forward as attachment: the raw source in its own folder, or an error
// notice when only the header is stored.
struct ForwardAttachment : F1Frames {
    // Stands in for the user's cache folder, so the files written below stay out of the real one.
    test::TempDir cache;
    std::string old_cache;
    // Keeps a variable that was not set apart from one that was set but empty, as the two are
    // restored differently.
    bool had_cache = false;
    void SetUp() override {
        F1Frames::SetUp();
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may not outlive that call.
        if (const char *c = std::getenv("XDG_CACHE_HOME")) had_cache = true, old_cache = c;
        ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a changed value would carry over into
        // the tests that run after this one.
        if (had_cache)
            ::setenv("XDG_CACHE_HOME", old_cache.c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
        F1Frames::TearDown();
    }
};

TEST_F(ForwardAttachment, WritesTheSourceOrSaysItIsMissing) {
    forward_as_attachment(app, t0);
    EXPECT_TRUE(app.compose_windows.empty()) << "no open message: nothing";

    // The engine holds no source for message 77 yet, which is the case of a message with only its
    // header stored.
    auto view = std::make_unique<MessageView>();
    view->id = 77;
    view->account_id = f1.local;
    view->subject = "FW: a/b";
    app.reader_view = std::move(view);
    forward_as_attachment(app, t0);
    EXPECT_TRUE(app.compose_windows.empty());
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].text, "The message is not downloaded yet.");
    EXPECT_TRUE(app.toasts[0].is_error);
    // The source is looked for before anything is written, so a refused forward leaves no empty
    // folder behind.
    EXPECT_FALSE(std::filesystem::exists(cache.path() / "corvidmail" / "fwa-77"));

    engine->bodies[77] = "Subject: FW: a/b\r\n\r\nbody\r\n";
    forward_as_attachment(app, t0);
    ASSERT_EQ(app.compose_windows.size(), 1u);
    const Draft &d = app.compose_windows[0].draft;
    // The subject has a forward prefix already, in capitals, and gets no second one.
    EXPECT_EQ(d.subject, "FW: a/b");
    EXPECT_EQ(d.account_id, f1.imap) << "a local message goes out from the first sending account";
    // The folder is named after the message id, so two messages with one subject do not share a
    // file. In the file name ":" and "/" each become "_", which turns "FW: a/b" into "FW_ a_b".
    const auto file = cache.path() / "corvidmail" / "fwa-77" / "FW_ a_b.eml";
    EXPECT_EQ(d.attachments, std::vector<std::string>{file.string()});
    // The source is written byte for byte, its CRLF line ends included.
    EXPECT_EQ(test::read_file(file), "Subject: FW: a/b\r\n\r\nbody\r\n");

    // An empty subject leaves nothing to name the file after, so it becomes "message.eml", and the
    // draft's subject is the bare prefix.
    app.reader_view->subject = "";
    app.reader_view->id = 78;
    engine->bodies[78] = "x";
    forward_as_attachment(app, t0);
    ASSERT_EQ(app.compose_windows.size(), 2u);
    EXPECT_EQ(app.compose_windows[1].draft.subject, "Fw: ");
    EXPECT_EQ(app.compose_windows[1].draft.attachments,
              std::vector<std::string>{(cache.path() / "corvidmail" / "fwa-78" / "message.eml").string()});
}

// [SECTION] every menu's rows
// Frames over F1 that open the window's menus the way a user does.
struct OpenMenus : MarkMenuFrames {
    // The row with this label inside the innermost open pop-up (panels under
    // it may show the same text), or nullptr.
    const DrawnText *row_in_menu(std::string_view label, int level = -1) const {
        // Level 0 is the menu itself and 1 its submenu; the default of -1 picks the last one on
        // ImGui's stack.
        const ImGuiContext &g = *ImGui::GetCurrentContext();
        if (level < 0) level = g.OpenPopupStack.Size - 1;
        // A pop-up can be on the stack before its window exists, as ImGui fills in Window only
        // once the pop-up is begun.
        if (level < 0 || level >= g.OpenPopupStack.Size || !g.OpenPopupStack[level].Window) return nullptr;
        // The half pixel of slack allows for rounding. Only entries marked as widgets count, so a
        // heading with the same text is not taken for a row.
        const ImRect r = g.OpenPopupStack[level].Window->Rect();
        const DrawnText *found = nullptr;
        for (const DrawnText *t : drawn.all(label))
            if (t->widget && t->min.x >= r.Min.x - 0.5f && t->max.x <= r.Max.x + 0.5f && t->min.y >= r.Min.y - 0.5f &&
                t->max.y <= r.Max.y + 0.5f)
                found = t;
        return found;
    }
    // The pointer onto a row of the innermost menu, for a few frames.
    void hover(std::string_view label) {
        const DrawnText *t = row_in_menu(label);
        ASSERT_NE(t, nullptr) << "no row " << label;
        move_to(ImVec2((t->min.x + t->max.x) / 2, (t->min.y + t->max.y) / 2));
        // Opening a submenu, or closing one after the pointer has moved to another row, takes more
        // than one frame.
        for (int i = 0; i < 4; ++i) next_frame();
    }
    void row_menu() {
        start();
        click(centre_of("Holiday plan"), false, false, 1);
        next_frame();
    }
    void main_menu() {
        start();
        // A fixed point in the window's top left corner, where the main menu's button is; moving
        // that button means changing this too.
        click(ImVec2(23, 18));
        next_frame();
    }
    size_t open_popups() const { return static_cast<size_t>(ImGui::GetCurrentContext()->OpenPopupStack.Size); }
};

// Each menu is one column of rows of one height and width, its submenu rows
// among them.
TEST_F(OpenMenus, EveryMenuLaysItsRowsOutAlike) {
    // With one message chosen, the sender rows name its address and domain instead of a count.
    app.selection = {id_of("Holiday plan")};
    const struct {
        const char *name;
        std::function<void()> open;
        // The menu's place on the pop-up stack. It also gives the number expected to be open,
        // which is one more.
        int level;
        // Must be listed from top to bottom as drawn, because the overlap check compares each row
        // with the one before it.
        std::vector<std::string> labels;  // some of its rows, submenu rows included
    } menus[] = {
        {"row menu", [&] { row_menu(); }, 0,
         {"Reply", "Reply all", "Forward", "Mark as unread", "Category", "Priority", "Snooze", "Move to", "Archive",
          "Save as EML\u2026", "History with sender", "Important sender \u2014 always on top", "This is spam",
          "Block sender (maria@work.example)", "Block the whole domain (@work.example)", "Delete"}},
        {"row menu's Category", [&] { row_menu(); hover("Category"); }, 1,
         {"\u25CF  None", "\u25CF  Red", "\u25CF  Orange", "\u25CF  Yellow", "\u25CF  Green", "\u25CF  Blue",
          "\u25CF  Purple"}},
        {"Mark menu", [&] { open_mark_menu(); }, 0,
         {"As read", "As unread", "Flag", "Clear flag", "Pin / unpin to top", "Category", "Priority",
          "Important sender \u2014 always on top", "This is spam", "Block sender (maria@work.example)",
          "Block the whole domain (@work.example)"}},
        {"Mark menu's Priority", [&] { open_mark_menu(); hover("Priority"); }, 1, {"High", "Normal", "Low"}},
        {"main menu", [&] { main_menu(); }, 0,
         {"Print\u2026", "Backup\u2026", "Import & export (eM Client, EML, MBOX, vCard)\u2026", "Settings\u2026",
          "Accounts\u2026", "Add account\u2026", "Contacts\u2026", "Statistics & diagnostics\u2026", "AI assistant",
          "View", "Mail", "Help", "Exit"}},
        {"main menu's View", [&] { main_menu(); hover("View"); }, 1,
         {"Light theme", "\u0411\u044A\u043B\u0433\u0430\u0440\u0441\u043A\u0438", "Larger text",
          "Smaller text", "Show sender pane"}},
    };
    for (const auto &m : menus) {
        SCOPED_TRACE(m.name);
        m.open();
        ASSERT_EQ(open_popups(), static_cast<size_t>(m.level + 1)) << "the menu did not open";
        std::vector<const DrawnText *> rows;
        for (const std::string &label : m.labels) {
            const DrawnText *row = row_in_menu(label, m.level);
            EXPECT_NE(row, nullptr) << "no row " << label;
            if (row) rows.push_back(row);
        }
        // The checks below measure every row against rows[0], so there has to be one.
        ASSERT_FALSE(rows.empty());
        for (const DrawnText *r : rows) {
            EXPECT_FLOAT_EQ(r->min.x, rows[0]->min.x) << r->text;
            EXPECT_FLOAT_EQ(r->max.x, rows[0]->max.x) << r->text;
            EXPECT_FLOAT_EQ(r->max.y - r->min.y, 26) << r->text;
        }
        // No row lies over another.
        for (size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i]->min.y, rows[i - 1]->max.y) << rows[i]->text;
        // Closes the whole stack, submenu and menu, so the next entry starts with nothing open.
        ImGui::ClosePopupToLevel(0, false);
        next_frame();
    }
}

// With a submenu open, the pointer at rest on another row of the menu
// lights that row and closes the submenu, and a click there acts.
TEST_F(OpenMenus, ThePointerOnAnotherRowClosesTheSubmenu) {
    app.selection = {id_of("Holiday plan")};
    row_menu();
    hover("Category");
    ASSERT_EQ(open_popups(), 2u) << "Category did not open";
    // Level 0 is given because the innermost pop-up is now Category's submenu, where Archive would
    // not be found.
    const DrawnText *archive = row_in_menu("Archive", 0);
    ASSERT_NE(archive, nullptr);
    const ImVec2 at((archive->min.x + archive->max.x) / 2, (archive->min.y + archive->max.y) / 2);
    move_to(at);
    for (int i = 0; i < 4; ++i) next_frame();
    EXPECT_EQ(open_popups(), 1u);
    click(at);
    // The first click on the row already acts: it is not used up by closing the submenu.
    EXPECT_EQ(engine->archived.size(), 1u);
    EXPECT_EQ(open_popups(), 0u);
}

// Escape closes whichever menu is open, its submenus with it, and does
// nothing else: a search shown in the list stays.
TEST_F(OpenMenus, EscapeClosesAnyOpenMenu) {
    app.selection = {id_of("Holiday plan")};
    const auto sort_menu = [&] {
        start();
        const DrawnText *sort = drawn.find_icon(0xE8CB);
        ASSERT_NE(sort, nullptr);
        click(ImVec2((sort->min.x + sort->max.x) / 2, (sort->min.y + sort->max.y) / 2));
        next_frame();
    };
    const struct {
        const char *name;
        std::function<void()> open;
        // Counts the menu together with its open submenu, so an Escape that closed only the
        // innermost one would leave 1 of 2 and fail.
        size_t popups;
        const char *shown;  // a text the open menu shows
    } menus[] = {
        {"row menu", [&] { row_menu(); }, 1, "History with sender"},
        {"row menu's Category", [&] { row_menu(); hover("Category"); }, 2, "\u25CF  Purple"},
        {"row menu's Move to picker", [&] { row_menu(); hover("Move to"); }, 2, "   Old"},
        {"Mark menu", [&] { open_mark_menu(); }, 1, "As unread"},
        {"main menu", [&] { main_menu(); }, 1, "Settings\u2026"},
        {"main menu's View", [&] { main_menu(); hover("View"); }, 2, "Larger text"},
        {"sort menu", sort_menu, 1, "Date \u2014 oldest first"},
    };
    for (const auto &m : menus) {
        SCOPED_TRACE(m.name);
        // Set again for each menu, so that one failing pass does not spoil the next.
        app.active_search = "plan";
        m.open();
        ASSERT_EQ(open_popups(), m.popups) << "the menu did not open";
        ASSERT_TRUE(drawn.contains(m.shown));
        // The key is held for one frame and released for another, so that the next pass counts as
        // a fresh press.
        set_key(SDL_SCANCODE_ESCAPE, true);
        next_frame();
        set_key(SDL_SCANCODE_ESCAPE, false);
        next_frame();
        EXPECT_EQ(open_popups(), 0u);
        EXPECT_FALSE(drawn.contains(m.shown));
        EXPECT_EQ(app.active_search, "plan") << "the Escape that closed a menu also ended the search";
    }
    // With no menu open, Escape ends the search as before.
    set_key(SDL_SCANCODE_ESCAPE, true);
    next_frame();
    set_key(SDL_SCANCODE_ESCAPE, false);
    next_frame();
    // This also gives the loop above its weight: the same key press does end a search, so there it
    // was the open menu that held it back.
    EXPECT_EQ(app.active_search, "");
}

// The row menu's Move to picker is as wide as the widest line it shows,
// the bold account headings among them, and draws each heading inside it.
TEST_F(OpenMenus, MoveToPickerFitsItsHeadings) {
    // The widths compared below depend on the glyphs, the bold ones of the headings above all.
    load_real_fonts();
    // A short name, a Cyrillic one and a long one, the last meant to be wider than the folder
    // rows, so that the heading has to set the picker's width.
    for (const char *local_name : {"Local folders", "\u041B\u043E\u043A\u0430\u043B\u043D\u0438 \u043F\u0430\u043F\u043A\u0438",
                                   "Folders kept on this computer only, never sent to a server"}) {
        SCOPED_TRACE(local_name);
        for (Account &a : app.sidebar_accounts)
            if (a.kind == AccountKind::Local) a.name = local_name;
        row_menu();
        hover("Move to");
        ASSERT_EQ(open_popups(), 2u) << "the picker did not open";
        // The area in which the picker's contents are visible; text beyond its right edge would be
        // cut.
        const ImRect picker = ImGui::GetCurrentContext()->OpenPopupStack[1].Window->InnerClipRect;
        // The local account's heading is its name, the others show their e-mail address.
        std::vector<std::string> headings{local_name};
        for (const Account &a : app.sidebar_accounts)
            if (a.kind != AccountKind::Local) headings.push_back(a.email);
        // The sidebar may show the same texts further left, so a heading is looked for only from
        // 20 pixels left of the picker onward. That margin still finds one that sticks out a
        // little, which the checks on its edges then report.
        for (const std::string &h : headings) {
            const DrawnText *t = nullptr;
            for (const DrawnText *d : drawn.all(h))
                if (!d->widget && d->min.x >= picker.Min.x - 20) t = d;
            ASSERT_NE(t, nullptr) << "no heading " << h;
            EXPECT_GE(t->min.x, picker.Min.x) << h;
            EXPECT_LE(t->max.x, picker.Max.x) << h << " is cut";
            EXPECT_GE(t->min.y, picker.Min.y) << h << " lies over the top edge";
        }
        // Every folder row is one width, and its label fits it.
        const DrawnText *inbox = row_in_menu("Inbox"), *old = row_in_menu("   Old");
        ASSERT_NE(inbox, nullptr);
        ASSERT_NE(old, nullptr);
        // The two rows lie at different depths, yet must end at the same right edge: the indent is
        // part of the label and does not shift the row.
        EXPECT_FLOAT_EQ(inbox->max.x, old->max.x);
        EXPECT_LE(inbox->max.x, picker.Max.x + 0.5f);
        ImGui::ClosePopupToLevel(0, false);
        next_frame();
    }
}

}  // namespace
}  // namespace corvid
