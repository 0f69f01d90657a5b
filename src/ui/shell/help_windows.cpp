// The shortcut table, the About window and their drawing.
#include "ui/shell/help_windows.h"

#include <imgui.h>

#include "base/text.h"
#include "platform/data_dir.h"
#include "platform/desktop_commands.h"
#include "ui/app/app.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"

namespace corvid {

// Supplies the fixed table of shortcuts and draws two optional windows, one listing that table and
// one showing the program's name, version and data folder. show_help_windows works in ImGui's
// immediate style, so it has to be called in every frame in which a window should stay visible.
// The flags app.shortcuts_open and app.about_open decide what is drawn, and ImGui clears them
// through the pointer given to Begin when the close button is pressed. Texts are chosen by tr on
// each call, so neither titles nor descriptions are kept in one language. The table only describes
// keys; nothing here binds them.
const std::array<ShortcutRow, 15> &shortcut_rows() {
    // The row count is part of the type, here and in the header, so a new row needs both changed.
    // A surplus row fails to compile, but a missing one compiles and leaves null pointers where
    // the drawing expects text.
    static const std::array<ShortcutRow, 15> rows = {{
        {"Ctrl+N", "Ново писмо", "New message"},
        {"Ctrl+R", "Отговор", "Reply"},
        {"Ctrl+Shift+R", "Отговор до всички", "Reply all"},
        {"Ctrl+F", "Препрати", "Forward"},
        {"Ctrl+Enter", "Изпрати (в новото писмо)", "Send (in compose)"},
        {"Ctrl+E", "Търсене", "Search"},
        {"Ctrl+Q / Ctrl+U", "Прочетено / непрочетено", "Read / unread"},
        {"Insert", "Флаг", "Flag"},
        {"Delete / Shift+Delete", "Изтрий / окончателно", "Delete / permanently"},
        {"Ctrl+Shift+A", "Архивирай", "Archive"},
        {"Ctrl+A", "Избери всички", "Select all"},
        {"Ctrl+P", "Печат", "Print"},
        {"F5 / F9", "Провери пощата", "Check mail"},
        {"↑ / ↓", "Предишно / следващо писмо", "Previous / next message"},
        {"Ctrl+B / Ctrl+I / Ctrl+U", "Удебелен / курсив / подчертан (в новото писмо)",
         "Bold / italic / underline (in compose)"},
    }};
    return rows;
}

std::string shortcuts_window_title() {
    return utf8_of(0xE765) + "  " + tr("Клавишни комбинации", "Keyboard shortcuts");
}

std::string about_window_title() { return tr("За програмата", "About"); }

void show_help_windows(App &app) {
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    const Palette &p = palette(app.settings.dark);
    if (app.shortcuts_open) {
        // ImGui takes the window's identity only from "###" onwards, so the title may change with
        // the language while the window stays the same one.
        const std::string title = shortcuts_window_title() + "###shortcuts";
        // The pivot of 0.5 centres the window itself, not its corner. The Appearing condition
        // applies this only when the window opens, so it can be dragged afterwards.
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        if (ImGui::Begin(title.c_str(), &app.shortcuts_open, flags)) {
            ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(12, 3));
            if (ImGui::BeginTable("##keys", 2, ImGuiTableFlags_SizingFixedFit)) {
                for (const auto &r : shortcut_rows()) {
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::PushFont(font_family(FontFamily::Monospace));
                    ImGui::TextUnformatted(r.keys);
                    ImGui::PopFont();
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(tr(r.bulgarian, r.english).c_str());
                }
                ImGui::EndTable();
            }
            ImGui::PopStyleVar();
        }
        // End must follow Begin even when Begin returned false, unlike EndTable above, which is
        // called only after a successful BeginTable.
        ImGui::End();
    }
    if (app.about_open) {
        const std::string title = about_window_title() + "###about";
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        if (ImGui::Begin(title.c_str(), &app.about_open, flags)) {
            ImDrawList *d = ImGui::GetWindowDrawList();
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImFont *regular = ImGui::GetFont();
            ImFont *bold = font_family(FontFamily::Bold);
            // The measured text keeps its trailing space, so the bold part starts after a natural
            // gap: if it measures 90 points, the bold text begins at at.x + 90.
            const ImVec2 first = regular->CalcTextSizeA(26, FLT_MAX, 0, "Corvid ");
            const ImVec2 second = bold->CalcTextSizeA(26, FLT_MAX, 0, "Mail Rivorovorori");
            d->AddText(regular, 26, at, to_imu32(kAccent), "Corvid ");
            d->AddText(bold, 26, ImVec2(at.x + first.x, at.y), to_imu32(p.text), "Mail Rivorovorori");
            // Text added to the draw list does not move the layout cursor; this reserves its area,
            // or the version line would be drawn over the name.
            ImGui::Dummy(ImVec2(first.x + second.x, std::max(first.y, second.y)));
            ImGui::Text("%s %s", tr("Версия", "Version").c_str(), kVersion);
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(p.muted.r / 255.f, p.muted.g / 255.f, p.muted.b / 255.f, 1));
            ImGui::TextUnformatted(kAboutTagline);
            ImGui::Dummy(ImVec2(0, 6));
            const std::string folder = data_dir().string();
            ImGui::TextUnformatted(folder.c_str());
            ImGui::PopStyleColor();
            if (ImGui::Button(tr("Отвори папката с данни", "Open data folder").c_str())) open_with_desktop(data_dir());
        }
        ImGui::End();
    }
}

}  // namespace corvid
