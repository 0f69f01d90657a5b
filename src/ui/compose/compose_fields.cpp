// The fields block of a compose window: recipient rows with their contact
// suggestions, the subject, the attachment chips and the error line.
#include "ui/compose/compose_fields.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "base/unicode_case.h"
#include "base/utf8.h"
#include "outgoing/address.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/size_text.h"
#include "ui/kit/text_field.h"
#include "ui/kit/theme.h"

namespace corvid {
namespace {

constexpr float kLabelWidth = 62, kRowHeight = 26;
constexpr float kCcBccButtonWidth = 120;
constexpr float kPopupMaxWidth = 460, kSuggestionHeight = 26;
constexpr float kChipRounding = 14;
const ImVec2 kFieldPadding(8, 5);
constexpr char32_t kIconAttach = 0xE723, kIconWarning = 0xE7BA;
// How long a read attachment size is trusted before the file is looked at again.
constexpr double kSizeRereadSeconds = 1.0;

Rgba style_colour(ImGuiCol which) {
    const ImVec4 c = ImGui::GetStyleColorVec4(which);
    return {static_cast<uint8_t>(c.x * 255 + 0.5f), static_cast<uint8_t>(c.y * 255 + 0.5f),
            static_cast<uint8_t>(c.z * 255 + 0.5f), static_cast<uint8_t>(c.w * 255 + 0.5f)};
}

bool key_pressed(ImGuiKey key, bool repeat = true) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), repeat); }

bool enter_pressed() { return key_pressed(ImGuiKey_Enter, false) || key_pressed(ImGuiKey_KeyPadEnter, false); }

// [SECTION] keyboard focus
// Gives the field `id` of `window` the keyboard focus with `text` in it and
// the caret after its last character, from this frame on: the next typed
// character lands at the end, and nothing is selected (a focus request of
// the toolkit would select the whole text, so the next key would replace
// it). A Tab pressed in this frame has asked the toolkit to move on to the
// next field; that request is withdrawn.
void keep_typing_at_end(ImGuiID id, ImGuiWindow *window, const std::string &text, bool tab) {
    ImGuiContext &g = *GImGui;
    if (tab && g.NavMoveSubmitted) ImGui::NavMoveRequestCancel();
    const std::string field = to_field_text(text);
    ImGuiInputTextState &s = g.InputTextState;
    const bool reactivate = g.ActiveId != id;
    if (reactivate) {
        ImGui::FocusWindow(window);
        ImGui::SetActiveID(id, window);
        ImGui::SetFocusID(id, window);
        s.InitialTextA.resize(static_cast<int>(field.size()) + 1);
        std::copy(field.c_str(), field.c_str() + field.size() + 1, s.InitialTextA.Data);
    }
    // The active field edits this copy and writes it back over the value on
    // every frame, so the copy must hold the new text.
    s.ID = id;
    s.TextW.resize(static_cast<int>(field.size()) + 1);
    s.CurLenW = ImTextStrFromUtf8(s.TextW.Data, s.TextW.Size, field.c_str(), nullptr);
    s.CurLenA = static_cast<int>(field.size());
    s.TextA.resize(0);
    s.TextAIsValid = false;
    s.BufCapacityA = static_cast<int>(field.size()) + 1;
    // The undo steps name places in the old text: they go with it.
    ImStb::StbUndoState &undo = s.Stb.undostate;
    undo.undo_point = 0;
    undo.undo_char_point = 0;
    undo.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
    undo.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
    s.Stb.cursor = s.Stb.select_start = s.Stb.select_end = s.CurLenW;
    s.Stb.has_preferred_x = 0;
    s.Stb.single_line = 1;
    s.Stb.initialized = 1;
    s.ScrollX = 0;
    s.CursorFollow = true;
    s.SelectedAllMouseLock = false;
    s.CursorAnimReset();
}

// [SECTION] rows
// The label cell that heads a row, 62 x 26, in the secondary text colour.
void row_label(std::string_view label) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kLabelWidth, kRowHeight));
    draw_text(ImGui::GetWindowDrawList(), nullptr, 0, ImVec2(at.x, at.y + kRowHeight / 2),
              style_colour(ImGuiCol_TextDisabled), label, TextAnchor::LeftCentre);
    ImGui::SameLine(0, 0);
    // The field sits in the middle of the cell's height.
    const float frame = ImGui::GetFontSize() + kFieldPadding.y * 2;
    if (frame < kRowHeight) ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + (kRowHeight - frame) / 2));
}

