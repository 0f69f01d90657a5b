// The reader's More button and menu.
#include "ui/reader/reader_more.h"

#include <imgui.h>

#include <string>

#include "base/text.h"
#include "ui/app/notices.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/keyboard_focus.h"
#include "ui/kit/menus.h"
#include "ui/kit/theme.h"
#include "ui/reader/reader.h"
#include "ui/reader/reader_text.h"
#include "ui/reader/sender_actions.h"

namespace corvid {
namespace {

// Draws a button that toggles a pop-up menu and carries out the entry picked for the open message.
// On each frame the button's press and click are weighed against two flags kept from the frame
// before, which decides whether the pop-up opens; while it is open, its content is drawn in the
// same pass. Entries act at once, through the engine, the print and browser helpers or the App's
// show_headers switch. Storing the sender as a contact ends in a toast, for success and failure
// alike.
constexpr char32_t kIconMore = 0xE712, kIconPrint = 0xE749, kIconSave = 0xE74E, kIconBrowser = 0xE8A7,
                   kIconHeaders = 0xE943, kIconHistory = 0xE81C, kIconContact = 0xE77B;

}  // namespace

void show_more_button(App &app, const MessageView &view, bool standalone) {
    // The pop-up calls and both stored flags must stay inside this scope: their ids are hashed
    // from it, which keeps the two kinds of window from sharing a menu state.
    ImGui::PushID(standalone ? "more-standalone" : "more");
    const bool clicked = icon_button("##more", kIconMore, "", true);
    tab_stop();
    const bool pressed = ImGui::IsItemActivated();
    // 260 matches the width the menu's content reserves, so the menu lines up with the button's
    // right edge: an edge at 900 gives 640, one at 200 gives -60, raised to 0 when the position is
    // set.
    const ImVec2 below(ImGui::GetItemRectMax().x - 260, ImGui::GetItemRectMax().y);
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        text_label(tr("Още", "More"));
        ImGui::EndTooltip();
    }
    // Whether the menu was open when the press began is the toolkit's pop-up
    // state of the last frame, kept in the toolkit's storage for this button.
    ImGuiStorage *storage = ImGui::GetStateStorage();
    const ImGuiID was_open = ImGui::GetID("##was-open"), press_open = ImGui::GetID("##press-open");
    MenuOpener opener;
    opener.menu_was_open = storage->GetBool(was_open);
    opener.press_while_open = storage->GetBool(press_open);
    if (menu_button_opens(pressed, clicked, opener)) ImGui::OpenPopup("##more-menu");
    ImGui::SetNextWindowPos(ImVec2(std::max(0.f, below.x), below.y), ImGuiCond_Appearing);
    const bool open = ImGui::BeginPopup("##more-menu");
    if (open) {
        show_reader_more_menu(app, view);
        ImGui::EndPopup();
    }
    // Asked again after the content has run, since the pop-up can be closed while its entries are
    // handled.
    storage->SetBool(was_open, open && ImGui::IsPopupOpen("##more-menu"));
    storage->SetBool(press_open, opener.press_while_open);
    ImGui::PopID();
}

void show_reader_more_menu(App &app, const MessageView &view) {
    ImGui::Dummy(ImVec2(260, 0));
    if (show_menu_entry(kIconPrint, tr("Печат…", "Print…"), "Ctrl+P", true)) print_message(view);
    if (show_menu_entry(kIconSave, tr("Запиши като EML…", "Save as EML…"), "", true)) {
        // Without a chosen folder nothing is exported.
        if (auto folder = ask_folder(app)) app.engine->export_messages({view.id}, std::move(*folder));
    }
    // The test comes first, so a message without HTML doesn't get the entry drawn at all.
    if (view.has_html &&
        show_menu_entry(kIconBrowser, tr("Отвори HTML версията в браузъра", "Open the HTML version in the browser"), "",
                        true))
        open_html_in_browser(view);
    const std::string headers = app.show_headers ? tr("Скрий заглавките", "Hide headers")
                                                 : tr("Покажи MIME заглавките", "Show MIME headers");
    if (show_menu_entry(kIconHeaders, headers, "", true)) app.show_headers = !app.show_headers;
    if (show_menu_entry(kIconHistory, tr("Цялата кореспонденция с подателя", "All correspondence with sender"), "",
                        true))
        app.engine->load_correspondence(view.from_addr);
    ImGui::Separator();
    show_sender_actions(app, {view.id});
    if (show_menu_entry(kIconContact, tr("Добави подателя в контактите", "Add sender to contacts"), "", true))
        add_sender_to_contacts(app, view.from, view.from_addr);
}

void add_sender_to_contacts(App &app, std::string_view from, std::string_view address) {
    // The name may be empty, as for a From text that starts with "<"; the address is passed on
    // unchanged.
    const Result<void> saved = app.engine->save_sender_contact(std::string(address), header_sender_name(from));
    if (saved) {
        push_toast_text(app, tr("Добавен в контактите.", "Added to contacts."), false);
    } else {
        push_toast(app, saved.error(), true);
    }
}

}  // namespace corvid
