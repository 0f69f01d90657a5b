// Which frames a window presents, and how much of them, in headless frames of
// two windows that share one font atlas as the main window and a compose
// window do: at each edge of a caret's blink only the caret's own window, and
// there only the caret's few pixels, never the idle window beside it; a
// window whose picture changed, or whose pixels the window system may have
// lost, once.
#include "ui/kit/presented_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/kit/text_field.h"
#include "ui/kit/window_present.h"

namespace corvid {
namespace {

// One window: a field (focused on its first frame when `focused`) and a line of text.
struct TestWindow {
    ImGuiContext *context = nullptr;
    PresentedFrame picture;
    std::string field;
    std::string label = "Inbox";
    bool focused = false;
    int width = 800, height = 600;
    ImVec4 clear{0.1f, 0.1f, 0.1f, 1};
    bool calls_back = false;  // draws through a renderer callback
    float scale = 1;          // pixels to a point
    int frames = 0;
    int caret_ms = 0;  // what its last frame asked for its caret
    ImVec4 field_rect;  // where its last frame drew the field

    // One frame `delta` seconds after the last, and what is presented of it.
    PresentPlan frame(float delta) {
        ImGui::SetCurrentContext(context);
        ImGuiIO &io = ImGui::GetIO();
        io.DeltaTime = delta;
        io.DisplaySize = ImVec2(float(width) / scale, float(height) / scale);
        io.DisplayFramebufferScale = ImVec2(scale, scale);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##window", nullptr, ImGuiWindowFlags_NoDecoration);
        if (focused && frames == 0) ImGui::SetKeyboardFocusHere();
        text_field("##field", field);
        field_rect = ImVec4(ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                            ImGui::GetItemRectMax().y);
        ImGui::TextUnformatted(label.c_str());
        if (calls_back) ImGui::GetWindowDrawList()->AddCallback([](const ImDrawList *, const ImDrawCmd *) {}, nullptr);
        ImGui::End();
        ImGui::Render();
        caret_ms = take_caret_change_ms();
        ++frames;
        return picture.plan(*ImGui::GetDrawData(), width, height, clear);
    }
};

struct PresentedFrames : ::testing::Test {
    ImFontAtlas atlas;
    TestWindow caret, idle;