// What every recipient row draws with.
struct FieldsFrame {
    uint64_t number;
    const FoldedContacts &contacts;
};

// The suggestion pop-up under a field: one row per suggestion. Returns the
// index (into `found`) of a row clicked in this frame.
std::optional<size_t> show_contact_suggestions(const FieldsFrame &f, const std::string &popup_id,
                                               const std::vector<size_t> &found, ImVec2 field_min, ImVec2 field_max,
                                               RecipientFieldMemory &memory) {
    const ImGuiStyle &style = ImGui::GetStyle();
    const float width = std::min(field_max.x - field_min.x, kPopupMaxWidth);
    const float height = static_cast<float>(found.size()) * kSuggestionHeight + style.WindowPadding.y * 2;
    ImGui::SetNextWindowPos(ImVec2(field_min.x, field_max.y + 2));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, style.Colors[ImGuiCol_PopupBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.PopupBorderSize);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0));
    // Shown without taking the keyboard from the field, above everything.
    ImGui::Begin(popup_id.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoScrollWithMouse);
    ImGuiWindow *popup = ImGui::GetCurrentWindow();
    ImGui::BringWindowToDisplayFront(popup);
    const Rgba text = style_colour(ImGuiCol_Text);
    std::optional<size_t> clicked;
    for (size_t i = 0; i < found.size(); ++i) {
        const Contact &c = f.contacts.contacts()[found[i]];
        const std::string label = c.name.empty() ? c.email : fmt::format("{}  <{}>", c.name, c.email);
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const bool selected = static_cast<int>(i) == memory.highlighted;
        if (ImGui::Selectable("##suggestion", selected, 0, ImVec2(0, kSuggestionHeight))) clicked = i;
        if (ImGui::IsItemHovered()) memory.highlighted = static_cast<int>(i);
        ImGui::PopID();
        draw_text(ImGui::GetWindowDrawList(), nullptr, 0, ImVec2(at.x + style.FramePadding.x, at.y + kSuggestionHeight / 2),
                  text, label, TextAnchor::LeftCentre);
    }
    memory.popup_min = popup->Pos;
    memory.popup_max = ImVec2(popup->Pos.x + popup->Size.x, popup->Pos.y + popup->Size.y);
    memory.popup_shown = true;
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    return clicked;
}

// The suggestions of one field, after the field was drawn in this frame.
// True when a contact was taken into `text`.
bool suggestions(const FieldsFrame &f, const std::string &field_name, ImGuiID field_id, ImGuiWindow *window,
                 std::string &text, bool enter, ImVec2 field_min, ImVec2 field_max, RecipientFieldMemory &memory) {
    const bool has_focus = ImGui::GetActiveID() == field_id;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool pointer_over = memory.popup_shown && mouse.x >= memory.popup_min.x - 2 &&
                              mouse.x <= memory.popup_max.x + 2 && mouse.y >= memory.popup_min.y - 2 &&
                              mouse.y <= memory.popup_max.y + 2;
    memory.popup_shown = false;
    if (!has_focus && !enter && !pointer_over) return false;
    const std::vector<size_t> found = contact_suggestions(f.contacts, recipient_query(text));
    if (found.empty()) return false;
    const int count = static_cast<int>(found.size());
    int index = std::clamp(memory.highlighted, 0, count - 1);
    const bool tab = has_focus && key_pressed(ImGuiKey_Tab, false);
    if (has_focus) {
        if (key_pressed(ImGuiKey_DownArrow)) index = (index + 1) % count;
        if (key_pressed(ImGuiKey_UpArrow)) index = (index + count - 1) % count;
    }
    memory.highlighted = index;
    std::optional<size_t> chosen;
    if (enter || tab) chosen = found[static_cast<size_t>(index)];
    if (const auto clicked = show_contact_suggestions(f, field_name + "-suggestions", found, field_min, field_max, memory))
        chosen = found[*clicked];
    if (!chosen) return false;
    text = text_with_suggestion(text, f.contacts.contacts()[*chosen]);
    memory.highlighted = 0;
    memory.popup_shown = false;
    keep_typing_at_end(field_id, window, text, tab);
    return true;
}

