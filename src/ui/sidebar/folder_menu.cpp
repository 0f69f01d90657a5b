// The folder menu. It acts only through the engine, the file dialogs and the
// dialog states; deleting and emptying are confirmed by the dialogs host.
#include "ui/sidebar/folder_menu.h"

#include <algorithm>

#include "base/text.h"
#include "mime/text_utils.h"
#include "store/folder_roles.h"
#include "ui/app/notices.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/menus.h"
#include "ui/kit/theme.h"

namespace corvid {
namespace {

// A plain menu entry: its label alone (the menu has no icons); a click
// closes the menu.
bool menu_button(int index, std::string_view label, Rgba colour) {
    MenuRowLook look;
    look.icon_column = false;
    look.colour = colour;
    look.min_width = 220;
    // All entries share the label id "##folder-entry", so the index is what tells them apart; it
    // must be unique within the menu.
    ImGui::PushID(index);
    const bool clicked = menu_row("##folder-entry", label, look);
    ImGui::PopID();
    return clicked;
}

// An account that is no longer in the sidebar's list counts as not IMAP, which hides the entry for
// older mail.
bool is_imap_account(const App &app, int64_t account_id) {
    return std::any_of(app.sidebar_accounts.begin(), app.sidebar_accounts.end(),
                       [&](const Account &a) { return a.id == account_id && a.kind == AccountKind::Imap; });
}

}  // namespace

std::string folder_display_name(const Folder &folder) {
    if (auto shown = role_display_name(folder.role)) return *shown;
    return folder.name;
}

// The name is made safe before ".mbox" is added, so the ending is kept as it is.
std::string mbox_export_name(const Folder &folder) { return safe_file_name(folder_display_name(folder)) + ".mbox"; }

// Each entry is drawn and tested in one expression. A condition standing before menu_button hides
// the entry, one standing after it leaves the entry visible and only stops its action. The indexes
// are fixed, so a hidden entry does not shift the ids of the others.
void show_folder_menu_items(App &app, MenuServices &menu, const Folder &folder, bool imap) {
    const Rgba text = palette(app.settings.dark).text;
    const bool junk_or_trash = folder.role == folder_role::kJunk || folder.role == folder_role::kTrash;
    if (menu_button(0, tr("Маркирай всички като прочетени", "Mark all as read"), text))
        app.engine->mark_folder_read(folder.id);
    if (!folder.favorite && menu_button(1, tr("Добави в любими", "Add to favorites"), text))
        app.engine->mark_folder_favorite(folder.id, true);
    if (folder.favorite && menu_button(2, tr("Махни от любими", "Remove from favorites"), text))
        app.engine->mark_folder_favorite(folder.id, false);
    if (imap && menu_button(3, tr("Зареди по-стари писма (още 1000)", "Load older messages (1000 more)"), text))
        app.engine->load_older_messages(folder.id);
    ImGui::Separator();
    // The first id is the parent of the new folder and the second the folder to rename. Here only
    // the parent is set; "Rename" below sets only the second and fills in the present name.
    if (menu_button(4, tr("Нова подпапка…", "New subfolder…"), text))
        app.dialogs.folder_dialog = FolderNameDialog{folder.id, std::nullopt, "", folder.account_id};
    // Folders with a role can be neither renamed nor deleted from here.
    if (folder.role.empty()) {
        if (menu_button(5, tr("Преименувай…", "Rename…"), text))
            app.dialogs.folder_dialog = FolderNameDialog{std::nullopt, folder.id, folder.name, 0};
        // Only asks the question: the folder's name is for the text, its id for the action.
        if (menu_button(6, tr("Изтрий папката…", "Delete folder…"), kErrorRed))
            app.dialogs.confirm = confirm::DeleteFolder{folder.name, folder.id};
    }
    if (junk_or_trash && menu_button(7, tr("Изпразни…", "Empty…"), kErrorRed))
        app.dialogs.confirm = confirm::EmptyFolder{folder_display_name(folder), folder.id};
    ImGui::Separator();
    // The dialogs run to their end here: the window waits for them.
    if (menu_button(8, tr("Износ като MBOX…", "Export as MBOX…"), text) && menu.save_dialog) {
        // No path means no export job.
        if (auto path = ask_save_path(app, *menu.save_dialog, SaveFileRequest{mbox_export_name(folder), "", ""}))
            app.engine->run_data_job(data_job::ExportMbox{folder.id, std::move(*path)});
    }
    if (menu_button(9, tr("Внос на EML файлове тук…", "Import EML files here…"), text) && menu.open_dialog) {
        // An empty answer, as when no file was chosen, starts no import.
        auto files = menu.open_dialog->ask(OpenFilesRequest{"EML", {"eml"}});
        if (!files.empty()) app.engine->run_data_job(data_job::ImportMessageFiles{std::move(files), folder.id});
    }
}

// Has to be called in each frame the row is drawn, since an ImGui popup closes when BeginPopup is
// not reached. The row's id is pushed around both opening and drawing, so both mean the same popup
// and every row has its own.
void show_folder_context_menu(SidebarFrame &f, const RowResponse &row, const Folder &folder) {
    ImGui::PushOverrideID(row.id);
    if (row.right_clicked) ImGui::OpenPopup("##folder-menu");
    if (ImGui::BeginPopup("##folder-menu")) {
        // Its own copy: the entries may change the App's lists.
        const Folder copy = folder;
        // Without menu services the popup opens empty.
        if (f.menu) show_folder_menu_items(f.app, *f.menu, copy, is_imap_account(f.app, copy.account_id));
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

}  // namespace corvid
