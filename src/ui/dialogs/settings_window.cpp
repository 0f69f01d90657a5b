// The settings window's body and its pages.
#include "ui/dialogs/settings_window.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "base/local_time.h"
#include "base/text.h"
#include "base/utf8.h"
#include "engine/data_jobs.h"
#include "outgoing/company_template.h"
#include "outgoing/template.h"
#include "platform/data_dir.h"
#include "platform/safe_files.h"
#include "platform/shell_open.h"
#include "store/log.h"
#include "ui/app/dialog_state.h"
#include "ui/app/notices.h"
#include "ui/kit/date_text.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/text_field.h"
#include "ui/kit/theme.h"

namespace corvid {

// Draws the inside of the settings window: a wrapping row of tabs, the chosen tab's page in a
// scroll area, and a bottom row with Save and Close. The controls bound to a settings field change
// only `app.dialogs.settings_copy`; the live settings follow when settings_window returns true and
// the dialogs host saves that copy. Other controls act at once through the engine, the desktop or
// the dialog state, such as signatures, sender lists and backups, and Close does not undo them.
// The page functions run again in each frame their tab is shown, so whatever must last between
// frames lives in the App's dialog state.
const std::array<std::string_view, 5> kCliSamples = {
    "corvidmail-cli list --unread --limit 20 --json",
    "corvidmail-cli search \"фактура\" --json",
    "corvidmail-cli read 1234 --json",
    "corvidmail-cli sync --json",
    "corvidmail-cli send --to maria@example.com --subject \"Тема\" --body \"Текст\"",
};

// Shaped like a reply: body text, a blank line, an attribution line and a line quoted with ">". A
// preview therefore has quoted text to render as well as plain text.
const std::string_view kTemplatePreviewSample =
    "Това е пример как ще изглежда писмото.\n"
    "\n"
    "На 15.12.2026 г. Иван Петров <ivan@example.com> написа:\n"
    "> Пращам ви документа.";

namespace {

// [SECTION] shared look
Rgba note_colour(const App &app) { return palette(app.settings.dark).muted; }

// A help note: the small text style in grey, wrapped to the page.
void help_note(const App &app, std::string_view text) {
    // The colour comes from the live settings, not the edited copy, so picking another theme
    // changes nothing on the page until it is saved. It is held in a local because the label takes
    // its colour by pointer.
    const Rgba grey = note_colour(app);
    wrapped_label(text, nullptr, 12.5f, &grey);
}

void heading(std::string_view text) { text_label(text, font_family(FontFamily::Bold)); }

void gap(float points) { ImGui::Dummy(ImVec2(0, points)); }

// A button whose label is drawn in the accent colour.
bool accent_label_button(const char *id, std::string_view label) {
    // The colour is given as fractions of 255: 0x79 is 121, so green is about 0.47. The push needs
    // its matching pop after the button, or everything drawn later would take this text colour
    // too.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0x79 / 255.f, 0, 1));
    const bool clicked = text_button(id, label);
    ImGui::PopStyleColor();
    return clicked;
}

// A label on the text line of the framed controls beside it.
void framed_line_label(std::string_view text) {
    // The shift comes directly before the text, since it only moves the cursor for the next item.
    // Without it the text would sit higher than the text inside a button or field on the same row.
    to_frame_text_line();
    text_label(text);
}

// A row label, then the controls on the same line.
void row_label(std::string_view text) {
    framed_line_label(text);
    ImGui::SameLine();
}

// One radio button with its label after it; true when it was chosen now.
bool radio(const char *id, std::string_view label, bool on) {
    // Callers pass ids starting with "##", so the toolkit draws the circle without a label and the
    // text is added separately. A click on the option that is already on also gives true, which is
    // harmless because callers just assign the same value again.
    const bool chosen = ImGui::RadioButton(id, on);
    ImGui::SameLine();
    framed_line_label(label);
    return chosen;
}

// An integer drag field (drag, or type after a double click) kept within
// [lo, hi]: a typed value past either end becomes that end.
void number_field(const char *id, uint32_t &value, uint32_t lo, uint32_t hi, float width) {
    // Sets the width of the next item only, so it has to stand right before the drag field.
    ImGui::SetNextItemWidth(width);
    ImGui::DragScalar(id, ImGuiDataType_U32, &value, 1.0f, &lo, &hi, "%u", ImGuiSliderFlags_AlwaysClamp);
    // The toolkit's own clamp works only on an edit. This one runs in each frame, so a stored
    // value outside the range is corrected in the copy as soon as the page is drawn: an initial
    // count of 20 becomes 50.
    value = std::clamp(value, lo, hi);
}

// [SECTION] General
void general_page(App &app, Settings &s) {
    // Each radio pair shares one flag, and each button sets it to its own value. The page's own
    // texts keep their language while the flag changes here, because the language is switched in
    // save_settings.
    row_label(tr("Език", "Language"));
    if (radio("##lang-bg", "Български", !s.english)) s.english = false;
    ImGui::SameLine();
    if (radio("##lang-en", "English", s.english)) s.english = true;

    row_label(tr("Тема", "Theme"));
    if (radio("##theme-dark", tr("Тъмна", "Dark"), s.dark)) s.dark = true;
    ImGui::SameLine();
    if (radio("##theme-light", tr("Светла", "Light"), !s.dark)) s.dark = false;

    row_label(tr("Мащаб на интерфейса", "Interface scale"));
    ImGui::SetNextItemWidth(200);
    // The slider works on a local value. NaN or infinity is shown as 1.0, since a clamp would let
    // NaN through, and finite values are brought into 0.8 to 1.6.
    float scale = std::isfinite(s.font_scale) ? std::clamp(s.font_scale, 0.8f, 1.6f) : 1.0f;
    // Written back only when the slider changed, rounded to steps of 0.05: 1.13 times 20 is 22.6,
    // rounds to 23, and gives 1.15. The last clamp keeps rounding from leaving the range.
    if (ImGui::SliderFloat("##font-scale", &scale, 0.8f, 1.6f, "%.2f", ImGuiSliderFlags_AlwaysClamp))
        s.font_scale = std::clamp(std::round(scale * 20.f) / 20.f, 0.8f, 1.6f);

    check_box("##close-to-tray",
              tr("Бутонът ✕ скрива програмата до часовника (синхронизацията продължава)",
                 "The ✕ button hides the program to the tray (sync continues)"),
              s.close_to_tray);
    // Ticking this changes nothing in the system yet; save_settings sets the desktop's entry, and
    // only when the two differ.
    check_box("##autostart", tr("Стартирай при влизане в системата", "Start when I log in"), s.autostart);
    check_box("##start-hidden", tr("Стартирай скрита в трея", "Start hidden in the tray"), s.start_hidden);
    gap(6);
    // The button is the first operand, so it is drawn even without a desktop; a click then does
    // nothing. With one, registration happens at once and does not wait for Save.
    if (text_button("##register-mailto",
                    tr("Направи Corvid Mail програма за имейл (mailto:)", "Make Corvid Mail the email app (mailto:)")) &&
        app.desktop)
        app.desktop->register_mail_client();
    help_note(app, tr("Прави Corvid Mail програмата за mailto: връзки на този потребител.",
                      "Makes Corvid Mail this user's program for mailto: links."));
}

// [SECTION] Mail
void mail_page(App &app, Settings &s) {
    row_label(tr("При първа синхронизация — последните", "On first sync — the latest"));
    number_field("##initial-count", s.initial_count, 50, 50000, 90);
    ImGui::SameLine();
    framed_line_label(tr("писма от папка", "messages per folder"));

    row_label(tr("Маркирай като прочетено след", "Mark as read after"));
    // Zero is an allowed value here, and 60 is the upper end; a typed 90 becomes 60.
    number_field("##mark-read", s.mark_read_secs, 0, 60, 60);
    ImGui::SameLine();
    framed_line_label(tr("сек.", "s"));

    row_label(tr("Отмяна на изпращане (Undo Send)", "Undo Send window"));
    number_field("##undo", s.undo_secs, 0, 60, 60);
    ImGui::SameLine();
    framed_line_label(tr("сек.", "s"));

    check_box("##attach-warning",
              tr("Предупреди, ако споменавам прикачен файл, а няма такъв",
                 "Warn when I mention an attachment but none is attached"),
              s.check_attach_warning);
    check_box("##read-receipt",
              tr("Винаги искай потвърждение за прочитане (окото е включено във всяко ново писмо)",
                 "Always request a read receipt (the eye is on in every new message)"),
              s.always_read_receipt);
    check_box("##delivery-receipt",
              tr("Искай потвърждение за доставка, когато сървърът го поддържа",
                 "Request a delivery receipt when the server supports it"),
              s.delivery_receipt);
    help_note(app, tr("Потвърждението за прочитане зависи от получателя: Gmail не изпраща такива, Outlook пита "
                      "човека. Потвърждение за доставка дават само сървъри с DSN; Gmail и ABV.bg не го поддържат.",
                      "Read receipts depend on the recipient: Gmail never sends them, Outlook asks the person. "
                      "Delivery receipts come only from servers that support DSN; Gmail and ABV.bg do not."));
    check_box("##offline",
              tr("Работи офлайн (без връзка със сървърите; промените чакат)",
                 "Work offline (no server connection; changes wait)"),
              s.offline);
    gap(6);
    help_note(app, tr("Писмата се показват като HTML. Външните изображения се зареждат само с бутона „Покажи "
                      "изображенията“ или за доверени податели (защита от проследяване).",
                      "Messages are shown as HTML. Remote images load only with the Show images button or for "
                      "trusted senders (tracking protection)."));
    help_note(app, tr("Потвърждения за прочитане: програмата НИКОГА не изпраща потвърждение, че си получил или прочел "
                      "писмо. Ти искаш потвърждение само ако включиш окото в новото писмо.",
                      "Read receipts: the program NEVER confirms that you received or read a message. You request "
                      "one only by turning on the eye in a new message."));
}

// [SECTION] Notifications
void notifications_page(App &app, Settings &s) {
    check_box("##notify",
              tr("Изскачащо известие над часовника при нови писма", "Pop-up above the clock for new mail"), s.notify);
    check_box("##sound", tr("Звук при нови писма", "Sound for new mail"), s.sound);
    ImGui::SameLine();
    // The test shows the pop-up and plays the sound whatever the switches say.
    if (text_button("##notify-test", tr("Пробвай", "Test")) && app.desktop)
        app.desktop->show_alert(NewMailAlert{
            "Corvid Mail",
            {{"Corvid Mail", tr("Така изглежда известието за нови писма", "This is how new mail is announced")}},
            {},
            true});
    // Takes effect on Save, when save_settings copies it into the DO_NOT_DISTURB flag.
    check_box("##dnd", tr("Не безпокойте (без известия)", "Do not disturb (no notifications)"), s.dnd);
}

// [SECTION] Accounts
// What the page chose to edit: nothing, a new account, or a copy of one.
struct AccountChoice {
    // Needed beside `account`, because an empty account alone is ambiguous: {false, empty} means
    // nothing was clicked, {true, empty} asks for a new account, and {true, a} asks to edit a copy
    // of `a`.
    bool chosen = false;
    std::optional<Account> account;
};

// Only reports the click. settings_window opens the editor from the result once the loop has ended
// and the scroll area is closed, so no dialog state changes while the rows are being drawn.
AccountChoice accounts_page(const App &app, const std::vector<Account> &accounts) {
    AccountChoice choice;
    const Rgba grey = note_colour(app);
    for (const Account &a : accounts) {
        // Local accounts get no row, and so cannot be opened for editing from here.
        if (a.kind == AccountKind::Local) continue;
        // Each row uses the same "##edit" id; the account's id on the stack keeps the buttons
        // apart, and unlike a row index it stays with the account when the order changes.
        ImGui::PushID(static_cast<int>(a.id));
        to_frame_text_line();
        text_label(a.email, font_family(FontFamily::Bold));
        ImGui::SameLine();
        text_label(fmt::format("{} · {} {}", account_kind_text(a.kind), a.interval_min, tr("мин.", "min")), nullptr, 0,
                   &grey);
        ImGui::SameLine();
        // The account is copied into the choice, so the result does not depend on the list it was
        // read from.
        if (text_button("##edit", tr("Редактирай", "Edit"))) choice = {true, a};
        ImGui::PopID();
    }
    if (text_button("##add-account", tr("Добави акаунт", "Add account"))) choice = {true, std::nullopt};
    return choice;
}

// [SECTION] Data
void backup_row(App &app, const FileDialogs &dialogs) {
    // The button is drawn whether or not a save dialog exists; the check after it guards the
    // dereference below.
    if (text_button("##backup", tr("Направи резервно копие…", "Create backup…")) && dialogs.save) {
        const SaveFileRequest request{backup_suggested_name(wall_now()), "", {}};
        // No path back, as when the user cancels, means no job is started.
        if (auto path = ask_save_path(app, *dialogs.save, request)) app.engine->run_data_job(data_job::Backup{*path});
    }
    ImGui::SameLine();
    if (text_button("##restore", tr("Възстанови…", "Restore…")) && dialogs.open) {
        // The dialog is offered the backup extension and plain "db" files.
        OpenFilesRequest request{"Corvid Mail", {"corvidbak", "db"}, false};
        const auto files = dialogs.open->ask(request);
        // Only the first file is restored, and the empty check must come first because front() on
        // an empty list is undefined.
        if (!files.empty()) app.engine->run_data_job(data_job::Restore{files.front()});
    }
}

void data_page(App &app, const FileDialogs &dialogs) {
    heading(tr("Резервно копие", "Backup"));
    help_note(app, tr("Цялата база: акаунти, настройки, писма, контакти. Паролите са запечатани с ключа на "
                      "потребителя, пазен извън папката с данни; без него се въвеждат отново.",
                      "The whole database: accounts, settings, mail, contacts. Passwords are sealed with this "
                      "user's key, kept outside the data folder; without it they must be entered again."));
    backup_row(app, dialogs);
    gap(8);
    // Only raises the flag. The host draws import and export after the settings window, so that
    // window appears in this same frame.
    if (text_button("##import-export", tr("Внос и износ…", "Import and export…"))) app.dialogs.import_export_open = true;
    if (text_button("##statistics", utf8_of(0xE9D9) + "  " + tr("Статистика и диагностика", "Statistics and diagnostics"))) {
        // The figures are collected before the window opens, because the statistics window draws
        // the stored rows and gathers them again only through its own Refresh button.
        app.dialogs.statistics_rows = app.engine->collect_statistics();
        app.dialogs.statistics_open = true;
    }
    gap(8);
    wrapped_label(tr("Папка с данни:", "Data folder:") + " " + app.data_folder.string());
    if (is_portable())
        wrapped_label(tr("Преносим режим (portable.txt до програмата).", "Portable mode (portable.txt next to the program)."),
                      nullptr, 0, &kAccent);
    // The results are not looked at: a missing opener only means nothing opens.
    if (text_button("##open-folder", tr("Отвори папката", "Open folder"))) (void)shell_open(app.data_folder);
    ImGui::SameLine();
    if (text_button("##open-log", tr("Отвори дневника", "Open log")))
        (void)shell_open(app.data_folder / kLogFileName);
}

// [SECTION] CLI / AI
void cli_page(App &app) {
    heading(kCliName);
    wrapped_label(tr("Конзолна програма до Corvid Mail за AI агенти (Claude, ChatGPT/Codex) и скриптове: чете, "
                     "търси, проверява и изпраща поща със същите акаунти. С --json изходът е машинно четим.",
                     "A console companion for AI agents (Claude, ChatGPT/Codex) and scripts: reads, searches, "
                     "checks and sends mail with the same accounts. --json gives machine-readable output."));
    gap(6);
    // The path is built from the running program's own folder, so the text shown and the copied
    // instructions name the same full path. Nothing here checks that the file exists.
    const std::filesystem::path cli = exe_dir() / kCliName;
    text_label(cli.string(), font_family(FontFamily::Monospace));
    const Rgba text = palette(app.settings.dark).text;
    for (size_t i = 0; i < kCliSamples.size(); ++i) {
        // The samples share one "##copy" id, so the row index has to tell the buttons apart;
        // without it they would collide and clicks would go astray.
        ImGui::PushID(static_cast<int>(i));
        to_frame_text_line();
        text_label(kCliSamples[i], nullptr, 12.5f, &text);
        ImGui::SameLine();
        // The clipboard call needs a null-terminated string, which a string_view does not promise,
        // hence the temporary string. It lives until the call returns.
        if (text_button("##copy", tr("копирай", "copy"))) ImGui::SetClipboardText(std::string(kCliSamples[i]).c_str());
        ImGui::PopID();
    }
    if (text_button("##copy-instructions", tr("Копирай инструкция за AI агент", "Copy AI agent instructions")))
        ImGui::SetClipboardText(ai_agent_instructions(cli).c_str());
}

// [SECTION] Signatures & template
void signatures_section(App &app) {
    DialogState &d = app.dialogs;
    heading(tr("Подписи", "Signatures"));
    help_note(app, tr("Подписът се добавя автоматично в новите писма и отговорите на съответния акаунт. Може и с "
                      "форматиране от редактора.",
                      "The signature is added automatically to new messages and replies of that account."));
    // The edits are filled from the accounts only while the list is empty, so typed text survives
    // from frame to frame and across tab changes. Refilling in each frame would overwrite what the
    // user is typing.
    if (d.signature_edits.empty())
        for (const Account &a : app.sidebar_accounts)
            if (a.kind != AccountKind::Local) d.signature_edits.push_back(SignatureEdit{a.email, a.id, a.signature});
    const std::string hint = tr("Поздрави,\nИме Фамилия\nФирма · телефон", "Best regards,\nName\nCompany · phone");
    for (size_t i = 0; i < d.signature_edits.size(); ++i) {
        // A reference, so the field below writes into the stored edit and not into a copy lost at
        // the end of the frame.
        SignatureEdit &e = d.signature_edits[i];
        ImGui::PushID(static_cast<int>(i));
        gap(4);
        text_label(e.email, font_family(FontFamily::Bold));
        TextFieldOptions field;
        field.multiline = true;
        // Three text lines plus the frame's padding above and below: with a line height of 16 and
        // a padding of 4 that is 48 + 8 = 56.
        field.size = ImVec2(-1, ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2);
        field.hint = hint;
        text_field("##signature", e.signature, field);
        ImGui::PopID();
    }
    // Signatures have their own button and go straight to the engine; the Save button at the
    // bottom of the window does not store them. Without any edits the button is not drawn.
    if (!d.signature_edits.empty() && accent_label_button("##save-signatures", tr("Запази подписите", "Save signatures"))) {
        for (const SignatureEdit &e : d.signature_edits) {
            // The account is looked up again by id, because the sidebar list may have changed
            // since the edits were filled.
            const auto it = std::find_if(app.sidebar_accounts.begin(), app.sidebar_accounts.end(),
                                         [&](const Account &a) { return a.id == e.account_id; });
            // An account that is gone is skipped, and so is one whose signature is unchanged,
            // which spares the engine a needless update.
            if (it == app.sidebar_accounts.end() || it->signature == e.signature) continue;
            // Starts from the account as it is now and replaces only the signature, so changes
            // made to its other fields in the meantime are not rolled back.
            Account changed = *it;
            changed.signature = e.signature;
            (void)app.engine->update_account(std::move(changed));
        }
        push_toast_text(app, tr("Подписите са запазени.", "Signatures saved."), false);
    }
}

// Works on the settings copy, so unlike the signatures above it the template is stored by the
// window's Save button.
void template_section(App &app, Settings &s) {
    heading(tr("HTML шаблон на изпращаните писма", "HTML template for sent mail"));
    help_note(app, tr("Всяко ново писмо и отговор се изпращат като HTML (с текстова версия за старите програми). "
                      "{{content}} е мястото на текста, {{quote}} — на цитата при отговор, <!--signature--> = "
                      "шаблонът има собствен подпис (подписът на акаунта не се добавя). Празно = стандартният шаблон.",
                      "Every new message and reply is sent as HTML (plus a plain-text version). {{content}} marks "
                      "where the text goes, {{quote}} the quoted reply, <!--signature--> = the template has its own "
                      "signature. Empty = default template."));
    // The editor never shows an empty template: Save then stores the default one.
    if (s.html_template.empty()) s.html_template = std::string(kMinimalTemplate);
    TextFieldOptions field;
    field.multiline = true;
    // Pushed before the size is worked out, because the text line height is that of the current
    // font. The pop after the field keeps the buttons in the normal font.
    ImGui::PushFont(font_family(FontFamily::Monospace));
    field.size = ImVec2(-1, ImGui::GetTextLineHeight() * 12 + ImGui::GetStyle().FramePadding.y * 2);
    text_field("##html-template", s.html_template, field);
    ImGui::PopFont();
    // Renders the text as it stands in the editor, so a template can be looked at before it is
    // saved.
    if (text_button("##template-preview", tr("Преглед в браузъра", "Preview in browser"))) {
        // A failed write shows nothing; the user can press again.
        if (auto path = write_template_preview(s.html_template)) (void)shell_open(*path);
    }
    ImGui::SameLine();
    // Replaces the whole text in the editor. The saved template stays as it was until Save.
    if (text_button("##company-template", company_template_label())) s.html_template = std::string(kCompanyTemplate);
    ImGui::SameLine();
    if (text_button("##default-template", tr("Стандартен шаблон", "Default template")))
        s.html_template = std::string(kMinimalTemplate);
    help_note(app, tr("Шаблонът се запазва с бутона „Запази“ долу.", "The template is saved with the Save button below."));
}

// [SECTION] Spam & blocked
void spam_page(App &app, Settings &s) {
    check_box("##spam-filter",
              tr("Премествай в „Спам“ писмата, маркирани като спам от сървъра или антивируса (SpamAssassin, rspamd, "
                 "Bitdefender, [SPAM] в темата)",
                 "Move messages tagged as spam by the server or antivirus to Junk (SpamAssassin, rspamd, Bitdefender, "
                 "[SPAM] in subject)"),
              s.spam_filter);
    help_note(app, tr("Прикачените файлове се проверяват с ClamAV (clamd), преди да се отворят, запишат или изтеглят "
                      "с влачене; без работещ clamd не се проверяват.",
                      "Attachments are scanned with ClamAV (clamd) before they are opened, saved or dragged out; "
                      "without a running clamd they are not scanned."));
    const Rgba grey = note_colour(app);
    gap(8);
    ImGui::Separator();
    heading(fmt::format("{} {}", utf8_of(0x2605), tr("Важни податели", "Important senders")));
    help_note(app, tr("Писмата от тях са винаги най-горе във всеки ден (Днес, Вчера, Миналата седмица…), под тях — "
                      "останалите. Добавя се с десен бутон върху писмо: „Важен подател“.",
                      "Their mail is always on top of each day; the rest follows below. Add with right-click on a "
                      "message: Important sender."));
    // Asked from the engine in each frame and kept as a local list, so a removal inside the loop
    // does not disturb the rows still being drawn.
    const std::vector<std::string> vips = app.engine->list_vips();
    if (vips.empty()) text_label(tr("Няма отбелязани.", "None yet."), nullptr, 0, &grey);
    for (size_t i = 0; i < vips.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        to_frame_text_line();
        text_label(vips[i]);
        ImGui::SameLine();
        if (text_button("##remove-vip", tr("Махни", "Remove"))) {
            // The sender is taken out in two places: the engine's list, which this page reads, and
            // the App's own set in the next line. Dropping either step would leave the two
            // disagreeing.
            app.engine->set_vip_senders({vips[i]}, false);
            app.important_senders.erase(vips[i]);
        }
        ImGui::PopID();
    }
    gap(8);
    ImGui::Separator();
    heading(tr("Блокирани податели", "Blocked senders"));
    help_note(app, tr("Писмата от тях отиват направо в „Спам“ (на сървъра също), без известие. Блокира се от менюто "
                      "на писмото: „Блокирай подателя“.",
                      "Their mail goes straight to Junk (on the server too), without notification. Block from the "
                      "message menu: Block sender."));
    const std::vector<std::string> blocked = app.engine->list_blocked();
    if (blocked.empty()) text_label(tr("Няма блокирани.", "Nobody blocked."), nullptr, 0, &grey);
    // Both sender lists number their rows from 0; this outer scope keeps row 0 here distinct from
    // row 0 of the important senders.
    ImGui::PushID("blocked");
    for (size_t i = 0; i < blocked.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        to_frame_text_line();
        text_label(blocked[i]);
        ImGui::SameLine();
        if (text_button("##unblock", tr("Отблокирай", "Unblock"))) app.engine->unblock_sender(blocked[i]);
        ImGui::PopID();
    }
    ImGui::PopID();
    const std::string hint = tr("адрес или @домейн", "address or @domain");
    TextFieldOptions field;
    field.width = 240;
    field.hint = hint;
    text_field("##block-entry", app.dialogs.block_entry, field);
    ImGui::SameLine();
    // The same string the field above edits, so clearing it below also empties the field.
    std::string &entry = app.dialogs.block_entry;
    // Text without an "@" is refused and stays in the field to be corrected. Both a full address
    // and a whole domain such as "@example.com" pass.
    if (text_button("##block", tr("Блокирай", "Block")) && entry.find('@') != std::string::npos) {
        // Outer blanks are trimmed from a copy before it is handed over: " @example.com " is
        // blocked as "@example.com".
        app.engine->block_senders({std::string(trim_unicode(entry))});
        entry.clear();
    }
}

}  // namespace

// Moves the cursor down by the frame padding, the distance between a framed control's top edge and
// its text: from y = 100 with a padding of 4 to y = 104. Call it just before the text, after any
// SameLine.
void to_frame_text_line() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + ImGui::GetStyle().FramePadding.y));
}

