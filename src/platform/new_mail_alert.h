// The desktop new-mail alert: the sound and a small pop-up in the bottom
// right corner of the primary monitor's work area, on a thread and display
// connection of its own (override-redirect, so it never takes the focus).
// Without a display there is no pop-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvid {

// One alert: the account's address, one (sender, subject) line per new
// message, the new messages' ids and whether the sound plays first.
struct NewMailAlert {
    std::string account;
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<int64_t> ids;
    bool play_sound = false;
};

// What one pop-up shows and does.
struct NewMailPopup {
    std::string title;        // first line (bold)
    std::string text;         // second line
    std::string account;      // footer "Corvid Mail · {account}"
    std::string avatar_text;  // inside the circle
    int64_t open_id = 0;      // a left click's request: a message id, -1 several, 0 nothing
    uint32_t avatar_rgb = 0;  // 0xRRGGBB
    bool operator==(const NewMailPopup &) const = default;
};

// The pop-up for an alert with at least one line.
NewMailPopup popup_record(const NewMailAlert &alert);

// A screen rectangle.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect &) const = default;
};
// Where the pop-up goes in `work_area` at `dpi` dots per inch (below 96
// counts as 96): 380 x 104 at 96, 12 from the right and bottom edges.
ScreenRect popup_placement(const ScreenRect &work_area, int dpi);

// Announces new mail without waiting for the pop-up or the sound. With no
// lines it does nothing. A pop-up already on screen is closed.
void show_new_mail_alert(const NewMailAlert &alert);

// Sends a left-button release to the pop-up window, as a click would (the
// screenshot mode's click). False when it could not be sent.
bool click_popup(uint64_t popup_window);

// Tests only: after every paint of a pop-up, `observer` gets the texts as
// drawn (avatar, title, text, footer, each cut to its room). Called on the
// pop-up's thread; an empty function removes it.
void set_popup_text_observer_for_tests(std::function<void(const std::vector<std::string> &)> observer);

// Tests only: how many pop-up threads are still running (a test waits for
// none before it takes its X server away).
int new_mail_popups_running();

// Tests only: every alert that would be shown is handed to `observer`
// instead (an empty function removes it). Called on the emitting thread.
void set_new_mail_alert_observer_for_tests(std::function<void(const NewMailAlert &)> observer);

}  // namespace corvid
