// Requests from outside the window: the command file "ipc.txt" (the
// companion and a second start of the program), the tray menu's code and the
// new-mail pop-up's choice. Each is taken once and carried out in a frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/app/app.h"

namespace corvid {

namespace ipc {
struct Mailto {
    std::string url;
};
struct Refresh {};
struct ShowSearch {
    std::string query;
};
struct ShowIds {
    std::string title, ids;          // both trimmed
    std::optional<int64_t> open_id;  // the ids are exactly one id
};
struct Raise {};
}  // namespace ipc

using IpcAction = std::variant<ipc::Mailto, ipc::Refresh, ipc::ShowSearch, ipc::ShowIds, ipc::Raise>;

// What a command file's text asks for.
IpcAction parse_ipc_text(std::string_view text);

// Carries out one command; true when the main window is to come to the front.
bool apply_ipc_action(App &app, const IpcAction &action, UiClock::time_point now);

// Step 6 of the frame: when more than 700 ms passed since the last look,
// takes and carries out the command in the data folder's "ipc.txt". Returns
// whether the window is to come to the front; `repaint_ms` is set when a
// wake-up came too early and the look waits for its turn.
bool look_at_ipc(App &app, UiClock::time_point now, int &repaint_ms);

// What the tray's code asks of the window.
struct TrayOutcome {
    bool close = false;  // exit: the main window is told to close
};
// Step 4: carries out a tray code (1 new message, 2 check mail, 3
// do-not-disturb from `dnd`, 4 exit; others nothing).
TrayOutcome apply_tray_code(App &app, uint8_t code, bool dnd);
// Step 5: carries out the pop-up's choice (-1 the unread view, an id opens it).
void apply_popup_choice(App &app, int64_t id);

// The compose window `open_mailto` opens: To, Cc, Bcc, Subject and Body of
// the URL and the first account that can send.
void open_mailto(App &app, std::string_view url);

}  // namespace corvid
