// The main menu's View and Mail submenus, and the Category, Snooze and
// Priority submenus the message menus show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/message_list.h"
#include "ui/kit/menus.h"
#include "ui/kit/theme.h"

namespace corvid {

struct App;

// View: the look, the language, the text size, the sender pane.
void show_view_menu(App &app);
// Mail: check all accounts, mark the shown folder read, offline, Outbox.
void show_mail_menu(App &app);

// The text size one step larger (at most 1.6) or smaller (at least 0.8), in
// 32-bit floats: six steps up from 1.0 give exactly 1.6.
float larger_text(float font_scale);
float smaller_text(float font_scale);

// Sets the category (0 none, 1..6 the colours) of the messages.
void show_category_menu(App &app, const std::vector<int64_t> &ids);
// Sets the priority (1 high, 3 normal, 5 low) of the messages.
void show_priority_menu(App &app, const std::vector<int64_t> &ids);
// Hides the messages until a preset time; their rows leave `rows` at once.
void show_snooze_menu(App &app, std::vector<MessageRow> &rows, const std::vector<int64_t> &ids);

// One snooze preset: its label and the instant it names.
struct SnoozePreset {
    std::string label;
    int64_t until = 0;
};
// The presets at the present `now`: in 1 hour, in 3 hours, tomorrow 08:00,
// Monday 08:00 (one to seven days ahead). A local 08:00 that names no
// instant, or two (a clock change), is left out.
std::vector<SnoozePreset> snooze_presets(int64_t now);

}  // namespace corvid
