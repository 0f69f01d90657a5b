// A compose window's frame, its action bar, the send checks and the prompt.
#include "ui/compose/compose_window.h"

#include <SDL_scancode.h>
#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <system_error>

#include "base/local_time.h"
#include "base/text.h"
#include "base/unicode_case.h"
#include "base/utf8.h"
#include "outgoing/address.h"
#include "ui/app/notices.h"
#include "ui/compose/body_editors.h"
#include "ui/compose/compose_drafts.h"
#include "ui/compose/compose_fields.h"
#include "ui/compose/compose_toolbar.h"
#include "ui/kit/date_text.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/menus.h"
#include "ui/kit/text_field.h"
#include "ui/kit/theme.h"
#include "ui/kit/window_frame.h"

namespace corvid {
namespace {

// Draws one compose window per frame and carries its message to a send, a save or a discard.
// show_compose_window deals with a close request, dropped files and shortcuts, then stacks the
// panels from top to bottom and puts the missing-attachment modal over them. The parts talk
// through the shared ComposeWindow: edits set `dirty`, failures fill error_text, and `closed` says
// the window is finished. The send button, Ctrl+Enter, the presets, a typed time and the prompt's
// "Send anyway" all end in send_compose, which checks the message, stores it and then queues it.
constexpr char32_t kIconSend = 0xE724, kIconDiscard = 0xE74D, kIconSave = 0xE74E, kIconChevron = 0xE70D,
                   kIconClock = 0xE823;
constexpr float kTitleHeight = 36, kActionHeight = 44, kToolbarHeight = 36, kButtonsWidth = 138;

// The body field's id, the same for the toolbar's operations on it.
ImGuiID compose_body_id(uint64_t number) { return ImHashStr("body", 0, static_cast<ImGuiID>(number)); }

// Read from the style in force, for the helpers that are not handed the flag; show_compose_window
// takes its own from the settings.
bool dark_theme() { return ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f; }
// The title and action bars use this fill; the fields, the toolbar and the plain body editor use
// field_fill.
Rgba bar_fill(bool dark) { return dark ? rgb(0x1F2023) : rgb(0xF3F3F5); }
Rgba field_fill(bool dark) { return dark ? rgb(0x1E1F22) : rgb(0xFBFBFC); }
Rgba muted_text(bool dark) { return dark ? rgb(0x9A9BA1) : rgb(0x6A6B70); }
Rgba rule_colour(bool dark) { return dark ? rgb(0x2E3035) : rgb(0xDDDDE2); }

// A panel of the window: a child window `size` big below the last one, its
// left edge at `left` (the window's edge, not the layout cursor's indent),
// filled `fill`, with inner margins `pad` (left and right, top and bottom).
template <typename F>
void panel(const std::string &id, float left, ImVec2 size, ImVec2 pad, Rgba fill, F &&content) {
    // Only x is forced; y stays where the last panel ended, which is what stacks the panels.
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(to_imu32(fill)));
    // BeginChild reads these values as it starts, so they are popped right after it and the
    // content is drawn with the normal style. The three pushes here must match PopStyleVar(3).
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pad);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0);
    // A child without a border ignores WindowPadding unless AlwaysUseWindowPadding is given, and
    // `pad` would have no effect.
    const bool shown = ImGui::BeginChild(id.c_str(), size, false,
                                         ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                                             ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    if (shown) content();
    // EndChild is due even when BeginChild returned false, unlike EndPopup, which is called only
    // for an open popup.
    ImGui::EndChild();
}

// The button's form puts the display name in quotes, the menu's form below does not; without a
// name both are the bare address.
std::string account_label(const Account &a) {
    return a.display_name.empty() ? a.email : fmt::format("\"{}\" <{}>", a.display_name, a.email);
}
std::string account_row(const Account &a) {
    return a.display_name.empty() ? a.email : fmt::format("{} <{}>", a.display_name, a.email);
}

// The result points into `accounts` and is valid only while that vector is left unchanged.
const Account *find_account(const std::vector<Account> &accounts, int64_t id) {
    const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account &a) { return a.id == id; });
    return it == accounts.end() ? nullptr : &*it;
}

