// The centre panel in headless frames over fixture F1: the list's title and
// date headings, the sort menu, the AI list's back button, the Outbox and
// Local drafts views, and what the pointer does on the rows.
#include <gtest/gtest.h>

#include "f1_frames.h"
#include "ui/list/list_panel.h"
#include "ui/list/message_row.h"
#include "ui/list/queue_views.h"

namespace corvid {
namespace {

using test::F1Frames;

// Order on screen is checked by comparing one text's bottom edge with the next one's top edge:
// Pinned, its message, Today, the VIP message, Others, then the remaining mail.
TEST_F(F1Frames, InboxTitleHeadingsAndTheOthersDivider) {
    app.rows[row_of("Nightly build passed")].subject = "%s%n";  // mail text is never a format
    start();
    EXPECT_TRUE(drawn.contains("Inbox \u2014 ivan@work.example"));
    const DrawnText *pinned = drawn.find("Pinned"), *statement = drawn.find("Monthly statement"),
                    *today = drawn.find("Today"), *vip = drawn.find("Budget for the spring fair"),
                    *others = drawn.find("Others"), *after = drawn.find("%s%n");
    for (const char *h : {"Yesterday", "Last week", "Last month", "Older"}) EXPECT_TRUE(drawn.contains(h)) << h;
    // The comparisons below dereference all six pointers, so a missing text has to stop the test
    // here.
    ASSERT_TRUE(pinned && statement && today && vip && others && after);
    EXPECT_LT(pinned->max.y, statement->min.y);
    EXPECT_LT(statement->max.y, today->min.y);
    EXPECT_LT(vip->max.y, others->min.y);
    EXPECT_LT(others->max.y, after->min.y);
    EXPECT_EQ(drawn.all("Others").size(), 1u);
    // Folder views carry "Mark all as read"; the unified ones do not.
    ASSERT_NE(drawn.find_icon(0xE8FB), nullptr);
    app.list_filter = ListFilter::all_inboxes();
    next_frame();
    EXPECT_TRUE(drawn.contains("All inboxes"));
    EXPECT_EQ(drawn.find_icon(0xE8FB), nullptr);
}

// Calls list_title directly, without drawing a frame. The cases show the precedence: an active
// search decides the title whatever the filter is, and the filter counts only when the search is
// empty.
TEST_F(F1Frames, TitlesOfFoldersSearchesAndBeforeTheSidebarArrives) {
    // Finds a folder id by path, passing over the POP3 account's folders so that an equal path
    // there cannot be picked. An unknown path gives 0, and the title comparison then fails.
    const auto folder = [&](const char *path) {
        for (const auto &f : app.sidebar_folders)
            if (f.path == path && f.account_id != f1.pop3) return f.id;
        return int64_t{0};
    };
    struct Case {
        ListFilter filter;
        std::string search;
        std::string want;
    };
    // In an AI search the text after the bar is the list's name; no bar and an empty name both
    // fall back to "found messages". The 8 is not the number of ids, of which there are two.
    const Case cases[] = {
        {ListFilter::folder(f1.imap_inbox), "", "Inbox \u2014 ivan@work.example"},
        {ListFilter::folder(folder("Projects")), "", "Projects \u2014 ivan@work.example"},
        {ListFilter::folder(folder("Archive")), "", "Archive \u2014 Local folders"},
        {ListFilter::unread(), "", "Unread"},
        {ListFilter::flagged(), "", "Flagged"},
        {ListFilter::folder(f1.imap_inbox), "report", "Search: \u201Ereport\u201C"},
        {ListFilter::all_inboxes(), "ids:12,15|Invoices", "AI: Invoices (8)"},
        {ListFilter::all_inboxes(), "ids:12,15", "AI: found messages (8)"},
        {ListFilter::all_inboxes(), "ids:12,15|", "AI: found messages (8)"},
    };
    // All cases share one `app`, so both the filter and the search are set each time; a search
    // left from the previous case would otherwise take over the title.
    for (const Case &c : cases) {
        app.list_filter = c.filter;
        app.active_search = c.search;
        EXPECT_EQ(list_title(app).text, c.want);
    }
    // The last case leaves an AI search behind, which would hide the folder title. With it cleared
    // and no sidebar folders, the filter's id has no name to show, and the title is empty rather
    // than a placeholder.
    app.list_filter = ListFilter::folder(f1.imap_inbox);
    app.active_search.clear();
    app.sidebar_folders.clear();
    EXPECT_EQ(list_title(app).text, "");
}

TEST_F(F1Frames, SortMenuSavesAndRequestsOnlyAChange) {
    start();
    // The extra frame is needed because the menu's entries show only in the frame after the click.
    // A failing ASSERT in here leaves the lambda, not the test.
    const auto open_sort_menu = [&] {
        const DrawnText *sort = drawn.find_icon(0xE8CB);
        ASSERT_NE(sort, nullptr);
        click(ImVec2((sort->min.x + sort->max.x) / 2, (sort->min.y + sort->max.y) / 2));
        next_frame();
    };
    open_sort_menu();
    for (const char *e : {"Date \u2014 newest first", "Date \u2014 oldest first", "Sender", "Subject", "Size"})
        EXPECT_TRUE(drawn.contains(e)) << e;
    // Counted after the menu is open, so whatever start() requested does not matter and the checks
    // below measure only what each choice adds.
    const size_t saves = engine->saved_settings.size(), lists = engine->lists.size();
    click(centre_of("Date \u2014 newest first"));  // the order already in force
    EXPECT_EQ(engine->saved_settings.size(), saves);
    EXPECT_EQ(engine->lists.size(), lists);
    // Any choice closes the menu.
    next_frame();
    EXPECT_FALSE(drawn.contains("Date \u2014 oldest first"));
    open_sort_menu();
    click(centre_of("Sender"));
    next_frame();
    EXPECT_FALSE(drawn.contains("Date \u2014 oldest first")) << "the menu stays open after a choice";
    // Exactly one save and one list request: the ASSERTs also guarantee that back() has the entry
    // made by this choice.
    ASSERT_EQ(engine->saved_settings.size(), saves + 1);
    EXPECT_EQ(engine->saved_settings.back().sort, SortOrder::From);
    ASSERT_EQ(engine->lists.size(), lists + 1);
    EXPECT_EQ(engine->lists.back().sort, SortOrder::From);
    EXPECT_EQ(engine->lists.back().generation, app.list_generation);
    // The old rows stay until the answer; in the sender order they have no headings.
    next_frame();
    EXPECT_FALSE(drawn.contains("Today"));
    EXPECT_TRUE(drawn.contains("Budget for the spring fair"));
}

// Leaving the AI list clears the search and the selection at once and sends a request with an
// empty search. The eight rows stay in place meanwhile, so the panel does not flash empty.
TEST_F(F1Frames, TheAiListsBackButtonRequestsThePlainListAndKeepsTheRows) {
    app.active_search = "ids:1,2|Invoices";
    app.selection = {id_of("Holiday plan"), id_of("Monthly statement")};
    start();
    EXPECT_TRUE(drawn.contains("AI: Invoices (8)"));
    EXPECT_TRUE(drawn.contains("2 selected"));
    click(centre_of("\u2715"));
    EXPECT_EQ(app.active_search, "");
    EXPECT_TRUE(app.selection.empty());
    ASSERT_FALSE(engine->lists.empty());
    EXPECT_EQ(engine->lists.back().search, "");
    EXPECT_EQ(app.rows.size(), 8u);
    next_frame();
    EXPECT_TRUE(drawn.contains("Inbox \u2014 ivan@work.example"));
    EXPECT_FALSE(drawn.contains("\u2715"));
}

TEST_F(F1Frames, TheAiListsBackButtonKeepsClearOfTheHeadersButtonsAndCount) {
    // Whether the header's texts collide depends on glyph widths, so the real fonts are loaded
    // before the first frame.
    load_real_fonts();
    // The name is far too long for the header, which forces the title to be shortened; the check
    // for a trailing ellipsis proves that the tight case is really the one being measured.
    app.active_search = "ids:1,2|Invoices of the spring fair, the hall and every supplier who wrote this year";
    const struct {
        const char *what;
        std::vector<int64_t> selection;
    } cases[] = {
        {"Sort and Mark all as read", {}},
        {"and the selection count", {id_of("Holiday plan"), id_of("Monthly statement")}},
    };
    for (const auto &c : cases) {
        app.selection = c.selection;
        start();
        const DrawnText *back = drawn.find("\u2715");
        ASSERT_NE(back, nullptr) << c.what;
        const DrawnText *title = drawn.find_prefix("AI: Invoices");
        ASSERT_NE(title, nullptr) << c.what;
        EXPECT_TRUE(title->text.ends_with("\u2026")) << c.what << ": " << title->text;
        EXPECT_LT(title->max.x, back->min.x) << c.what;
        // Everything to the right of the back button. The selection count joins only when
        // something is selected, and a text that was not drawn arrives as a null pointer and is
        // caught in the loop.
        std::vector<const DrawnText *> right = {drawn.find_icon(0xE8CB), drawn.find_icon(0xE8FB)};
        if (!c.selection.empty()) right.push_back(drawn.find("2 selected"));
        for (const DrawnText *r : right) {
            ASSERT_NE(r, nullptr) << c.what;
            EXPECT_LE(back->max.x, r->min.x) << c.what << ": the \u2715 runs into \"" << r->text << "\"";
        }
    }
}

TEST_F(F1Frames, OutboxStatesAndRetryOnlyOnTheFailedItem) {
    app.list_filter = ListFilter::outbox();
    start();
    EXPECT_TRUE(drawn.contains("Outbox"));
    EXPECT_EQ(drawn.find_icon(0xE8CB), nullptr);  // no list header here
    EXPECT_EQ(drawn.all("scheduled for 09.06.2026 14:13").size(), 2u);
    EXPECT_TRUE(drawn.contains("retrying \u2014 timeout"));
    EXPECT_TRUE(drawn.contains("error: 550 rejected"));
    EXPECT_TRUE(drawn.contains("sent 08.06.2026 13:13"));
    EXPECT_EQ(drawn.find("error: 550 rejected")->colour, kErrorRed);
    EXPECT_EQ(drawn.all("Delete").size(), 4u + 1u);  // four items, and the toolbar's Delete
    const auto retry = drawn.all("Retry");
    ASSERT_EQ(retry.size(), 1u);
    const DrawnText *failed = drawn.find("Quarterly report"), *state = drawn.find("error: 550 rejected");
    // The button has no link to its item in the log, so its middle must lie between the top of the
    // failed item's subject and the bottom of its error line. The click then uses the same point.
    const float retry_y = (retry[0]->min.y + retry[0]->max.y) / 2;
    EXPECT_TRUE(retry_y > failed->min.y && retry_y < state->max.y);
    click(ImVec2((retry[0]->min.x + retry[0]->max.x) / 2, retry_y));
    EXPECT_EQ(engine->retried, std::vector<int64_t>{f1.outbox[3]});
    // The click must reach Retry alone and not an item's Delete.
    EXPECT_TRUE(engine->outbox_deleted.empty());
}

TEST_F(F1Frames, AnEmptyOutboxSaysSo) {
    app.list_filter = ListFilter::outbox();
    app.outbox_items.clear();
    start();
    EXPECT_TRUE(drawn.contains("Empty."));
    EXPECT_FALSE(drawn.contains("Edit"));
}

// The Delete button in the same box as `subject`.
const DrawnText *button_beside(const DrawnTextLog &drawn, std::string_view subject, std::string_view label) {
    const DrawnText *s = drawn.find(subject);
    if (!s) return nullptr;
    // Takes the button whose top edge is nearest to the subject's. With the subject at 100 and
    // buttons at 102 and 158, the distances are 2 and 58 and the first wins; on a tie the earlier
    // entry stays. The result is null when either text is not drawn.
    const DrawnText *best = nullptr;
    for (const DrawnText *b : drawn.all(label))
        if (!best || std::abs(b->min.y - s->min.y) < std::abs(best->min.y - s->min.y)) best = b;
    return best;
}

TEST_F(F1Frames, DeletingADraftOpenInAComposeWindowLeavesTheWindowWithoutAnId) {
    app.list_filter = ListFilter::local_drafts();
    start();
    EXPECT_TRUE(drawn.contains("Local drafts"));
    EXPECT_EQ(drawn.all("Open").size(), 2u);
    // A copy, because the draft is compared with the window after it has been deleted from the
    // list.
    const Draft open = app.local_drafts[0];
    click(centre_of("Open"));
    ASSERT_EQ(app.compose_windows.size(), 1u);
    EXPECT_EQ(app.compose_windows[0].draft.id, open.id);
    next_frame();
    // The compose window is drawn inside the main one here: moved off the list.
    ImGui::SetWindowPos("###compose1", ImVec2(size.x - 10, size.y - 10));
    next_frame();
    // One "Open" fewer than before: the draft that already has a compose window no longer offers
    // it.
    EXPECT_EQ(drawn.all("Open").size(), 1u);
    const DrawnText *del = button_beside(drawn, open.subject, "Delete");
    ASSERT_NE(del, nullptr);
    // Several "Delete" labels are on screen, so the click goes to the one found beside the subject
    // instead of through centre_of.
    click(ImVec2((del->min.x + del->max.x) / 2, (del->min.y + del->max.y) / 2));
    EXPECT_EQ(engine->drafts_deleted, std::vector<int64_t>{open.id});
    ASSERT_EQ(app.compose_windows.size(), 1u);
    // The window survives with its text, but id 0 detaches it from the draft that no longer
    // exists.
    EXPECT_EQ(app.compose_windows[0].draft.id, 0);
    EXPECT_EQ(app.compose_windows[0].draft.subject, open.subject);
}

TEST_F(F1Frames, ClicksSelectAndShiftSelectsAcrossACollapsedGroup) {
    start();
    click(centre_of("Budget for the spring fair"));
    EXPECT_EQ(app.selection, std::vector<int64_t>{id_of("Budget for the spring fair")});
    EXPECT_EQ(engine->opened.back(), id_of("Budget for the spring fair"));
    // Folding the group between the two ends of the range must not move the anchor, which the
    // click on the budget message has set.
    click(centre_of("Yesterday"));
    EXPECT_TRUE(app.collapsed_groups.contains(ListGroup::Yesterday));
    next_frame();
    EXPECT_FALSE(drawn.contains("Minutes of Monday's meeting"));
    // The third argument holds Shift. The range runs over app.rows, not over what is drawn, so it
    // has four ids although the folded "Minutes of Monday's meeting" is not visible.
    click(centre_of("Holiday plan"), false, true);
    const std::vector<int64_t> range = {id_of("Budget for the spring fair"), id_of("Nightly build passed"),
                                        id_of("Minutes of Monday's meeting"), id_of("Holiday plan")};
    EXPECT_EQ(app.selection, range);
    next_frame();
    EXPECT_TRUE(drawn.contains("4 selected"));
    // The folded group shows its count on its heading; the next click opens it again.
    const DrawnText *count = drawn.find("1"), *heading = drawn.find("Yesterday");
    // The count is found as the bare text "1" and tied to the heading by height: their middles may
    // differ by at most one point.
    ASSERT_TRUE(count && heading);
    EXPECT_NEAR((count->min.y + count->max.y) / 2, (heading->min.y + heading->max.y) / 2, 1);
    click(centre_of("Yesterday"));
    EXPECT_FALSE(app.collapsed_groups.contains(ListGroup::Yesterday));
    // A double click asks for the message's own reader window.
    next_frame();
    double_click(centre_of("Holiday plan"));
    EXPECT_EQ(app.reader_window_request, id_of("Holiday plan"));
}

// An anchor past the end is clamped to the last row. With the fixture's eight rows, 50 becomes
// index 7, and the selection runs from the clicked row to the end, in list order.
TEST_F(F1Frames, AStaleAnchorEndsTheRangeAtTheLastRow) {
    start();
    app.anchor = 50;  // kept from a longer list
    click(centre_of("Holiday plan"), false, true);
    std::vector<int64_t> want;
    for (size_t i = row_of("Holiday plan"); i < app.rows.size(); ++i) want.push_back(app.rows[i].id);
    EXPECT_EQ(app.selection, want);
}

// Dragging a row outside the selection first makes that row the selection, so the payload carries
// one id and not the row selected before.
TEST_F(F1Frames, DraggingAnUnselectedRowDragsItAlone) {
    app.selection = {id_of("Holiday plan")};
    start();
    drag(centre_of("Books due next week"), ImVec2(100, 300));
    EXPECT_EQ(app.selection, std::vector<int64_t>{id_of("Books due next week")});
    // Read while the button is still down: the toolkit's payload exists only during the drag, so
    // these checks must come before release().
    EXPECT_EQ(message_drag_ids(ImGui::GetDragDropPayload()), app.selection);
    EXPECT_TRUE(app.drag_payload_held);
    EXPECT_NE(drawn.find(drag_label_text(1)), nullptr);
    release();
    EXPECT_FALSE(app.drag_payload_held);  // nobody took it
}

// Starting the drag on a selected row leaves the selection alone, and the payload lists the ids in
// the selection's own order, not in row order.
TEST_F(F1Frames, DraggingOneOfThreeSelectedDragsAllThree) {
    const std::vector<int64_t> three = {id_of("Holiday plan"), id_of("Books due next week"),
                                        id_of("Your tickets to Varna")};
    app.selection = three;
    start();
    drag(centre_of("Books due next week"), ImVec2(100, 300));
    EXPECT_EQ(app.selection, three);
    EXPECT_EQ(message_drag_ids(ImGui::GetDragDropPayload()), three);
    EXPECT_NE(drawn.find(drag_label_text(3)), nullptr);
    release();
}

TEST_F(F1Frames, RightClickSelectsOutsideTheSelectionAndKeepsItInside) {
    const std::vector<int64_t> two = {id_of("Holiday plan"), id_of("Books due next week")};
    app.selection = two;
    start();
    click(centre_of("Books due next week"), false, false, 1);
    EXPECT_EQ(app.selection, two);
    // A right click inside the selection opens only the menu; it must not open the message in the
    // reader, as the one outside the selection does below.
    EXPECT_TRUE(engine->opened.empty());
    // The first right click leaves its menu open. It is dismissed here so that the next press
    // lands on the row.
    click(ImVec2(600, 100), false, false, 0);  // away from the menu
    click(centre_of("Your tickets to Varna"), false, false, 1);
    EXPECT_EQ(app.selection, std::vector<int64_t>{id_of("Your tickets to Varna")});
    EXPECT_EQ(engine->opened.back(), id_of("Your tickets to Varna"));
}

TEST_F(F1Frames, EmptyStates) {
    app.rows.clear();
    start();
    EXPECT_TRUE(drawn.contains("No messages here."));
    EXPECT_FALSE(drawn.contains("Add account"));
    app.active_search = "nothing";
    next_frame();
    EXPECT_TRUE(drawn.contains("Nothing found."));
    // Only local accounts remain. The search is still "nothing", so this also shows that the
    // invitation to add an account takes precedence over "Nothing found."
    std::erase_if(app.sidebar_accounts, [](const Account &a) { return a.kind != AccountKind::Local; });
    next_frame();
    EXPECT_TRUE(drawn.contains("Add an email account to get started."));
    click(centre_of("Add account"));
    EXPECT_TRUE(app.dialogs.editor.account.has_value());
}

TEST_F(F1Frames, TheSnippetsEntityCut) {
    // A finished entity is decoded, and a lone ampersand stays. "&am" and "&verylongname" both
    // reach the end without a semicolon, yet only the short one is taken for an entity cut off by
    // the snippet's length and replaced by an ellipsis.
    const struct {
        const char *snippet, *shown;
    } cases[] = {
        {"Fish &amp; chips", "Fish & chips"},
        {"Dinner with Tom &am", "Dinner with Tom \u2026"},
        {"A & B", "A & B"},
        {"a &verylongname", "a &verylongname"},
        {"no entity at all", "no entity at all"},
    };
    for (const auto &c : cases) EXPECT_EQ(row_snippet(c.snippet), c.shown) << c.snippet;
}

}  // namespace
}  // namespace corvid

