// The compose toolbar: twelve controls in one row, and the Attach, Priority,
// Insert link and Emoji drop-downs.
#include "ui/compose/compose_toolbar.h"

#include <imgui_internal.h>

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/desktop_commands.h"
#include "ui/compose/editor_ops.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/emoji.h"
#include "ui/kit/fonts.h"
#include "ui/kit/menus.h"
#include "ui/kit/text_field.h"
#include "ui/kit/theme.h"

namespace corvid {
namespace {

// Draws the compose window's row of controls and applies their clicks to one draft.
// show_compose_toolbar runs once a frame; its buttons go through toolbar_button, which paints the
// control and reports the click, and drop_down adds a popup whose contents one of the other show_
// functions draws. Edits to the text go to the editor operations with the field's id and the
// draft's body together, while priority and read receipt are set on the draft directly. Whoever
// changes the draft here also sets the caller's dirty flag. Whether a drop-down was open when a
// press began is remembered in ImGui's window storage.
const ImVec2 kButtonSize{30, 28};
constexpr char32_t kIconAttach = 0xE723, kIconPriority = 0xE8C9, kIconLink = 0xE71B, kIconReceipt = 0xE7B3,
                   kIconSignature = 0xEE56, kIconBold = 0xE8DD, kIconItalic = 0xE8DB, kIconUnderline = 0xE8DC,
                   kIconClear = 0xE894, kIconBullets = 0xE8FD, kIconEmoji = 0xE76E, kIconPaste = 0xEB9F;

// Judged from the style in force, by the red channel of the window background alone; it is meant
// for near-grey backgrounds, where one channel stands for the brightness.
bool dark_theme() { return ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f; }

void tooltip(std::string_view text) {
    // Refers to the item submitted last, so a call must directly follow its button.
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    text_label(text);
    ImGui::EndTooltip();
}

// A button of at least 30 × 28 points drawn by `paint` (given its
// rectangle); `framed` gives it the toolkit's button frame.
bool toolbar_button(const char *id, bool framed, const std::function<void(ImVec2, ImVec2)> &paint) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool released = ImGui::InvisibleButton(id, kButtonSize);
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    const ImVec2 end(at.x + kButtonSize.x, at.y + kButtonSize.y);
    ImDrawList *d = ImGui::GetWindowDrawList();
    const float rounding = ImGui::GetStyle().FrameRounding;
    // A plain button has no background at rest. A press that began here and was moved off the
    // button falls back to the resting colour, which shows that releasing there does not count as
    // a press.
    if (framed || hovered || held) {
        const ImGuiCol c = held && hovered ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button;
        d->AddRectFilled(at, end, ImGui::GetColorU32(c), rounding);
    }
    paint(at, end);
    return clicked_without_drag(released);
}

// What a toolbar button did in this frame.
struct Pressed {
    bool clicked = false;
    bool activated = false;  // the press began on it
    ImVec2 min, max;
};

// An icon button; `on` draws the glyph in the accent colour on a frame.
Pressed icon_toggle(char32_t icon, std::string_view tip, bool on) {
    // The id comes from the code point, 0xE723 giving "##tb59171", so one icon can serve only one
    // button within the same ID scope.
    const std::string id = "##tb" + std::to_string(uint32_t(icon));
    const Rgba colour = on ? kAccent : palette(dark_theme()).text;
    const IconText glyph = icon_text(icon);
    Pressed p;
    p.clicked = toolbar_button(id.c_str(), on, [&](ImVec2 a, ImVec2 b) {
        paint_text(ImGui::GetWindowDrawList(), glyph.font, 14, ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), colour,
                   glyph.text, TextAnchor::Centre);
        if (drawn_text_logging()) record_drawn_text({"", icon, a, b, colour, true, true});
    });
    // The item's state and rectangle are read before tooltip(), which submits items of its own.
    p.activated = ImGui::IsItemActivated();
    p.min = ImGui::GetItemRectMin();
    p.max = ImGui::GetItemRectMax();
    tooltip(tip);
    return p;
}

bool toggle_button(char32_t icon, std::string_view tip, bool on) { return icon_toggle(icon, tip, on).clicked; }

// A toolbar button that opens a drop-down under it; a click while the
// drop-down is open closes it.
template <typename F>
void drop_down(char32_t icon, std::string_view tip, bool on, const char *popup, F &&contents) {
    // ImGui closes an open popup on the press outside it, while the click is reported only at the
    // release, some frames later. Asking at the release would find the popup closed and open it
    // again. So the answer is stored at the press, when the popup still counts as open, and a
    // click whose press found it open does not reopen it.
    const ImGuiID was_open_key = ImGui::GetID((std::string(popup) + "#was_open").c_str());
    ImGuiStorage *storage = ImGui::GetStateStorage();
    const Pressed p = icon_toggle(icon, tip, on);
    if (p.activated) storage->SetBool(was_open_key, ImGui::IsPopupOpen(popup));
    if (p.clicked && !storage->GetBool(was_open_key)) ImGui::OpenPopup(popup);
    // Left edge and bottom edge of the button. Set on appearing only; when the popup is closed,
    // BeginPopup discards the position, so it does not leak into the next window.
    ImGui::SetNextWindowPos(ImVec2(p.min.x, p.max.y), ImGuiCond_Appearing);
    if (ImGui::BeginPopup(popup)) {
        contents();
        ImGui::EndPopup();
    }
}

