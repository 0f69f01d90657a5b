// What lies above or beside the panels: the compose windows with their
// titles and autosave, the HTML view's placement and failure notice, the
// mailto link clicked in it, and the agent run's events.
#pragma once

#include <cstdint>
#include <string>

#include "ui/app/app.h"

namespace corvid {

// A compose window's title: its subject (untrimmed) unless blank, else
// "[no subject]"; then " - " and "New message".
std::string compose_title(const Draft &draft);
// Whether a draft holds anything worth saving: a To, subject or body with
// more than white space, or an attachment. Cc and Bcc alone do not count.
bool draft_has_content(const Draft &draft);

// Stores a dirty window's draft when it has content (the new id goes into
// the draft); stamps the save time. False when the store refused it: the
// window then stays dirty, so the next save tries again.
bool autosave_compose_draft(ComposeWindow &window, App &app, UiClock::time_point now);
// Saves a dirty, open compose window whose last save is more than 5 s old.
// Returns true while it is still dirty afterwards (the frame repaints in 5 s).
bool autosave_compose(App &app, ComposeWindow &window, UiClock::time_point now);
// At exit: every dirty window with content is saved.
void save_all_compose(App &app, UiClock::time_point now);
// Drops closed windows, keeping the order of the rest.
void drop_closed_compose(App &app);

// A length in points as whole pixels: rounded, not-a-number as 0, saturated
// to the 32-bit range.
int32_t points_to_pixels(float points, float pixels_per_point);

// Whether the HTML view may be shown in this frame: nothing that has to
// appear over the reader is open.
bool html_view_may_show(const App &app, bool popup_open);
// Step 23: places the requested view or hides it; the request is taken either way.
void place_html_view(App &app, bool may_show, float pixels_per_point);
// Step 24: a mailto link clicked in the view opens a compose window.
void take_html_link(App &app);
// Step 25: a failure of the view becomes one red notice, in the first frame only.
void take_html_failure(App &app);

// Step 14: the agent run's events into the conversation; a finished run is
// released; a tool line or the end reloads the list, the sidebar and the
// important senders.
void drain_ai_events(App &app);

}  // namespace corvid