// One recipient row: the label, the field, "Add Cc & Bcc" when
// `show_cc_bcc` is given, and the suggestions. True when the text changed.
bool show_recipient_field(const FieldsFrame &f, std::string_view label, std::string &text, const char *salt,
                          bool *show_cc_bcc, RecipientFieldMemory &memory) {
    row_label(label);
    const std::string name = fmt::format("##{}{}", salt, f.number);
    const ImGuiID field_id = ImGui::GetID(name.c_str());
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    TextFieldOptions options;
    const std::string hint = tr("имейл адреси, разделени със запетая", "email addresses, comma separated");
    options.hint = hint;
    options.width = std::max(1.f, ImGui::GetContentRegionAvail().x - (show_cc_bcc ? kCcBccButtonWidth : 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, kFieldPadding);
    bool changed = text_field(name.c_str(), text, options);
    ImGui::PopStyleVar();
    const ImVec2 field_min = ImGui::GetItemRectMin(), field_max = ImGui::GetItemRectMax();
    // A one-line field lets go of the keyboard on Enter.
    const bool enter = ImGui::IsItemDeactivated() && enter_pressed();
    if (show_cc_bcc) {
        ImGui::SameLine(0, 0);
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0x79 / 255.f, 0, 1));
        const std::string id = fmt::format("##add-cc-bcc{}", f.number);
        if (text_button(id.c_str(), tr("Копие и скрито", "Add Cc & Bcc"), true,
                        ImVec2(kCcBccButtonWidth, field_max.y - field_min.y)))
            *show_cc_bcc = true;
        ImGui::PopStyleColor(2);
    }
    if (suggestions(f, name, field_id, window, text, enter, field_min, field_max, memory)) changed = true;
    return changed;
}

// A recipient row across the remaining width.
bool horizontal_row(const FieldsFrame &f, std::string_view label, std::string &text, const char *salt,
                    RecipientFieldMemory &memory, bool *show_cc_bcc = nullptr) {
    return show_recipient_field(f, label, text, salt, show_cc_bcc, memory);
}

bool show_subject_row(uint64_t number, std::string &subject) {
    row_label(tr("Тема:", "Subject:"));
    const std::string name = fmt::format("##subj{}", number);
    TextFieldOptions options;
    options.width = std::max(1.f, ImGui::GetContentRegionAvail().x);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, kFieldPadding);
    const bool changed = text_field(name.c_str(), subject, options);
    ImGui::PopStyleVar();
    return changed;
}

// [SECTION] attachments
std::optional<uint64_t> file_size_of(const std::string &path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || ec) return std::nullopt;
    const uintmax_t bytes = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    return static_cast<uint64_t>(bytes);
}

// The sizes of `paths`, read again when the list changed or the last read
// is older than a second.
const std::vector<AttachmentSize> &attachment_sizes(ComposeFieldsState &state, const std::vector<std::string> &paths) {
    const double now = ImGui::GetTime();
    const bool same = std::equal(state.sizes.begin(), state.sizes.end(), paths.begin(), paths.end(),
                                 [](const AttachmentSize &s, const std::string &p) { return s.path == p; });
    if (same && now >= state.sizes_read_at && now - state.sizes_read_at < kSizeRereadSeconds) return state.sizes;
    state.sizes.clear();
    for (const auto &p : paths) state.sizes.push_back({p, file_size_of(p)});
    state.sizes_read_at = now;
    return state.sizes;
}

