// The screenshot script: delays, states and the actions of one frame.
#include "ui/shell/shot.h"

#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "base/utf8.h"

namespace corvid {
namespace {

// Turns environment text and elapsed time into the actions of one frame. Two strict parsers read
// the waits, ids and tab number, and a malformed value counts as unset. Each shot_step call
// compares the time since the script's first frame with fixed thresholds. One-time steps are
// recorded in ShotState, while the panel, folder, message and dialog steps repeat until ShotView
// shows their effect. The delay to the next frame is then worked out from the state just updated,
// so the caller must keep one ShotState for the whole script.
std::optional<std::string> env(const char *name) {
    const char *v = std::getenv(name);
    if (!v || !is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

// Accepts plain decimal digits only: no sign, space or empty text. Twenty characters are enough
// for the largest 64-bit value. `max` must be at least 9, or the subtraction in the overflow check
// could wrap.
std::optional<uint64_t> parse_unsigned(const std::optional<std::string> &s, uint64_t max) {
    if (!s || s->empty() || s->size() > 20) return std::nullopt;
    uint64_t v = 0;
    for (char c : *s) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tests for overflow before multiplying. With max 255 and v = 25, a digit 5 passes because
        // (255 - 5) / 10 = 25, while a digit 6 fails because (255 - 6) / 10 = 24.
        if (v > (max - static_cast<uint64_t>(c - '0')) / 10) return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

// The sign is split off and the magnitude parsed with its own limit: 2^63 for a negative id, 2^63
// - 1 for a positive one. A lone "-" leaves empty text and gives nothing.
std::optional<int64_t> parse_id(const std::optional<std::string> &s) {
    if (!s) return std::nullopt;
    const bool negative = !s->empty() && (*s)[0] == '-';
    auto v = parse_unsigned(negative ? std::optional<std::string>(s->substr(1)) : s,
                            negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1);
    if (!v) return std::nullopt;
    // Negating while still unsigned lets the magnitude 2^63 become the smallest int64_t, which a
    // signed negation could not do without overflow.
    return negative ? static_cast<int64_t>(0 - *v) : static_cast<int64_t>(*v);
}

}  // namespace

ShotEnv ShotEnv::from_environment() {
    ShotEnv e;
    e.shot = env("CORVID_SHOT"), e.max = env("CORVID_SHOT_MAX"), e.ai = env("CORVID_SHOT_AI");
    e.embed = env("CORVID_SHOT_EMBED"), e.folder = env("CORVID_SHOT_FOLDER"), e.notify = env("CORVID_SHOT_NOTIFY");
    e.open = env("CORVID_SHOT_OPEN"), e.dlg = env("CORVID_SHOT_DLG"), e.tab = env("CORVID_SHOT_TAB");
    e.win = env("CORVID_SHOT_WIN"), e.wait = env("CORVID_SHOT_WAIT"), e.compose = env("CORVID_SHOT_COMPOSE");
    return e;
}

// Aims 800 ms before the requested wait but never earlier than 4500: a wait of 6000 gives 5200, a
// wait of 5000 gives 4200 and so 4500. The subtraction is guarded because the values are unsigned.
int64_t window_capture_delay(const ShotEnv &env) {
    const auto wait = parse_unsigned(env.wait, UINT64_MAX);
    if (!wait) return 4500;
    const uint64_t w = *wait > 800 ? *wait - 800 : 0;
    return w < 4501 ? 4500 : static_cast<int64_t>(std::min<uint64_t>(w, INT64_MAX));
}

// An explicit wait is used as it is, even 0. A value that does not parse falls back to the
// defaults, which are longer when a compose or window capture value is set.
int64_t final_capture_delay(const ShotEnv &env) {
    if (const auto wait = parse_unsigned(env.wait, INT64_MAX)) return static_cast<int64_t>(*wait);
    return env.compose || env.win ? 6000 : 3500;
}

ShotActions shot_step(const ShotEnv &env, ShotState &state, const ShotView &view, int64_t now_ms) {
    ShotActions a;
    if (!env.shot) return a;
    // The first frame with `shot` set becomes time zero for every threshold below.
    if (!state.start_ms) state.start_ms = now_ms;
    const int64_t t = now_ms - *state.start_ms;

    // The else-if allows one step per frame, so the position is logged in a later frame than the
    // maximize request.
    if (env.max) {
        if (state.max == ShotState::Max::NotYet && t > 800) {
            a.maximize = true;
            state.max = ShotState::Max::Maximized;
        } else if (state.max == ShotState::Max::Maximized && t > 3000) {
            a.log_position = true;
            state.max = ShotState::Max::Logged;
        }
    }
    // No state is kept here: the request repeats until the view reports the panel open. An empty
    // value or "1" opens it without a prompt.
    if (env.ai && t > 1200 && !view.ai_panel_open) {
        a.open_ai = true;
        if (!env.ai->empty() && *env.ai != "1") a.ai_prompt = *env.ai;
    }
    a.embed = env.embed.has_value();
    if (const auto folder = parse_id(env.folder); folder && view.all_inboxes_shown && t > 400) a.open_folder = folder;
    if (const auto id = parse_id(env.notify)) {
        // The click needs both the time and an existing pop-up window, so a late window delays it
        // instead of losing it.
        if (state.popup == ShotState::Popup::NotYet && t > 1200) {
            state.popup = ShotState::Popup::Shown;
            a.show_popup = id;
        } else if (state.popup == ShotState::Popup::Shown && t > 2500 && view.popup_window_exists) {
            state.popup = ShotState::Popup::Clicked;
            a.click_popup = true;
        }
    }
    if (env.open && t > 1500 && !view.message_selected && !view.list_empty) a.open_first_message = true;
    if (env.dlg && t > 1500) {
        if (*env.dlg == "settings" && !view.settings_open) {
            a.open_settings = true;
            // A missing, malformed or over-255 tab number selects tab 0, so the cast cannot cut a
            // value short.
            a.settings_tab = static_cast<uint8_t>(parse_unsigned(env.tab, 255).value_or(0));
        } else if (*env.dlg == "account" && !view.account_editor_open) {
            a.open_account = true;
        } else if (*env.dlg == "compose" && !view.compose_open) {
            a.open_compose = true;
        }
    }
    if (env.win && !state.window_captured && t > window_capture_delay(env)) {
        state.window_captured = true;
        a.capture_window = true;
    }
    if (!state.final_requested && t > final_capture_delay(env)) {
        state.final_requested = true;
        a.capture_final = true;
    }
    // This function only reads final_saved; whoever holds the state sets it once the picture is
    // written.
    a.quit = state.final_saved;
    // The next frame: when the earliest step still to come is due, or soon
    // while a step that is due waits on what the window shows or the capture
    // is being saved. A script that only waits for its final capture leaves
    // the window idle until then.
    constexpr int64_t kWatch = 100;
    int64_t next = INT64_MAX;
    // The steps test t > at, so the wait needs the extra millisecond: at 1200 with t = 1000 gives
    // 201, which lands on 1201. A step already due is looked at again after 100 ms.
    const auto pending = [&](int64_t at) { next = std::min(next, t <= at ? at - t + 1 : kWatch); };
    if (env.max && state.max != ShotState::Max::Logged) pending(state.max == ShotState::Max::NotYet ? 800 : 3000);
    if (env.ai && !view.ai_panel_open) pending(1200);
    if (parse_id(env.folder) && view.all_inboxes_shown) pending(400);
    if (parse_id(env.notify) && state.popup != ShotState::Popup::Clicked)
        pending(state.popup == ShotState::Popup::NotYet ? 1200 : 2500);
    if (env.open && !view.message_selected) pending(1500);
    if (env.dlg && !(*env.dlg == "settings" ? view.settings_open
                     : *env.dlg == "account" ? view.account_editor_open
                     : *env.dlg == "compose" ? view.compose_open
                                             : false))
        pending(1500);
    if (env.win && !state.window_captured) pending(window_capture_delay(env));
    // Once the capture is requested, pending(0) lies in the past and so gives the 100 ms watch
    // until it is saved.
    if (!state.final_requested) pending(final_capture_delay(env));
    else if (!state.final_saved) pending(0);
    // The cap makes the value fit an int, also when nothing is pending and `next` is still
    // INT64_MAX.
    a.repaint_after_ms = static_cast<int>(std::min<int64_t>(next, 1'000'000'000));
    return a;
}

}  // namespace corvid
