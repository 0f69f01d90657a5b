// The main window's keyboard shortcuts: the guard that keeps them out of
// text fields and dialogs, and the table of keys and what each one does.
#pragma once

#include <bitset>
#include <cstdint>

#include "ui/app/app.h"

namespace corvid {

// The keys the shortcuts look at.
enum class Key : uint8_t { N, R, F, I, P, E, Q, U, A, Insert, Delete, F5, F9, Down, Up, Escape, Count };

// One frame's keyboard as the toolkit reports it for the main window.
struct KeyFrame {
    std::bitset<static_cast<size_t>(Key::Count)> pressed;  // pressed in this frame (Up and Down: repeats count)
    bool ctrl = false, shift = false;
    void press(Key k) { pressed.set(static_cast<size_t>(k)); }
    bool was_pressed(Key k) const { return pressed.test(static_cast<size_t>(k)); }
};

// Whether the shortcuts may run: no widget holds the keyboard and no dialog
// that takes it is open.
bool shortcuts_allowed(const App &app, bool widget_has_focus);

// Runs every row of the table against one frame's keys.
ShortcutOutcome run_shortcuts(App &app, const KeyFrame &keys, UiClock::time_point now);

}  // namespace corvid