namespace corvid {
namespace {

// Checks repaint_after_ms, the delay a frame asks for before the next: 0 means wait for input. A
// menu that needed a second frame but did not ask for one would stay invisible until the pointer
// moved.
TEST_F(F1Frames, AMenuOpenedByAClickIsDrawnWithoutFurtherInput) {
    start();
    const DrawnText *sort = drawn.find_icon(0xE8CB);
    ASSERT_NE(sort, nullptr);
    move_to(ImVec2(600, 60));
    // Lets the frames owed after the pointer move run out, so that the idle value can be checked.
    for (int i = 0; i < 3; ++i) next_frame();
    EXPECT_EQ(next_frame().repaint_after_ms, 0);  // idle: no frames asked for
    move_to(ImVec2((sort->min.x + sort->max.x) / 2, (sort->min.y + sort->max.y) / 2));
    next_frame();
    // Press and release are given separate frames, and done by hand to keep the output of the very
    // frame in which the menu opens.
    set_button(0, true);
    next_frame();
    set_button(0, false);
    const FrameOutput opened = next_frame();
    // The toolkit sizes the menu in this frame and shows it in the next one.
    EXPECT_GT(opened.repaint_after_ms, 0);
    EXPECT_LE(opened.repaint_after_ms, 16);
    next_frame();
    EXPECT_TRUE(drawn.contains("Sender"));
    // Open and shown: the window goes back to waiting for input.
    EXPECT_EQ(next_frame().repaint_after_ms, 0);
}

}  // namespace
}  // namespace corvid

