// The folder sidebar in headless frames: the pane's rows, counts and
// markers, clicks, drags and drops on folder and account rows, the folder
// and account menus, and the navigation rail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "dialog_fakes.h"
#include "headless.h"
#include "ui/app/drag_payloads.h"
#include "ui/sidebar/folder_menu.h"
#include "ui/sidebar/folder_pane.h"
#include "ui/sidebar/sidebar_rows.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;
using test::RecordingEngine;

using test::FakeOpen;
using test::FakeSave;
using test::Language;

// Draws the folder sidebar headless over a fixed set of three accounts and fifteen folders, then
// acts on it as a user would. A test draws the first frames, finds a row by its drawn text, sends
// clicks or drags to that point, and reads the outcome from `app`, from the next frame's texts or
// from the calls recorded by `engine`. Points must be looked up in the current frame, since a
// collapsed row or a new order moves what lies below. Rules that need no pointer, such as drop
// zones, indents and export names, are called directly.
constexpr int64_t kWork = 1, kHome = 2, kLocal = 3;
// Folder ids of the fixture.
constexpr int64_t kWorkInbox = 10, kWorkSent = 11, kWorkTrash = 13, kWorkJunk = 14, kWorkProjects = 15,
                  kWork2024 = 16, kClients = 18, kHomeInbox = 20, kLocalArchive = 30, kLocalProjects = 32,
                  kLocalOther = 33;

Account account(int64_t id, std::string name, std::string email, AccountKind kind, bool enabled = true) {
    Account a;
    a.id = id;
    a.name = std::move(name);
    a.email = std::move(email);
    a.kind = kind;
    a.enabled = enabled;
    return a;
}

Folder folder(int64_t id, int64_t account_id, std::string path, std::string role = {}, int64_t unread = 0,
              int64_t total = 0) {
    Folder f;
    f.id = id;
    f.account_id = account_id;
    // The name is the last part of the path: in "Projects/2024" the slash is at 8, so the name
    // starts at 9 and is "2024"; a path without a slash is its own name. This must run before
    // `path` is moved from below.
    f.name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    f.path = std::move(path);
    f.delim = "/";
    f.role = std::move(role);
    f.unread = unread;
    f.total = total;
    return f;
}

// Work (IMAP), Home (POP3, switched off) and the local account, with their
// folders in the store's order.
struct Sidebar : test::Headless {
    FakeSave save;
    FakeOpen open;
    // Held for the whole test, because rows are found by their English texts. A test that needs
    // Bulgarian puts a second Language over it.
    Language english{true};

