// The compose body's own edit field: it edits styled UTF-8 text in place
// (markers drawn invisibly, every character above U+FFFF kept whole), wraps
// words, draws caret and selection, takes the mouse and the keys, copies
// without markers and pastes without them, keeps an undo history, and holds
// the toolkit's keyboard focus and active id like any field (so Tab
// navigation and WantTextInput see it).
//
// Its state lives in a StyledEditStates that the owner keeps (one per compose
// window) and frees with it; the cursor operations of editor_ops.h work on
// the same states.
//
//   const ImGuiID body = ImGui::GetID("##body");   // the same id for the toolbar's operations
//   if (styled_edit(body, w.draft.body, w.edit_states, {.hint = "..."})) w.dirty = true;
#pragma once

#include <imgui.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/styled_layout.h"

namespace corvid {

// One field's state between frames.
struct StyledEditState {
    size_t anchor = 0, caret = 0;  // character indices; both meaningful only with has_range
    bool has_range = false;
    bool focus_request = false;    // take the keyboard focus on the next drawing
    bool caret_moved = false;      // bring the caret into view on the next drawing
    float caret_blink = -0.3f;     // seconds into the caret's blink (caret_shown), from kCaretRestart
    bool dragging = false;
    float scroll_y = 0;
    float goal_x = -1;             // the column Up and Down keep; < 0: none

    struct Snapshot {
        std::string text;
        size_t anchor = 0, caret = 0;
    };
    std::vector<Snapshot> undo, redo;
    bool typing_run = false;       // typed characters since the last snapshot join it

    // The text as the field last saw it and its layout; the layout is made
    // again only when text, width or size change.
    std::string known_text;
    StyledLayout layout;
    bool laid = false;
    float laid_width = -1, laid_size = 0;
};

// The states of the fields of one owner, by field id.
class StyledEditStates {
public:
    StyledEditState *find(ImGuiID id);
    const StyledEditState *find(ImGuiID id) const;
    // The state of `id`, made empty on first use.
    StyledEditState &get(ImGuiID id);

private:
    std::map<ImGuiID, StyledEditState> states_;
};

// Undo history: a snapshot of `text` and the selection before a change
// (typed characters that follow one another share one snapshot).
void remember_for_undo(StyledEditState &state, std::string_view text, bool typing);
// After a change made outside the field's own input: the field keeps its
// undo history and lays the text out again.
void note_text_changed(StyledEditState &state, std::string_view text);

struct StyledEditOptions {
    std::string_view hint;         // shown while the text is empty
    const Rgba *hint_colour = nullptr;  // nullptr: the style's disabled-text colour
    const Rgba *text_colour = nullptr;  // nullptr: the style's text colour
    float font_size = 14.5f;
    ImVec2 size{0, 0};             // x <= 0: the available width; y <= 0: as tall as the text
    int min_rows = 1;              // with y <= 0: at least this many lines high
    ImVec2 padding{6, 6};
    bool frame = true;             // draw the toolkit's field background
    GlyphSource *cells = nullptr;  // draws characters the atlas lacks (emoji)
};

// The field `id` over `text`, drawn at the layout cursor of the current
// window. True when the text changed in this frame.
bool styled_edit(ImGuiID id, std::string &text, StyledEditStates &states, const StyledEditOptions &options);

// Text for the clipboard: the characters of `text` without style markers.
std::string text_for_clipboard(std::string_view text);
// Text from the clipboard or from typing, made safe to insert: the style
// markers and control characters other than line breaks and tabs removed.
std::string text_to_insert(std::string_view text, bool keep_line_breaks = true);

}  // namespace corvid
