// The HTML view's placement rules, pixel rounding and failure notice, and
// the agent run's events.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/text.h"
#include "recording_engine.h"
#include "ui/shell/overlays.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;
using test::RecordingEngine;

// Checks work that is repeated frame by frame beside the mail list: placing the HTML view,
// reporting its failure and its clicked links, and moving the agent run's events into the chat.
// The tests set fields of `app`, call the function a frame would call, and read `app` back;
// `engine` is the recorder behind `app` and counts what was asked of it. The texts are compared in
// English, so the language is switched for the test and put back afterwards.
struct OverlayFixture : ::testing::Test {
    RecordingEngine *engine = nullptr;
    // `engine` must stay declared above `app`: this call fills the pointer, and a later
    // initializer would set it back to null.
    App app = test::recording_app(engine);
    bool was_english = is_english();
    void SetUp() override { set_english(true); }
    void TearDown() override { set_english(was_english); }
};

TEST(HtmlView, PixelsRoundAndSaturate) {
    // NaN needs its own answer, because C++ leaves the conversion of NaN or of an out-of-range
    // float to an integer undefined.
    EXPECT_EQ(points_to_pixels(std::nanf(""), 1), 0);
    EXPECT_EQ(points_to_pixels(3e9f, 1), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(points_to_pixels(-3e9f, 1), std::numeric_limits<int32_t>::min());
    // 10.4 * 1.5 = 15.6, which rounds up to 16 where truncation would give 15.
    EXPECT_EQ(points_to_pixels(10.4f, 1.5f), 16);
    EXPECT_EQ(points_to_pixels(std::numeric_limits<float>::infinity(), 2), std::numeric_limits<int32_t>::max());
}

TEST_F(OverlayFixture, PopupsDialogsAndDragsDropTheRequest) {
    // The last four numbers are edges, not a position and a size. At scale 2 the width is (110.6 -
    // 10) * 2 = 201.2, so 201 pixels, and the height is (220 - 20) * 2 = 400.
    const auto request = [&] { app.html_view_request = HtmlViewRequest{5, "k", false, 10, 20, 110.6f, 220, std::nullopt}; };
    request();
    place_html_view(app, html_view_may_show(app, false), 2);
    ASSERT_TRUE(app.html_view.visible);
    EXPECT_EQ(app.html_view.x, 20);
    EXPECT_EQ(app.html_view.width, 201);
    EXPECT_EQ(app.html_view.height, 400);
    EXPECT_FALSE(app.html_view_request);
    const std::function<void(bool)> blockers[] = {
        [&](bool on) { app.drag_payload_held = on; },
        [&](bool on) { app.dialogs.settings_open = on; },
        [&](bool on) { app.about_open = on; },
        [&](bool on) {
            if (on) {
                app.correspondence_view.emplace("a", std::vector<HistoryEntry>{});
            } else {
                app.correspondence_view.reset();
            }
        },
    };
    for (const auto &block : blockers) {
        block(true);
        request();
        place_html_view(app, html_view_may_show(app, false), 1);
        EXPECT_FALSE(app.html_view.visible);
        EXPECT_FALSE(app.html_view_request);
        // Undone before the next pass, so that one blocker at a time is responsible for the hidden
        // view.
        block(false);
    }
    request();
    place_html_view(app, html_view_may_show(app, true), 1);  // a popup or menu is open
    EXPECT_FALSE(app.html_view.visible);
    place_html_view(app, html_view_may_show(app, false), 1);  // no request: hidden
    EXPECT_FALSE(app.html_view.visible);
}

TEST_F(OverlayFixture, FailureGivesOneNoticeInTenFramesAndALinkOpensCompose) {
    app.html_view.last_error = "no view";
    for (int frame = 0; frame < 10; ++frame) take_html_failure(app);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].text, "HTML view failed: no view");
    EXPECT_TRUE(app.toasts[0].is_error);
    EXPECT_TRUE(app.html_view_failed);
    EXPECT_EQ(app.html_view.last_error, "no view");  // kept for the reader
    *app.html_view.link_slot = "mailto:a@b.example?subject=Re";
    take_html_link(app);
    // The first call has emptied the slot, so the second finds no link and a single compose window
    // is open.
    take_html_link(app);
    ASSERT_EQ(app.compose_windows.size(), 1u);
    EXPECT_EQ(app.compose_windows[0].draft.subject, "Re");
}

TEST_F(OverlayFixture, AgentEvents) {
    auto [tx, rx] = make_ai_channel();
    // The run owns the receiving end of the channel, so resetting `ai_run` is what makes a later
    // send return false.
    app.ai_run = AiRun{std::move(rx), nullptr, false};
    for (const char *t : {"one", "two", "three"}) tx.send({AiEvent::Kind::Text, t});
    app.list_dirty = app.counts_dirty = false;
    drain_ai_events(app);
    ASSERT_EQ(app.ai_chat.size(), 3u);
    EXPECT_EQ(app.ai_chat[2].text, "three");
    EXPECT_EQ(app.ai_chat[0].kind, AiChatEntry::Kind::Assistant);
    EXPECT_FALSE(app.list_dirty || app.counts_dirty);
    EXPECT_EQ(engine->vip_reads, 0);

    engine->vips = {"vip@x.example"};
    tx.send({AiEvent::Kind::Tool, "corvidmail-cli mark --read 4"});
    // The backend changes while the Claude run is going: its session stays Claude's.
    app.settings.ai_backend = 1;
    // Set to the opposite of the expected value, so that the check below shows the Session event
    // wrote it.
    app.ai_session_codex = true;
    tx.send({AiEvent::Kind::Session, "session-1"});
    drain_ai_events(app);
    EXPECT_TRUE(app.list_dirty && app.counts_dirty);
    EXPECT_EQ(engine->vip_reads, 1);
    EXPECT_EQ(app.important_senders, (std::set<std::string>{"vip@x.example"}));
    EXPECT_EQ(app.ai_session, "session-1");
    EXPECT_FALSE(app.ai_session_codex);
    EXPECT_TRUE(app.ai_run);

    // Events after Finished in the same frame are never taken.
    tx.send({AiEvent::Kind::Finished, "agent stopped"});
    tx.send({AiEvent::Kind::Text, "late"});
    drain_ai_events(app);
    EXPECT_FALSE(app.ai_run);
    // The last entry is the error, so "late" was not added although it was already waiting in the
    // channel.
    EXPECT_EQ(app.ai_chat.back().kind, AiChatEntry::Kind::Error);
    EXPECT_EQ(app.ai_chat.back().text, "agent stopped");
    EXPECT_FALSE(tx.send({AiEvent::Kind::Text, "later"}));  // the run is over: nothing more arrives
}

}  // namespace
}  // namespace corvid
