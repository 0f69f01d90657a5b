// The Outbox and Local drafts views with the system's fonts at every list
// width the window allows, in both languages and at a zoom of 1.6: nothing
// drawn over anything, everything inside the panel's margin, long lines cut
// with their whole text as hover text, buttons that still act; and a stored
// draft that cannot be read shown at the time of its row's last save.
#include <gtest/gtest.h>

#include <algorithm>

#include "f1_frames.h"
#include "ui/list/queue_views.h"

namespace corvid {
namespace {

const std::string kLongError =
    "550 5.7.1 Message rejected: the receiving server refuses mail from this address until the sender's domain "
    "has been verified";

struct QueueViews : test::F1Frames {
    void SetUp() override {
        F1Frames::SetUp();
        load_real_fonts();
        for (OutboxItem &item : app.outbox_items)
            if (item.state == "error") item.error = kLongError;
    }
    // The view on `filter` with the window `window` points large (a 1360 x 840
    // window at zoom 1.6 is 850 x 525) and the list `list_w` wide, as far as
    // the window allows.
    void show(ListFilter filter, bool english, ImVec2 window, float list_w) {
        set_english(english);
        app.list_filter = filter;
        app.settings.list_w = list_w;
        state.widths = {};
        size = window;
        move_to(ImVec2(-1, -1));
        start();
    }
    // The list panel's left and right edges.
    std::pair<float, float> panel() const {
        const ImGuiWindow *w = ImGui::FindWindowByName("##list");
        return {w->Pos.x, w->Pos.x + w->Size.x};
    }
    // What the view drew: the entries inside the list panel, below the toolbar.
    std::vector<const DrawnText *> view_entries() const {
        const auto [left, right] = panel();
        std::vector<const DrawnText *> out;
        for (const DrawnText &t : drawn.entries) {
            const float cx = (t.min.x + t.max.x) / 2;
            if (t.min.y >= 76 && cx > left && cx < right) out.push_back(&t);
        }
        return out;
    }
};

bool overlap(const DrawnText &a, const DrawnText &b) {
    constexpr float slack = 0.5f;
    return a.min.x < b.max.x - slack && b.min.x < a.max.x - slack && a.min.y < b.max.y - slack &&
           b.min.y < a.max.y - slack;
}

TEST_F(QueueViews, NothingIsDrawnOverAnythingAtAnyListWidthInBothLanguagesAndAtZoom) {
    const struct {
        const char *what;
        ImVec2 window;
    } windows[] = {
        {"1360 x 840", {1360, 840}},
        {"1360 x 840 at zoom 1.6", {850, 525}},
        {"the narrowest window", {760, 840}},
    };
    for (const ListFilter &filter : {ListFilter::outbox(), ListFilter::local_drafts()})
        for (bool english : {true, false})
            for (const auto &w : windows)
                for (float list_w : {280.f, 440.f, 5000.f}) {
                    show(filter, english, w.window, list_w);
                    const std::string what = std::string(filter.kind == ListFilter::Kind::Outbox ? "Outbox" : "drafts") +
                                             (english ? ", English, " : ", Bulgarian, ") + w.what + ", list " +
                                             std::to_string(static_cast<int>(list_w));
                    const auto [left, right] = panel();
                    const auto entries = view_entries();
                    ASSERT_GE(entries.size(), 8u) << what;
                    // The heading keeps the panel's margin; the rest keeps it on both sides.
                    EXPECT_FLOAT_EQ(entries[0]->min.x, left + 12) << what << ": " << entries[0]->text;
                    for (const DrawnText *e : entries) {
                        EXPECT_GE(e->min.x, left + 12) << what << ": " << e->text;
                        EXPECT_LE(e->max.x, right - 12 + 0.5f) << what << ": " << e->text;
                    }
                    for (size_t i = 0; i < entries.size(); ++i)
                        for (size_t j = i + 1; j < entries.size(); ++j)
                            EXPECT_FALSE(overlap(*entries[i], *entries[j]))
                                << what << ": \"" << entries[i]->text << "\" and \"" << entries[j]->text << "\"";
                    // Every box keeps its buttons.
                    const std::string del = english ? "Delete" : "\u0418\u0437\u0442\u0440\u0438\u0439";
                    const size_t boxes = filter.kind == ListFilter::Kind::Outbox ? 4 : 2;
                    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                            [&](const DrawnText *e) { return e->widget && e->text == del; }),
                              static_cast<std::ptrdiff_t>(boxes))
                        << what;
                }
}

