// The dialogs host, the modal layer and the small dialogs it draws itself:
// the folder-name dialog, the confirmation box, the statistics window and the
// reader window's frame.
#include "ui/dialogs/dialogs.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <utility>
#include <variant>

#include "base/overload.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/desktop_signals.h"
#include "ui/app/notices.h"
#include "ui/dialogs/account_editor.h"
#include "ui/kit/date_text.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/text_field.h"
#include "ui/kit/theme.h"
#include "ui/reader/reader.h"

namespace corvid {
namespace {

constexpr Rgba kSuccessGreen{61, 184, 107, 255};
constexpr ImGuiWindowFlags kModalFrameFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

// [SECTION] modal layer
// The backdrop: black at alpha 100 over the whole window, on top of every
// other window, with one invisible button under it that takes every press.
void modal_backdrop(const char *id) {
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 100.f / 255.f));
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // A click here does nothing: the modal closes only through its own buttons.
    ImGui::InvisibleButton("##backdrop", vp->Size);
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
}

// A modal: the backdrop, then the frame in the centre above it, holding
// `body`'s contents.
template <class Body>
void modal_layer(const char *backdrop_id, const char *frame_id, Body &&body) {
    modal_backdrop(backdrop_id);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::Begin(frame_id, nullptr, kModalFrameFlags);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // The keyboard leaves whatever field of the main window had it.
    if (ImGui::IsWindowAppearing()) ImGui::SetWindowFocus();
    body();
    ImGui::End();
}

// An ordinary floating window with a close button around a body; false once
// the close button was clicked. A size without a height gives a window as
// high as its contents.
template <class Body>
bool dialog_window(const std::string &title, const char *id, ImVec2 size, Body &&body) {
    const std::string label = title + "###" + id;
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (size.y > 0) {
        ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    } else {
        // Only a width is given: at least that wide, as high as its contents.
        ImGui::SetNextWindowSizeConstraints(ImVec2(size.x, 0), ImVec2(FLT_MAX, FLT_MAX));
        flags |= ImGuiWindowFlags_AlwaysAutoResize;
    }
    bool open = true;
    if (ImGui::Begin(label.c_str(), &open, flags)) body();
    ImGui::End();
    return open;
}

std::string in_quotes(std::string_view name) { return "„" + std::string(name) + "“"; }

// [SECTION] statistics
void statistics_window(App &app) {
    const Palette &p = palette(app.settings.dark);
    ImFont *bold = font_family(FontFamily::Bold);
    if (ImGui::BeginTable("statistics_grid", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        for (const auto &[label, value] : app.dialogs.statistics_rows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            text_label(label);
            ImGui::TableNextColumn();
            text_label(value, bold);
        }
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 6));
    int row = 0;
    for (const Account &a : app.sidebar_accounts) {
        if (a.kind == AccountKind::Local) continue;
        ImGui::PushID(row++);
        text_label(a.email, bold, 0, &p.text);
        ImGui::SameLine();
        if (!a.last_error.empty()) {
            wrapped_label(a.last_error, nullptr, 0, &kErrorRed);
        } else {
            wrapped_label("OK · " + format_date_time(a.last_sync), nullptr, 0, &kSuccessGreen);
        }
        ImGui::PopID();
    }
    if (text_button("##statistics-refresh", tr("Обнови", "Refresh")))
        app.dialogs.statistics_rows = app.engine->collect_statistics();
}

}  // namespace

std::string dialog_title(char32_t glyph, std::string_view title) { return utf8_of(glyph) + "  " + std::string(title); }

