// The reading pane: which of its states it shows (an open failure, nothing
// chosen, a message on its way, a message shown), the read mark, one open
// message drawn top to bottom (action bar, header, Cc, authentication,
// warnings, report, body area), and the reader's two pages for the browser.
//
// The reader's switches live in the App (show_images_for, show_as_text,
// show_headers, the trust answer and the text view's scroll offsets); this
// file keeps no state of its own.
#pragma once

#include <imgui.h>

#include "mime/message_view.h"
#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/reader/reply_forward.h"

namespace corvid {

// The body of the "##reader" panel: its content rectangle (screen points)
// and the frame's time. Returns the delay in ms after which the pane wants
// to be drawn again (the read mark falling due, the spinner turning), 0 for
// none.
int show_reader_panel(App &app, ImVec2 min, ImVec2 max, UiClock::time_point now);

// One open message, drawn at the layout cursor of the current window down
// to its bottom. `standalone` is set in a message window of its own: the
// reply buttons show, the body is always the text view, and identities
// differ from the main pane's.
void show_reader(App &app, const MessageView &view, bool standalone);

// A label in a column centred in the pane; a text wider than the pane wraps.
void centred_label(const std::string &text, Rgba colour);
// The busy indicator: an arc turning once a second, one interactive row
// high, centred in the pane.
void spinner(UiClock::time_point now, Rgba colour);

// Writes the print page of the message and hands it to the desktop's
// browser; a failed write or start stays silent.
void print_message(const MessageView &view);
// The same for the browser copy of the message's HTML version.
void open_html_in_browser(const MessageView &view);

}  // namespace corvid
