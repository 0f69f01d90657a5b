// A compose window's draft as the App keeps it: its title, whether it holds
// anything worth saving, the autosave every 5 seconds while it is edited,
// the save of every window at exit and the dropping of closed windows.
#pragma once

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

}  // namespace corvid