// [SECTION] confirmations
ConfirmTexts confirm_texts(const ConfirmRequest &request) {
    return std::visit(
        Overload{
            [](const confirm::RemoveAccount &r) {
                return ConfirmTexts{tr("Премахване на акаунт", "Remove account"),
                                    tr("Да премахна акаунта", "Remove the account") + " " + r.address + "?\n" +
                                        tr("Локалният кеш се изтрива. Писмата на сървъра остават.",
                                           "The local cache is deleted. Mail on the server stays."),
                                    tr("Премахни", "Remove")};
            },
            [](const confirm::DeleteFolder &r) {
                return ConfirmTexts{tr("Изтриване на папка", "Delete folder"),
                                    tr("Папката", "The folder") + " " + in_quotes(r.name) + " " +
                                        tr("и писмата в нея ще бъдат изтрити и от сървъра.",
                                           "and its messages will be deleted from the server too."),
                                    tr("Изтрий", "Delete")};
            },
            [](const confirm::EmptyFolder &r) {
                return ConfirmTexts{tr("Изпразване", "Empty folder"),
                                    tr("Всички писма в", "All messages in") + " " + in_quotes(r.name) + " " +
                                        tr("ще бъдат изтрити окончателно.", "will be deleted permanently."),
                                    tr("Изпразни", "Empty")};
            },
            [](const confirm::OpenExecutable &r) {
                return ConfirmTexts{tr("Внимание", "Warning"),
                                    in_quotes(r.file_name) + " " +
                                        tr("е изпълним файл и може да навреди на компютъра. Отваряй само ако имаш "
                                           "доверие на подателя.",
                                           "is an executable file and may harm the computer. Open only if you trust "
                                           "the sender."),
                                    tr("Отвори", "Open")};
            },
        },
        request);
}

void run_confirmed(App &app, const ConfirmRequest &request) {
    std::visit(Overload{
                   [&](const confirm::RemoveAccount &r) { app.engine->delete_account(r.account_id); },
                   [&](const confirm::DeleteFolder &r) { app.engine->delete_folder(r.folder_id); },
                   [&](const confirm::EmptyFolder &r) { app.engine->empty_folder(r.folder_id); },
                   [&](const confirm::OpenExecutable &r) {
                       app.engine->open_attachment(r.message_id, r.attachment_index, true);
                   },
               },
               request);
}

ConfirmAnswer confirm_dialog(const ConfirmTexts &texts) {
    ConfirmAnswer answer = ConfirmAnswer::None;
    constexpr float kWidth = 380;
    text_label(texts.title, font_family(FontFamily::Bold), 16);
    wrapped_label(texts.message, nullptr, 0, nullptr, kWidth);
    ImGui::Dummy(ImVec2(kWidth, 8));
    ImGui::PushID("confirm_dialog_buttons");
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(232.f / 255, 72.f / 255, 72.f / 255, 1));
    if (text_button("##confirm", texts.confirm_label)) answer = ConfirmAnswer::Confirmed;
    ImGui::PopStyleColor();
    ImGui::SameLine();
    if (text_button("##cancel", tr("Откажи", "Cancel"))) answer = ConfirmAnswer::Cancelled;
    ImGui::PopID();
    return answer;
}

// [SECTION] folder names
bool folder_name_dialog(App &app, FolderNameDialog &dialog, bool take_focus) {
    constexpr float kWidth = 340;
    text_label(dialog.rename ? tr("Преименувай папката", "Rename folder") : tr("Нова папка", "New folder"),
               font_family(FontFamily::Bold), 16);
    ImGui::Dummy(ImVec2(kWidth, 2));
    // Asked every frame while it does not have it, so typing always lands here.
    // The toolkit would reuse the cursor of the last field with this identity
    // (an earlier dialog's name): the field starts afresh, its text selected.
    const ImGuiID field_id = ImGui::GetID("##folder-name");
    if (take_focus && ImGui::GetActiveID() != field_id) {
        if (ImGuiInputTextState *s = ImGui::GetInputTextState(field_id)) s->ID = 0;
        ImGui::SetKeyboardFocusHere();
    }
    TextFieldOptions field;
    field.width = 320;
    text_field("##folder-name", dialog.name, field);
    const bool enter = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                                      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
    ImGui::PushID("folder_name_buttons");
    const bool ok = text_button("##ok", tr("Добре", "OK")) || enter;
    ImGui::SameLine();
    const bool cancel = text_button("##cancel", tr("Откажи", "Cancel"));
    ImGui::PopID();
    if (cancel) return true;
    if (!ok) return false;
    const std::string name(trim_unicode(dialog.name));
    // A blank name is refused: the dialog stays as it is.
    if (name.empty()) return false;
    if (dialog.rename) {
        app.engine->rename_folder(*dialog.rename, name);
    } else {
        app.engine->create_folder(dialog.account_id, dialog.parent, name);
    }
    return true;
}

