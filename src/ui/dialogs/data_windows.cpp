// The import and export window, and the bodies of the settings and data
// windows gathered for the host.
#include "ui/dialogs/data_windows.h"

#include <imgui.h>

#include "base/text.h"
#include "engine/data_jobs.h"
#include "import/mail_import.h"
#include "ui/app/notices.h"
#include "ui/dialogs/contacts_window.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"

namespace corvid {
namespace {

// One chosen file of an open dialog; none when cancelled or without a dialog.
std::optional<std::filesystem::path> ask_one(const FileDialogs &dialogs, OpenFilesRequest request) {
    // A missing dialog gives the same answer as a cancelled one, so callers need a single test
    // before starting a job.
    if (!dialogs.open) return std::nullopt;
    // The request is a copy of the caller's, and whatever it said about several files is overruled
    // here; the first path is then the whole answer.
    request.multiple = false;
    auto files = dialogs.open->ask(request);
    if (files.empty()) return std::nullopt;
    return files.front();
}

void section_gap() {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
}

}  // namespace

// Draws the page from top to bottom; a click asks for its path within the same frame, and only a
// path that was really chosen is wrapped in a job and given to `run_data_job`. The importing and
// exporting itself is left to the engine.
void import_export_window(App &app, const FileDialogs &dialogs) {
    const Rgba grey = palette(app.settings.dark).muted;
    ImFont *bold = font_family(FontFamily::Bold);
    text_label(tr("От eM Client", "From eM Client"), bold, 16);
    wrapped_label(tr("1. В eM Client изнеси писмата като EML файлове (Меню → Файл → Износ), като запазиш структурата "
                     "на папките.\n2. Изнеси контактите като vCard (.vcf).\n3. Тук посочи папката с EML файловете и "
                     ".vcf файла.",
                     "1. In eM Client export the mail as EML files (Menu → File → Export), keeping the folder "
                     "structure.\n2. Export the contacts as vCard (.vcf).\n3. Here, pick the EML folder and the .vcf "
                     "file."));
    wrapped_label(tr("Писмата влизат в „Локални папки“ със същата структура. Повторният внос не дублира писма. "
                     "Акаунтите въведи наново (паролите на eM Client са криптирани и не се изнасят).",
                     "Messages go to Local folders with the same structure. Importing again does not duplicate. "
                     "Re-enter the accounts (eM Client passwords are encrypted and are not exported)."),
                  nullptr, 0, &grey);
    // The search runs each time the window is drawn. The path found is only shown to the user: no
    // import starts from it, and the folder still has to be picked with the button below.
    if (const auto found = find_emclient_data())
        wrapped_label(tr("Намерих данни на eM Client в", "Found eM Client data in") + " " + found->string(), nullptr, 0,
                      &kAccent);
    // Each dialog is modal: the frame waits for it; a cancel does nothing.
    if (text_button("##eml-tree", tr("Папка с EML файлове…", "Folder of EML files…"))) {
        // This picker is reached through `app` and not through `dialogs`, so the button works
        // independently of whether `dialogs.open` is set.
        if (auto folder = ask_folder(app)) {
            app.engine->run_data_job(data_job::ImportEmlTree{*folder});
            push_toast_text(app, tr("Вносът започна…", "Import started…"), false);
        }
    }
    ImGui::SameLine();
    if (text_button("##vcards", tr("Контакти (vCard)…", "Contacts (vCard)…")))
        if (auto file = ask_one(dialogs, {"vCard", {"vcf", "vcard"}, false}))
            app.engine->run_data_job(data_job::ImportVcards{*file});
    section_gap();
    text_label(tr("Други формати", "Other formats"), bold);
    // No extensions are listed, since MBOX files often have none (Thunderbird's mail folders, for
    // example) and a filter could hide them.
    if (text_button("##mbox", tr("MBOX файл (Thunderbird, Gmail Takeout…)…", "MBOX file (Thunderbird, Gmail Takeout…)…")))
        if (auto file = ask_one(dialogs, {"", {}, false})) app.engine->run_data_job(data_job::ImportMbox{*file});
    ImGui::SameLine();
    // The button comes first in the condition so that it is drawn even without an open dialog;
    // with the operands swapped, the short circuit would make it vanish from the window.
    if (text_button("##eml-files", tr("EML файлове…", "EML files…")) && dialogs.open) {
        auto files = dialogs.open->ask({"EML", {"eml"}, true});
        // An empty list means the dialog was cancelled, and no job is started for it. The paths
        // are moved into the job, so `files` must not be read afterwards.
        if (!files.empty()) app.engine->run_data_job(data_job::ImportMessageFiles{std::move(files), std::nullopt});
    }
    wrapped_label(tr("PST (Outlook): изнеси от Outlook като MBOX/EML или ползвай IMAP акаунта директно — четенето на "
                     "PST идва в следваща версия.",
                     "PST (Outlook): export from Outlook as MBOX/EML or use the IMAP account directly — PST reading "
                     "is coming in a later version."),
                  nullptr, 0, &grey);
    section_gap();
    text_label(tr("Износ", "Export"), bold);
    // As above, the button is drawn before the dialog is tested. That test also guards the
    // dereference of `dialogs.save` in the next condition, and "contacts.vcf" goes along as the
    // proposed file name.
    if (text_button("##export-vcards", tr("Контакти като vCard…", "Contacts as vCard…")) && dialogs.save)
        if (auto path = ask_save_path(app, *dialogs.save, SaveFileRequest{"contacts.vcf", "", ""}))
            app.engine->run_data_job(data_job::ExportVcards{*path});
    wrapped_label(tr("Папка като MBOX — десен бутон върху папката. Писма като EML — десен бутон върху писмата.",
                     "A folder as MBOX — right-click the folder. Messages as EML — right-click the messages."),
                  nullptr, 0, &grey);
}

// Packs the window functions into callables so that the host can draw them without knowing where
// they are defined. The two that open file dialogs carry `dialogs` with them; the other two need
// only what the host passes in each call.
DialogBodies data_window_bodies(const FileDialogs &dialogs) {
    DialogBodies bodies;
    // `dialogs` is captured by copy because the returned bodies outlive this call; a captured
    // reference would dangle once the caller's object is gone. The result of the settings window
    // is handed on to the host.
    bodies.settings = [dialogs](App &app) { return settings_window(app, dialogs); };
    bodies.import_export = [dialogs](App &app) { import_export_window(app, dialogs); };
    bodies.contacts = [](App &app) { contacts_window(app); };
    bodies.correspondence = [](App &app, const std::string &address, const std::vector<HistoryEntry> &entries) {
        // The clicked message's id has to be returned, since the correspondence window itself does
        // not open the message.
        return correspondence_window(app, address, entries);
    };
    return bodies;
}

}  // namespace corvid
