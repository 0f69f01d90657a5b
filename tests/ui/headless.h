// Whole frames of the main window run headless, in a toolkit context without
// a renderer, around a recording engine. Each frame records what was drawn
// (see ui/kit/drawn_text.h) and takes the pointer and keys the test set:
//
//   struct MyTest : test::Headless {};
//   TEST_F(MyTest, Something) {
//       frame(t0);                          // the first frame's start-up
//       click(ImVec2(400, 200));            // hover, press, release: three frames
//       EXPECT_TRUE(drawn.contains("Inbox — ivan@work.example"));
//   }
//
// The fonts are the toolkit's built-in one unless a test calls
// load_real_fonts() before its first frame. The wall clock the views read is
// pinned to `wall` (Unix seconds) for the test's duration.
#pragma once

#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>

#include "recording_engine.h"
#include "ui/kit/date_text.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/keyboard_focus.h"
#include "ui/kit/text_field.h"
#include "ui/shell/frame.h"

namespace corvid::test {

// The centre of a drawn text's box.
inline ImVec2 centre(const DrawnText &t) { return ImVec2((t.min.x + t.max.x) / 2, (t.min.y + t.max.y) / 2); }

struct Headless : ::testing::Test {
    ImGuiContext *ctx = nullptr;
    RecordingEngine *engine = nullptr;
    App app = recording_app(engine);
    FrameState state;
    UiClock::time_point t0 = UiClock::now();
    UiClock::time_point clock = t0;  // the time the next frame is given
    int64_t wall = 1781000000;       // the views' wall clock (a Tuesday, June 2026, UTC)
    DrawnTextLog drawn;              // what the last frame drew
    ImVec2 size{1360, 840};

    void SetUp() override {
        ctx = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = size;
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        pin_wall_clock(wall);
        install_drawn_text_log(&drawn);
    }
    void TearDown() override {
        install_drawn_text_log(nullptr);
        pin_wall_clock(std::nullopt);
        ImGui::DestroyContext(ctx);
    }
    // Loads the system fonts into this context's atlas (slower; for tests of
    // glyph sizes and text widths).
    void load_real_fonts() {
        load_fonts(*ImGui::GetIO().Fonts, system_fonts_dir(), 15);
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    // Moves the wall clock the views read.
    void set_wall(int64_t t) {
        wall = t;
        pin_wall_clock(t);
    }

    // One frame at `now` with the input set below; `drawn` holds what it drew.
    FrameOutput frame(UiClock::time_point now) {
        clock = now;
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = size;
        io.DeltaTime = 1.f / 60;
        drawn.clear();
        ImGui::NewFrame();
        FrameInput in;
        in.now = now;
        in.size = size;
        const FrameOutput out = update_frame(app, state, in);
        ImGui::Render();
        return out;
    }
    // The next frame, 16 ms after the last one.
    FrameOutput next_frame() { return frame(clock + std::chrono::milliseconds(16)); }

    // [SECTION] input for the frames that follow
    void move_to(ImVec2 p) { ImGui::GetIO().MousePos = p; }
    void set_button(int button, bool down) { ImGui::GetIO().MouseDown[button] = down; }
    void set_keys(bool ctrl, bool shift) {
        ImGuiIO &io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        io.KeyShift = shift;
    }
    // A key held (true) or let go, by the SDL scan code the window reads.
    void set_key(int scancode, bool down) { ImGui::GetIO().KeysDown[scancode] = down; }
    // The keyboard as the window program sets it up: the SDL back end's key
    // map (by scan codes) and the main window's keyboard navigation.
    void use_window_keyboard() {
        const std::pair<ImGuiKey, int> keys[] = {
            {ImGuiKey_Tab, SDL_SCANCODE_TAB},          {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
            {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
            {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},   {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
            {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
            {ImGuiKey_End, SDL_SCANCODE_END},          {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
            {ImGuiKey_Delete, SDL_SCANCODE_DELETE},    {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
            {ImGuiKey_Space, SDL_SCANCODE_SPACE},      {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
            {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},    {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
            {ImGuiKey_A, SDL_SCANCODE_A},              {ImGuiKey_C, SDL_SCANCODE_C},
            {ImGuiKey_V, SDL_SCANCODE_V},              {ImGuiKey_X, SDL_SCANCODE_X},
            {ImGuiKey_Y, SDL_SCANCODE_Y},              {ImGuiKey_Z, SDL_SCANCODE_Z},
        };
        for (const auto &[key, code] : keys) ImGui::GetIO().KeyMap[key] = code;
        use_keyboard_navigation({.list_keys = true});
    }
    // One press of a key with the modifiers held: down for a frame, then up for a frame.
    void tap(int scancode, bool ctrl = false, bool shift = false) {
        set_keys(ctrl, shift);
        set_key(scancode, true);
        next_frame();
        set_key(scancode, false);
        next_frame();
        set_keys(false, false);
    }
    // Hover, press and release `button` at `p` with the modifiers held: three frames.
    void click(ImVec2 p, bool ctrl = false, bool shift = false, int button = 0) {
        set_keys(ctrl, shift);
        move_to(p);
        next_frame();
        set_button(button, true);
        next_frame();
        set_button(button, false);
        next_frame();
        set_keys(false, false);
    }
    // Two clicks in quick succession.
    void double_click(ImVec2 p) {
        click(p);
        set_button(0, true);
        next_frame();
        set_button(0, false);
        next_frame();
    }
    // Press at `from`, move to `to` over a few frames, and hold there (the
    // button stays down until release()).
    void drag(ImVec2 from, ImVec2 to) {
        move_to(from);
        next_frame();
        set_button(0, true);
        next_frame();
        for (int i = 1; i <= 4; ++i) {
            move_to(ImVec2(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4));
            next_frame();
        }
    }
    void release() {
        set_button(0, false);
        next_frame();
    }
    // Typed characters for the next frame (UTF-8), as the window loop hands them over.
    void type(const char *utf8) { add_input_text(utf8); }
};

}  // namespace corvid::test
