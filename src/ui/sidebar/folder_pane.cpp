// The folder pane and the navigation rail: rebuilt every frame from the
// sidebar data of the last load; nothing here reads the store.
#include "ui/sidebar/folder_pane.h"

#include <algorithm>

#include "base/text.h"
#include "store/folder_roles.h"
#include "ui/app/drag_payloads.h"
#include "ui/app/folder_tree.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/keyboard_focus.h"
#include "ui/kit/theme.h"
#include "ui/sidebar/folder_menu.h"

namespace corvid {
namespace {

// A folder's count by role: the whole content of Junk and Trash, nothing for
// Sent and Drafts, the unread messages otherwise.
int64_t tree_count(const Folder &folder) {
    // The result is the badge's number, and show_sidebar_row draws no badge below 1, so the 0 for
    // Sent and Drafts hides it.
    if (folder.role == folder_role::kJunk || folder.role == folder_role::kTrash) return folder.total;
    if (folder.role == folder_role::kSent || folder.role == folder_role::kDrafts) return 0;
    return folder.unread;
}

// The floating label beside the pointer, above every panel and window.
void paint_drag_label(std::string_view text) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    ImDrawList *d = ImGui::GetForegroundDrawList();
    ImFont *font = font_family(FontFamily::Proportional);
    const ImVec2 ext = text.empty() ? ImVec2(0, 0) : measure_text(font, 13, text);
    // The box starts 14 right of and 6 below the pointer, with 8 points of padding at the sides
    // and 4 above and below. That puts the text at +22, +10; a text of 100 by 13 gets a box of 116
    // by 21.
    const ImVec2 box(m.x + 14, m.y + 6);
    d->AddRectFilled(box, ImVec2(box.x + ext.x + 16, box.y + ext.y + 8), to_imu32(straight_alpha(Rgba{209, 96, 0, 230})),
                     4);
    if (!text.empty()) draw_text(d, font, 13, ImVec2(m.x + 22, m.y + 10), Rgba{255, 255, 255, 255}, text);
}

// One fixed row of Favorites. The filter is what a click opens, and its kind is also the row's id
// key, so no two rows may share a kind. An emphasised row gets a bold label and a "+" badge once
// its count reaches 1.
struct UnifiedRow {
    char32_t icon;
    const char *bulgarian, *english;
    ListFilter filter;
    bool emphasised;
};

}  // namespace

float folder_indent(const Folder &folder) {
    size_t depth = 0;
    // An empty delimiter has to be skipped: find would match it at the same place again and again,
    // and the loop would not end.
    if (!folder.delim.empty())
        for (size_t at = folder.path.find(folder.delim); at != std::string::npos;
             at = folder.path.find(folder.delim, at + folder.delim.size()))
            ++depth;
    // A path "A/B/C" with the delimiter "/" has two levels and gives 18 + 28 = 46. From six levels
    // on the result stays at 18 + 84 = 102, so deep folders keep room for their names.
    return 18 + std::min(14.f * static_cast<float>(depth), 84.f);
}

std::string folder_drag_label(const Folder &folder) {
    return utf8_of(folder_role_icon(folder.role)) + "  " + folder_display_name(folder);
}

