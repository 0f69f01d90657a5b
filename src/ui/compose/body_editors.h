// The two body editors of a compose window, both over the same styled body
// and the same edit field: the standard one, and the company-template one,
// in which the body is written into a drawn picture of the company's mail
// (accent strip, header band with logo and name, heading and greeting, the
// body, the template's signature, web addresses, a footer note). The
// compose window picks one on every frame by the template in force.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/emoji.h"
#include "ui/kit/styled_edit.h"

namespace corvid {

// One compose window's body as the editors change it.
struct BodyEditorTarget {
    std::string &body;
    bool &dirty;
    StyledEditStates &states;
    ImGuiID field;  // the body field's id, the same for the toolbar
};

// What else a body editor draws with.
struct BodyEditorFrame {
    bool focus_now = false;          // put the caret at the start and take the keyboard focus
    bool drag_hover = false;         // files are being dragged over the window
    GlyphSource *cells = nullptr;    // emoji and other characters the atlas lacks
    ImTextureID logo = nullptr;      // the company logo (template editor); none: a plain plate
};

// Whether `templ` is the company template: it holds "<!--signature-->",
// "{{content}}" and "#13131e".
bool uses_template_editor(std::string_view templ);

// Ctrl+B, Ctrl+I and Ctrl+U pressed in this frame, in that order, wrap the
// selection while the body field has the keyboard focus. Call before the
// field is drawn, so the markers show in the same frame.
void apply_style_shortcuts(BodyEditorTarget &target);

// The standard editor filling `size` at the layout cursor.
void show_body_editor(BodyEditorTarget target, ImVec2 size, const BodyEditorFrame &frame);
// The company-template editor filling `size` at the layout cursor.
void show_template_editor(BodyEditorTarget target, std::string_view templ, ImVec2 size, const BodyEditorFrame &frame);

// The company template's own assets as the preview shows them.
struct CompanyAssets {
    std::string_view name;      // spaced capitals
    std::string_view tagline;
    std::string_view web_line;  // the web-address band
    std::vector<std::string_view> web_words;  // a signature line holding one is a web address
};
const CompanyAssets &company_assets();
// The company logo, 300 × 135 RGBA, drawn once.
inline constexpr int kLogoWidth = 300, kLogoHeight = 135;
const std::vector<uint8_t> &company_logo_pixels();

}  // namespace corvid
