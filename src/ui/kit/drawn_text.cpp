// The text-drawing helpers and the drawn-text log.
#include "ui/kit/drawn_text.h"

#include <algorithm>

#include "ui/kit/atlas_glyphs.h"
#include "ui/kit/keyboard_focus.h"

namespace corvid {
namespace {

// Measures, paints and lays out text with Dear ImGui, and notes what was drawn in the log g_log
// points to, if there is one. The helpers resolve a missing font or size to the current one and
// pass the text to need_glyphs before measuring it. paint_text and measure_text leave the log
// alone; draw_text, the labels and text_button add one entry per call, even for a label that is
// clipped away. The log is not owned here, so it must stay alive until it is replaced or removed.
DrawnTextLog *g_log = nullptr;

Rgba rgba_of(const ImVec4 &v) {
    // Adding 0.5 rounds to the nearest step instead of cutting off: 0.5 becomes 127.5 + 0.5 = 128.
    // The clamp keeps out-of-range channels from overflowing the byte.
    const auto b = [](float f) { return static_cast<uint8_t>(std::clamp(f, 0.f, 1.f) * 255.f + 0.5f); };
    return {b(v.x), b(v.y), b(v.z), b(v.w)};
}

ImFont *font_or_current(ImFont *font) { return font ? font : ImGui::GetFont(); }
float size_or_current(float size) { return size > 0 ? size : ImGui::GetFontSize(); }

}  // namespace

// The pointer refers into entries, so it holds only until the next text is recorded or the log is
// cleared; the same goes for the other lookups.
const DrawnText *DrawnTextLog::find(std::string_view text) const {
    for (const auto &e : entries)
        if (e.text == text) return &e;
    return nullptr;
}

const DrawnText *DrawnTextLog::find_prefix(std::string_view prefix) const {
    for (const auto &e : entries)
        if (std::string_view(e.text).starts_with(prefix)) return &e;
    return nullptr;
}

std::vector<const DrawnText *> DrawnTextLog::all(std::string_view text) const {
    std::vector<const DrawnText *> out;
    for (const auto &e : entries)
        if (e.text == text) out.push_back(&e);
    return out;
}

const DrawnText *DrawnTextLog::find_icon(char32_t icon) const {
    // Entries that are not widgets are passed over. Text buttons are widgets recorded with icon 0,
    // so looking for 0 finds the first of those.
    for (const auto &e : entries)
        if (e.widget && e.icon == icon) return &e;
    return nullptr;
}

void install_drawn_text_log(DrawnTextLog *log) { g_log = log; }

bool drawn_text_logging() { return g_log != nullptr; }

void record_drawn_text(DrawnText entry) {
    if (g_log) g_log->entries.push_back(std::move(entry));
}

void record_focus_ring(const ImRect &rect) {
    if (g_log) g_log->focus_ring = rect;
}

ImVec2 measure_text(ImFont *font, float size, std::string_view text) {
    font = font_or_current(font);
    need_glyphs(font, text);
    return font->CalcTextSizeA(size_or_current(size), FLT_MAX, 0, text.data(),
                                                text.data() + text.size());
}

ImRect paint_text(ImDrawList *draw, ImFont *font, float size, ImVec2 at, Rgba colour, std::string_view text,
                  TextAnchor anchor) {
    font = font_or_current(font);
    size = size_or_current(size);
    need_glyphs(font, text);
    const ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
    ImVec2 pos = at;
    // For a text 40 wide and 10 high at (100, 50), the top-left corner becomes (100, 45) for
    // LeftCentre, (80, 45) for Centre and (60, 45) for RightCentre.
    switch (anchor) {
        case TextAnchor::TopLeft: break;
        case TextAnchor::LeftCentre: pos.y -= ext.y / 2; break;
        case TextAnchor::Centre: pos = ImVec2(at.x - ext.x / 2, at.y - ext.y / 2); break;
        case TextAnchor::RightCentre: pos = ImVec2(at.x - ext.x, at.y - ext.y / 2); break;
    }
    if (!text.empty())
        draw->AddText(font, size, pos, to_imu32(colour), text.data(), text.data() + text.size());
    return ImRect(pos, ImVec2(pos.x + ext.x, pos.y + ext.y));
}

ImRect draw_text(ImDrawList *draw, ImFont *font, float size, ImVec2 at, Rgba colour, std::string_view text,
                 TextAnchor anchor) {
    const ImRect rect = paint_text(draw, font, size, at, colour, text, anchor);
    // The test for a log comes first so that the text is not copied into an entry nobody keeps.
    if (g_log) record_drawn_text({std::string(text), 0, rect.Min, rect.Max, colour, true, false});
    return rect;
}

ItemResponse text_label(std::string_view text, ImFont *font, float size, const Rgba *colour) {
    font = font_or_current(font);
    size = size_or_current(size);
    const Rgba c = colour ? *colour : rgba_of(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    need_glyphs(font, text);
    const ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
    // Read before ItemSize, which moves the layout cursor on past the label.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImRect bb(pos, ImVec2(pos.x + ext.x, pos.y + ext.y));
    ImGui::ItemSize(ext);
    ItemResponse r{bb.Min, bb.Max};
    // The id 0 keeps the label from becoming active or taking the press. When it is clipped, the
    // space stays reserved and the entry is still logged, but the response reports neither hover
    // nor click.
    if (!ImGui::ItemAdd(bb, 0)) {
        if (g_log) record_drawn_text({std::string(text), 0, bb.Min, bb.Max, c, true, false});
        return r;
    }
    if (!text.empty())
        ImGui::GetWindowDrawList()->AddText(font, size, pos, to_imu32(c), text.data(), text.data() + text.size());
    r.hovered = ImGui::IsItemHovered();
    // Without an id there is no button result to ask for, so a click is put together from the
    // hover and the release of the left button in this frame.
    r.clicked = r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && clicked_without_drag(true);
    if (g_log) record_drawn_text({std::string(text), 0, bb.Min, bb.Max, c, true, false});
    return r;
}

ItemResponse wrapped_label(std::string_view text, ImFont *font, float size, const Rgba *colour, float wrap_width) {
    font = font_or_current(font);
    size = size_or_current(size);
    const Rgba c = colour ? *colour : rgba_of(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Both values are absolute screen positions: a right edge at 400 and a cursor at 120 leave
    // 280. The floor of 1 keeps the width positive when the cursor is at or past the edge, since 0
    // would turn wrapping off.
    if (wrap_width <= 0) wrap_width = std::max(1.f, ImGui::GetContentRegionMaxAbs().x - pos.x);
    need_glyphs(font, text);
    // Measured with the same wrap width that AddText gets below; if the two differed, the reserved
    // box would not match the lines drawn.
    const ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
    const ImRect bb(pos, ImVec2(pos.x + ext.x, pos.y + ext.y));
    ImGui::ItemSize(ext);
    ItemResponse r{bb.Min, bb.Max};
    if (g_log) record_drawn_text({std::string(text), 0, bb.Min, bb.Max, c, true, false});
    if (!ImGui::ItemAdd(bb, 0)) return r;
    if (!text.empty())
        ImGui::GetWindowDrawList()->AddText(font, size, pos, to_imu32(c), text.data(), text.data() + text.size(),
                                            wrap_width);
    r.hovered = ImGui::IsItemHovered();
    r.clicked = r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && clicked_without_drag(true);
    return r;
}

float text_button_width(std::string_view label) {
    // Must stay the same sum as the default width in text_button: a label 50 wide with a padding
    // of 8 gives 66.
    return measure_text(nullptr, 0, label).x + ImGui::GetStyle().FramePadding.x * 2;
}

bool text_button(const char *id, std::string_view label, bool enabled, ImVec2 size) {
    const ImGuiStyle &style = ImGui::GetStyle();
    const ImVec2 ext = measure_text(nullptr, 0, label);
    // Each axis falls back by itself, so a caller can fix the width and leave the height to the
    // label.
    const ImVec2 want(size.x > 0 ? size.x : ext.x + style.FramePadding.x * 2,
                      size.y > 0 ? size.y : ext.y + style.FramePadding.y * 2);
    // This colour is only for the log and comes without the fading of a disabled button; the
    // entry's enabled flag tells the two apart.
    const Rgba colour = rgba_of(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    // The fixed "##button" is told apart by the pushed id alone, so a label that changes between
    // frames does not break a press in progress.
    ImGui::PushID(id);
    ImGui::BeginDisabled(!enabled);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool released = ImGui::InvisibleButton("##button", want);
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    // A button held with the pointer moved off it goes back to the plain fill, showing that a
    // release there will not click.
    const ImGuiCol fill = held && hovered ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button;
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const ImVec2 end(pos.x + want.x, pos.y + want.y);
    draw->AddRectFilled(pos, end, ImGui::GetColorU32(fill), style.FrameRounding);
    // Half the spare room goes on each side: a width of 100 and a text of 60 start it 20 in. A
    // label wider than the button sticks out equally at both ends.
    const ImVec2 text_pos(pos.x + (want.x - ext.x) / 2, pos.y + (want.y - ext.y) / 2);
    if (!label.empty())
        draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), text_pos, ImGui::GetColorU32(ImGuiCol_Text),
                      label.data(), label.data() + label.size());
    // Ends only after the fill and label are drawn, because GetColorU32 applies the reduced alpha
    // of the disabled state to both.
    ImGui::EndDisabled();
    focus_ring(ring_around(ImRect(pos, end)), style.FrameRounding + 3);
    ImGui::PopID();
    // Logs the whole button's rectangle, not the text's extent, so a test can aim at any point of
    // the button.
    if (g_log) record_drawn_text({std::string(label), 0, pos, end, colour, enabled, true});
    return enabled && clicked_without_drag(released);
}

}  // namespace corvid
