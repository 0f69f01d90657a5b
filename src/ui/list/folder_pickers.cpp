// The Move-to folder pickers of the row menu and the toolbar.
#include "ui/list/folder_pickers.h"

#include <imgui.h>

#include <algorithm>

#include "store/folder_roles.h"
#include "ui/app/app.h"
#include "ui/app/folder_tree.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"

namespace corvid {

namespace {

size_t count_of(std::string_view text, std::string_view part) {
    if (part.empty()) return 0;
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The picker in a scroll area no taller than `max_height` (and no shorter
// than 64 points), sized to its rows when they fit.
void picker_in_scroll_area(App &app, const std::vector<int64_t> &ids, const PickerStyle &style, float max_height,
                           float min_width) {
    size_t lines = app.sidebar_accounts.size();
    for (const Folder &f : app.sidebar_folders) lines += f.noselect ? 0 : 1;
    const float wanted = static_cast<float>(lines) * ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().WindowPadding.y * 2;
    const float height = std::clamp(wanted, 64.f, max_height);
    float width = std::max(min_width, 64.f);
    for (const Folder &f : app.sidebar_folders)
        width = std::max(width, measure_text(nullptr, 0, picker_label(f, style)).x + 60);
    if (ImGui::BeginChild("##move-picker", ImVec2(width, height), false)) show_folder_picker(app, ids, style);
    ImGui::EndChild();
}

}  // namespace

std::string picker_label(const Folder &folder, const PickerStyle &style) {
    std::string label;
    for (size_t i = count_of(folder.path, folder.delim); i > 0; --i) label += style.indent;
    if (style.role_icon) label += utf8_of(folder_role_icon(folder.role)) + "  ";
    if (auto shown = role_display_name(folder.role))
        label += *shown;
    else
        label += folder.name;
    return label;
}

void show_folder_picker(App &app, const std::vector<int64_t> &ids, const PickerStyle &style) {
    const Palette &p = palette(app.settings.dark);
    for (const Account &account : app.sidebar_accounts) {
        ImGui::PushID(static_cast<int>(account.id));
        text_label(account.kind == AccountKind::Local ? account.name : account.email, font_family(FontFamily::Bold), 0,
                   &p.muted);
        for (const Folder &folder : build_folder_tree(app.sidebar_folders, account.id)) {
            if (folder.noselect) continue;
            ImGui::PushID(static_cast<int>(folder.id));
            const bool clicked = text_button("##move-to", picker_label(folder, style));
            ImGui::PopID();
            if (clicked) {
                std::erase_if(app.rows, [&](const MessageRow &r) {
                    return std::find(ids.begin(), ids.end(), r.id) != ids.end();
                });
                app.engine->move_messages(ids, folder.id);
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::PopID();
    }
}

void show_move_to_menu(App &app, const std::vector<int64_t> &ids) {
    picker_in_scroll_area(app, ids, kRowMenuPicker, 420, 0);
}

void show_move_list(App &app, const std::vector<int64_t> &ids) {
    picker_in_scroll_area(app, ids, kToolbarPicker, 440, 240);
}

}  // namespace corvid