    void SetUp() override {
        test::Headless::SetUp();
        // The dialogs are members of the fixture, so the pointers stay good for the whole test.
        // They note what was asked and return the answer the test has set, with no window of the
        // system's.
        state.save_dialog = &save;
        state.open_dialog = &open;
        app.sidebar_accounts = {account(kWork, "Work", "ivan@work.example", AccountKind::Imap),
                                account(kHome, "Home", "ivan@home.example", AccountKind::Pop3, false),
                                account(kLocal, "Локални папки", "", AccountKind::Local)};
        // Junk and Trash stand before Clients here, but the tree puts them after Projects. The
        // renumbering expected by the drop tests follows the tree, not this list.
        app.sidebar_folders = {
            folder(kWorkInbox, kWork, "INBOX", "inbox", 3, 9),
            folder(12, kWork, "Drafts", "drafts", 1, 1),
            folder(kWorkSent, kWork, "Sent", "sent", 4, 40),
            folder(kWorkJunk, kWork, "Junk", "junk", 0, 7),
            folder(kWorkTrash, kWork, "Trash", "trash", 2, 5),
            folder(kClients, kWork, "Clients", "", 1, 1),
            folder(19, kWork, "Clients/Acme"),
            folder(kWorkProjects, kWork, "Projects"),
            folder(kWork2024, kWork, "Projects/2024"),
            folder(17, kWork, "Projects/2024/Bids"),
            folder(kHomeInbox, kHome, "INBOX", "inbox"),
            folder(kLocalArchive, kLocal, "Archive", "archive"),
            folder(31, kLocal, "Archive/Old"),
            folder(kLocalOther, kLocal, "Other", "", 0, 2),
            folder(kLocalProjects, kLocal, "Projects"),
        };
        // A favourite is drawn twice, as "Trash · Work" under Favorites and as "Trash" in the
        // tree. Lookups compare the whole text, so the two do not mix.
        find(kWorkTrash).favorite = true;
        find(kClients).noselect = true;
        // The totals are fields of their own, set here to agree with the folders: 3 unread in
        // Work's inbox and none in Home's.
        app.unread_inbox = 3;
        app.outbox_pending = 1;
        app.draft_count = 0;
    }
    // The id must be in the list, since the result of the search is dereferenced without a check.
    // The reference is good until a folder is added to the vector.
    Folder &find(int64_t id) {
        return *std::find_if(app.sidebar_folders.begin(), app.sidebar_folders.end(),
                             [&](const Folder &f) { return f.id == id; });
    }
    // Two frames, because Dear ImGui decides which window is under the pointer from windows it
    // already knows; a click in the very first frame would have nothing to land on.
    void first_frame() {
        frame(t0);
        next_frame();
    }
    // The drawn texts `text` in drawing order (top to bottom in the pane).
    // The drawn `text`s of the sidebar (and of the menus its rows open), not
    // of the toolbar and the list beside it, which draw some of the same words.
    std::vector<const DrawnText *> texts(std::string_view text) {
        // The pointers lead into `drawn`, which holds the texts of the latest frame. Use them
        // before the next frame is drawn.
        std::vector<const DrawnText *> out;
        for (const DrawnText *t : drawn.all(text))
            if (t->min.y >= kTopBarHeight + kToolbarHeight && t->min.x < state.widths.sidebar) out.push_back(t);
        return out;
    }
    // The centre of the `nth` drawn `text`: a row's label is centred on its row.
    ImVec2 at(std::string_view text, size_t nth = 0) {
        const auto all = texts(text);
        // A missing text fails the test but does not stop it. The point returned lies outside the
        // window, so a click that follows hits no row.
        if (all.size() <= nth) {
            ADD_FAILURE() << "not drawn: " << text;
            return ImVec2(-100, -100);
        }
        return ImVec2((all[nth]->min.x + all[nth]->max.x) / 2, (all[nth]->min.y + all[nth]->max.y) / 2);
    }
    // A point on the row of the `nth` drawn `text`, `t` of the way down its 26 points.
    ImVec2 on_row(std::string_view text, float t, size_t nth = 0) {
        const ImVec2 c = at(text, nth);
        // A row is 26 high and its label sits on the centre line, so the top is 13 above it. With
        // t = 0.1 the point is 10.4 above the centre, and with t = 0.5 it is on it. The x of 120
        // lies inside the row whatever the label's length.
        return ImVec2(120, c.y - 13 + 26 * t);
    }
    // The badge drawn right of the row that shows `text`, or "" when none.
    std::string badge_of(std::string_view text, size_t nth = 0) {
        const ImVec2 c = at(text, nth);
        // A badge is told from a label by its place: it starts right of 180, ends by 250 and
        // crosses the row's centre line. The first such text in drawing order wins.
        for (const DrawnText &e : drawn.entries)
            if (e.min.x > 180 && e.max.x <= 250 && e.min.y < c.y && e.max.y > c.y) return e.text;
        return "";
    }
    // Holds a payload of the kind a row of another panel would have started,
    // with the button down, as the toolkit keeps it while a drag goes on.
    void hold_payload(const char *type, const void *data, size_t size) {
        // The button goes down in a frame of its own before the payload exists, so the toolkit
        // already counts it as held when the drag appears.
        set_button(0, true);
        next_frame();
        ImGuiContext &g = *GImGui;
        g.DragDropActive = true;
        g.DragDropMouseButton = 0;
        g.DragDropSourceFlags = ImGuiDragDropFlags_SourceNoPreviewTooltip;
        g.DragDropPayload.Clear();
        // Clear() has zeroed the type name, and copying one byte less than its size leaves the
        // terminator in place even for a name that is too long.
        std::strncpy(g.DragDropPayload.DataType, type, sizeof g.DragDropPayload.DataType - 1);
        // The bytes are copied into the toolkit's own buffer, and Data must point there, not at
        // the caller's array. Resizing can move the buffer, so the pointer is taken afterwards.
        g.DragDropPayloadBufHeap.resize(static_cast<int>(size));
        std::memcpy(g.DragDropPayloadBufHeap.Data, data, size);
        g.DragDropPayload.Data = g.DragDropPayloadBufHeap.Data;
        g.DragDropPayload.DataSize = static_cast<int>(size);
        g.DragDropPayload.DataFrameCount = g.FrameCount;
    }
    // Keeps a held payload fresh for one more frame at `p`.
    void hover_payload(ImVec2 p) {
        move_to(p);
        GImGui->DragDropPayload.DataFrameCount = GImGui->FrameCount;
        next_frame();
        // Stamped again after the frame for the sake of the release that follows. Once the button
        // is up, Dear ImGui drops a payload whose stamp is more than one frame old; stamped here,
        // it is exactly one frame old when the drop is delivered.
        GImGui->DragDropPayload.DataFrameCount = GImGui->FrameCount;
    }
    // A real drag of a row: press on `from`, small moves to `to`, release.
    void drag_row(ImVec2 from, ImVec2 to) {
        // Tests that look at the screen in the middle of a drag call drag() and release()
        // themselves, because the button is still down between the two.
        drag(from, to);
        release();
    }
};

// [SECTION] the pane's rows

TEST_F(Sidebar, AccountsFollowTheUsersOrderWithTheirFoldersCountsAndMarkers) {
    // The local account is left out on purpose of the check: accounts missing from the saved order
    // must still be shown, after those it lists.
    app.settings.account_order = {kHome, kWork};
    first_frame();
    // Rows in order: Home, Work, then the local account, which the order does not list.
    const float home = at("Home").y, work = at("Work").y, local = at("Локални папки").y;
    EXPECT_LT(home, work);
    EXPECT_LT(work, local);
    EXPECT_LT(at("Inbox", 0).y, work) << "Home's inbox under Home";
    // Role names replace folder names; the favourite row names its account.
    EXPECT_TRUE(drawn.contains("Inbox"));
    EXPECT_TRUE(drawn.contains("Trash · Work"));
    EXPECT_EQ(badge_of("Trash · Work"), "2") << "a favourite shows its unread count";
    // Trash holds 5 messages, 2 of them unread. The tree row counts the 5 and the favourite row
    // the 2, so the same folder carries two different badges.
    EXPECT_EQ(badge_of("Trash"), "5") << "Trash in the tree shows all it holds";
    EXPECT_EQ(badge_of("Junk"), "7");
    EXPECT_EQ(badge_of("Sent"), "") << "Sent shows no count";
    // Home comes first in this order, so the second "Inbox" is Work's. The plus is part of the
    // drawn text: the Unread row has the same 3 without it.
    EXPECT_EQ(badge_of("Inbox", 1), "+3") << "Work's inbox is emphasised";
    EXPECT_EQ(badge_of("All inboxes"), "+3");
    EXPECT_EQ(badge_of("Unread"), "3");
    EXPECT_EQ(badge_of("Outbox"), "+1");
    // The row follows `draft_count`, which is 0, and not Work's Drafts folder, which has one
    // unread message.
    EXPECT_EQ(badge_of("Local drafts"), "");
    // Clients has one unread message in the fixture, so it is `noselect` that keeps the badge
    // away.
    EXPECT_EQ(badge_of("Clients"), "") << "a folder that cannot be selected shows no badge";
    const DrawnText *clients = drawn.find("Clients");
    ASSERT_NE(clients, nullptr);
    EXPECT_EQ(clients->colour, palette(true).muted);
    // Home is switched off; Work has no marker.
    const DrawnText *off = drawn.find("off");
    ASSERT_NE(off, nullptr);
    EXPECT_NEAR((off->min.y + off->max.y) / 2, home, 1);
    // Depth follows the path: Bids two levels below Projects.
    EXPECT_NEAR(drawn.find("Bids")->min.x - drawn.find("Projects")->min.x, 28, 0.5);
    EXPECT_TRUE(drawn.contains(utf8_of(U'\uE710') + "  Add account"));
}

