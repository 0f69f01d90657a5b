// The Move-to folder pickers of the row menu and the toolbar.
#include "ui/list/folder_pickers.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "store/folder_roles.h"
#include "ui/app/app.h"
#include "ui/app/folder_tree.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/menus.h"
#include "ui/kit/theme.h"

namespace corvid {

namespace {

// Counts matches that do not overlap, as each search resumes past the whole part just found:
// "a/b/c" holds "/" twice, "aaa" holds "aa" once. An empty part must return early, since find
// would match it at the same position again and the loop would never end.
size_t count_of(std::string_view text, std::string_view part) {
    if (part.empty()) return 0;
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A folder row: its label alone (a picker keeps no icon column).
MenuRowLook folder_row_look() {
    MenuRowLook look;
    look.icon_column = false;
    return look;
}

// The result is a view into `account`, so it must not outlive it.
std::string_view heading_of(const Account &account) {
    return account.kind == AccountKind::Local ? std::string_view(account.name) : std::string_view(account.email);
}

// The picker in a scroll area no taller than `max_height` (and no shorter
// than 64 points), sized to every line it shows, headings and rows, when
// they fit.
void picker_in_scroll_area(App &app, const std::vector<int64_t> &ids, const PickerStyle &style, float max_height,
                           float min_width) {
    const ImGuiStyle &look = ImGui::GetStyle();
    ImFont *bold = font_family(FontFamily::Bold);
    // The row menu passes 0 and so gets the 64 point floor; the toolbar passes 240. Each heading
    // and row below can only widen this.
    float width = std::max(min_width, 64.f), wanted = 0;
    size_t lines = 0;
    for (const Account &account : app.sidebar_accounts) {
        width = std::max(width, std::ceil(measure_text(bold, 0, heading_of(account)).x + 2 * look.FramePadding.x));
        wanted += measure_text(bold, 0, "Ag").y;
        ++lines;
    }
    for (const Folder &f : app.sidebar_folders) {
        // Skipped here because show_folder_picker draws no row for it either; the two loops must
        // agree or the area is sized for lines that never appear.
        if (f.noselect) continue;
        width = std::max(width, menu_row_width(picker_label(f, style), folder_row_look()));
        wanted += kMenuRowHeight;
        ++lines;
    }
    // n lines have n - 1 gaps. The test also keeps the unsigned `lines - 1` from wrapping round
    // when there are no lines.
    if (lines > 1) wanted += static_cast<float>(lines - 1) * look.ItemSpacing.y;
    // std::clamp needs `max_height` to be at least 64; the callers pass 420 and 440. With 420, a
    // wanted 900 becomes 420 and scrolls, and a wanted 30 becomes 64.
    const float height = std::clamp(wanted, 64.f, max_height);
    // A picker taller than its area scrolls: its bar takes room beside the rows.
    if (wanted > height) width += look.ScrollbarSize;
    if (ImGui::BeginChild("##move-picker", ImVec2(width, height), false)) show_folder_picker(app, ids, style);
    // ImGui wants EndChild whatever BeginChild returned, so it stays outside the condition.
    ImGui::EndChild();
}

}  // namespace

std::string picker_label(const Folder &folder, const PickerStyle &style) {
    std::string label;
    // With "/" as the delimiter, the path "Work/Bills/May" gets two indents and "Work" none. An
    // empty delimiter counts as 0, which leaves the label flush left.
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
        // In line with the rows' labels.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetStyle().FramePadding.x);
        text_label(heading_of(account), font_family(FontFamily::Bold), 0, &p.muted);
        for (const Folder &folder : build_folder_tree(app.sidebar_folders, account.id)) {
            if (folder.noselect) continue;
            // All rows share the id "##move-to", so the folder's id is what tells them apart.
            ImGui::PushID(static_cast<int>(folder.id));
            const bool clicked = menu_row("##move-to", picker_label(folder, style), folder_row_look());
            ImGui::PopID();
            if (clicked) {
                // Only the shown rows are dropped here; `ids` stays intact for the engine call
                // that follows.
                std::erase_if(app.rows, [&](const MessageRow &r) {
                    return std::find(ids.begin(), ids.end(), r.id) != ids.end();
                });
                app.engine->move_messages(ids, folder.id);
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
