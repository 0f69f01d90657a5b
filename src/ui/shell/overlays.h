// What lies above or beside the panels: the HTML view's placement and
// failure notice, the mailto link clicked in it, and the agent run's events.
#pragma once

#include <cstdint>
#include <string>

#include "ui/app/app.h"

namespace corvid {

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