TEST_F(Sidebar, BulgarianTexts) {
    Language bulgarian(false);
    first_frame();
    // The role's name is translated while the account's name stays as the user gave it, hence
    // "Кошче · Work".
    for (const char *t : {"Поща", "Любими", "изкл.", "Всички входящи", "Кошче · Work", "Входящи"})
        EXPECT_TRUE(drawn.contains(t)) << t;
    EXPECT_FALSE(drawn.contains("off"));
}

TEST_F(Sidebar, RowsWithTheSameNameActApartAndTheShownViewIsSelected) {
    first_frame();
    click(at("Projects", 1));  // the local account's, drawn last
    EXPECT_EQ(app.list_filter.kind, ListFilter::Kind::Folder);
    EXPECT_EQ(app.list_filter.folder_id, kLocalProjects);
    // Dear ImGui derives a widget's id from its label, so two rows called Projects would answer
    // for each other unless something else goes into the id. The two clicks must therefore give
    // two different folder ids.
    click(at("Projects", 0));
    EXPECT_EQ(app.list_filter.folder_id, kWorkProjects);
    ASSERT_FALSE(engine->lists.empty());
    EXPECT_EQ(engine->lists.back().filter.folder_id, kWorkProjects);
    // The selected row's label is white; the other Projects row is not.
    next_frame();
    EXPECT_EQ(texts("Projects")[0]->colour, (Rgba{255, 255, 255, 255}));
    EXPECT_NE(texts("Projects")[1]->colour, (Rgba{255, 255, 255, 255}));
    // A search result in its place: nothing is selected.
    app.active_search = "offer";
    next_frame();
    EXPECT_NE(texts("Projects")[0]->colour, (Rgba{255, 255, 255, 255}));
    // A click on a folder that cannot be selected opens nothing.
    const size_t requests = engine->lists.size();
    click(at("Clients"));
    EXPECT_EQ(engine->lists.size(), requests);
}

TEST_F(Sidebar, HeaderClicksCollapseFavoritesAndAccountsAtOnce) {
    first_frame();
    click(at("Favorites"));
    EXPECT_FALSE(app.favorites_open);
    EXPECT_TRUE(texts("All inboxes").empty()) << "the click applies in its own frame";
    click(at("Work"));
    EXPECT_TRUE(app.collapsed_accounts.contains(kWork));
    EXPECT_FALSE(drawn.contains("Bids"));
    // Home follows Work directly, so the distance between the labels is the height of one account
    // row, 28. Folders left in place would add 26 for each row.
    EXPECT_NEAR(at("Home").y - at("Work").y, 28, 0.5) << "a collapsed account takes its row alone";
    click(at("Work"));
    EXPECT_FALSE(app.collapsed_accounts.contains(kWork));
    EXPECT_TRUE(drawn.contains("Bids"));
}

TEST_F(Sidebar, FolderIndentFollowsThePathAndStopsAtSixLevels) {
    // The indent is 18 plus 14 for each delimiter in the path, with at most six counted: "a.b"
    // gives 18 + 14 = 32, six slashes give 18 + 84 = 102, and eight give 102 as well. An empty
    // delimiter means no levels, so "a/b" stays at 18.
    const struct { const char *path, *delim; float indent; } cases[] = {
        {"INBOX", "/", 18}, {"INBOX/Projects/2024/Q1/A/B/C", "/", 102}, {"a/b/c/d/e/f/g/h/i", "/", 102},
        {"a.b", ".", 32},   {"a/b", "", 18},
    };
    for (const auto &c : cases) {
        Folder f;
        f.path = c.path;
        f.delim = c.delim;
        EXPECT_EQ(folder_indent(f), c.indent) << c.path;
    }
}

TEST_F(Sidebar, AccountStatusMarkers) {
    // The rows fix the order of precedence. A running check beats everything, even on an account
    // that is off; being switched off beats an old error; the error shows on an enabled account. A
    // local account gets no Off marker even when it is disabled.
    const struct { bool checking, enabled; const char *error; AccountKind kind; AccountMarker marker; } cases[] = {
        {true, false, "refused", AccountKind::Imap, AccountMarker::Spinner},
        {false, true, "refused", AccountKind::Imap, AccountMarker::Warning},
        {false, false, "refused", AccountKind::Imap, AccountMarker::Off},
        {false, false, "", AccountKind::Pop3, AccountMarker::Off},
        {false, false, "", AccountKind::Local, AccountMarker::None},
        {false, true, "", AccountKind::Imap, AccountMarker::None},
    };
    for (const auto &c : cases) {
        Account a = account(1, "A", "a@x", c.kind, c.enabled);
        a.last_error = c.error;
        EXPECT_EQ(account_marker(a, c.checking), c.marker) << c.checking << c.enabled << c.error;
    }
}

