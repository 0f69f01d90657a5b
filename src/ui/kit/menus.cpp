// What the window's menus share: the opener's rule and the plain button row.
#include "ui/kit/menus.h"

#include <imgui.h>

#include <utility>

#include "ui/kit/drawn_text.h"

namespace corvid {

bool menu_button_opens(bool pressed_now, bool clicked, MenuOpener &state) {
    if (pressed_now) state.press_while_open = state.menu_was_open;
    if (!clicked) return false;
    return !std::exchange(state.press_while_open, false);
}

bool menu_button(const char *id, const std::string &label, Rgba colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(colour.r / 255.f, colour.g / 255.f, colour.b / 255.f, colour.a / 255.f));
    const bool clicked = text_button(id, label);
    ImGui::PopStyleColor();
    if (clicked) ImGui::CloseCurrentPopup();
    return clicked;
}

Rgba text_colour() {
    const ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    return {static_cast<uint8_t>(c.x * 255 + 0.5f), static_cast<uint8_t>(c.y * 255 + 0.5f),
            static_cast<uint8_t>(c.z * 255 + 0.5f), static_cast<uint8_t>(c.w * 255 + 0.5f)};
}

}  // namespace corvid
