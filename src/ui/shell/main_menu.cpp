// The main menu's rows, their rules and what each one does.
#include "ui/shell/main_menu.h"

#include <imgui.h>

#include "base/text.h"
#include "ui/app/notices.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/menus.h"
#include "ui/kit/theme.h"
#include "ui/list/view_menus.h"
#include "ui/reader/reader.h"

namespace corvid {

// Turns fixed tables of rows into the main menu and carries out the row that was picked.
// show_main_menu draws the rows, remembers a click and hands it to run_menu_item once all rows are
// drawn. That function mostly sets flags or dialog state on App instead of drawing windows itself,
// and turns to the engine for backups, contacts and statistics. Its result is true only for Exit,
// and show_main_menu passes it on to its caller. Rows of the View and Mail submenus are handled by
// their own functions and do not pass through run_menu_item here.
const std::array<MenuEntryText, 13> &main_menu_entries() {
    // The order here is the order on screen, and show_main_menu places its separators by row
    // index, so moving or adding a row means adjusting those indices.
    static const std::array<MenuEntryText, 13> rows = {{
        {MenuItem::Print, 0xE749, "Печат…", "Print…", "Ctrl+P", false},
        {MenuItem::Backup, 0xE74E, "Резервно копие…", "Backup…", "", false},
        {MenuItem::ImportExport, 0xE8B5, "Внос и износ (eM Client, EML, MBOX, vCard)…",
         "Import & export (eM Client, EML, MBOX, vCard)…", "", false},
        {MenuItem::Settings, 0xE713, "Настройки…", "Settings…", "", false},
        {MenuItem::Accounts, 0xE715, "Акаунти…", "Accounts…", "", false},
        {MenuItem::AddAccount, 0xE710, "Добави акаунт…", "Add account…", "", false},
        {MenuItem::Contacts, 0xE716, "Контакти…", "Contacts…", "", false},
        {MenuItem::Statistics, 0xE9D9, "Статистика и диагностика…", "Statistics & diagnostics…", "", false},
        {MenuItem::Ai, 0xE943, "AI помощник", "AI assistant", "Ctrl+I", false},
        {MenuItem::View, 0xE793, "Изглед", "View", "", true},
        {MenuItem::Mail, 0xE715, "Поща", "Mail", "", true},
        {MenuItem::Help, 0xE946, "Помощ", "Help", "", true},
        {MenuItem::Exit, 0xE7E8, "Изход", "Exit", "", false},
    }};
    return rows;
}

const std::array<MenuEntryText, 2> &help_menu_entries() {
    static const std::array<MenuEntryText, 2> rows = {{
        {MenuItem::Shortcuts, 0xE765, "Клавишни комбинации", "Keyboard shortcuts", "", false},
        {MenuItem::About, 0xE946, "За програмата", "About", "", false},
    }};
    return rows;
}

bool menu_entry_enabled(const App &app, MenuItem item) {
    // Print is the only row that can be greyed out. run_menu_item checks reader_view again, so a
    // direct call without an open message does nothing.
    return item != MenuItem::Print || app.reader_view != nullptr;
}

std::string backup_file_name(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    // The date takes ten characters and a terminator, which fits in 16. Backups made on the same
    // local day are offered the same name.
    char date[16] = {};
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return std::string("Corvid Mail ") + date + ".db";
}

bool run_menu_item(App &app, MenuItem item, MenuServices &services) {
    switch (item) {
        case MenuItem::Print:
            if (app.reader_view) print_message(*app.reader_view);
            break;
        case MenuItem::Backup: {
            // Without a save dialog the row does nothing; likewise no job starts when no path
            // comes back.
            if (!services.save_dialog) break;
            const SaveFileRequest request{backup_file_name(services.now), "Corvid Mail backup", "db"};
            if (auto path = ask_save_path(app, *services.save_dialog, request)) app.engine->run_data_job(data_job::Backup{std::move(*path)});
            break;
        }
        case MenuItem::ImportExport: app.dialogs.import_export_open = true; break;
        case MenuItem::Settings: open_settings(app); break;
        case MenuItem::Accounts:
            open_settings(app);
            // Set after open_settings, so that this tab overrides whichever one that call leaves
            // selected.
            app.dialogs.settings_tab = SettingsTab::Accounts;
            break;
        case MenuItem::AddAccount: open_account_editor(app.dialogs, std::nullopt); break;
        case MenuItem::Contacts:
            app.engine->refresh_contacts();
            app.dialogs.contacts_open = true;
            break;
        case MenuItem::Statistics:
            // The rows are gathered before the window is flagged open, so it has its data from the
            // first drawing.
            app.dialogs.statistics_rows = app.engine->collect_statistics();
            app.dialogs.statistics_open = true;
            break;
        case MenuItem::Ai: {
            const bool was_open = app.ai_panel_open;
            // The row is a toggle, and the prompt asks for focus only on opening. Opening also
            // closes the sender pane, which shares the place on the right; closing does not bring
            // it back.
            app.ai_panel_open = app.ai_focus_prompt = !was_open;
            if (!was_open) app.sender_pane_open = false;
            break;
        }
        case MenuItem::Shortcuts: app.shortcuts_open = true; break;
        case MenuItem::About: app.about_open = true; break;
        case MenuItem::Exit: app.exiting = true; return true;
        // These rows only open submenus, so there is nothing to run.
        case MenuItem::View:
        case MenuItem::Mail:
        case MenuItem::Help: break;
    }
    return false;
}

bool show_main_menu(App &app, MenuServices &services) {
    ImGui::Dummy(ImVec2(250, 0));
    bool close = false;
    // The action is put off until the loop ends, so it cannot change App's state while the
    // remaining rows are still being drawn.
    std::optional<MenuItem> chosen;
    const auto &rows = main_menu_entries();
    for (size_t i = 0; i < rows.size(); ++i) {
        const MenuEntryText &e = rows[i];
        const std::string label = tr(e.bulgarian, e.english);
        if (e.submenu) {
            // The ids are fixed and untranslated, so a submenu keeps its identity when the
            // language changes.
            const char *id = e.item == MenuItem::View ? "##view" : e.item == MenuItem::Mail ? "##mail" : "##help";
            if (begin_submenu_row(id, label, e.icon)) {
                if (e.item == MenuItem::Help) {
                    for (const auto &h : help_menu_entries())
                        if (show_menu_entry(h.icon, tr(h.bulgarian, h.english), "", true)) chosen = h.item;
                }
                if (e.item == MenuItem::View) show_view_menu(app);
                if (e.item == MenuItem::Mail) show_mail_menu(app);
                end_submenu_row();
            }
        } else if (show_menu_entry(e.icon, label, e.shortcut, menu_entry_enabled(app, e.item))) {
            chosen = e.item;
        }
        // Separators follow Import & export (2), the AI assistant (8) and Help (11), which leaves
        // Exit in a group of its own.
        if (i == 2 || i == 8 || i == 11) ImGui::Separator();
    }
    if (chosen) close = run_menu_item(app, *chosen, services);
    return close;
}

}  // namespace corvid