TEST_F(Sidebar, WarningGlyphSitsAtTheRowsRightEndAndASpinnerAsksForRepaints) {
    app.sidebar_accounts[0].last_error = "Login refused";
    first_frame();
    const DrawnText *warn = drawn.find(utf8_of(U'\uE7BA'));
    ASSERT_NE(warn, nullptr);
    EXPECT_EQ(warn->colour, kErrorRed);
    // 16 left of the row's right end, where a badge ends 10 left of it.
    const DrawnText *badge = drawn.find("+3");
    ASSERT_NE(badge, nullptr);
    // The row's right end is the badge's right edge plus 10, so the glyph's centre lies 6 left of
    // that edge.
    EXPECT_NEAR((warn->min.x + warn->max.x) / 2, badge->max.x + 10 - 16, 1);
    EXPECT_NEAR((warn->min.y + warn->max.y) / 2, at("Work").y, 1);
    // The tooltip shows the address, the error and the hint.
    move_to(at("Work"));
    // Two frames, because Dear ImGui needs one to measure a tooltip before it can show it.
    next_frame();
    next_frame();
    EXPECT_TRUE(drawn.contains("Login refused"));
    EXPECT_TRUE(drawn.contains("Right-click → Account settings"));

    // The error from above is still set, so the account now qualifies for both markers and the
    // check has to win.
    app.checking_accounts.insert(kWork);
    // The spinner turns only while new frames come, so this frame must ask for another one, after
    // 60 ms at the latest.
    const FrameOutput out = next_frame();
    EXPECT_EQ(drawn.find(utf8_of(U'\uE7BA')), nullptr) << "the spinner comes first";
    EXPECT_GT(out.repaint_after_ms, 0);
    EXPECT_LE(out.repaint_after_ms, 60);
}

// [SECTION] folder drops

struct Drop {
    const char *what;
    // Both are folder ids. A drop on an account row takes another way and has its own test below.
    int64_t dragged, target;
    DropZone zone;
    // The expected moves: the folder's id and the path of its new parent, or nullopt for the top
    // level.
    std::vector<RecordingEngine::FolderMove> moves;
    // One inner list for each renumbering call, made of folder id and position, with positions
    // counted from 1.
    std::vector<std::vector<std::pair<int64_t, int64_t>>> reorders;
    const char *notice;  // nullptr: none
};

TEST_F(Sidebar, FolderDropsMoveRenumberOrRefuse) {
    // Work's top level in tree order: INBOX, Drafts, Sent, Clients, Projects, Junk, Trash.
    const std::vector<std::pair<int64_t, int64_t>> inbox_first{{10, 1}, {12, 2}, {11, 3}, {18, 4}, {15, 5}, {14, 6}, {13, 7}};
    // Into changes the parent and renumbers nothing. Before and After renumber the siblings, after
    // a move if the parent differs. For the Inbox dropped before Sent, 10 is taken out of 10, 12,
    // 11, 18, 15, 14, 13 and put back in front of 11, which gives 12, 10, 11 and the rest as they
    // were. For Clients dropped after Projects/2024 the new parent is Projects, and its direct
    // children are 2024 and Clients; Bids lies a level deeper and gets no number.
    const Drop cases[] = {
        {"another account's folder", kLocalProjects, kWorkProjects, DropZone::Into, {}, {},
         "Folders can only be moved within one account."},
        {"the Inbox into a folder", kWorkInbox, kWorkProjects, DropZone::Into, {}, {}, "Inbox cannot be moved."},
        {"the Inbox before a sibling: renumbering only", kWorkInbox, kWorkSent, DropZone::Before, {},
         {{{12, 1}, {10, 2}, {11, 3}, {18, 4}, {15, 5}, {14, 6}, {13, 7}}}, nullptr},
        {"into its own child", kWorkProjects, kWork2024, DropZone::Into, {}, {}, nullptr},
        {"before its own grandchild", kWorkProjects, 17, DropZone::Before, {}, {}, nullptr},
        {"onto itself", kWorkProjects, kWorkProjects, DropZone::Into, {}, {}, nullptr},
        {"into the parent it has", kWork2024, kWorkProjects, DropZone::Into, {}, {}, nullptr},
        {"into another folder", kLocalProjects, kLocalOther, DropZone::Into, {{kLocalProjects, "Other"}}, {}, nullptr},
        {"after a nested folder: moved, then its new siblings renumbered", kClients, kWork2024, DropZone::After,
         {{kClients, "Projects"}}, {{{kWork2024, 1}, {kClients, 2}}}, nullptr},
        {"a nested folder before a top-level one: to the top level", kWork2024, kWorkInbox, DropZone::Before,
         {{kWork2024, std::nullopt}}, {{{kWork2024, 1}, {10, 2}, {12, 3}, {11, 4}, {18, 5}, {15, 6}, {14, 7}, {13, 8}}},
         nullptr},
        {"after the last sibling", kWorkInbox, kWorkTrash, DropZone::After, {},
         {{{12, 1}, {11, 2}, {18, 3}, {15, 4}, {14, 5}, {13, 6}, {10, 7}}}, nullptr},
        {"a folder that is gone", 999, kWorkProjects, DropZone::Into, {}, {}, nullptr},
    };
    (void)inbox_first;
    for (const Drop &c : cases) {
        engine->folder_moves.clear();
        engine->reorders.clear();
        app.toasts.clear();
        // The call asks the engine and leaves `app.sidebar_folders` in its order, so the cases
        // don't build on each other: the Inbox is again first in a later case although an earlier
        // one put it second.
        drop_folder(app, c.dragged, c.target, c.zone, t0);
        // Whole lists are compared, so an extra call fails a case just as a missing one does.
        EXPECT_EQ(engine->folder_moves, c.moves) << c.what;
        EXPECT_EQ(engine->reorders, c.reorders) << c.what;
        if (c.notice) {
            ASSERT_EQ(app.toasts.size(), 1u) << c.what;
            EXPECT_EQ(app.toasts[0].text, c.notice) << c.what;
            EXPECT_TRUE(app.toasts[0].is_error) << c.what;
        } else {
            EXPECT_TRUE(app.toasts.empty()) << c.what;
        }
    }
}

