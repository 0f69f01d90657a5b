// Changes to the compose body made from outside its edit field (toolbar,
// drop-downs, shortcuts): they read the field's selection as character
// indices, change the text, and leave a new selection with the focus in the
// field. Byte offsets are worked out only at the moment of a change, and a
// stored selection longer than the text is clamped to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ui/kit/styled_edit.h"

namespace corvid {

// A selection as character indices, start never after end.
struct CharRange {
    size_t start = 0, end = 0;
    bool operator==(const CharRange &) const = default;
};

// The field's selection; without a stored one, both ends at the end of the text.
CharRange cursor_char_range(const StyledEditStates &states, ImGuiID id, std::string_view text);
// Stores a new selection (the rest of the state stays) and gives the field
// the keyboard focus on its next drawing.
void set_text_cursor(StyledEditStates &states, ImGuiID id, size_t anchor, size_t caret);
// Wraps the selection in the marker U+E000 + kind (0 bold, 1 italic, 2 underline).
void wrap_selection_in_marker(StyledEditStates &states, ImGuiID id, std::string &text, int kind);
// Puts `insert` in place of the selection; the caret ends after it.
void replace_selection(StyledEditStates &states, ImGuiID id, std::string &text, std::string_view insert);
// Turns the lines around the selection into a bulleted ("• ") or numbered
// ("N. ") list, or back when every line already is one; selects the block.
void toggle_list_lines(StyledEditStates &states, ImGuiID id, std::string &text, bool numbered);
// Removes the style markers: from the selection (which then covers the
// cleaned text), or from the whole text when nothing is selected.
void clear_formatting(StyledEditStates &states, ImGuiID id, std::string &text);
// What Insert signature puts at the caret: a line break, "-- ", a line
// break, the signature and one more line break.
std::string signature_insert(std::string_view signature);

}  // namespace corvid