namespace corvid {
namespace {

// Forty more rows from today back: the list is longer than the panel.
void add_rows(App &app, int64_t wall) {
    for (int i = 0; i < 40; ++i) {
        MessageRow r;
        // Ids run from 1000 to 1039, so "Row 39" is message 1039.
        r.id = 1000 + i;
        r.subject = "Row " + std::to_string(i);
        r.from_addr = "row@example.com";
        // The first row is 400 days (34,560,000 seconds) before `wall` and each next one a minute
        // older, which keeps the appended rows newest first.
        r.date = wall - 400 * 86400 - i * 60;
        r.seen = true;
        app.rows.push_back(r);
    }
}

TEST_F(F1Frames, TheSelectedRowIsBroughtIntoViewAndOnlyRowsInViewAreDrawn) {
    add_rows(app, wall);
    start();
    EXPECT_TRUE(drawn.contains("Monthly statement"));
    // Rows outside the view are not drawn at all, so `contains` doubles as a test of what is
    // visible.
    EXPECT_FALSE(drawn.contains("Row 39"));
    app.selected = 1039;
    app.scroll_to_selection = true;
    next_frame();
    // The request is used up by the first frame, while the new scroll position shows in the one
    // after; hence the second next_frame() before the rows are checked.
    EXPECT_FALSE(app.scroll_to_selection);
    next_frame();
    EXPECT_TRUE(drawn.contains("Row 39"));
    EXPECT_FALSE(drawn.contains("Monthly statement"));
    EXPECT_FALSE(drawn.contains("Row 0"));
    // In a collapsed group nothing scrolls, and the request is spent all the same.
    app.selected = app.rows.front().id;  // the pinned statement
    app.collapsed_groups.insert(ListGroup::Pinned);
    app.scroll_to_selection = true;
    next_frame();
    next_frame();
    // If the flag stayed set, the list would jump later, when the group is opened again. The view
    // itself has not moved from the last row.
    EXPECT_FALSE(app.scroll_to_selection);
    EXPECT_TRUE(drawn.contains("Row 39"));
    // The request waits while the list is empty.
    std::vector<MessageRow> kept = std::exchange(app.rows, {});
    app.scroll_to_selection = true;
    next_frame();
    // Spending the request on an empty list would lose it before the rows arrive; it is kept until
    // a frame has rows to look through.
    EXPECT_TRUE(app.scroll_to_selection);
    app.rows = std::move(kept);
    next_frame();
    EXPECT_FALSE(app.scroll_to_selection);
}

}  // namespace
}  // namespace corvid

namespace corvid {
namespace {

TEST_F(F1Frames, AClickNearTheRowsLeftEdgeSelectsItAndLeavesTheSidebarAlone) {
    start();
    const DrawnText *subject = drawn.find("Holiday plan");
    ASSERT_NE(subject, nullptr);
    // Kept by value to compare after the click: a press this close to the panel's edge must select
    // the row and not take hold of the sidebar's border.
    const float sidebar = state.widths.sidebar;
    // Over the unread dot's column, 8 points into the row.
    click(ImVec2(sidebar + 8, subject->min.y));
    EXPECT_EQ(app.selection, std::vector<int64_t>{id_of("Holiday plan")});
    EXPECT_EQ(state.widths.sidebar, sidebar);
}

}  // namespace
}  // namespace corvid
