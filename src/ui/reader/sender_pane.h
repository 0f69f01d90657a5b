// The sender pane: who sent the message open in the reader, the messages
// exchanged with that address (asked of the engine once per shown address),
// and two buttons: write to the sender, add the sender to the contacts.
#pragma once

#include <imgui.h>

#include <string_view>

#include "ui/app/app.h"

namespace corvid {

// The body of the "##sender" panel, drawn at the layout cursor. Returns the
// delay in ms after which it wants to be drawn again (the spinner), 0 for none.
int show_sender_panel(App &app, ImVec2 min, ImVec2 max, UiClock::time_point now);

// A correspondence entry's direction mark: "←" when `entry_from` is the
// sender (ASCII letter case ignored), else "→".
std::string_view direction_mark(std::string_view entry_from, std::string_view sender);

}  // namespace corvid