TEST_F(Sidebar, AFolderWithoutDelimiterIsTopLevelAndNeverHoldsANamesake) {
    // "Proj" has no delimiter: "Projects" is not inside it, and both are top-level siblings.
    Folder proj = folder(40, kLocal, "Proj");
    // With an empty delimiter, a test for "path plus delimiter" as a prefix would find "Proj" at
    // the start of "Projects" and take one for the parent of the other.
    proj.delim = "";
    app.sidebar_folders.push_back(proj);
    // Taken for a parent, Proj could not be dropped beside its own child and nothing would be
    // recorded. As siblings, the local account's four top-level folders are renumbered, and
    // Archive/Old is left out because it lies deeper.
    drop_folder(app, 40, kLocalProjects, DropZone::Before, t0);
    EXPECT_TRUE(engine->folder_moves.empty());
    ASSERT_EQ(engine->reorders.size(), 1u);
    EXPECT_EQ(engine->reorders[0],
              (std::vector<std::pair<int64_t, int64_t>>{{kLocalArchive, 1}, {kLocalOther, 2}, {40, 3}, {kLocalProjects, 4}}));
    engine->reorders.clear();
    drop_folder(app, 40, kLocalProjects, DropZone::Into, t0);
    EXPECT_EQ(engine->folder_moves, (std::vector<RecordingEngine::FolderMove>{{40, "Projects"}}));
}

TEST_F(Sidebar, DropZonesSplitTheRowAtThirtyAndSeventyPercent) {
    // Both limits belong to the middle. On a row of 26 the upper zone ends 7.8 below the top and
    // the lower one starts after 18.2, which leaves 10.4 for dropping into the folder.
    const struct { float t; DropZone zone; } cases[] = {
        {0, DropZone::Before},  {0.29f, DropZone::Before}, {0.3f, DropZone::Into}, {0.5f, DropZone::Into},
        {0.7f, DropZone::Into}, {0.71f, DropZone::After},  {1, DropZone::After},
    };
    for (const auto &c : cases) EXPECT_EQ(drop_zone_at(c.t), c.zone) << c.t;
}

TEST_F(Sidebar, DraggingAFolderRowMovesItIntoTheRowItIsReleasedOn) {
    first_frame();
    // Both points are taken while the pane is at rest, before the drag draws its floating label.
    const ImVec2 from = at("Projects", 1), to = on_row("Other", 0.5f);
    drag(from, to);
    // The same flag makes html_view_may_show() refuse, so the HTML view stays out of the way while
    // a row is dragged.
    EXPECT_TRUE(app.drag_payload_held);
    EXPECT_TRUE(drawn.find_prefix(utf8_of(U'\uE8B7') + "  Projects")) << "the floating label follows the pointer";
    release();
    EXPECT_EQ(engine->folder_moves, (std::vector<RecordingEngine::FolderMove>{{kLocalProjects, "Other"}}));
    EXPECT_TRUE(engine->reorders.empty());
    EXPECT_EQ(app.list_filter.kind, ListFilter::Kind::AllInboxes) << "a drag is no click";
}

TEST_F(Sidebar, DraggingAFolderToASiblingsTopRenumbersWithItFirst) {
    first_frame();
    // A tenth of the row is 2.6 below its top, well inside the Before zone. Both folders are
    // already at the top level, so there is no move, just new numbers.
    drag_row(at("Projects", 1), on_row("Archive", 0.1f, 0));
    EXPECT_TRUE(engine->folder_moves.empty());
    ASSERT_EQ(engine->reorders.size(), 1u);
    EXPECT_EQ(engine->reorders[0], (std::vector<std::pair<int64_t, int64_t>>{
                                       {kLocalProjects, 1}, {kLocalArchive, 2}, {kLocalOther, 3}}));
}

TEST_F(Sidebar, AFolderOverItsOwnRowShowsNothingAndDoesNothing) {
    first_frame();
    const ImVec2 p = at("Projects", 1);
    // 30 to the right is far enough to count as a drag, while 2 down stays on the same row, whose
    // edge is 13 from the centre.
    drag(p, ImVec2(p.x + 30, p.y + 2));
    release();
    EXPECT_TRUE(engine->folder_moves.empty());
    EXPECT_TRUE(engine->reorders.empty());
}

TEST_F(Sidebar, AFolderOnItsOwnAccountRowGoesToTheTopLevel) {
    first_frame();
    // An account row stands for its top level, so the move carries no parent path.
    drag_row(at("2024"), at("Work"));
    EXPECT_EQ(engine->folder_moves, (std::vector<RecordingEngine::FolderMove>{{kWork2024, std::nullopt}}));
    // Cleared so that the check below speaks for the second drag alone.
    engine->folder_moves.clear();
    drag_row(at("2024"), at("Локални папки"));
    EXPECT_TRUE(engine->folder_moves.empty()) << "another account's row takes nothing";
}

// [SECTION] message drops

TEST_F(Sidebar, MessagesDroppedOnAFolderLeaveTheListAndMoveInOneCall) {
    first_frame();
    // The payload is a bare array of message ids; the receiver gets their number from the size,
    // here 16 bytes for two.
    const int64_t ids[] = {11, 13};
    hold_payload(kMessageDragType, ids, sizeof ids);
    hover_payload(on_row("Other", 0.5f));
    // Letting go delivers the drop in the next frame, to the row the pointer was left on.
    set_button(0, false);
    next_frame();
    ASSERT_EQ(engine->message_moves.size(), 1u);
    EXPECT_EQ(engine->message_moves[0].ids, (std::vector<int64_t>{11, 13}));
    EXPECT_EQ(engine->message_moves[0].target, kLocalOther);
    // The moved rows must be gone from the list right after the drop, with the others in their old
    // order.
    std::vector<int64_t> left;
    for (const MessageRow &r : app.rows) left.push_back(r.id);
    EXPECT_EQ(left, (std::vector<int64_t>{10, 12, 14, 15}));
    EXPECT_TRUE(engine->folder_moves.empty()) << "a message payload is no folder";
}

