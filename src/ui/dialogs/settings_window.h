// The settings window's body: the tab row, the eight pages and the bottom
// buttons. It edits the dialogs' copy of the settings (stored only by the
// host's save) and starts the few tools that act at once: the mail-client
// registration, the notification test, signatures, the sender lists, backup
// and restore, the data-folder buttons and the clipboard samples.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/desktop_commands.h"
#include "ui/app/app.h"

namespace corvid {

// The file dialogs the settings and data windows open (a folder is picked
// through the App's folder dialog); a missing one opens nothing, as a cancel.
struct FileDialogs {
    SaveDialog *save = nullptr;
    OpenFilesDialog *open = nullptr;
};

// The pages in the order the tab row shows them.
inline constexpr std::array<SettingsTab, kSettingsTabCount> kSettingsTabOrder = {
    SettingsTab::General,  SettingsTab::Mail,  SettingsTab::Signatures, SettingsTab::SpamBlocked,
    SettingsTab::Notifications, SettingsTab::Accounts, SettingsTab::Data,  SettingsTab::CliAi};
// A tab's label in the interface language.
std::string settings_tab_label(SettingsTab tab);

// The window's body, drawn inside the host's frame every frame while the
// window is open; true when "Save" was pressed in this frame.
bool settings_window(App &app, const FileDialogs &dialogs);

// [SECTION] pieces the pages use
// Moves the layout cursor down to the text line of framed controls, so that
// a label drawn next on this line sits level with their texts.
void to_frame_text_line();
// The name a new backup is offered under: "Corvid Mail " and the local date
// of `now` (Unix seconds) as "%Y-%m-%d", then ".corvidbak".
std::string backup_suggested_name(int64_t now);
// The companion's file name and its five sample commands.
inline constexpr std::string_view kCliName = "corvidmail-cli";
extern const std::array<std::string_view, 5> kCliSamples;
// The English instructions for an outside AI agent, naming the companion at `cli`.
std::string ai_agent_instructions(const std::filesystem::path &cli);
// The company template button's label: the company of kCompanyDomain.
std::string company_template_label();
// The sample letter the template preview renders.
extern const std::string_view kTemplatePreviewSample;
// Writes the preview of `templ` as "template-preview.html" into the
// "preview" folder of the browser-files root (private, an old file or link
// of that name replaced, never followed); the path written.
Result<std::filesystem::path> write_template_preview(std::string_view templ);

}  // namespace corvid