TEST_F(QueueViews, TheDescriptionWrapsToThePanel) {
    show(ListFilter::outbox(), false, ImVec2(1360, 840), 280);
    const DrawnText *description = drawn.find_prefix("\u041F\u0438\u0441\u043C\u0430, \u043A\u043E\u0438\u0442\u043E");
    ASSERT_NE(description, nullptr);
    const DrawnText *heading = drawn.find("\u0418\u0437\u0445\u043E\u0434\u044F\u0449\u0430");
    ASSERT_NE(heading, nullptr);
    // Several lines, all of the text, inside the panel.
    EXPECT_GT(description->max.y - description->min.y, 2.5f * (heading->max.y - heading->min.y));
    EXPECT_LE(description->max.x, panel().second - 12);
}

TEST_F(QueueViews, ACutLineShowsItsWholeTextUnderThePointerAndTheButtonsStillAct) {
    for (bool english : {true, false}) {
        show(ListFilter::outbox(), english, ImVec2(760, 840), 280);  // the narrowest window: all boxes in view
        const std::string prefix = english ? "error: 550" : "\u0433\u0440\u0435\u0448\u043A\u0430: 550";
        const DrawnText *state = drawn.find_prefix(prefix);
        ASSERT_NE(state, nullptr);
        EXPECT_TRUE(state->text.ends_with("\u2026")) << state->text;
        EXPECT_EQ(state->colour, kErrorRed);
        const std::string whole = prefix.substr(0, prefix.size() - 3) + kLongError;
        EXPECT_FALSE(drawn.contains(whole));
        move_to(ImVec2((state->min.x + state->max.x) / 2, (state->min.y + state->max.y) / 2));
        next_frame();
        next_frame();
        EXPECT_TRUE(drawn.contains(whole)) << "no hover text with the whole line";

        const std::string retry = english ? "Retry" : "\u041E\u043F\u0438\u0442\u0430\u0439 \u043F\u0430\u043A";
        const DrawnText *button = drawn.find(retry);
        ASSERT_NE(button, nullptr);
        engine->retried.clear();
        click(ImVec2((button->min.x + button->max.x) / 2, (button->min.y + button->max.y) / 2));
        EXPECT_EQ(engine->retried, std::vector<int64_t>{f1.outbox[3]});
    }
}

TEST_F(QueueViews, AnUnreadableDraftShowsAndSortsByItsRowsLastSave) {
    // An hour after the newest of F1's drafts.
    int64_t saved = 0;
    for (const Draft &d : app.local_drafts) saved = std::max(saved, d.updated + 3600);
    {
        auto conn = open_store((dir / "mail.db").string());
        ASSERT_TRUE(conn.ok()) << conn.error();
        Db db(std::move(*conn));
        const DbLock lock = db.lock();
        ASSERT_TRUE(exec_sql(lock, "INSERT INTO drafts(data, updated) VALUES('{\"to\":', ?)", saved).ok());
        app.local_drafts = list_drafts(lock);
    }
    show(ListFilter::local_drafts(), true, ImVec2(1360, 840), 440);
    const DrawnText *line = drawn.find("\u2192    " + format_date_time(saved));
    ASSERT_NE(line, nullptr) << "the row's time, not 01.01.1970";
    EXPECT_FALSE(drawn.contains("\u2192    01.01.1970 00:00"));
    // The newest save first.
    const DrawnText *older = drawn.find("Notes for the report");
    ASSERT_NE(older, nullptr);
    EXPECT_LT(line->min.y, older->min.y);
}

}  // namespace
}  // namespace corvid