// Every occurrence of `from` in `text` replaced by `to`.
void replace_all(std::string &text, const std::string &from, const std::string &to) {
    // An empty string is found at every position, so the loop below would never end.
    if (from.empty()) return;
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again: with "Ann" becoming "Ann B" at 0, the next search starts at 5.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// [SECTION] the title bar

void show_compose_title_bar(const std::string &title, uint64_t number, ImVec2 min, ImVec2 max) {
    const bool dark = dark_theme();
    draw_text(ImGui::GetWindowDrawList(), nullptr, 12.5f, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2),
              muted_text(dark), title, TextAnchor::Centre);
    const std::string drag = fmt::format("##cdrag{}", number);
    // The drag area stops 138 points short of the right edge, where the window buttons are, so a
    // press on them does not move the window. The title is still centred over the full width.
    title_bar_drag(ImGui::GetCurrentContext(), min, ImVec2(max.x - kButtonsWidth, max.y), drag.c_str());
    ImGui::PushID(fmt::format("ccap{}", number).c_str());
    window_buttons(min, max, dark);
    ImGui::PopID();
}

// [SECTION] the action bar

// The account selector's button: the label and the chevron glyph.
bool account_button(const std::string &label) {
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const IconText chevron = icon_text(kIconChevron);
    // The two trailing spaces are the gap before the chevron and are measured with the text. With
    // text 100 wide, a chevron of 12 and padding of 8 the button is 128 wide and the chevron is
    // centred at 114.
    const std::string text = label + "  ";
    const ImVec2 text_ext = measure_text(nullptr, 0, text), chev_ext = chevron.measure(12);
    const ImVec2 size(text_ext.x + chev_ext.x + pad.x * 2, 28);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool released = ImGui::InvisibleButton("##account", size);
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    ImDrawList *d = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + size.x, at.y + size.y);
    d->AddRectFilled(at, end,
                     ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive
                                        : hovered        ? ImGuiCol_ButtonHovered
                                                         : ImGuiCol_Button),
                     ImGui::GetStyle().FrameRounding);
    const Rgba colour = palette(dark_theme()).text;
    paint_text(d, nullptr, 0, ImVec2(at.x + pad.x, at.y + size.y / 2), colour, text, TextAnchor::LeftCentre);
    chevron.draw(d, 12, ImVec2(at.x + pad.x + text_ext.x + chev_ext.x / 2, at.y + size.y / 2), colour);
    // The log gets the label without the spacing blanks.
    if (drawn_text_logging()) record_drawn_text({label, kIconChevron, at, end, colour, true, true});
    return clicked_without_drag(released);
}

void show_sending_account_menu(const std::vector<Account> &senders, ComposeWindow &w, const App &app) {
    const ImGuiID body = compose_body_id(w.number);
    ImGui::Dummy(ImVec2(280, 0));
    for (const Account &a : senders) {
        // The rows share the "##sender" id, so the account's id tells them apart.
        ImGui::PushID(static_cast<int>(a.id));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const std::string row = account_row(a);
        const float width = std::max(280.f, measure_text(nullptr, 0, row).x + 16);
        if (ImGui::Selectable("##sender", a.id == w.draft.account_id, 0, ImVec2(width, 0))) {
            // The old account's signature gives way to the new one's, only
            // when both have one: a new account without one keeps the old.
            const std::string old_sig = account_signature(app.sidebar_accounts, w.draft.account_id);
            // A signature the user has edited is no longer found in the body, and the text is then
            // left as it is.
            if (!old_sig.empty() && !a.signature.empty() && w.draft.body.find(old_sig) != std::string::npos) {
                replace_all(w.draft.body, old_sig, a.signature);
                // The body was changed behind the editor's back, so the field's editing state has
                // to be told.
                note_text_changed(w.editor.get(body), w.draft.body);
            }
            // Assigned after the swap above, which needs the old id to look up the old signature.
            w.draft.account_id = a.id;
            w.dirty = true;
            ImGui::CloseCurrentPopup();
        }
        draw_text(ImGui::GetWindowDrawList(), nullptr, 0, ImVec2(at.x + 4, at.y), palette(dark_theme()).text, row);
        ImGui::PopID();
    }
}

void show_schedule_popup(ComposeWindow &w, App &app) {
    TextFieldOptions o;
    o.width = 150;
    o.hint = "30.11.2026 09:00";
    text_field("##schedule", w.schedule_text, o);
    ImGui::SameLine();
    if (text_button("##schedulebtn", tr("Планирай", "Schedule"))) {
        // The parsed time is passed on as it is. send_compose may still refuse the message; the
        // popup closes all the same and the reason is left in error_text.
        if (const auto at = parse_send_time(w.schedule_text, wall_now())) {
            send_compose(app, w, at, false);
            ImGui::CloseCurrentPopup();
        } else {
            // The popup stays open with the typed text, so it can be corrected.
            w.error_text = tr("Невалидна или минала дата.", "Invalid or past date.");
        }
    }
}

