// The bodies of the settings and data windows the dialogs host draws: the
// settings window, import and export, contacts and correspondence.
#pragma once

#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/settings_window.h"

namespace corvid {

// The import and export window's contents: each button opens its file
// dialog and hands one data job to the engine.
void import_export_window(App &app, const FileDialogs &dialogs);

// The host's bodies, opening files through `dialogs`.
DialogBodies data_window_bodies(const FileDialogs &dialogs);

}  // namespace corvid