// Takes 9 points of the row and draws a 1-point rule in their middle, 22 high: with 28-point
// buttons it runs from 3 to 25 below the row's top.
void separator() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float y0 = at.y + (kButtonSize.y - 22) / 2;
    ImGui::Dummy(ImVec2(9, kButtonSize.y));
    const Rgba rule = dark_theme() ? rgb(0x2E3035) : rgb(0xDDDDE2);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x + 4, y0), ImVec2(at.x + 5, y0 + 22), to_imu32(rule));
}

}  // namespace

std::string account_signature(const std::vector<Account> &accounts, int64_t id) {
    // The first account with the id wins; an unknown id and an account without a signature both
    // give an empty string, and callers treat the two alike.
    for (const Account &a : accounts)
        if (a.id == id) return a.signature;
    return {};
}

void show_attach_menu(ComposeToolbarTarget &t) {
    // An invisible item that sets the menu's least width; the priority menu does the same through
    // its row width.
    ImGui::Dummy(ImVec2(240, 0));
    if (show_menu_entry(kIconAttach, tr("Прикачи файлове…", "Attach files…"), "", true) && t.open_files) {
        // No file-type filter: any file can be attached.
        const auto chosen = t.open_files->ask({});
        if (!chosen.empty() && t.add_attachments) t.add_attachments(chosen);
    }
    if (show_menu_entry(kIconPaste, tr("Постави от клипборда", "Paste from clipboard"), "Ctrl+Shift+V", true)) {
        // Without a clipboard callback the list is empty, so the user gets the same message as for
        // a clipboard with nothing to attach.
        const std::vector<std::filesystem::path> files = t.paste_files ? t.paste_files() : std::vector<std::filesystem::path>{};
        if (files.empty())
            t.error_text = tr("В клипборда няма файлове или картинка.", "No files or image in the clipboard.");
        if (t.add_attachments) t.add_attachments(files);
    }
}

// Takes the two fields rather than the whole target, so it does not depend on the toolbar. A
// priority other than 1, 3 or 5 marks no row, and choosing the current one still sets `dirty`.
void show_compose_priority_menu(uint8_t &priority, bool &dirty) {
    const struct {
        const char *bg, *en;
        uint8_t value;
    } entries[] = {{"Висок", "High", 1}, {"Нормален", "Normal", 3}, {"Нисък", "Low", 5}};
    for (const auto &e : entries) {
        ImGui::PushID(e.value);
        const std::string label = tr(e.bg, e.en);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const bool selected = priority == e.value;
        // The selectable has no visible label; the text is drawn over it from the remembered
        // position. A label 130 wide makes a row of 146, one 60 wide is raised to 120.
        if (ImGui::Selectable("##prio", selected, 0, ImVec2(std::max(120.f, measure_text(nullptr, 0, label).x + 16), 0))) {
            priority = e.value;
            dirty = true;
            ImGui::CloseCurrentPopup();
        }
        draw_text(ImGui::GetWindowDrawList(), nullptr, 0, ImVec2(at.x + 4, at.y), palette(dark_theme()).text, label);
        ImGui::PopID();
    }
}

bool insert_link(ComposeToolbarTarget &t) {
    if (!t.link_address || t.link_address->size() <= 8) return false;
    const std::string insert = " " + std::string(trim_unicode(*t.link_address)) + " ";
    replace_selection(t.states, t.field, t.draft.body, insert);
    t.dirty = true;
    t.link_address.reset();
    return true;
}

void show_insert_link_popup(ComposeToolbarTarget &t) {
    text_label(tr("Адрес (https://…)", "Address (https://…)"));
    // Filled only when absent, so text typed but not inserted is still there when the popup is
    // opened again.
    if (!t.link_address) t.link_address = "https://";
    TextFieldOptions options;
    options.width = 260;
    text_field("##linkurl", *t.link_address, options);
    // insert_link runs only on a click, and a refused address leaves the popup open. It destroys
    // the string text_field was given, so nothing after it may use the buffer.
    if (text_button("##linkinsert", tr("Вмъкни", "Insert")) && insert_link(t)) ImGui::CloseCurrentPopup();
}