void show_send_menu(App &app, ComposeWindow &w) {
    ImGui::Dummy(ImVec2(260, 0));
    if (show_menu_entry(kIconSend, tr("Изпрати сега", "Send now"), "Ctrl+Enter", true)) send_compose(app, w, std::nullopt, false);
    ImGui::Separator();
    const Rgba muted = muted_text(dark_theme());
    text_label(tr("Изпрати по-късно", "Send later"), nullptr, 0, &muted);
    // Computed as drawn: a menu left open across midnight or a clock change
    // offers the times of now.
    for (const SendPreset &p : send_presets(wall_now())) {
        // The preset's label is its id, so two presets must not share one.
        ImGui::PushID(p.label.c_str());
        if (show_menu_entry(kIconClock, p.label, "", true)) send_compose(app, w, p.at, false);
        ImGui::PopID();
    }
    ImGui::Separator();
    text_label(tr("Дата и час (дд.мм.гггг чч:мм):", "Date and time (dd.mm.yyyy hh:mm):"));
    show_schedule_popup(w, app);
}

void show_draft_buttons(ComposeWindow &w, App &app) {
    if (icon_button("##discard", kIconDiscard, tr("Откажи", "Discard"), true)) {
        // An id of 0 means the draft was never stored, and there is nothing to delete.
        if (w.draft.id != 0) app.engine->delete_draft(w.draft.id);
        w.closed = true;
    }
    hover_text(tr("Изтрива черновата и затваря", "Deletes the draft and closes"));
}

void show_save_button(ComposeWindow &w, App &app, UiClock::time_point now) {
    if (icon_button("##save", kIconSave, tr("Запиши", "Save"), true)) {
        // Set even when nothing was edited, so that an explicit Save reaches the autosave routine
        // as a change to store.
        w.dirty = true;
        if (autosave_compose_draft(w, app, now)) {
            // Clears whatever error was showing, not only one from an earlier save.
            w.error_text.clear();
            push_toast_text(app, tr("Черновата е запазена.", "Draft saved."), false, now);
        } else {
            w.error_text = draft_save_error();
        }
    }
    hover_text(tr("Запиши черновата", "Save draft"));
}

void show_compose_header(bool send_now, App &app, ComposeWindow &w, const std::vector<Account> &senders,
                         UiClock::time_point now) {
    // Taken before anything is drawn, while the cursor is still at the left edge; the
    // right-aligned buttons below need it.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    // Centres the 28-point controls in the 44-point bar, 8 points from its top.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kActionHeight - 28) / 2);
    const SplitButtonResult send = split_button("send", kIconSend, tr("Изпрати", "Send"));
    // Button and Ctrl+Enter in one frame send once.
    if (send.main_clicked || send_now) send_compose(app, w, std::nullopt, false);
    if (send.arrow.clicked) ImGui::OpenPopup("##sendmenu");
    ImGui::SetNextWindowPos(ImVec2(send.arrow.min.x, send.arrow.max.y), ImGuiCond_Appearing);
    if (ImGui::BeginPopup("##sendmenu")) {
        show_send_menu(app, w);
        ImGui::EndPopup();
    }
    ImGui::SameLine(0, 10);
    // Null when the draft's account is not among the senders: the avatar is then left out and the
    // button asks for a choice.
    const Account *chosen = find_account(senders, w.draft.account_id);
    if (chosen) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Reserves a box of 20 by 28 in the layout; the avatar is painted into its middle, at 10,
        // 14.
        ImGui::Dummy(ImVec2(20, 28));
        paint_avatar(ImGui::GetWindowDrawList(), ImVec2(at.x + 10, at.y + 14), 9, chosen->display_name, chosen->email);
        ImGui::SameLine();
    }
    const std::string label = chosen ? account_label(*chosen) : tr("— избери акаунт —", "— choose account —");
    if (account_button(label)) ImGui::OpenPopup("##accounts");
    hover_text(tr("От кой акаунт да тръгне писмото", "Which account sends the message"));
    const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    ImGui::SetNextWindowPos(below, ImGuiCond_Appearing);
    if (ImGui::BeginPopup("##accounts")) {
        show_sending_account_menu(senders, w, app);
        ImGui::EndPopup();
    }
    // From the right edge leftwards: Discard at the far right, Save before it.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Both widths are needed before either button is drawn, because Save's place depends on
    // Discard's.
    const float discard_w = icon_button_width(kIconDiscard, tr("Откажи", "Discard"));
    const float save_w = icon_button_width(kIconSave, tr("Запиши", "Save"));
    ImGui::SameLine();
    // With the right edge at 900, Discard 90 wide, a gap of 8 and Save 80 wide, Save starts at
    // 722. In a narrow window the cursor's x is larger and wins, so the buttons follow the account
    // selector instead of covering it.
    ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - discard_w - spacing - save_w),
                                     ImGui::GetCursorScreenPos().y));
    show_save_button(w, app, now);
    ImGui::SameLine();
    show_draft_buttons(w, app);
}

