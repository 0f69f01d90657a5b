// The message menus: the list row's right-click menu, the toolbar's Mark
// menu and its six drop-down menus, with forward as attachment.
#include "ui/list/message_menus.h"

#include <imgui.h>

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "mime/text_utils.h"
#include "platform/safe_files.h"
#include "ui/app/app.h"
#include "ui/app/dialog_state.h"
#include "ui/app/notices.h"
#include "ui/kit/atlas_glyphs.h"
#include "ui/kit/date_text.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/menus.h"
#include "ui/kit/theme.h"
#include "ui/list/folder_pickers.h"
#include "ui/list/view_menus.h"
#include "ui/reader/reply_forward.h"
#include "ui/reader/sender_actions.h"

namespace corvid {

namespace {

constexpr char32_t kIconReply = 0xE97A, kIconReplyAll = 0xE8C2, kIconForward = 0xE72D, kIconSnooze = 0xE823,
                   kIconMoveTo = 0xE8B7, kIconArchive = 0xE7B8, kIconSave = 0xE74E, kIconHistory = 0xE81C,
                   kIconDelete = 0xE74D, kIconAsRead = 0xE8C3, kIconAsUnread = 0xE8BD, kIconFlag = 0xE7C1,
                   kIconPin = 0xE718, kIconMail = 0xE715, kIconContact = 0xE77B, kIconAccount = 0xE710,
                   kIconRefresh = 0xE72C, kIconOffline = 0xF384, kIconAttachment = 0xE723;

// An entry of the row menu: its icon (when it has one) and text; a click
// closes the whole menu.
bool row_entry(const char *id, char32_t icon, std::string_view text, std::optional<Rgba> colour = std::nullopt) {
    // An `icon` of 0 means an entry without one, as the read, flag and pin toggles use it.
    MenuRowLook look;
    look.icon = icon;
    look.colour = colour;
    return menu_row(id, text, look);
}

void remove_shown(App &app, const std::vector<int64_t> &ids) {
    // Takes rows out of the shown list only; `app.selection` and the stored messages are left
    // alone. Each row is searched for in `ids`, and ids that match no row are ignored.
    std::erase_if(app.rows,
                  [&](const MessageRow &r) { return std::find(ids.begin(), ids.end(), r.id) != ids.end(); });
}

}  // namespace

// One unpinned message among the targets is enough for 1, so a mixed set is first pinned as a
// whole and only a fully pinned one is unpinned. Pinned and unpinned give 1, two pinned give 0.
// Ids that are not among `rows` are not counted, so a set with none of them shown gives 0.
int64_t pin_value(const std::vector<MessageRow> &rows, const std::vector<int64_t> &ids) {
    for (const MessageRow &r : rows)
        if (std::find(ids.begin(), ids.end(), r.id) != ids.end() && !r.pinned) return 1;
    return 0;
}

// Draws the menu and acts on clicks in the same pass. `ids` is a copy, so an entry that changes
// the selection cannot alter the targets of the others. `row` should not refer into `app.rows`,
// because Archive and Move to erase from that vector while the menu is still being drawn.
void show_message_context_menu(App &app, const MessageRow &row) {
    // The targets, rebuilt every frame: the multi-selection, else the row.
    const std::vector<int64_t> ids = app.selection.empty() ? std::vector<int64_t>{row.id} : app.selection;

    // These three pass no ids, unlike the entries further down. The first flag is set for replying
    // to everyone, the second for forwarding, and a plain reply sets neither.
    if (row_entry("##reply", kIconReply, tr("Отговор", "Reply"))) open_reply_or_forward(app, false, false);
    if (row_entry("##reply-all", kIconReplyAll, tr("Отговор до всички", "Reply all"))) open_reply_or_forward(app, true, false);
    if (row_entry("##forward", kIconForward, tr("Препрати", "Forward"))) open_reply_or_forward(app, false, true);
    ImGui::Separator();
    // The toggles show the right-clicked row's state and write one value to every target.
    if (row_entry("##seen", 0,
                  row.seen ? tr("Маркирай като непрочетено", "Mark as unread")
                           : tr("Маркирай като прочетено", "Mark as read")))
        app.engine->set_messages_flag(ids, "seen", !row.seen);
    // With a flagged row clicked and an unflagged one also selected, the entry reads "Remove flag"
    // and both end without one. The targets are never flipped one by one.
    if (row_entry("##flag", 0, row.flagged ? tr("Махни флага", "Remove flag") : tr("Сложи флаг", "Flag")))
        app.engine->set_messages_flag(ids, "flag", !row.flagged);
    // Follows the clicked row alone, whereas the Mark menu looks at all its targets through
    // pin_value.
    if (row_entry("##pin", 0, row.pinned ? tr("Откачи", "Unpin") : tr("Закачи най-горе", "Pin to top")))
        app.engine->set_messages_column(ids, "pinned", row.pinned ? 0 : 1);
    if (begin_submenu_row("##category", tr("Категория", "Category"))) {
        show_category_menu(app, ids);
        // Ends the submenu only when it was opened; the same pairing holds for each submenu in
        // this file.
        end_submenu_row();
    }
    if (begin_submenu_row("##priority", tr("Приоритет", "Priority"))) {
        show_priority_menu(app, ids);
        end_submenu_row();
    }
    if (begin_submenu_row("##snooze", tr("Отложи (Snooze)", "Snooze"), kIconSnooze)) {
        show_snooze_menu(app, app.rows, ids);
        end_submenu_row();
    }
    if (begin_submenu_row("##move-to", tr("Премести в", "Move to"), kIconMoveTo)) {
        show_move_to_menu(app, ids);
        end_submenu_row();
    }
    if (row_entry("##archive", kIconArchive, tr("Архивирай", "Archive"))) {
        // The rows leave the list in this frame; the engine is asked after.
        remove_shown(app, ids);
        app.engine->archive_messages(ids);
    }
    ImGui::Separator();
    if (row_entry("##save-eml", kIconSave, tr("Запиши като EML…", "Save as EML…"))) {
        // Without a folder from the dialog nothing is exported.
        if (auto folder = ask_folder(app)) app.engine->export_messages(ids, *folder);
    }
    // The answer opens the correspondence window, as the reader's More menu does.
    if (row_entry("##history", kIconHistory, tr("История с подателя", "History with sender")))
        app.engine->load_correspondence(row.from_addr);
    ImGui::Separator();
    show_sender_actions(app, ids);
    ImGui::Separator();
    if (row_entry("##delete", kIconDelete, tr("Изтрий", "Delete"), kErrorRed)) app.delete_selected(false);
}

// There is no clicked row here whose state could decide, so read and flag each get two entries
// that write a fixed value. Only the pin entry toggles, and it takes its value from pin_value.
void show_mark_menu(App &app, const std::vector<int64_t> &ids) {
    // An empty item that gives the menu its least width; the other drop-downs begin the same way.
    ImGui::Dummy(ImVec2(230, 0));
    if (show_menu_entry(kIconAsRead, tr("Като прочетено", "As read"), "Ctrl+Q", true))
        app.engine->set_messages_flag(ids, "seen", true);
    if (show_menu_entry(kIconAsUnread, tr("Като непрочетено", "As unread"), "Ctrl+U", true))
        app.engine->set_messages_flag(ids, "seen", false);
    ImGui::Separator();
    if (show_menu_entry(kIconFlag, tr("С флаг", "Flag"), "Insert", true)) app.engine->set_messages_flag(ids, "flag", true);
    if (show_menu_entry(kIconFlag, tr("Без флаг", "Clear flag"), "", true))
        app.engine->set_messages_flag(ids, "flag", false);
    if (show_menu_entry(kIconPin, tr("Закачи / откачи най-горе", "Pin / unpin to top"), "", true))
        app.engine->set_messages_column(ids, "pinned", pin_value(app.rows, ids));
    if (begin_submenu_row("##category", tr("Категория", "Category"))) {
        show_category_menu(app, ids);
        end_submenu_row();
    }
    if (begin_submenu_row("##priority", tr("Приоритет", "Priority"))) {
        show_priority_menu(app, ids);
        end_submenu_row();
    }
    ImGui::Separator();
    show_sender_actions(app, ids);
}

void show_new_dropdown(App &app) {
    ImGui::Dummy(ImVec2(200, 0));
    if (show_menu_entry(kIconMail, tr("Писмо…", "Mail…"), "Ctrl+N", true)) app.compose_new_message();
    if (show_menu_entry(kIconContact, tr("Контакт…", "Contact…"), "", true)) {
        // Asks for the contacts, opens their window and puts a blank contact up for editing, all
        // in the click's frame.
        app.engine->refresh_contacts();
        app.dialogs.contacts_open = true;
        app.contact_edit = Contact{};
    }
    if (show_menu_entry(kIconAccount, tr("Акаунт…", "Account…"), "", true)) open_account_editor(app.dialogs, std::nullopt);
}

void show_refresh_dropdown(App &app) {
    ImGui::Dummy(ImVec2(230, 0));
    if (show_menu_entry(kIconRefresh, tr("Всички акаунти", "All accounts"), "F5", true)) app.engine->check_all_now();
    ImGui::Separator();
    for (const Account &a : app.sidebar_accounts) {
        // Local accounts get no entry of their own. A disabled account is still listed, with its
        // `enabled` state passed on to the entry.
        if (a.kind == AccountKind::Local) continue;
        // The account's id keeps entries apart that would otherwise show the same icon and
        // address.
        ImGui::PushID(static_cast<int>(a.id));
        if (show_menu_entry(kIconMail, a.email, "", a.enabled)) app.engine->wake_account(a.id);
        ImGui::PopID();
    }
    ImGui::Separator();
    // The label names the action, so it is the opposite of the current state; after a click it
    // changes with the next frame.
    const std::string offline = app.settings.offline ? tr("Свържи се отново", "Go online") : tr("Работи офлайн", "Work offline");
    if (show_menu_entry(kIconOffline, offline, "", true)) {
        app.settings.offline = !app.settings.offline;
        app.engine->apply_settings(app.settings);
    }
}

// Builds a new message around a stored copy of the open one. The raw text must already be on hand,
// and it has to be written to a file first because the draft takes its attachment as a path. Each
// step that fails returns before the compose window is opened.
void forward_as_attachment(App &app, UiClock::time_point now) {
    if (!app.reader_view) return;
    // A copy, so the calls below do not depend on the reader keeping this message open.
    const MessageView view = *app.reader_view;
    const std::optional<std::string> raw = app.engine->load_body(view.id);
    if (!raw) {
        push_toast_text(app, tr("Писмото още не е изтеглено.", "The message is not downloaded yet."), true, now);
        return;
    }
    // The extension is added before the name is fitted, so it counts towards the length. An empty
    // subject gives "message.eml".
    const std::string name = fit_file_name(safe_file_name(view.subject.empty() ? "message" : view.subject) + ".eml");
    // The message id names the directory, "fwa-42" for message 42, so two messages with the same
    // subject do not share a file.
    auto path = write_private_file(browser_files_root(), "fwa-" + std::to_string(view.id), name, *raw);
    if (!path) return;  // a failed write opens nothing and says nothing
    Draft d;
    const std::optional<Account> from = reply_account(view, app.sidebar_accounts);
    // With no matching account the draft gets the id 0 and no signature.
    d.account_id = from ? from->id : 0;
    // The body holds at most the signature, after an empty line and the usual "-- " separator
    // line. The original's text is in the attachment and is not quoted.
    if (const std::string sig = from ? app.signature_for(from->id) : std::string(); !sig.empty())
        d.body = "\n\n-- \n" + sig;
    d.subject = forward_subject(view.subject);
    d.attachments = {path->string()};
    app.push_compose_window(std::move(d));
}

void show_forward_dropdown(App &app) {
    ImGui::Dummy(ImVec2(240, 0));
    if (show_menu_entry(kIconForward, tr("Препрати", "Forward"), "Ctrl+F", true)) open_reply_or_forward(app, false, true);
    if (show_menu_entry(kIconAttachment, tr("Препрати като прикачен файл", "Forward as attachment"), "", true))
        forward_as_attachment(app, UiClock::now());
}

void show_mark_dropdown(App &app, const std::vector<int64_t> &ids) { show_mark_menu(app, ids); }

// The presets are worked out afresh from the current time in each frame, and the time stored is
// the clicked preset's. Snoozed messages leave the shown list at once instead of waiting for the
// engine.
void show_snooze_dropdown(App &app, const std::vector<int64_t> &ids) {
    ImGui::Dummy(ImVec2(200, 0));
    const std::vector<SnoozePreset> presets = snooze_presets(wall_now());
    for (size_t i = 0; i < presets.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = show_menu_entry(kIconSnooze, presets[i].label, "", true);
        // Popped before the click is tested, so the `continue` below cannot leave an id on the
        // stack.
        ImGui::PopID();
        if (!clicked) continue;
        app.engine->set_messages_column(ids, "snooze_until", presets[i].until);
        remove_shown(app, ids);
    }
}

void show_move_dropdown(App &app, const std::vector<int64_t> &ids) { show_move_list(app, ids); }

}  // namespace corvid