void show_folder_tree(SidebarFrame &f) {
    App &app = f.app;
    const bool dark = app.settings.dark;
    // Rows must touch each other, so the vertical spacing is 0 until the pop at the end; the gaps
    // between groups are explicit dummies.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));

    const RowResponse fav = show_header_row(sidebar_row_id("favorites", 0), U'\uE734', tr("Любими", "Favorites"),
                                            app.favorites_open, std::nullopt, dark);
    // Flipped before the test below, so the section opens or closes in the same frame as the
    // click.
    if (fav.clicked) app.favorites_open = !app.favorites_open;
    if (app.favorites_open) {
        const UnifiedRow unified[] = {
            {U'\uE8F1', "Всички входящи", "All inboxes", ListFilter::all_inboxes(), true},
            {U'\uE8BD', "Непрочетени", "Unread", ListFilter::unread(), false},
            {U'\uE7C1', "С флаг", "Flagged", ListFilter::flagged(), false},
            {U'\uE8ED', "Изходяща", "Outbox", ListFilter::outbox(), true},
            {U'\uE70B', "Локални чернови", "Local drafts", ListFilter::local_drafts(), false},
        };
        // The Unread row shows the inbox count too, not a count of all unread mail.
        const int64_t counts[] = {app.unread_inbox, app.unread_inbox, 0, app.outbox_pending, app.draft_count};
        for (size_t i = 0; i < std::size(unified); ++i) {
            const std::string label = tr(unified[i].bulgarian, unified[i].english);
            // With no folder the row can be neither dragged nor used as a drop target.
            show_sidebar_row(f, {.section = "unified", .icon = unified[i].icon, .label = label, .count = counts[i],
                                 .emphasised = unified[i].emphasised, .filter = unified[i].filter, .indent = 18, .folder = std::nullopt});
        }
        for (const Folder &folder : app.sidebar_folders) {
            if (!folder.favorite) continue;
            const auto account = std::find_if(app.sidebar_accounts.begin(), app.sidebar_accounts.end(),
                                              [&](const Account &a) { return a.id == folder.account_id; });
            // Favorites mix folders of several accounts, so the account's name tells equal names
            // apart, as in "Projects · Work". If the account is not listed, nothing follows the
            // dot.
            const std::string label = folder_display_name(folder) + " \u00B7 " +
                                      (account == app.sidebar_accounts.end() ? std::string() : account->name);
            // A favourite folder also has a row in its account's tree; the different section name
            // keeps the two ids apart. The count here is the unread mail whatever the role, unlike
            // tree_count.
            const RowResponse r =
                show_sidebar_row(f, {.section = "favorite", .icon = folder_role_icon(folder.role), .label = label,
                                     .count = folder.unread, .emphasised = folder.role == folder_role::kInbox,
                                     .filter = ListFilter::folder(folder.id), .indent = 18, .folder = folder.id});
            show_folder_context_menu(f, r, folder);
        }
    }
    ImGui::Dummy(ImVec2(0, 4));

    // The loop runs over a sorted copy, so an account dropped in show_account_row can change the
    // saved order without disturbing it. The new order shows in the next frame.
    for (const Account &account : ordered_accounts(app.sidebar_accounts, app.settings.account_order)) {
        show_account_row(f, account);
        // Tested after the account row is drawn, because a click there changes this set; the tree
        // then folds or unfolds in the same frame.
        if (app.collapsed_accounts.contains(account.id)) continue;
        for (const Folder &folder : build_folder_tree(app.sidebar_folders, account.id)) {
            const std::string name = folder_display_name(folder);
            const float indent = folder_indent(folder);
            // A folder that cannot be selected gets a row that opens nothing, cannot be dragged
            // and takes no drops, yet it still has the context menu below.
            const RowResponse r =
                folder.noselect
                    ? show_plain_folder_row(f, folder.id, name, indent)
                    : show_sidebar_row(f, {.section = "tree", .icon = folder_role_icon(folder.role), .label = name,
                                           .count = tree_count(folder), .emphasised = folder.role == folder_role::kInbox,
                                           .filter = ListFilter::folder(folder.id), .indent = indent,
                                           .folder = folder.id});
            show_folder_context_menu(f, r, folder);
        }
        ImGui::Dummy(ImVec2(0, 4));
    }

    ImGui::Dummy(ImVec2(0, 8));
    const float h = ImGui::GetFrameHeight();
    ImGui::Dummy(ImVec2(12, h));
    ImGui::SameLine(0, 0);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    const std::string add = utf8_of(U'\uE710') + "  " + tr("Добави акаунт", "Add account");
    const bool add_clicked = text_button("##add-account", add);
    tab_stop();
    // No account given means a new one; the account menu passes the existing account instead.
    if (add_clicked) open_account_editor(app.dialogs, std::nullopt);
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PopStyleVar();
}

bool show_folder_pane(SidebarFrame &f, ImVec2 min, ImVec2 max) {
    App &app = f.app;
    ImGui::SetCursorScreenPos(min);
    // The spaces below are exact: no item spacing between them.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::Dummy(ImVec2(0, 8));
    const float h = ImGui::GetFrameHeight();
    // Taken before the dummy moves the cursor on. The heading is painted straight into the draw
    // list and takes no layout space, so the dummy after it reserves its line.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    draw_text(ImGui::GetWindowDrawList(), font_family(FontFamily::Bold), 17, ImVec2(at.x + 12, at.y + h / 2),
              palette(app.settings.dark).text, tr("Поща", "Mail"), TextAnchor::LeftCentre);
    ImGui::Dummy(ImVec2(max.x - min.x, h));
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PopStyleVar();
    // Where the tree begins: with min.y at 100 and a frame height of 20, the heading takes 8 + 20
    // + 4 and top is 132.
    const float top = ImGui::GetCursorScreenPos().y;
    // The height is kept at 1 or more because ImGui reads 0 or a negative size as "fill what is
    // left". EndChild has to be called even when BeginChild returns false.
    if (ImGui::BeginChild("##folder-tree", ImVec2(max.x - min.x, std::max(1.f, max.y - top)), false))
        show_folder_tree(f);
    ImGui::EndChild();

    // The floating label of a dragged account or folder that is still listed.
    if (!ImGui::IsMousePosValid()) return false;
    const ImGuiPayload *payload = ImGui::GetDragDropPayload();
    // The payload's type decides which list is searched. An id that is no longer listed falls
    // through to the final return, so no label and no hand are shown for it.
    if (const auto id = dragged_id(payload, kAccountDragType)) {
        for (const Account &a : app.sidebar_accounts)
            if (a.id == *id) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                // An account without a name is shown by its mail address.
                paint_drag_label(a.name.empty() ? a.email : a.name);
                return true;
            }
    } else if (const auto fid = dragged_id(payload, kFolderDragType)) {
        for (const Folder &folder : app.sidebar_folders)
            if (folder.id == *fid) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                paint_drag_label(folder_drag_label(folder));
                return true;
            }
    }
    // Reached when nothing is dragged, when something else such as messages is dragged, or when
    // the dragged item has left the lists.
    return false;
}

}  // namespace corvid