// [SECTION] the prompt

void no_attachment_prompt_buttons(App &app, ComposeWindow &w, const ComposeServices &services) {
    // Gives up the send that raised the prompt, with its time: after choosing files the user has
    // to send again. An empty choice adds nothing.
    if (text_button("##attach", tr("Прикачи файл", "Attach file"))) {
        w.no_attachment_prompt = false;
        w.prompt_send_at.reset();
        if (services.open_files) add_attachments(w, services.open_files->ask({}));
    }
    ImGui::SameLine();
    if (accent_button("##anyway", tr("Изпрати без файл", "Send anyway"))) {
        // Cleared before the call. The `true` passed below skips only the attachment question, so
        // the other checks run again and may still refuse the message.
        w.no_attachment_prompt = false;
        // The send time that raised the prompt stays: a scheduled message
        // still goes at its time.
        send_compose(app, w, std::exchange(w.prompt_send_at, std::nullopt), true);
    }
    ImGui::SameLine();
    if (text_button("##back", tr("Назад", "Back"))) {
        w.no_attachment_prompt = false;
        w.prompt_send_at.reset();
    }
}

void show_no_attachment_prompt(App &app, ComposeWindow &w, const ComposeServices &services) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 380);
    // An invisible item as wide as the wrap position, which keeps the auto-sized modal from
    // shrinking around its text.
    ImGui::Dummy(ImVec2(380, 0));
    text_label(tr("Без прикачен файл?", "No attachment?"), font_family(FontFamily::Bold), 16);
    wrapped_label(tr("В писмото споменаваш прикачен файл, но няма такъв.",
                     "Your message mentions an attachment, but none is attached."),
                  nullptr, 0, nullptr, 380);
    ImGui::Dummy(ImVec2(0, 8));
    no_attachment_prompt_buttons(app, w, services);
    ImGui::PopTextWrapPos();
}