std::string settings_tab_label(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::General: return tr("Общи", "General");
        case SettingsTab::Mail: return tr("Поща", "Mail");
        case SettingsTab::Notifications: return tr("Известия", "Notifications");
        case SettingsTab::Accounts: return tr("Акаунти", "Accounts");
        case SettingsTab::Data: return tr("Данни", "Data");
        case SettingsTab::CliAi: return "CLI / AI";
        case SettingsTab::Signatures: return tr("Подписи и шаблон", "Signatures & template");
        case SettingsTab::SpamBlocked: return tr("Спам и блокирани", "Spam & blocked");
    }
    // Reached only for a value that is none of the cases above; its tab would have an empty label.
    return {};
}

// Returns true only in the frame Save was clicked; the host then applies the settings copy and
// closes the window. Close clears the open flag and returns false, so the copy is not applied.
bool settings_window(App &app, const FileDialogs &dialogs) {
    DialogState &d = app.dialogs;
    // 1: the tab row, wrapping when the window is narrow.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (size_t i = 0; i < kSettingsTabOrder.size(); ++i) {
        const SettingsTab tab = kSettingsTabOrder[i];
        const std::string label = settings_tab_label(tab);
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        // The width is worked out before drawing because the wrap test needs it: the label's width
        // plus padding on both sides, so an 80 wide label with a padding of 4 takes 88.
        const ImVec2 size(measure_text(nullptr, 0, label).x + pad.x * 2, ImGui::GetFrameHeight());
        if (i > 0) {
            // The cursor is first put after the previous tab, then moved to a new line if this one
            // would pass the right edge: at x = 560, a width of 88 ends at 648, which wraps when
            // the edge is at 610. The first tab is exempt, so no blank line opens the row.
            ImGui::SameLine();
            if (ImGui::GetCursorScreenPos().x + size.x > right) ImGui::NewLine();
        }
        ImGui::PushID(static_cast<int>(tab));
        // Remembered before the selectable is drawn, since that moves the cursor; the label is
        // then painted over it at the padded position without affecting the layout.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ImGui::Selectable("##tab", d.settings_tab == tab, 0, size)) d.settings_tab = tab;
        draw_text(ImGui::GetWindowDrawList(), nullptr, 0, ImVec2(at.x + pad.x, at.y + pad.y),
                  palette(app.settings.dark).text, label);
        ImGui::PopID();
    }
    ImGui::Separator();
    // 3: the page, in a scroll area at most 440 points high.
    const float bottom_row = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y * 2;
    // What is left after the bottom row, held between 60 and 440: with 500 free and a bottom row
    // of 40, 460 is cut to 440, while 80 free leaves 40 and is raised to 60. The lower bound keeps
    // the page usable in a very low window.
    const float height = std::clamp(ImGui::GetContentRegionAvail().y - bottom_row, 60.f, 440.f);
    // A copy for the accounts page, so its rows do not depend on the live sidebar list while they
    // are drawn.
    const std::vector<Account> accounts = app.sidebar_accounts;
    AccountChoice choice;
    // A reference into the dialog state: edits made on one tab are still there after switching to
    // another, and one Save stores them together.
    Settings &s = d.settings_copy;
    ImGui::BeginChild("##settings-page", ImVec2(0, height));
    // Scopes the page's widget ids by tab, so the same id on two pages does not share toolkit
    // state such as a text cursor.
    ImGui::PushID(static_cast<int>(d.settings_tab));
    switch (d.settings_tab) {
        case SettingsTab::General: general_page(app, s); break;
        case SettingsTab::Mail: mail_page(app, s); break;
        case SettingsTab::Notifications: notifications_page(app, s); break;
        case SettingsTab::Accounts: choice = accounts_page(app, accounts); break;
        case SettingsTab::Data: data_page(app, dialogs); break;
        case SettingsTab::CliAi: cli_page(app); break;
        case SettingsTab::Signatures:
            signatures_section(app);
            gap(10);
            ImGui::Separator();
            template_section(app, s);
            break;
        case SettingsTab::SpamBlocked: spam_page(app, s); break;
    }
    ImGui::PopID();
    // Must be called whatever BeginChild returned, and only after the id pushed inside it is
    // popped. The bottom row comes after it and so stays in place while the page scrolls.
    ImGui::EndChild();
    // 4: the account editor opens beside the settings window.
    if (choice.chosen) open_account_editor(d, std::move(choice.account));
    ImGui::Separator();
    // 6: the bottom row.
    const bool save = accent_label_button("##settings-save", tr("Запази", "Save"));
    ImGui::SameLine();
    if (text_button("##settings-close", tr("Затвори", "Close"))) d.settings_open = false;
    return save;
}

