// One message of the list: its drawing in a 66-point row and every pointer
// action on it (selection, the separate reader window, dragging to a folder,
// the right-click menu); the drag payload is a MessageDrag (drag_payloads.h).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/message_list.h"
#include "ui/app/drag_payloads.h"

namespace corvid {

struct App;

// The snippet as a row shows it: entities decoded, and a character reference
// cut off at the end (an "&" with at most ten bytes after it, no ";" and no
// blank) replaced by "…".
std::string row_snippet(std::string_view snippet);

// The text beside the pointer while messages are dragged.
std::string drag_label_text(size_t count);
// Draws it as one label.
void show_drag_label(size_t count);

// Draws the row of `rows[index]` (given as `row`, a copy) in `rect` and runs
// its clicks (Space and Enter while it has the keyboard focus too), drag and
// right-click menu; with `stop` the row is the list's stop in the Tab order.
// Returns the toolkit's identity of the row's item.
ImGuiID show_message_row(App &app, const ImRect &rect, size_t index, const MessageRow &row, bool stop = false);

}  // namespace corvid