// [SECTION] reader window
namespace {

const ImVec2 kReaderWindowSize{820, 720};

// The head of the native reader window, which has no system title bar: its
// title and a close button, one title-bar row high (the row moves the
// window). True when the close button was clicked.
bool reader_window_head(const std::string &title, bool dark) {
    const float row = static_cast<float>(kChildTitleHeight);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float button = kWindowButtonWidth;
    show_truncated_label(title, nullptr, 0, palette(dark).text, std::max(0.f, right - start.x - button - 8));
    ImGui::SetCursorScreenPos(ImVec2(right - button, start.y));
    const bool close = icon_button("##reader_window_close", kIconClose, {}, true);
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + row));
    ImGui::Separator();
    return close;
}

// Step 9: the reader window. Its message is copied from the main reader once
// that shows it; until then nothing is drawn.
void reader_window_step(App &app, DialogWindows windows) {
    ChildWindows *children = windows.embed ? nullptr : windows.children;
    if (app.reader_window_request && (!app.reader_window_view || app.reader_window_view->id != *app.reader_window_request) &&
        app.reader_view && app.reader_view->id == *app.reader_window_request)
        app.reader_window_view = std::make_shared<const MessageView>(*app.reader_view);
    const bool ready = app.reader_window_request && app.reader_window_view &&
                       app.reader_window_view->id == *app.reader_window_request;
    if (ready) {
        // Held here: the body may drop the App's copy while it draws.
        const std::shared_ptr<const MessageView> view = app.reader_window_view;
        const std::string title = reader_window_title(*view);
        const ChildKey key{ChildKind::Reader, static_cast<uint64_t>(view->id)};
        bool open = true;
        if (children && children->begin(key, title, ChildSize{kReaderWindowSize})) {
            if (reader_window_head(title, app.settings.dark)) open = false;
            show_reader(app, *view, true);
            children->end();
            if (children->take_close(key)) open = false;
        } else {
            // The window's identity is the message's, whatever its subject holds.
            const std::string label = title + fmt::format("###reader{}", view->id);
            ImGui::SetNextWindowSize(kReaderWindowSize, ImGuiCond_FirstUseEver);
            if (ImGui::Begin(label.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
                show_reader(app, *view, true);
            ImGui::End();
        }
        if (!open) {
            app.reader_window_request.reset();
            app.reader_window_view.reset();
        }
    }
    // Only one reader window: the one of the current message, if any.
    if (children) {
        std::vector<uint64_t> alive;
        if (app.reader_window_request) alive.push_back(static_cast<uint64_t>(*app.reader_window_request));
        children->keep_only(ChildKind::Reader, alive);
    }
}

}  // namespace

std::string reader_window_title(const MessageView &view) { return view.subject + " — Corvid Mail"; }

// [SECTION] settings
void open_settings(App &app) {
    open_settings_editor(app.dialogs, app.settings,
                         app.desktop ? app.desktop->autostart_enabled() : app.settings.autostart);
}

void save_settings(App &app, const Settings &edited) {
    Settings next = edited;
    if (app.desktop && next.autostart != app.desktop->autostart_enabled()) app.desktop->set_autostart(next.autostart);
    set_english(next.english);
    // What the main window changes while the settings window is open stays as
    // the window has it now: the sort order and the pane widths, and the
    // fields that the reader, the AI panel and the sidebar store at once.
    const Settings &live = app.settings;
    next.sort = live.sort;
    next.left_w = live.left_w;
    next.list_w = live.list_w;
    next.reader_w = live.reader_w;
    next.block_images = live.block_images;
    next.ai_backend = live.ai_backend;
    next.account_order = live.account_order;
    app.settings = next;
    // The look and the zoom follow at the start of the next frame, which
    // re-bakes the fonts between frames when the zoom changed.
    app.engine->apply_settings(app.settings);
    DO_NOT_DISTURB.store(app.settings.dnd);
    push_toast_text(app, tr("Настройките са запазени.", "Settings saved."), false);
}

// [SECTION] the host
void show_dialogs(App &app, const DialogBodies &bodies, DialogWindows windows) {
    DialogState &d = app.dialogs;
    // 1: the account editor; its close button drops it with whatever it waits for.
    if (d.editor.account) {
        const std::string title =
            d.editor.is_new ? tr("Нов акаунт", "New account") : tr("Настройки на акаунта", "Account settings");
        EditorAction action = EditorAction::None;
        const bool open = dialog_window(title, "account_editor", ImVec2(560, 0),
                                        [&] { action = account_editor(app, d.editor); });
        if (!open) {
            d.editor = AccountEditorState{};
        } else {
            run_editor_frame(app, action);
        }
    }
    // 2: settings.
    if (d.settings_open) {
        bool save = false;
        // The body's Close clears the flag itself; the title bar's close button through the frame.
        const bool open = dialog_window(dialog_title(0xE713, tr("Настройки", "Settings")), "settings",
                                        ImVec2(620, 520), [&] { save = bodies.settings && bodies.settings(app); });
        if (!open) d.settings_open = false;
        if (save) {
            save_settings(app, d.settings_copy);
            d.settings_open = false;
        }
    }
    // 3: import and export.
    if (d.import_export_open)
        d.import_export_open = dialog_window(dialog_title(0xE8B5, tr("Внос и износ", "Import and export")),
                                             "import_export", ImVec2(560, 0), [&] {
                                                 if (bodies.import_export) bodies.import_export(app);
                                             });
    // 4: contacts.
    if (d.contacts_open)
        d.contacts_open = dialog_window(dialog_title(0xE77B, tr("Контакти", "Contacts")), "contacts", ImVec2(640, 520),
                                        [&] {
                                            if (bodies.contacts) bodies.contacts(app);
                                        });
    // 5: statistics.
    if (d.statistics_open)
        d.statistics_open =
            dialog_window(dialog_title(0xE9D9, tr("Статистика и диагностика", "Statistics and diagnostics")),
                          "statistics", ImVec2(480, 0), [&] { statistics_window(app); });
    // 6: the folder-name dialog; its field yields the keyboard while a confirmation is above it.
    if (d.folder_dialog) {
        bool finished = false;
        modal_layer("##folder_name_backdrop", "##folder_name_modal",
                    [&] { finished = folder_name_dialog(app, *d.folder_dialog, !d.confirm); });
        if (finished) d.folder_dialog.reset();
    }
    // 7: the confirmation; taken out before its operation runs.
    if (d.confirm) {
        const ConfirmTexts texts = confirm_texts(*d.confirm);
        ConfirmAnswer answer = ConfirmAnswer::None;
        modal_layer("##confirm_backdrop", "##confirm_modal", [&] { answer = confirm_dialog(texts); });
        if (answer != ConfirmAnswer::None) {
            const ConfirmRequest request = std::move(*d.confirm);
            d.confirm.reset();
            if (answer == ConfirmAnswer::Confirmed) run_confirmed(app, request);
        }
    }
    // 8: correspondence, on copies of the address and its entries.
    if (app.correspondence_view) {
        // Named copies, not a structured binding: the body's lambda captures them.
        const auto address = app.correspondence_view->first;
        const auto entries = app.correspondence_view->second;
        std::optional<int64_t> clicked;
        const bool open = dialog_window(
            dialog_title(0xE81C, tr("Кореспонденция с", "Correspondence with") + " " + address), "correspondence",
            ImVec2(560, 420), [&] {
                if (bodies.correspondence) clicked = bodies.correspondence(app, address, entries);
            });
        if (clicked) {
            // Cleared first, so the message loads again even when it is the selected one.
            app.selected.reset();
            app.select_message(*clicked);
            app.reader_window_request = *clicked;
        }
        if (!open) app.correspondence_view.reset();
    }
    // 9: the reader window.
    reader_window_step(app, windows);
}

}  // namespace corvid
