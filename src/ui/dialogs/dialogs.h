// The dialogs host: once per frame it draws every dialog whose state in the
// App says it is open, always in the same order, and carries out what each
// one hands back in that frame (engine calls, notices, App changes). It keeps
// nothing of its own between frames.
//
// Also here: the two modals (the folder-name dialog and the confirmation
// box), drawn on a layer above the whole window whose backdrop swallows every
// pointer input; they close only through their own buttons.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/app/app.h"
#include "ui/kit/child_windows.h"

namespace corvid {

// The bodies of windows that other work draws inside the host's frames. An
// empty slot leaves its frame empty.
struct DialogBodies {
    // The settings window's body edits `app.dialogs.settings_copy`; true asks to save it.
    std::function<bool(App &)> settings;
    std::function<void(App &)> import_export;
    std::function<void(App &)> contacts;
    // The correspondence window's body, on copies of the address and its
    // entries; gives the id of a message the user clicked.
    std::function<std::optional<int64_t>(App &, const std::string &, const std::vector<HistoryEntry> &)> correspondence;
};

// Where the reader window goes: a native window of `children`, or, without
// them or with `embed` set (the screenshot mode), a window inside the main one.
struct DialogWindows {
    ChildWindows *children = nullptr;
    bool embed = false;
};

// Draws the open dialogs of this frame (step 20 of the frame).
void show_dialogs(App &app, const DialogBodies &bodies = {}, DialogWindows windows = {});

// Opens the settings window on the App's settings, its autostart box ticked
// as the desktop's entry exists now (as stored when there is no desktop).
void open_settings(App &app);

// Saves the settings window's copy: autostart only when it differs from the
// desktop's entry, the language flag, the App's settings (keeping the live
// sort order, pane widths, image blocking, AI agent and account order), the
// engine's store, do-not-disturb, and the notice in the new language.
void save_settings(App &app, const Settings &edited);

// [SECTION] confirmations
// What the confirmation box shows for a request, in the interface language.
struct ConfirmTexts {
    std::string title, message, confirm_label;
};
ConfirmTexts confirm_texts(const ConfirmRequest &request);
// Carries out a confirmed request through the engine.
void run_confirmed(App &app, const ConfirmRequest &request);

enum class ConfirmAnswer : uint8_t { None, Confirmed, Cancelled };
// The confirmation box's contents: bold title, the message, and a red confirm
// button beside "Cancel". None while neither was clicked.
ConfirmAnswer confirm_dialog(const ConfirmTexts &texts);

// [SECTION] folder names
// The folder-name dialog's contents; true when it is finished (a non-blank
// name was handed to the engine, or Cancel). `take_focus` gives its name
// field the keyboard in this frame.
bool folder_name_dialog(App &app, FolderNameDialog &dialog, bool take_focus);

// [SECTION] reader window
// The title of the reader window showing `view`.
std::string reader_window_title(const MessageView &view);

// [SECTION] window titles
// "glyph, two spaces, title" as the dialog windows are headed.
std::string dialog_title(char32_t glyph, std::string_view title);

}  // namespace corvid