    void SetUp() override {
        caret.focused = true;
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsRGBA32(&px, &w, &h);
        for (TestWindow *w : {&caret, &idle}) {
            w->context = ImGui::CreateContext(&atlas);
            ImGui::SetCurrentContext(w->context);
            ImGui::GetIO().IniFilename = nullptr;
        }
        // Started and settled: the field has the keyboard and its caret blinks.
        for (int i = 0; i < 5; ++i) (void)caret.frame(1.f / 60), (void)idle.frame(1.f / 60);
    }
    void TearDown() override {
        for (TestWindow *w : {&caret, &idle}) ImGui::DestroyContext(w->context);
    }
};

TEST_F(PresentedFrames, AtTheCaretsEdgesOnlyItsWindowIsPresented) {
    ASSERT_GT(caret.caret_ms, 0) << "the focused field's caret blinks";
    ASSERT_EQ(idle.caret_ms, 0);
    using Kind = PresentPlan::Kind;
    // Within the field, a few pixels wide: the caret's line and its smoothed edges.
    const auto caret_only = [&](const PresentPlan &p) {
        const ImVec4 f = caret.field_rect;
        return p.kind == Kind::Part && p.part.x >= f.x - 2 && p.part.z <= f.z + 2 && p.part.y >= f.y - 2 &&
               p.part.w <= f.w + 2 && p.part.z - p.part.x <= 8;
    };
    // The loop waits for the caret's next edge and frames both windows.
    for (int edge = 0; edge < 4; ++edge) {
        const float wait = float(caret.caret_ms) / 1000;
        EXPECT_TRUE(caret_only(caret.frame(wait))) << "edge " << edge << ": the caret shows or hides";
        EXPECT_EQ(idle.frame(wait).kind, Kind::Keep) << "edge " << edge << ": nothing changed in the other window";
    }
    // Between two edges neither picture changes.
    const float half = float(caret.caret_ms) / 2000;
    EXPECT_EQ(caret.frame(half).kind, Kind::Keep);
    EXPECT_EQ(idle.frame(half).kind, Kind::Keep);
    // A letter typed into the caret's window shows there alone, inside its field.
    ImGui::SetCurrentContext(caret.context);
    add_input_text("a");
    const PresentPlan typed = caret.frame(1.f / 60);
    EXPECT_EQ(caret.field, "a");
    EXPECT_EQ(typed.kind, Kind::Part);
    EXPECT_GE(typed.part.x, caret.field_rect.x - 2);
    EXPECT_LE(typed.part.z, caret.field_rect.z + 2);
    EXPECT_EQ(idle.frame(1.f / 60).kind, Kind::Keep);
}

// What the idle window presents once, and then no more while nothing else changes.
TEST_F(PresentedFrames, AChangedPictureOrLostPixelsArePresentedOnce) {
    using Kind = PresentPlan::Kind;
    const struct {
        const char *what;
        void (*change)(TestWindow &);
        Kind want;
        Kind again;  // the next frame, unchanged
    } cases[] = {
        {"its text changed", [](TestWindow &w) { w.label = "Inbox (1)"; }, Kind::Part, Kind::Keep},
        {"its field's text set by the program", [](TestWindow &w) { w.field = "ivan@work.example"; }, Kind::Part,
         Kind::Keep},
        {"much of it changed",
         [](TestWindow &w) {
             w.label.clear();
             for (int i = 0; i < 40; ++i) w.label += std::string(90, 'x') + "\n";
         },
         Kind::Whole, Kind::Keep},
        {"resized", [](TestWindow &w) { w.width = 900; }, Kind::Whole, Kind::Keep},
        {"the other look's background", [](TestWindow &w) { w.clear = ImVec4(0.9f, 0.9f, 0.9f, 1); }, Kind::Whole,
         Kind::Keep},
        {"exposed by the window system", [](TestWindow &w) { w.picture.redraw(); }, Kind::Whole, Kind::Keep},
        {"a texture's pixels written", [](TestWindow &) { note_texture_written(); }, Kind::Whole, Kind::Keep},
        {"a renderer callback", [](TestWindow &w) { w.calls_back = true; }, Kind::Whole, Kind::Whole},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(idle.frame(1.f / 60).kind, Kind::Keep) << c.what << ": settled before";
        c.change(idle);
        const PresentPlan p = idle.frame(1.f / 60);
        EXPECT_EQ(p.kind, c.want) << c.what;
        if (p.kind == Kind::Part) {
            EXPECT_LT((p.part.z - p.part.x) * (p.part.w - p.part.y), 0.25f * float(idle.width * idle.height)) << c.what;
        }
        EXPECT_EQ(idle.frame(1.f / 60).kind, c.again) << c.what << ", the frame after";
        idle.calls_back = false;
        (void)idle.frame(1.f / 60);
    }
    // Drawn 1.5 pixels to a point the renderer's clipping rounds its own way: a small change draws it all.
    idle.scale = 1.5f;
    EXPECT_EQ(idle.frame(1.f / 60).kind, Kind::Whole);
    idle.label = "Inbox (2)";
    EXPECT_EQ(idle.frame(1.f / 60).kind, Kind::Whole);
    EXPECT_EQ(idle.frame(1.f / 60).kind, Kind::Keep);
}

// A modal's dimming of its window fades in by the time the frames report:
// quick frames that change nothing else are still asked for until it is whole.
TEST_F(PresentedFrames, AModalsDimmingAsksForFramesUntilItIsWhole) {
    ImGui::SetCurrentContext(idle.context);
    const auto modal_frame = [&](float delta) {
        ImGuiIO &io = ImGui::GetIO();
        io.DeltaTime = delta;
        io.DisplaySize = ImVec2(float(idle.width), float(idle.height));
        ImGui::NewFrame();
        ImGui::OpenPopup("##prompt");
        if (ImGui::BeginPopupModal("##prompt", nullptr, ImGuiWindowFlags_NoDecoration)) {
            ImGui::TextUnformatted("No attachment?");
            ImGui::EndPopup();
        }
        ImGui::Render();
        return modal_dim_fading();
    };
    EXPECT_FALSE(modal_dim_fading()) << "no modal";
    int frames = 0;
    while (modal_frame(0.01f) && frames < 100) ++frames;
    EXPECT_GE(frames, 10) << "a fade of about a sixth of a second at 10 ms a frame";
    EXPECT_LT(frames, 100);
    EXPECT_FALSE(modal_frame(0.01f)) << "whole, it asks for no more";
}

}  // namespace
}  // namespace corvid
