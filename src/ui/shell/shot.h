// The screenshot mode's script as a pure scheduler: from the CORVID_SHOT
// variables, the time since the script started and what the window shows, the
// actions that are due in this frame.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvid {

// The CORVID_SHOT family as read in this frame; a missing or non-UTF-8 value is nothing.
struct ShotEnv {
    std::optional<std::string> shot, max, ai, embed, folder, notify, open, dlg, tab, win, wait, compose;
    // Reads the process environment.
    static ShotEnv from_environment();
};

// What the script remembers between frames.
struct ShotState {
    std::optional<int64_t> start_ms;
    enum class Max { NotYet, Maximized, Logged } max = Max::NotYet;
    enum class Popup { NotYet, Shown, Clicked } popup = Popup::NotYet;
    bool window_captured = false, final_requested = false, final_saved = false;
};

// What the window shows, as far as the script asks.
struct ShotView {
    bool all_inboxes_shown = true;
    bool ai_panel_open = false;
    bool message_selected = false;
    bool list_empty = true;
    bool settings_open = false, account_editor_open = false, compose_open = false;
    bool popup_window_exists = false;
};

// The actions due in one frame.
struct ShotActions {
    bool maximize = false, log_position = false;
    bool open_ai = false;
    std::string ai_prompt;  // run it when not empty
    bool embed = false;
    std::optional<int64_t> open_folder;
    std::optional<int64_t> show_popup;  // the message the sample pop-up opens
    bool click_popup = false;
    bool open_first_message = false;
    bool open_settings = false, open_account = false, open_compose = false;
    uint8_t settings_tab = 0;
    bool capture_window = false;  // the system's window capture to `win`
    bool capture_final = false;   // the rendered frame to `shot`
    bool quit = false;
    int repaint_after_ms = 0;     // 0: none
};

// The delay before the system window capture, and before the final capture.
int64_t window_capture_delay(const ShotEnv &env);
int64_t final_capture_delay(const ShotEnv &env);

// One frame of the script at monotonic time `now_ms`. Changes `state` for the
// actions it returns; nothing happens without `shot`.
ShotActions shot_step(const ShotEnv &env, ShotState &state, const ShotView &view, int64_t now_ms);

}  // namespace corvid
