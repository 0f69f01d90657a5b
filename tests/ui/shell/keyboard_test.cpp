// The main window's keyboard focus in headless frames over fixture F1: the
// Tab order through the search box, the sidebar, the list and the reader,
// Space and Enter on what has the focus, the list's own Up and Down and the
// shortcut table's Escape beside the focus, the Outbox's buttons, and the
// dialogs' fields keeping their own Tab.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/utf8.h"
#include "f1_frames.h"
#include "ui/dialogs/dialogs.h"

namespace corvid {
namespace {

struct Keyboard : test::F1Frames {
    void SetUp() override {
        F1Frames::SetUp();
        use_window_keyboard();
    }

    // What the last frame's focus ring encloses: its texts, joined with "|"
    // (an icon-only widget by its code point); "<search>" while the search
    // box takes typing; "" when no ring was drawn.
    std::string focused() {
        const ImGuiID active = ImGui::GetActiveID();
        if (!drawn.focus_ring) return active != 0 && GImGui->InputTextState.ID == active ? "<search>" : "";
        const ImRect ring = *drawn.focus_ring;
        std::string texts;
        for (const DrawnText &t : drawn.entries) {
            if (!ring.Contains(ImVec2((t.min.x + t.max.x) / 2, (t.min.y + t.max.y) / 2))) continue;
            std::string one = t.text;
            // An icon glyph drawn as a text of its own, or an icon widget without a label.
            size_t at = 0;
            const char32_t first = one.empty() ? 0 : utf8_next(one, at);
            if (first >= 0xE000 && first <= 0xF8FF && at == one.size()) one.clear();
            if (one.empty() && (t.icon || first)) one = fmt::format("U+{:04X}", static_cast<uint32_t>(t.icon ? t.icon : first));
            texts += (texts.empty() ? "" : "|") + one;
        }
        return texts.empty() ? "?" : texts;
    }
    // Tab (Shift+Tab with `back`) until the ring holds `needle`; false when a
    // whole round did not come to it.
    bool tab_to(std::string_view needle, bool back = false) {
        for (int i = 0; i < 120; ++i) {
            tap(SDL_SCANCODE_TAB, false, back);
            if (focused().find(needle) != std::string::npos) return true;
        }
        return false;
    }
    // Every stop from the search box once round, Tab by Tab (Shift+Tab with `back`).
    std::vector<std::string> round_trip(bool back) {
        std::vector<std::string> seen;
        for (int i = 0; i < 200; ++i) {
            tap(SDL_SCANCODE_TAB, false, back);
            const std::string now = focused();
            if (now == "<search>" && !seen.empty()) break;
            seen.push_back(now);
        }
        return seen;
    }
    // The open message in the reader: the Work inbox's "Monthly statement".
    void open_statement() {
        const int64_t id = id_of("Monthly statement");
        app.selected = id;
        app.selection = {id};
        auto v = std::make_unique<MessageView>();
        v->id = id;
        v->subject = "Monthly statement";
        v->from = "\"Bank Office\" <office@bank.example>";
        v->from_addr = "office@bank.example";
        v->to = "ivan@work.example";
        v->text = "Your statement is ready.";
        app.reader_view = std::move(v);
        app.reader_loaded = true;
    }
    size_t step_of(const std::vector<std::string> &steps, std::string_view needle) {
        for (size_t i = 0; i < steps.size(); ++i)
            if (steps[i].find(needle) != std::string::npos) return i;
        ADD_FAILURE() << "no stop holds " << needle;
        return steps.size();
    }
};

TEST_F(Keyboard, TabGoesFromTheSearchBoxThroughSidebarListAndReaderAndShiftTabBack) {
    open_statement();
    start();
    EXPECT_EQ(focused(), "");  // nothing has the focus before the first key
    tap(SDL_SCANCODE_TAB);
    EXPECT_EQ(focused(), "<search>");
    type("q");
    next_frame();
    EXPECT_EQ(app.search_text, "q") << "the search box takes what is typed once Tab reached it";
    app.search_text.clear();

    const std::vector<std::string> forth = round_trip(false);
    for (const std::string &s : forth) EXPECT_TRUE(s != "" && s != "?") << "a stop without a ring: " << fmt::format("{}", fmt::join(forth, " / "));
    // In the order the window reads: the sidebar's headings and rows, its
    // rail, the list's buttons, headings and selected row, the reader's buttons.
    const std::vector<std::string_view> order = {
        "Favorites",         "All inboxes",        "Local drafts", "Work",              "Inbox",
        "Add account",       "U+E716",             "U+E8B5",       "U+E8FB",            "U+E8CB",
        "Pinned",            "Monthly statement",  "Today",        "Bank Office",
    };
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(step_of(forth, order[i - 1]), step_of(forth, order[i])) << order[i - 1] << " before " << order[i];
    // The list is one stop: its other rows are reached with Up and Down.
    EXPECT_EQ(std::count_if(forth.begin(), forth.end(),
                            [](const std::string &s) { return s.find("Budget for the spring fair") != std::string::npos; }),
              0);
    // The disabled-looking Mail button of the rail does nothing and is no stop.
    EXPECT_EQ(std::count(forth.begin(), forth.end(), "U+E715"), 0);

    // Shift+Tab walks the same round backwards.
    std::vector<std::string> back = round_trip(true);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, forth);
}

TEST_F(Keyboard, SpaceAndEnterActOnTheFocusedRowHeadingAndButton) {
    struct Target {
        const char *needle;
        std::function<bool(Keyboard &)> done;
    };
    const Target targets[] = {
        {"Unread", [](Keyboard &k) { return k.app.list_filter.kind == ListFilter::Kind::Unread; }},
        {"Pinned", [](Keyboard &k) { return k.app.collapsed_groups.contains(ListGroup::Pinned); }},
        {"Work", [](Keyboard &k) { return k.app.collapsed_accounts.contains(k.f1.imap); }},
        {"Monthly statement", [](Keyboard &k) { return k.app.selected == k.id_of("Monthly statement"); }},
        {"U+E8FB", [](Keyboard &k) { return k.engine->folders_read == std::vector<int64_t>{k.f1.imap_inbox}; }},
    };
    start();
    // A drag in the list beforehand: its distance is the pointer's, never the keyboard's.
    const ImVec2 row = centre_of("Nightly build passed");
    drag(row, ImVec2(row.x + 200, row.y + 5));
    release();
    const std::vector<MessageRow> rows = app.rows;
    for (const int key : {SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER}) {
        for (const Target &t : targets) {
            SCOPED_TRACE(fmt::format("key {} on {}", key, t.needle));
            app.list_filter = ListFilter::folder(f1.imap_inbox);
            app.rows = rows;
            app.active_search.clear();
            app.collapsed_groups.clear();
            app.collapsed_accounts.clear();
            app.selected.reset();
            app.selection.clear();
            engine->folders_read.clear();
            next_frame();
            ASSERT_TRUE(tab_to(t.needle));
            EXPECT_FALSE(t.done(*this));
            tap(key);
            EXPECT_TRUE(t.done(*this));
        }
    }
}

TEST_F(Keyboard, UpAndDownMoveTheSelectionNeverTheFocusWhichFollowsItInTheList) {
    start();
    ASSERT_TRUE(tab_to("All inboxes"));
    const ImRect on_sidebar = *drawn.focus_ring;
    tap(SDL_SCANCODE_DOWN);
    EXPECT_EQ(app.selected, app.rows[0].id) << "Down is the list's: the first row is selected";
    ASSERT_TRUE(drawn.focus_ring);
    EXPECT_EQ(drawn.focus_ring->Min.y, on_sidebar.Min.y) << "and the focus stays on the sidebar row";
    EXPECT_NE(focused().find("All inboxes"), std::string::npos);

    // Into the list: its stop is the selected row; Down moves both.
    ASSERT_TRUE(tab_to(app.rows[0].subject));
    tap(SDL_SCANCODE_DOWN);
    EXPECT_EQ(app.selected, app.rows[1].id);
    next_frame();
    EXPECT_NE(focused().find(app.rows[1].subject), std::string::npos) << focused();
    tap(SDL_SCANCODE_UP, false, true);  // Shift+Up extends the selection, as the table says
    EXPECT_EQ(app.selection.size(), 2u);
}

TEST_F(Keyboard, EscapeEndsTheSearchAndLeavesTheFocusWhereItIs) {
    app.active_search = app.search_text = "report";
    start();
    ASSERT_TRUE(tab_to("Flagged"));
    const size_t lists = engine->lists.size();
    tap(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(app.active_search, "");
    EXPECT_EQ(engine->lists.size(), lists + 1);
    EXPECT_NE(focused().find("Flagged"), std::string::npos);
}

TEST_F(Keyboard, TheOutboxButtonsGoLeftToRightAndSpaceRetries) {
    app.list_filter = ListFilter::outbox();
    start();
    ASSERT_TRUE(tab_to("Retry"));
    tap(SDL_SCANCODE_TAB);
    EXPECT_EQ(focused(), "Edit");
    tap(SDL_SCANCODE_TAB);
    EXPECT_EQ(focused(), "Delete");
    ASSERT_TRUE(tab_to("Retry", true));
    EXPECT_TRUE(engine->retried.empty());
    tap(SDL_SCANCODE_SPACE);
    EXPECT_EQ(engine->retried, std::vector<int64_t>{f1.outbox[3]});
    EXPECT_TRUE(engine->outbox_deleted.empty());
}

TEST_F(Keyboard, APointerPressHidesTheRingAndOtherTextFieldsKeepTheirTab) {
    start();
    ASSERT_TRUE(tab_to("Unread"));
    move_to(ImVec2(900, 600));  // the reader's empty face
    click(ImVec2(900, 600));
    EXPECT_EQ(focused(), "");
    EXPECT_EQ(app.list_filter.kind, ListFilter::Kind::Folder) << "a later Space acts on nothing hidden";
    tap(SDL_SCANCODE_SPACE);
    EXPECT_EQ(app.list_filter.kind, ListFilter::Kind::Folder);

    // The account editor's fields: Tab goes from one to the next inside it.
    open_account_editor(app.dialogs, std::nullopt);
    next_frame();
    next_frame();
    const DrawnText *email = drawn.find("Email address");
    ASSERT_NE(email, nullptr);
    click(ImVec2(email->max.x + 100, (email->min.y + email->max.y) / 2));
    const ImGuiID first = ImGui::GetActiveID();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    tap(SDL_SCANCODE_TAB);
    next_frame();
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    EXPECT_NE(ImGui::GetActiveID(), 0u);
    EXPECT_NE(ImGui::GetActiveID(), first);
    EXPECT_EQ(drawn.focus_ring, std::nullopt);
    app.dialogs.editor.account.reset();

    // So does the AI panel's prompt, a field of a panel that is no stop: the
    // only field of its window, it keeps the keyboard, and the window's own
    // order (the search box first) does not take it.
    app.ai_panel_open = app.ai_focus_prompt = true;
    next_frame();  // the panel appears
    next_frame();  // its prompt asks for the focus
    next_frame();  // and has it
    const ImGuiID prompt = ImGui::GetActiveID();
    ASSERT_NE(prompt, 0u);
    tap(SDL_SCANCODE_TAB);
    next_frame();
    EXPECT_EQ(ImGui::GetActiveID(), prompt);
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    EXPECT_EQ(drawn.focus_ring, std::nullopt);
}

}  // namespace
}  // namespace corvid
