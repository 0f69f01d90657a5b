// The message menus: the list row's right-click menu, the toolbar's Mark
// menu and the toolbar's six drop-down menus. The list and the toolbar open
// them in their place with the messages they act on.
#pragma once

#include <cstdint>
#include <vector>

#include "store/message_list.h"
#include "ui/app/app.h"

namespace corvid {

// The right-click menu of a list row: acts on the multi-selection when it is
// not empty, else on `row`; its toggles show `row`'s state.
void show_message_context_menu(App &app, const MessageRow &row);

// The Mark menu for the chosen messages.
void show_mark_menu(App &app, const std::vector<int64_t> &ids);
// The pin rule of the Mark menu: 1 (pin) when a shown row among `ids` is not
// pinned, else 0 (unpin), also when none of them is shown.
int64_t pin_value(const std::vector<MessageRow> &rows, const std::vector<int64_t> &ids);

// Forward as attachment of the reader's open message: its raw source as
// "fwa-{id}/{safe subject or "message"}.eml" in a new compose window; a
// message whose source is not stored gives an error notice instead.
void forward_as_attachment(App &app, UiClock::time_point now);

// The toolbar's drop-down menus, drawn into their open pop-up.
void show_new_dropdown(App &app);
void show_refresh_dropdown(App &app);
void show_forward_dropdown(App &app);
void show_mark_dropdown(App &app, const std::vector<int64_t> &ids);
void show_snooze_dropdown(App &app, const std::vector<int64_t> &ids);
void show_move_dropdown(App &app, const std::vector<int64_t> &ids);

}  // namespace corvid
