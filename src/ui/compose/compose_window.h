// One compose window for one frame: the close rules, the title bar, the
// action bar (Send with its menu, the sending account, Discard, Save), the
// fields block, the formatting toolbar, the body editor picked by the
// template, and the "No attachment?" prompt; with them the send checks, the
// Send later times and the attachments added by drops and pastes.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app/app.h"
#include "ui/kit/styled_layout.h"

namespace corvid {

class OpenFilesDialog;

// What the window it is drawn in reports for one frame.
struct ComposeFrameInput {
    bool close_requested = false;                  // its Close button, Alt+F4 or the system
    std::vector<std::filesystem::path> dropped;    // files dropped on it since the last frame
    bool drag_hover = false;                       // files are being dragged over it
    bool embedded = false;                         // drawn inside the main window (no title bar of its own)
};

// What the compose windows draw and ask with; the program sets them, tests
// answer them.
struct ComposeServices {
    OpenFilesDialog *open_files = nullptr;  // "Attach file"; none: nothing opens
    // The clipboard's files (Ctrl+Shift+V, Paste from clipboard); empty: none.
    std::function<std::vector<std::filesystem::path>()> paste_files;
    GlyphSource *cells = nullptr;           // emoji and other characters the atlas lacks
    ImTextureID logo = nullptr;             // the company template's logo
};

// Draws `window` for one frame at the current window of the current
// context; returns the milliseconds after which it wants another frame (0:
// none).
int show_compose_window(ComposeWindow &window, App &app, const std::string &title,
                        const std::vector<Account> &senders, const FoldedContacts &contacts,
                        const ComposeFrameInput &input, const ComposeServices &services, UiClock::time_point now);

// Appends the regular files among `paths` to the draft's attachments, in
// order: unreadable paths and folders are skipped silently, as is a path
// whose text is already attached (byte for byte).
void add_attachments(ComposeWindow &window, const std::vector<std::filesystem::path> &paths);

// The send checks in order; the first failure goes to the error line. When
// they pass the draft is stored and queued (after the undo delay, or at
// `send_at`) and the window closes. A draft the store refuses is not sent:
// the window stays open with the save error, so no message is lost.
void send_compose(App &app, ComposeWindow &window, std::optional<int64_t> send_at, bool skip_attachment_check);

// Whether the body above its quoted text, signature or forwarded message
// speaks of an attached file.
bool mentions_attachment(std::string_view body);

// One Send later entry: its label and its time (Unix seconds).
struct SendPreset {
    std::string label;
    int64_t at = 0;
};
// The Send later entries at `now` in the system's time zone: "In 1 hour"
// always, each local-time entry only when its wall time names exactly one instant.
std::vector<SendPreset> send_presets(int64_t now);
// The instant a "dd.mm.yyyy hh:mm" text names in local time, when it names
// exactly one and that lies after `now`.
std::optional<int64_t> parse_send_time(std::string_view text, int64_t now);

// The text of the save error of Save, close and send.
std::string draft_save_error();

}  // namespace corvid