TEST_F(Sidebar, MessagesDroppedOnAUnifiedViewDoNothing) {
    first_frame();
    for (const char *view : {"All inboxes", "Unread", "Flagged", "Outbox", "Local drafts"}) {
        // Message 11 is in the list, so a view that wrongly took it would leave five rows or
        // record a move.
        const int64_t ids[] = {11};
        hold_payload(kMessageDragType, ids, sizeof ids);
        hover_payload(on_row(view, 0.5f));
        set_button(0, false);
        next_frame();
        EXPECT_TRUE(engine->message_moves.empty()) << view;
        EXPECT_EQ(app.rows.size(), 6u) << view;
    }
}

// [SECTION] account order

TEST_F(Sidebar, AccountDropOrders) {
    // The accounts as they are shown, from top to bottom. The result names all four, including
    // those the drop did not touch.
    const std::vector<Account> shown{account(1, "X", "", AccountKind::Imap), account(2, "Y", "", AccountKind::Imap),
                                     account(3, "Z", "", AccountKind::Imap), account(4, "L", "", AccountKind::Local)};
    // The dragged id is taken out first, then put next to the target. Dragging 1 below 3 leaves 2,
    // 3, 4 and gives 2, 3, 1, 4. With target 99 there is no place to find, so it goes to the end
    // whichever half was hit.
    const struct { const char *what; int64_t dragged, target; bool upper; std::vector<int64_t> order; } cases[] = {
        {"upper half: before", 3, 1, true, {3, 1, 2, 4}},
        {"lower half: after", 1, 3, false, {2, 3, 1, 4}},
        {"middle of the list", 4, 2, true, {1, 4, 2, 3}},
        {"after the last", 1, 4, false, {2, 3, 4, 1}},
        {"a target that is gone goes last", 1, 99, true, {2, 3, 4, 1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(account_order_after_drop(shown, c.dragged, c.target, c.upper), c.order) << c.what;
    // Listed accounts come first, in the order of the list; account 1 is not in it and follows
    // them.
    const std::vector<int64_t> order{5, 2};
    std::vector<int64_t> ids;
    for (const Account &a : ordered_accounts({account(1, "", "", AccountKind::Imap), account(2, "", "", AccountKind::Imap),
                                              account(5, "", "", AccountKind::Imap)},
                                             order))
        ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<int64_t>{5, 2, 1}));
}

TEST_F(Sidebar, DraggingAnAccountOntoAnothersUpperHalfSavesTheNewOrderAtOnce) {
    first_frame();
    const ImVec2 work = at("Work");
    // An account row is 28 high, so 8 above its centre is still on the row and in its upper half.
    drag_row(at("Home"), ImVec2(120, work.y - 8));
    ASSERT_EQ(engine->saved_settings.size(), 1u);
    // No order was saved before, yet the new one names the local account too: the whole shown
    // order is written, not just the two rows involved.
    EXPECT_EQ(engine->saved_settings[0].account_order, (std::vector<int64_t>{kHome, kWork, kLocal}));
    EXPECT_EQ(app.settings.account_order, (std::vector<int64_t>{kHome, kWork, kLocal}));
    next_frame();
    EXPECT_LT(at("Home").y, at("Work").y);
    // Onto its own row: nothing is saved.
    drag_row(at("Home"), ImVec2(130, at("Home").y + 4));
    EXPECT_EQ(engine->saved_settings.size(), 1u);
}

// [SECTION] menus

TEST_F(Sidebar, FolderMenuEntriesFollowRoleFavouriteAndAccountKind) {
    // Both presence and absence are checked for these ten labels, so an entry that turns up in the
    // wrong menu fails as well.
    const char *all[] = {"Mark all as read", "Add to favorites", "Remove from favorites",
                         "Load older messages (1000 more)", "New subfolder…", "Rename…", "Delete folder…", "Empty…",
                         "Export as MBOX…", "Import EML files here…"};
    // What the cases pin down: Rename and Delete belong to folders without a role, Empty appears
    // here for Trash, and loading older messages needs an IMAP account. A folder that cannot be
    // selected still gets its full menu.
    const struct { const char *what; const char *label; size_t nth; std::vector<const char *> shown; } cases[] = {
        {"IMAP inbox", "Inbox", 0,
         {"Mark all as read", "Add to favorites", "Load older messages (1000 more)", "New subfolder…",
          "Export as MBOX…", "Import EML files here…"}},
        {"favourite Trash", "Trash", 0,
         {"Mark all as read", "Remove from favorites", "Load older messages (1000 more)", "New subfolder…", "Empty…",
          "Export as MBOX…", "Import EML files here…"}},
        {"IMAP folder that cannot be selected", "Clients", 0,
         {"Mark all as read", "Add to favorites", "Load older messages (1000 more)", "New subfolder…", "Rename…",
          "Delete folder…", "Export as MBOX…", "Import EML files here…"}},
        {"POP3 inbox", "Inbox", 1,
         {"Mark all as read", "Add to favorites", "New subfolder…", "Export as MBOX…", "Import EML files here…"}},
        {"local plain folder", "Other", 0,
         {"Mark all as read", "Add to favorites", "New subfolder…", "Rename…", "Delete folder…", "Export as MBOX…",
          "Import EML files here…"}},
        {"local Archive", "Archive", 0,
         {"Mark all as read", "Add to favorites", "New subfolder…", "Export as MBOX…", "Import EML files here…"}},
    };
    // Fixes which "Inbox" is which: 0 is Work's over IMAP and 1 is Home's over POP3.
    app.settings.account_order = {kWork, kHome, kLocal};
    first_frame();
    for (const auto &c : cases) {
        next_frame();
        // The last argument is the mouse button, and 1 is the right one in Dear ImGui. The menu's
        // entries are read from the frame after the click.
        click(at(c.label, c.nth), false, false, 1);
        next_frame();
        for (const char *entry : all) {
            // Compared by content, since std::find on these pointers would compare addresses.
            const bool expected = std::find_if(c.shown.begin(), c.shown.end(), [&](const char *s) {
                                      return std::strcmp(s, entry) == 0;
                                  }) != c.shown.end();
            EXPECT_EQ(drawn.contains(entry), expected) << c.what << ": " << entry;
        }
        if (const DrawnText *del = drawn.find("Delete folder…")) {
            EXPECT_EQ(del->colour, kErrorRed);
        }
        click(ImVec2(700, 500));  // elsewhere: the menu closes
    }
}

TEST_F(Sidebar, FolderMenuActions) {
    first_frame();
    // A failed ASSERT leaves just this lambda, not the test, and that is why the lambda returns
    // nothing. It must start with no menu or modal open, or the right click would not reach the
    // row.
    const auto choose = [&](const char *label, size_t nth, const char *entry) {
        click(at(label, nth), false, false, 1);
        next_frame();
        const DrawnText *e = drawn.find(entry);
        ASSERT_NE(e, nullptr) << entry;
        click(ImVec2((e->min.x + e->max.x) / 2, (e->min.y + e->max.y) / 2));
        next_frame();
        // That entry is in the menu of each folder tried in the test above, so its absence shows
        // that the menu is gone.
        EXPECT_FALSE(drawn.contains("Mark all as read")) << entry << ": the menu closes";
    };
    // The dialogs host shows what a menu asked for on its modal layer; the
    // user answers it with Cancel before the next menu can be reached.
    const auto cancel_modal = [&] {
        next_frame();
        // The last "Cancel" in drawing order belongs to what was drawn on top, so that is the one
        // to click.
        const auto cancels = drawn.all("Cancel");
        ASSERT_FALSE(cancels.empty());
        click(ImVec2((cancels.back()->min.x + cancels.back()->max.x) / 2,
                     (cancels.back()->min.y + cancels.back()->max.y) / 2));
        EXPECT_FALSE(app.dialogs.any_modal_open());
    };
    choose("Junk", 0, "Empty…");
    // The entry itself empties nothing: it leaves a question in `confirm`, with the name to show
    // and the id to act on.
    ASSERT_TRUE(app.dialogs.confirm.has_value());
    ASSERT_TRUE(std::holds_alternative<confirm::EmptyFolder>(*app.dialogs.confirm));
    EXPECT_EQ(std::get<confirm::EmptyFolder>(*app.dialogs.confirm).name, "Junk");
    EXPECT_EQ(std::get<confirm::EmptyFolder>(*app.dialogs.confirm).folder_id, kWorkJunk);
    cancel_modal();

    choose("Other", 0, "Delete folder…");
    ASSERT_TRUE(std::holds_alternative<confirm::DeleteFolder>(*app.dialogs.confirm));
    EXPECT_EQ(std::get<confirm::DeleteFolder>(*app.dialogs.confirm).name, "Other");
    cancel_modal();

    // Opened from the favourite row, the menu must act on the same folder as its row in the tree,
    // so the parent is Trash and the account is Work.
    choose("Trash · Work", 0, "New subfolder…");
    ASSERT_TRUE(app.dialogs.folder_dialog.has_value());
    EXPECT_EQ(app.dialogs.folder_dialog->parent, kWorkTrash);
    EXPECT_EQ(app.dialogs.folder_dialog->account_id, kWork);
    EXPECT_FALSE(app.dialogs.folder_dialog->rename.has_value());
    cancel_modal();

    choose("Other", 0, "Rename…");
    // One dialog serves two purposes. With `rename` set it renames that folder and has no parent;
    // with `rename` empty it creates a folder under `parent`.
    EXPECT_EQ(app.dialogs.folder_dialog->rename, kLocalOther);
    EXPECT_EQ(app.dialogs.folder_dialog->name, "Other");
    EXPECT_FALSE(app.dialogs.folder_dialog->parent.has_value());
    cancel_modal();

    choose("Trash · Work", 0, "Remove from favorites");
    choose("Other", 0, "Add to favorites");
    // These entries ask nothing and go straight to the engine, with the folder's id and the new
    // state.
    EXPECT_EQ(engine->favorites, (std::vector<std::pair<int64_t, bool>>{{kWorkTrash, false}, {kLocalOther, true}}));
    choose("Inbox", 0, "Load older messages (1000 more)");
    EXPECT_EQ(engine->older_loaded, (std::vector<int64_t>{kWorkInbox}));
    choose("Inbox", 0, "Mark all as read");
    EXPECT_EQ(engine->folders_read, (std::vector<int64_t>{kWorkInbox}));

    // Cancelled dialogs call nothing.
    choose("Trash", 0, "Export as MBOX…");
    choose("Trash", 0, "Import EML files here…");
    // The fakes have no answer yet, which counts as a cancelled dialog: the question was asked
    // once, but no job may follow from it.
    ASSERT_EQ(save.asked.size(), 1u);
    EXPECT_EQ(save.asked[0].proposed_name, "Trash.mbox");
    EXPECT_EQ(save.asked[0].filter_name, "");
    ASSERT_EQ(open.asked.size(), 1u);
    EXPECT_EQ(open.asked[0].filter_name, "EML");
    EXPECT_EQ(open.asked[0].extensions, std::vector<std::string>{"eml"});
    EXPECT_TRUE(open.asked[0].multiple);
    EXPECT_TRUE(engine->data_jobs.empty());

    // Spaces in the paths must come through unchanged, as one path each.
    save.answer = "/tmp/out dir/Trash.mbox";
    open.answer = {"/tmp/a.eml", "/tmp/b c.eml"};
    choose("Trash", 0, "Export as MBOX…");
    choose("Other", 0, "Import EML files here…");
    ASSERT_EQ(engine->data_jobs.size(), 2u);
    // The order follows the two choices above. std::get throws if a job is of another kind, which
    // fails the test too.
    const auto &exported = std::get<data_job::ExportMbox>(engine->data_jobs[0]);
    EXPECT_EQ(exported.folder_id, kWorkTrash);
    EXPECT_EQ(exported.file, std::filesystem::path("/tmp/out dir/Trash.mbox"));
    const auto &imported = std::get<data_job::ImportMessageFiles>(engine->data_jobs[1]);
    EXPECT_EQ(imported.files, (std::vector<std::filesystem::path>{"/tmp/a.eml", "/tmp/b c.eml"}));
    EXPECT_EQ(imported.target_folder, kLocalOther);
}

TEST_F(Sidebar, ExportNamesComeFromTheShownNameMadeSafe) {
    // The role's translated name goes before the folder's own, so "Корзина" with the junk role
    // gives Junk.mbox. Without a role the own name is used, with characters a file name cannot
    // carry replaced one for one: "a/b:c" becomes "a_b_c".
    const struct { bool english; const char *name, *role, *file; } cases[] = {
        {true, "Trash", "trash", "Trash.mbox"},
        {false, "Trash", "trash", "Кошче.mbox"},
        {true, "a/b:c", "", "a_b_c.mbox"},
        {true, "Корзина", "junk", "Junk.mbox"},
    };
    for (const auto &c : cases) {
        // Made anew in each pass, so that a case's language is gone before the next one begins.
        Language lang(c.english);
        Folder f;
        f.name = c.name;
        f.role = c.role;
        EXPECT_EQ(mbox_export_name(f), c.file) << c.name;
    }
}

TEST_F(Sidebar, AccountMenuEntriesByKind) {
    first_frame();
    click(at("Work"), false, false, 1);
    next_frame();
    for (const char *e : {"Check now", "New folder…", "Account settings…", "Remove account…"})
        EXPECT_TRUE(drawn.contains(e)) << e;
    const DrawnText *check = drawn.find("Check now");
    click(ImVec2((check->min.x + check->max.x) / 2, (check->min.y + check->max.y) / 2));
    // Checking now wakes the one account whose menu was opened.
    EXPECT_EQ(engine->woken, (std::vector<int64_t>{kWork}));

    click(at("Локални папки"), false, false, 1);
    next_frame();
    // A local account has no server to ask or to set up, so both entries are missing, while
    // removing it is still offered.
    EXPECT_FALSE(drawn.contains("Check now"));
    EXPECT_FALSE(drawn.contains("Account settings…"));
    const DrawnText *remove = drawn.find("Remove account…");
    ASSERT_NE(remove, nullptr);
    click(ImVec2((remove->min.x + remove->max.x) / 2, (remove->min.y + remove->max.y) / 2));
    ASSERT_TRUE(app.dialogs.confirm.has_value());
    // The confirmation carries the account's id, so what is removed does not depend on the row
    // under the pointer when the user answers.
    EXPECT_EQ(std::get<confirm::RemoveAccount>(*app.dialogs.confirm).account_id, kLocal);
    EXPECT_TRUE(app.dialogs.any_modal_open()) << "the drawn confirmation holds the keyboard";
    next_frame();
    const auto cancels = drawn.all("Cancel");
    ASSERT_FALSE(cancels.empty());
    click(ImVec2((cancels.back()->min.x + cancels.back()->max.x) / 2, (cancels.back()->min.y + cancels.back()->max.y) / 2));
    EXPECT_FALSE(app.dialogs.confirm.has_value());
    EXPECT_TRUE(engine->accounts_deleted.empty()) << "cancelled: nothing removed";

    click(at("Work"), false, false, 1);
    next_frame();
    const DrawnText *folder_entry = drawn.find("New folder…");
    click(ImVec2((folder_entry->min.x + folder_entry->max.x) / 2, (folder_entry->min.y + folder_entry->max.y) / 2));
    ASSERT_TRUE(app.dialogs.folder_dialog.has_value());
    // The account comes from the row and there is no parent, which means a new folder at the
    // account's top level.
    EXPECT_EQ(app.dialogs.folder_dialog->account_id, kWork);
    EXPECT_FALSE(app.dialogs.folder_dialog->parent.has_value());
}

// [SECTION] navigation rail

TEST_F(Sidebar, RailButtons) {
    first_frame();
    const float rail_y = size.y - 22;
    click(ImVec2(30, rail_y));  // Mail
    EXPECT_FALSE(app.dialogs.contacts_open);
    EXPECT_FALSE(app.dialogs.import_export_open);
    // Counted from here, so that loads made while the first frames were drawn do not matter.
    const int loads = engine->contact_loads;
    click(ImVec2(78, rail_y));
    EXPECT_TRUE(app.dialogs.contacts_open);
    EXPECT_EQ(engine->contact_loads, loads + 1);
    // Contacts is still open at this point, and the rail must go on taking clicks beside it.
    click(ImVec2(126, rail_y));
    EXPECT_TRUE(app.dialogs.import_export_open);
    click(ImVec2(174, rail_y));
    next_frame();
    EXPECT_TRUE(drawn.contains("Exit")) << "More shows the main menu";
    click(ImVec2(174, rail_y));
    next_frame();
    EXPECT_FALSE(drawn.contains("Exit")) << "a second click closes it";
    move_to(ImVec2(30, rail_y));
    next_frame();
    next_frame();
    EXPECT_TRUE(drawn.contains("Mail"));
}

TEST_F(Sidebar, NoAccountsShowsHeadingsUnifiedRowsAndAddAccount) {
    // Emptied before the first frame, so the pane is drawn without accounts from the start and not
    // after a change.
    app.sidebar_accounts.clear();
    app.sidebar_folders.clear();
    app.unread_inbox = app.outbox_pending = 0;
    first_frame();
    for (const char *t : {"Favorites", "All inboxes", "Unread", "Flagged", "Outbox", "Local drafts"})
        EXPECT_TRUE(drawn.contains(t)) << t;
    EXPECT_EQ(badge_of("All inboxes"), "");
    // Found by its leading glyph, since the label follows in the same drawn text.
    const DrawnText *add = drawn.find_prefix(utf8_of(U'\uE710'));
    ASSERT_NE(add, nullptr);
    click(ImVec2((add->min.x + add->max.x) / 2, (add->min.y + add->max.y) / 2));
    EXPECT_TRUE(app.dialogs.editor.account.has_value());
}

}  // namespace
}  // namespace corvid