std::string backup_suggested_name(int64_t now) {
    const auto local = to_local(now);
    // A time that cannot be converted to local time still gives a usable name, just without the
    // date.
    if (!local) return "Corvid Mail.corvidbak";
    // Month and day are padded to two digits, so 7 May ends in "-05-07.corvidbak".
    return fmt::format("Corvid Mail {}-{:02}-{:02}.corvidbak", year_text(local->date.year), local->date.month, local->date.day);
}

// The path stands in quotes because it may contain spaces. The text is the same in both interface
// languages, since it is meant for an agent and not for the user.
std::string ai_agent_instructions(const std::filesystem::path &cli) {
    return fmt::format("You can use my email through Corvid Mail CLI: \"{}\". Run it with --help to see commands. "
                       "Always pass --json. Read-only: accounts, folders, list, search, read, attachments, history, "
                       "contacts, stats. Actions: sync, mark, move, delete, send. Ask me before send, delete or move.",
                       cli.string());
}

std::string company_template_label() {
    // Keeps what stands before the first dot: "example.com" gives "example". Without a dot, find
    // returns npos and the whole domain is kept.
    std::string company(kCompanyDomain.substr(0, kCompanyDomain.find('.')));
    // Raises the first letter by ASCII arithmetic: 'e' is 101, less 32 is 69, which is 'E'. The
    // range test leaves digits, capitals and non-ASCII bytes alone, and the empty test has to come
    // before the first character is read.
    if (!company.empty() && company[0] >= 'a' && company[0] <= 'z') company[0] = static_cast<char>(company[0] - 32);
    return tr("Шаблон", "Template") + " " + company;
}

// Renders the template around the sample text and writes the page under a fixed name in the
// "preview" folder. The result holds the path to open, or the failure of the write, so callers
// must test it before using the path.
Result<std::filesystem::path> write_template_preview(std::string_view templ) {
    return write_private_file(browser_files_root(), "preview", "template-preview.html",
                              render_html_body(templ, kTemplatePreviewSample));
}

}  // namespace corvid
