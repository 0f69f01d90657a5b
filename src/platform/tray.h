// The tray icon: a StatusNotifierItem with a com.canonical.dbusmenu menu on
// the session bus, served by a thread and bus connection of its own (sd-bus,
// loaded on first use). The window's thread hands the state over; the tray's
// thread answers the bus and sends the change signals. The menu's choices
// only set TRAY_ACTION / DO_NOT_DISTURB and ask the window for a frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvid {

// Creates the tray icon with the menu texts of the current language and
// `dnd` as the do-not-disturb state, and registers it with the desktop's
// StatusNotifierWatcher, waiting at most about a second. Returns the reason
// when it could not register now (no session bus, no watcher); the icon
// still waits for a watcher that appears later. Call from one thread only.
std::optional<std::string> create_tray_icon(bool dnd);
// The tooltip and badge for `unread` (below 1: none) and the check mark.
void update_tray_icon(int64_t unread, bool dnd);
// Takes the icon off the bus and ends its thread.
void remove_tray_icon();
// Whether a watcher shows the icon now (a hidden window can come back).
bool tray_registered();
// Tells the tray whether the main window is hidden: a watcher that goes away
// while it is hidden brings the window back, since nothing else could.
void set_tray_window_hidden(bool hidden);

// The tooltip for an unread count.
std::string tray_tooltip(int64_t unread);
// The icon as the item's IconPixmap wants it: ARGB32 in network byte order.
std::vector<uint8_t> tray_icon_argb(bool badge);

}  // namespace corvid