// The chips, in a row that wraps, and the size warning after them. True
// when a chip was clicked (its path is then gone from `paths`).
bool show_attachment_chips(std::vector<std::string> &paths, ComposeFieldsState &state, uint64_t number) {
    const ImGuiStyle &style = ImGui::GetStyle();
    const float right = ImGui::GetContentRegionMaxAbs().x;
    // The chips line up with the text fields.
    ImGui::Dummy(ImVec2(kLabelWidth, 0));
    bool first = true;
    const auto place = [&](float width) {
        if (first) {
            ImGui::SameLine(0, 0);
            first = false;
        } else if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= right) {
            ImGui::SameLine();
        }
    };
    const std::vector<AttachmentSize> &sizes = attachment_sizes(state, paths);
    uint64_t total = 0;
    std::optional<size_t> removed;
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, kChipRounding);
    for (size_t i = 0; i < sizes.size(); ++i) {
        total += sizes[i].bytes.value_or(0);
        const std::string label = attachment_chip_text(sizes[i].path, sizes[i].bytes);
        place(measure_text(nullptr, 0, label).x + style.FramePadding.x * 2);
        // Identities come from the list position and the window, never from the name.
        const std::string id = fmt::format("##chip{}-{}", number, i);
        if (text_button(id.c_str(), label)) removed = i;
        hover_text(sizes[i].path + "\n" + tr("Цък — махни", "Click — remove"));
    }
    ImGui::PopStyleVar();
    if (total > kAttachmentWarnBytes) {
        const std::string warning =
            fmt::format("{} {:.1f} MB — {}", utf8_of(kIconWarning), static_cast<double>(total) / 1048576.0,
                        tr("много сървъри приемат до 20–25 MB", "many servers accept up to 20–25 MB"));
        place(measure_text(nullptr, 0, warning).x);
        // On the chips' text line.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y + style.FramePadding.y));
        text_label(warning, nullptr, 0, &kAccent);
    }
    if (!removed) return false;
    paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(*removed));
    return true;
}

}  // namespace

// [SECTION] suggestion steps
std::string recipient_query(std::string_view text) {
    const size_t cut = text.find_last_of(",;");
    const std::string_view last = cut == std::string_view::npos ? text : text.substr(cut + 1);
    return unicode_lower(trim_unicode(last));
}

std::optional<size_t> next_contact_suggestion(const FoldedContacts &contacts, std::string_view query, size_t from) {
    const std::vector<FoldedContact> &folded = contacts.folded();
    for (size_t i = from; i < folded.size(); ++i)
        if (folded[i].email.find(query) != std::string::npos || folded[i].name.find(query) != std::string::npos)
            return i;
    return std::nullopt;
}

std::vector<size_t> contact_suggestions(const FoldedContacts &contacts, std::string_view query) {
    std::vector<size_t> found;
    if (utf8_length(query) < 2) return found;
    for (auto at = next_contact_suggestion(contacts, query, 0); at && found.size() < kMaxSuggestions;
         at = next_contact_suggestion(contacts, query, *at + 1))
        found.push_back(*at);
    return found;
}

std::string text_with_suggestion(std::string_view text, const Contact &contact) {
    std::string out;
    const size_t cut = text.find_last_of(",;");
    if (cut != std::string_view::npos) {
        out.append(text.substr(0, cut));
        out += ", ";
    }
    out += written_mailbox(contact.name, contact.email);
    out += ", ";
    return out;
}

std::string attachment_chip_text(std::string_view path, std::optional<uint64_t> bytes) {
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return fmt::format("{}  {}  \u00B7  {}   \u2715", utf8_of(kIconAttach), name, size_text(bytes.value_or(0)));
}

// [SECTION] the block
void show_compose_fields(ComposeFieldsTarget t) {
    if (t.priority == 0) t.priority = 3;
    const FieldsFrame f{t.number, t.contacts};
    // The button sits in the To row only while the Cc and Bcc rows are hidden.
    if (horizontal_row(f, tr("До:", "To:"), t.to, "to", t.state.to, t.show_cc_bcc ? nullptr : &t.show_cc_bcc))
        t.dirty = true;
    if (t.show_cc_bcc) {
        if (horizontal_row(f, tr("Копие:", "Cc:"), t.cc, "cc", t.state.cc)) t.dirty = true;
        if (horizontal_row(f, tr("Скрито:", "Bcc:"), t.bcc, "bcc", t.state.bcc)) t.dirty = true;
    }
    if (show_subject_row(t.number, t.subject)) t.dirty = true;
    if (!t.attachments.empty()) {
        ImGui::Dummy(ImVec2(0, 2));
        if (show_attachment_chips(t.attachments, t.state, t.number)) t.dirty = true;
    }
    if (!t.error_text.empty()) wrapped_label(t.error_text, nullptr, 0, &kErrorRed);
    ImGui::Dummy(ImVec2(0, 2));
}

}  // namespace corvid