void show_emoji_picker(ComposeToolbarTarget &t) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
    const Rgba colour = palette(dark_theme()).text;
    for (size_t i = 0; i < kEmojiTable.size(); ++i) {
        // Eight to a row: indexes 1 to 7 continue the first line, 8 starts the second.
        if (i % 8) ImGui::SameLine();
        ImGui::PushID(int(i));
        const std::string glyph = utf8_of(kEmojiTable[i]);
        const bool clicked = toolbar_button("##emoji", false, [&](ImVec2 a, ImVec2 b) {
            const float side = 18 * 1.15f;
            const ImVec2 at((a.x + b.x - side) / 2, (a.y + b.y - side) / 2);
            // Without a glyph source the cells stay blank but can still be clicked and insert
            // their emoji.
            if (t.cells) t.cells->draw(ImGui::GetWindowDrawList(), kEmojiTable[i], at, side, to_imu32(colour));
            if (drawn_text_logging()) record_drawn_text({glyph, 0, a, b, colour, true, true});
        });
        ImGui::PopID();
        if (clicked) {
            replace_selection(t.states, t.field, t.draft.body, glyph);
            t.dirty = true;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::PopStyleVar();
}

void show_compose_toolbar(ComposeToolbarTarget &t, float row_height) {
    ImGui::PushID("cfmt");
    // Pushed around the popups too, so the drop-downs opened from here inherit the narrow
    // horizontal gap unless they set their own.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    // A 36-point row moves the buttons down by 4; a row no taller than a button leaves the cursor
    // alone.
    if (row_height > kButtonSize.y) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (row_height - kButtonSize.y) / 2);
    ImGui::BeginGroup();
    Draft &d = t.draft;
    drop_down(kIconAttach, tr("Прикачи", "Attach"), false, "##attach", [&] { show_attach_menu(t); });
    ImGui::SameLine();
    // The button is lit for high priority only; low looks the same as normal.
    drop_down(kIconPriority, tr("Приоритет", "Priority"), d.priority == 1, "##priority",
              [&] { show_compose_priority_menu(d.priority, t.dirty); });
    ImGui::SameLine();
    drop_down(kIconLink, tr("Вмъкни връзка", "Insert link"), false, "##link", [&] { show_insert_link_popup(t); });
    ImGui::SameLine();
    if (toggle_button(kIconReceipt, tr("Поискай потвърждение за прочитане", "Request read receipt"), d.read_receipt)) {
        d.read_receipt = !d.read_receipt;
        t.dirty = true;
    }
    ImGui::SameLine();
    const bool has_signature = !t.signature.empty();
    const std::string sig_tip = has_signature ? tr("Вмъкни подписа", "Insert signature")
                                              : tr("Няма подпис за този акаунт (Настройки → акаунт)",
                                                   "No signature for this account (Settings → account)");
    // The button is not disabled without a signature: its tooltip gives the reason and the click
    // does nothing.
    if (toggle_button(kIconSignature, sig_tip, false) && has_signature) {
        replace_selection(t.states, t.field, d.body, signature_insert(t.signature));
        t.dirty = true;
    }
    ImGui::SameLine();
    separator();
    const struct {
        char32_t icon;
        const char *bg, *en;
    } styles[] = {{kIconBold, "Удебелен (Ctrl+B)", "Bold (Ctrl+B)"},
                  {kIconItalic, "Курсив (Ctrl+I)", "Italic (Ctrl+I)"},
                  {kIconUnderline, "Подчертан (Ctrl+U)", "Underline (Ctrl+U)"}};
    // The index is also the kind passed to wrap_selection_in_marker, so the order of the table's
    // rows matters.
    for (int kind = 0; kind < 3; ++kind) {
        ImGui::SameLine();
        if (toggle_button(styles[kind].icon, tr(styles[kind].bg, styles[kind].en), false)) {
            wrap_selection_in_marker(t.states, t.field, d.body, kind);
            t.dirty = true;
        }
    }
    ImGui::SameLine();
    if (toggle_button(kIconClear, tr("Махни форматирането", "Clear formatting"), false)) {
        clear_formatting(t.states, t.field, d.body);
        t.dirty = true;
    }
    ImGui::SameLine();
    separator();
    ImGui::SameLine();
    if (toggle_button(kIconBullets, tr("Списък с точки", "Bulleted list"), false)) {
        toggle_list_lines(t.states, t.field, d.body, false);
        t.dirty = true;
    }
    ImGui::SameLine();
    const Rgba text = palette(dark_theme()).text;
    // Painted as text rather than as an icon, so it bypasses icon_toggle and needs its own id, log
    // entry and tooltip call. The last argument of toggle_list_lines is what tells it from the
    // bulleted list.
    if (toolbar_button("##numbered", false, [&](ImVec2 a, ImVec2 b) {
            paint_text(ImGui::GetWindowDrawList(), nullptr, 13, ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), text, "1.",
                       TextAnchor::Centre);
            if (drawn_text_logging()) record_drawn_text({"1.", 0, a, b, text, true, true});
        })) {
        toggle_list_lines(t.states, t.field, d.body, true);
        t.dirty = true;
    }
    tooltip(tr("Номериран списък", "Numbered list"));
    ImGui::SameLine();
    separator();
    ImGui::SameLine();
    drop_down(kIconEmoji, tr("Емоджи", "Emoji"), false, "##emoji", [&] { show_emoji_picker(t); });
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    ImGui::PopID();
}

}  // namespace corvid
