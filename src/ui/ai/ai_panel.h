// The AI panel in the right pane: the header (badge, title, "New chat", the
// agent list), the Codex permission bar, the conversation and the input box
// with Send or Stop; and the "AI" badge the pane toggle shares.
//
// The panel keeps no state of its own: everything it shows and changes is
// the App's AI fields (ai_input, ai_chat, ai_run, ai_session, the settings'
// ai_backend). Requests go to start_ai_run (ai_run.h), stop_ai_run and
// write_codex_rules.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/app/app.h"

namespace corvid {

// The prompt box's identity, fixed so that its focus can be asked for and
// tested across frames.
inline constexpr const char *kAiPromptId = "##ai_prompt";

// The "AI" badge: a 26 x 20 rectangle centred on `centre`, corner radius 5,
// "AI" in bold 11.5 in it. Active: filled orange with white text; else an
// outline 1.4 wide and the text in the theme's text colour.
void paint_ai_badge(ImDrawList *draw, ImVec2 centre, bool active, bool dark);

// One entry of the agent list: `label`, drawn disabled when the agent is not
// installed, marked when `value` is the chosen `backend`. A click on an
// enabled entry sets `backend` to `value`; true when it changed.
bool ai_backend_option(std::string_view label, uint8_t value, bool installed, uint8_t &backend);

// An answer as the panel shows it: every "**" taken out.
std::string ai_answer_text(std::string_view text);

// Draws the whole pane inside [min, max] (the panel's content rectangle).
// Returns how soon the panel wants another frame in ms (the spinner), 0 for
// none.
int ai_panel(App &app, ImVec2 min, ImVec2 max, UiClock::time_point now);

}  // namespace corvid