void show_no_attachment_modal(App &app, ComposeWindow &w, const ComposeServices &services) {
    // The window's number is part of the id, so two compose windows do not share a modal.
    const std::string id = fmt::format("##noatt{}", w.number);
    // Run each frame while the flag is set: the flag decides whether the modal shows, and ImGui's
    // popup state follows it.
    if (!ImGui::IsPopupOpen(id.c_str())) ImGui::OpenPopup(id.c_str());
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // The pivot of one half puts the modal's own centre on the viewport's centre, whatever size it
    // has taken.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // The rest of the window is dimmed in the look's modal colour (black at
    // alpha 100). A modal without a close box: neither Escape nor a click
    // beside it ends it.
    if (ImGui::BeginPopupModal(id.c_str(), nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
        show_no_attachment_prompt(app, w, services);
        // The buttons only clear the flag; the popup is closed here, in the same frame.
        if (!w.no_attachment_prompt) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

// [SECTION] the close request

// Saved when it holds something, else its stored draft goes; a draft the
// store did not take keeps the window open with the save error.
void close_compose(App &app, ComposeWindow &w, UiClock::time_point now) {
    if (draft_has_content(w.draft)) {
        // Forces a write on closing, even when the flag says nothing has changed.
        w.dirty = true;
        if (!autosave_compose_draft(w, app, now)) {
            w.error_text = draft_save_error();
            return;
        }
        push_toast_text(app, tr("Писмото е запазено в „Локални чернови“.", "Saved to Local drafts."), false, now);
        // Lets the sidebar take account of the draft just stored.
        app.engine->refresh_sidebar();
    } else if (w.draft.id != 0) {
        // A stored draft whose content has since been removed is deleted instead of being kept
        // empty.
        app.engine->delete_draft(w.draft.id);
    }
    w.closed = true;
}

// Key repeat is off, so holding Ctrl+Enter or Ctrl+Shift+V acts once.
bool key_pressed(int scancode) { return ImGui::IsKeyPressed(scancode, false); }

// Digits of `text` from `at`, at least `min` and at most `max` of them.
std::optional<int> digits(std::string_view text, size_t &at, size_t min, size_t max) {
    // `at` moves only on success. From 0 in "30.11" with 1 to 2 digits allowed it reads 30 and
    // leaves `at` on the dot. The `max` given by the caller also keeps `value` from overflowing.
    size_t n = 0;
    int value = 0;
    while (at + n < text.size() && n < max && text[at + n] >= '0' && text[at + n] <= '9') {
        value = value * 10 + (text[at + n] - '0');
        ++n;
    }
    if (n < min) return std::nullopt;
    at += n;
    return value;
}

bool expect(std::string_view text, size_t &at, char c) {
    // A mismatch or the end of the text leaves `at` where it was.
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

}  // namespace

// One wording for the three places that store a draft: Save, closing and sending.
std::string draft_save_error() {
    return tr("Черновата не можа да бъде запазена.", "The draft could not be saved.");
}

void add_attachments(ComposeWindow &w, const std::vector<std::filesystem::path> &paths) {
    for (const auto &p : paths) {
        std::error_code ec;
        // The error_code overload does not throw, so an unreadable or vanished path is skipped
        // like a folder. status() follows symbolic links, so a link to a regular file is accepted.
        const auto st = std::filesystem::status(p, ec);
        if (ec || st.type() != std::filesystem::file_type::regular) continue;
        const std::string text = p.string();
        // Duplicates are recognised by the exact path text; the same file reached by another path
        // is added again.
        if (std::find(w.draft.attachments.begin(), w.draft.attachments.end(), text) != w.draft.attachments.end()) continue;
        w.draft.attachments.push_back(text);
        // Set only when a file was really added, so dropping known files or folders does not mark
        // the draft as changed.
        w.dirty = true;
    }
}

// Looks only at what the user wrote: reading stops at the first quoted line, signature mark or
// line holding ten dashes in a row. "See\nattached\n> old" is searched as "see attached".
bool mentions_attachment(std::string_view body) {
    std::string taken;
    for (std::string_view rest = body;;) {
        const size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        // The signature mark needs its trailing space; a line of just two dashes does not stop the
        // reading.
        if (line.starts_with('>') || line.starts_with("-- ") || line.find("----------") != std::string_view::npos)
            break;
        // Lines are joined with a space so that a phrase broken across two lines, such as "see
        // the" and "file", is still found.
        if (!taken.empty()) taken += ' ';
        taken += line;
        if (nl == std::string_view::npos) break;
        rest = rest.substr(nl + 1);
    }
    const std::string lower = unicode_lower(taken);
    // Mostly word stems, matched anywhere in the text: "attach" also finds "attached" and
    // "attachment".
    for (std::string_view f : {"прикач", "приложен", "в приложение", "приложих", "attach", "enclosed", "see the file"})
        if (lower.find(f) != std::string::npos) return true;
    return false;
}

// The checks run in order and the first failure ends the send with its message, the window staying
// open. Callers get no result: success shows as w.closed, and a question about attachments as
// w.no_attachment_prompt.
void send_compose(App &app, ComposeWindow &w, std::optional<int64_t> send_at, bool skip_attachment_check) {
    w.error_text.clear();
    Draft &d = w.draft;
    // An account that has gone from the sidebar since it was chosen counts as no choice.
    if (d.account_id == 0 || !find_account(app.sidebar_accounts, d.account_id)) {
        w.error_text = tr("Избери акаунт в полето „От“.", "Choose an account in the From field.");
        return;
    }
    // One filled field of the three is enough, so a message with only Bcc recipients passes.
    if (trim_unicode(d.to).empty() && trim_unicode(d.cc).empty() && trim_unicode(d.bcc).empty()) {
        w.error_text = tr("Добави поне един получател.", "Add at least one recipient.");
        return;
    }
    // The three fields are checked as one list, so one message names the bad addresses of all of
    // them.
    if (const auto bad = invalid_addresses(fmt::format("{},{},{}", d.to, d.cc, d.bcc)); !bad.empty()) {
        std::string list;
        for (const auto &b : bad) list += (list.empty() ? "" : ", ") + b;
        w.error_text = tr("Невалидни адреси:", "Invalid addresses:") + " " + list;
        return;
    }
    // The files were checked when they were added but may have been moved or deleted since. The
    // first missing one is reported.
    for (const std::string &path : d.attachments) {
        std::error_code ec;
        const auto st = std::filesystem::status(path, ec);
        if (ec || !std::filesystem::exists(st)) {
            w.error_text = tr("Файлът липсва:", "File missing:") + " " + path;
            return;
        }
    }
    // Comes after the other checks, so the question is asked only about a message that could
    // otherwise go. Any attachment at all settles it.
    if (!skip_attachment_check && app.settings.check_attach_warning && d.attachments.empty() &&
        mentions_attachment(d.body)) {
        w.no_attachment_prompt = true;
        // Kept for "Send anyway"; an empty value means the message was to go at once.
        w.prompt_send_at = send_at;
        return;
    }
    // Stored before it is queued, so the queue job retires and deletes a row
    // that exists: no autosave of a window that was never saved can race it.
    if (w.dirty || d.id == 0) {
        // Saved through a copy, so a failed save leaves the window's draft untouched. The id and
        // time of the stored row are taken over only on success.
        Draft copy = d;
        if (!app.engine->save_draft(copy).ok()) {
            // Sending on would leave the message in neither place should the
            // outbox refuse it too: the window keeps it.
            w.error_text = draft_save_error();
            return;
        }
        d.id = copy.id;
        d.updated = copy.updated;
    }
    app.engine->queue_message(d, send_at);
    // Only marks the window; the rest of this frame is still drawn with it.
    w.closed = true;
}

// Times are in seconds. "In 1 hour" needs no calendar, so it is there even when the local time
// cannot be worked out; the other presets are then left out.
std::vector<SendPreset> send_presets(int64_t now) {
    std::vector<SendPreset> presets;
    presets.push_back({tr("След 1 час", "In 1 hour"), now + 3600});
    const auto local = to_local(now);
    if (!local) return presets;
    // Goes through the calendar date and local time rather than adding 24 hours, so 08:00 remains
    // 08:00 across a clock change.
    const auto at = [&](int64_t days, int hour) -> std::optional<int64_t> {
        const CivilDate c = civil_from_days(days);
        return from_local(c.year, c.month, c.day, hour, 0, 0);
    };
    // The weekday counts from Monday as 0: on a Wednesday, 2, the Monday entry is 7 - 2 = 5 days
    // ahead. On a Sunday it names the same moment as "Tomorrow 08:00", and both are listed.
    const struct {
        const char *bg, *en;
        int64_t days;
        int hour;
    } entries[] = {
        {"Утре 08:00", "Tomorrow 08:00", local->days + 1, 8},
        {"Утре 13:00", "Tomorrow 13:00", local->days + 1, 13},
        // On a Monday the next Monday, even before eight; on a Sunday the next day.
        {"Понеделник 08:00", "Monday 08:00", local->days + (7 - local->weekday), 8},
    };
    for (const auto &e : entries)
        if (const auto t = at(e.days, e.hour)) presets.push_back({tr(e.bg, e.en), *t});
    return presets;
}

// Reads day.month.year hour:minute from left to right, each step starting where the last one
// stopped. Day, month and hour may have one digit, the year needs four and the minute two:
// "1.2.2026 9:05" is read, "1.2.26 9:5" is not.
std::optional<int64_t> parse_send_time(std::string_view text, int64_t now) {
    text = trim_unicode(text);
    size_t at = 0;
    const auto day = digits(text, at, 1, 2);
    if (!day || !expect(text, at, '.')) return std::nullopt;
    const auto month = digits(text, at, 1, 2);
    if (!month || !expect(text, at, '.')) return std::nullopt;
    const auto year = digits(text, at, 4, 4);
    // Exactly one space is accepted between date and time; a second one makes the hour fail.
    if (!year || !expect(text, at, ' ')) return std::nullopt;
    const auto hour = digits(text, at, 1, 2);
    if (!hour || !expect(text, at, ':')) return std::nullopt;
    const auto minute = digits(text, at, 2, 2);
    // Anything left after the minute makes the whole text invalid.
    if (!minute || at != text.size()) return std::nullopt;
    // The day gets only its lower bound here; its upper bound depends on the month and is settled
    // by the round trip below.
    if (*month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59) return std::nullopt;
    // 31.02 is no date, not the third of March.
    if (civil_from_days(days_from_civil(*year, *month, *day)) != CivilDate{*year, *month, *day}) return std::nullopt;
    const auto t = from_local(*year, *month, *day, *hour, *minute, 0);
    // A time equal to `now` counts as past.
    if (!t || *t <= now) return std::nullopt;
    return t;
}

// Returns 16 when the fields block has changed height and another frame is wanted, else 0.
// Embedded, it draws at the cursor without title bar, resize edges and outline; otherwise it fills
// the current window. A send or Discard can set w.closed partway through, and drawing goes on, so
// `w` must outlive the call.
int show_compose_window(ComposeWindow &w, App &app, const std::string &title, const std::vector<Account> &senders,
                        const FoldedContacts &contacts, const ComposeFrameInput &in,
                        const ComposeServices &services, UiClock::time_point now) {
    ImGui::PushID(static_cast<int>(w.number));
    // 1: the close request comes first and ends the window's drawing.
    if (in.close_requested) {
        close_compose(app, w, now);
        // When the draft could not be stored the window is still open, and the frame is drawn as
        // usual with the error.
        if (w.closed) {
            ImGui::PopID();
            return 0;
        }
    }
    const bool dark = app.settings.dark;
    const bool maximized = window_shell() && window_shell()->maximized();
    const ImVec2 origin = in.embedded ? ImGui::GetCursorScreenPos() : ImGui::GetWindowPos();
    const ImVec2 area = in.embedded ? ImGui::GetContentRegionAvail() : ImGui::GetWindowSize();
    // 2.1: resize edges; 2.2: dropped files.
    if (!in.embedded) resize_window_edges(area, maximized);
    add_attachments(w, in.dropped);
    // 2.3: Ctrl+Enter sends; 2.4: Ctrl+Shift+V attaches the clipboard's files.
    const ImGuiIO &io = ImGui::GetIO();
    // The keypad's Enter counts too. Both shortcuts are off while the prompt is open, so a send
    // cannot start behind it.
    const bool send_now = io.KeyCtrl && (key_pressed(SDL_SCANCODE_RETURN) || key_pressed(SDL_SCANCODE_KP_ENTER)) &&
                          !w.no_attachment_prompt;
    if (io.KeyCtrl && io.KeyShift && key_pressed(SDL_SCANCODE_V) && services.paste_files && !w.no_attachment_prompt)
        add_attachments(w, services.paste_files());
    int repaint = 0;
    // The panels reach the window's edges, past its own padding.
    if (!in.embedded) ImGui::PushClipRect(origin, ImVec2(origin.x + area.x, origin.y + area.y), false);
    ImGui::SetCursorScreenPos(origin);
    // No vertical gap, so that the panels touch. The normal spacing is put back inside each panel
    // whose content needs it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    if (!in.embedded) {
        panel(fmt::format("ctitle{}", w.number), origin.x, ImVec2(area.x, kTitleHeight), ImVec2(0, 0), bar_fill(dark),
              [&] {
                  const ImVec2 min = ImGui::GetWindowPos();
                  show_compose_title_bar(title, w.number, min, ImVec2(min.x + area.x, min.y + kTitleHeight));
              });
    }
    ImGui::PopStyleVar();
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing.x, 0));
    panel(fmt::format("ctb{}", w.number), origin.x, ImVec2(area.x, kActionHeight), ImVec2(10, 0), bar_fill(dark),
          [&] {
              ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
              show_compose_header(send_now, app, w, senders, now);
              ImGui::PopStyleVar();
          });
    // The fields block is as tall as its content: the height measured in
    // the last frame, and another frame when it changed.
    const ImGuiID fields_key = ImGui::GetID("cfields_height");
    ImGuiStorage *storage = ImGui::GetStateStorage();
    // 120 is only the guess for the first frame, before a height has been measured.
    const float fields_height = storage->GetFloat(fields_key, 120);
    panel(fmt::format("cfields{}", w.number), origin.x, ImVec2(area.x, fields_height), ImVec2(12, 8),
          field_fill(dark), [&] {
              ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
              show_compose_fields(ComposeFieldsTarget{w.number, w.draft.to, w.draft.cc, w.draft.bcc, w.draft.subject,
                                                      w.draft.attachments, w.draft.priority, w.show_cc_bcc, w.dirty,
                                                      w.error_text, contacts, w.fields});
              // ImGui leaves the cursor one item spacing below the last item; that gap is not part
              // of the content.
              const float content = ImGui::GetCursorPosY() - spacing.y;
              ImGui::PopStyleVar();
              const float wanted = std::max(20.f, content + 4);
              // With the cursor at 130 and a spacing of 6 the content is 124 and the wanted height
              // 128; against 120 that is stored and asks for a frame. The next frame measures 128
              // again and stops. The half-point tolerance keeps rounding from asking for frames
              // without end.
              if (std::abs(wanted - fields_height) > 0.5f) {
                  storage->SetFloat(fields_key, wanted);
                  repaint = 16;
              }
          });
    const ImGuiID body_id = compose_body_id(w.number);
    // The toolbar holds a view of this string, so it must stay alive until the toolbar has been
    // drawn.
    const std::string signature = account_signature(app.sidebar_accounts, w.draft.account_id);
    // Built anew each frame from references into `w`; neither it nor its callbacks may be kept
    // after this call.
    ComposeToolbarTarget toolbar{w.draft,
                                 w.dirty,
                                 w.error_text,
                                 w.editor,
                                 body_id,
                                 w.link_address,
                                 signature,
                                 services.open_files,
                                 services.paste_files,
                                 [&](const std::vector<std::filesystem::path> &p) { add_attachments(w, p); },
                                 services.cells};
    panel(fmt::format("cfmt{}", w.number), origin.x, ImVec2(area.x, kToolbarHeight), ImVec2(8, 0), field_fill(dark),
          [&] {
              // 1-point rules along the strip's top and bottom edges, past the
              // clipping the panel's margins make.
              const ImVec2 min = ImGui::GetWindowPos(), max(min.x + area.x, min.y + kToolbarHeight);
              ImDrawList *d = ImGui::GetWindowDrawList();
              d->PushClipRect(min, max, false);
              d->AddRectFilled(min, ImVec2(max.x, min.y + 1), to_imu32(rule_colour(dark)));
              d->AddRectFilled(ImVec2(min.x, max.y - 1), max, to_imu32(rule_colour(dark)));
              d->PopClipRect();
              ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
              show_compose_toolbar(toolbar, kToolbarHeight);
              ImGui::PopStyleVar();
          });
    // The body: the editor the template in force calls for, chosen anew every frame.
    const float used = ImGui::GetCursorScreenPos().y - origin.y;
    // The body takes what is left: in an area 600 high, panels of 36, 44, 128 and 36 leave 356. It
    // never goes below 40, so in a very low window it runs past the bottom edge.
    const ImVec2 body_size(area.x, std::max(40.f, area.y - used));
    const bool templ = uses_template_editor(app.settings.html_template);
    BodyEditorTarget target{w.draft.body, w.dirty, w.editor, body_id};
    BodyEditorFrame frame;
    // Reading the request also clears it; otherwise the body would take the focus back every
    // frame.
    frame.focus_now = std::exchange(w.focus_body, false);
    frame.drag_hover = in.drag_hover;
    frame.cells = services.cells;
    frame.logo = services.logo;
    // The template editor gets the whole panel without margins and has its own dark fill in either
    // theme.
    panel(fmt::format("cbody{}", w.number), origin.x, body_size, templ ? ImVec2(0, 0) : ImVec2(12, 8),
          templ ? rgb(0x0C0C14) : field_fill(dark), [&] {
              ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
              const ImVec2 avail = ImGui::GetContentRegionAvail();
              if (templ) {
                  show_template_editor(target, app.settings.html_template, avail, frame);
              } else {
                  show_body_editor(target, avail, frame);
              }
              ImGui::PopStyleVar();
          });
    ImGui::PopStyleVar();
    if (!in.embedded) ImGui::PopClipRect();
    // Drawn after the panels, and after the clip rectangle is popped, so a send refused earlier in
    // this frame shows its question at once.
    if (w.no_attachment_prompt) show_no_attachment_modal(app, w, services);
    if (!in.embedded) paint_window_outline(area, dark, maximized);
    ImGui::PopID();
    return repaint;
}

}  // namespace corvid
