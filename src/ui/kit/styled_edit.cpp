// The styled edit field: input (pointer, keys, typed text, clipboard), undo,
// scrolling, and drawing of text, selection, caret and IME composition.
#include "ui/kit/styled_edit.h"

#include <SDL_scancode.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/text_field.h"

namespace corvid {
namespace {

// Each snapshot holds a full copy of the text, so this bounds the memory one field's history
// takes. Past it the oldest snapshot goes first.
constexpr size_t kUndoDepth = 200;

// [SECTION] characters and words

enum class CharClass { Space, Word, Other };

// Characters beyond ASCII that are not spaces count as Word, so accented letters stay inside their
// word: "été" is one run. "foo-bar" is three runs: Word, Other, Word. A line break is Space, and
// the callers that must not cross one test for it themselves.
CharClass class_of(char32_t cp) {
    if (cp == '\n' || is_unicode_space(cp)) return CharClass::Space;
    if ((cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_' || cp > 0x7F)
        return CharClass::Word;
    return CharClass::Other;
}

// `i` counts characters, and lay.bytes turns it into a byte offset in `text`. The layout must have
// been made from this very text and `i` must be below lay.count(). The offset that utf8_next moves
// on is a local copy.
char32_t char_at(std::string_view text, const StyledLayout &lay, size_t i) {
    size_t p = lay.bytes[i];
    return utf8_next(text, p);
}

// The class of character i, markers taking none (they are skipped).
bool is_marker(const StyledLayout &lay, size_t i) { return lay.kind[i] == kCharMarker; }

// The start of the word before `i` (Ctrl+Left, Ctrl+Backspace).
size_t word_left(std::string_view text, const StyledLayout &lay, size_t i) {
    // Moves `j` left until the character before it is no marker, or to 0, so that the class test
    // that follows reads a real character.
    const auto prev = [&](size_t &j) {
        while (j > 0 && is_marker(lay, j - 1)) --j;
    };
    prev(i);
    // Blanks before the caret go first, line breaks among them, so the move can cross into the
    // line above. In "ab cd " from 6 this stops at 5, and the loop below then walks to 3.
    while (i > 0 && class_of(char_at(text, lay, i - 1)) == CharClass::Space) {
        --i;
        prev(i);
    }
    if (i == 0) return 0;
    const CharClass c = class_of(char_at(text, lay, i - 1));
    // `j` looks past markers for the next character to the left, but `i` follows only when that
    // character has the same class. Markers inside a word are crossed, while one in front of its
    // first letter stays outside: with M a marker, "a Mbc" from 5 gives 3, so Ctrl+Backspace
    // leaves M in the text.
    while (i > 0) {
        size_t j = i - 1;
        while (j > 0 && is_marker(lay, j)) --j;
        if (is_marker(lay, j) || class_of(char_at(text, lay, j)) != c) break;
        i = j;
    }
    return i;
}

// The end of the word at or after `i` and the blanks after it (Ctrl+Right, Ctrl+Delete).
size_t word_right(std::string_view text, const StyledLayout &lay, size_t i) {
    const size_t n = lay.count();
    while (i < n && is_marker(lay, i)) ++i;
    if (i >= n) return n;
    // When the start is itself a blank, the run below takes all blanks, line breaks included, so a
    // second Ctrl+Right gets past the line end where the first one stopped.
    const CharClass c = class_of(char_at(text, lay, i));
    while (i < n && (is_marker(lay, i) || class_of(char_at(text, lay, i)) == c)) ++i;
    while (i < n && (is_marker(lay, i) || class_of(char_at(text, lay, i)) == CharClass::Space)) {
        // Stops in front of a line break, so Ctrl+Delete on a line's last word does not join the
        // next line to it. "ab  cd" from 0 gives 4, but "ab\ncd" from 0 gives 2.
        if (!is_marker(lay, i) && char_at(text, lay, i) == '\n') break;
        ++i;
    }
    return i;
}

// The word around `i` (double click): its first and past-last indices.
std::pair<size_t, size_t> word_at(std::string_view text, const StyledLayout &lay, size_t i) {
    const size_t n = lay.count();
    size_t at = std::min(i, n);
    // A click past the last character names index n, where there is nothing to read, so the last
    // character stands in for it.
    if (at == n && at > 0) --at;
    if (n == 0) return {0, 0};
    while (at > 0 && is_marker(lay, at)) --at;
    // Only markers lie between here and the start, so there is no word to take and the range is
    // empty.
    if (is_marker(lay, at)) return {i, i};
    const CharClass c = class_of(char_at(text, lay, at));
    if (char_at(text, lay, at) == '\n') return {at, at};
    size_t a = at, b = at + 1;
    // Unlike the word moves, this stops at markers as well, so a double click takes the part of a
    // word between two of them. In "foo  bar" index 1 gives {0, 3}, and index 3 gives the blanks,
    // {3, 5}.
    while (a > 0 && !is_marker(lay, a - 1) && class_of(char_at(text, lay, a - 1)) == c &&
           char_at(text, lay, a - 1) != '\n')
        --a;
    while (b < n && !is_marker(lay, b) && class_of(char_at(text, lay, b)) == c && char_at(text, lay, b) != '\n') ++b;
    return {a, b};
}

// [SECTION] editing

struct Field {
    // Works on the caller's state and text for one styled_edit call. The layout describes `text`
    // only while st.laid is true, and every index passed to the methods counts characters of that
    // layout, not bytes.
    StyledEditState &st;
    std::string &text;
    GlyphSource *cells = nullptr;  // which characters are colour pictures
    // Set when the text was edited or restored, not when only the caret moved. It becomes the
    // return value of styled_edit.
    bool changed = false;

    size_t sel_start() const { return std::min(st.anchor, st.caret); }
    size_t sel_end() const { return std::max(st.anchor, st.caret); }
    bool has_selection() const { return st.anchor != st.caret; }

    // The text itself is not compared here, so whoever changes it must clear st.laid, or the old
    // layout is used with the new text.
    void relayout_if_needed(float wrap, float size) {
        if (st.laid && st.laid_width == wrap && st.laid_size == size) return;
        st.layout = layout_styled_text(text, wrap, size, cells);
        st.laid = true;
        st.laid_width = wrap;
        st.laid_size = size;
    }

    // Replaces characters [from, to) by `insert` and puts the caret after it.
    void replace(size_t from, size_t to, std::string_view insert, bool typing) {
        // Returning before the snapshot keeps an empty edit from adding an undo step and clearing
        // the redo history.
        if (from == to && insert.empty()) return;
        // Must come before the edit, since the snapshot takes the text, anchor and caret as they
        // are now.
        remember_for_undo(st, text, typing);
        // Byte offsets come from the layout of the text before the edit, so st.laid must be true
        // here. In "aéb" the range [1, 2) is bytes 1 to 3. `to` may equal count(), so lay.bytes
        // needs an entry for the end too.
        const size_t b0 = st.layout.bytes[from], b1 = st.layout.bytes[to];
        text.replace(b0, b1 - b0, insert);
        st.anchor = st.caret = from + char_count(insert);
        // styled_edit takes any difference from known_text for a change from outside and drops the
        // history. Without this line each edit would lose its own undo step on the next frame.
        st.known_text = text;
        st.laid = false;
        st.caret_moved = true;
        // A negative goal means none, so the next vertical move starts from the caret's new x.
        st.goal_x = -1;
        changed = true;
    }
    void erase_selection() { replace(sel_start(), sel_end(), {}, false); }
    // With `extend` the anchor stays and the selection stretches to the caret. A move ends the
    // typing run, so text typed afterwards gets an undo step of its own.
    void move_to(size_t index, bool extend) {
        st.caret = std::min(index, st.layout.count());
        if (!extend) st.anchor = st.caret;
        st.caret_moved = true;
        st.typing_run = false;
    }
    std::string selected_text() const {
        const size_t b0 = st.layout.bytes[sel_start()], b1 = st.layout.bytes[sel_end()];
        return text.substr(b0, b1 - b0);
    }
    // Undo and redo are the same step with the two stacks swapped: the present state goes onto
    // `to`, then the last of `from` takes its place. It does not go through remember_for_undo,
    // which would clear the redo stack.
    void restore(std::vector<StyledEditState::Snapshot> &from, std::vector<StyledEditState::Snapshot> &to) {
        if (from.empty()) return;
        to.push_back({text, st.anchor, st.caret});
        StyledEditState::Snapshot s = std::move(from.back());
        from.pop_back();
        text = std::move(s.text);
        // Keeps the restored text from looking like an outside change, which would empty both
        // stacks on the next frame.
        st.known_text = text;
        st.laid = false;
        st.anchor = s.anchor;
        st.caret = s.caret;
        st.typing_run = false;
        st.caret_moved = true;
        changed = true;
    }
};

bool pressed(int scancode) { return ImGui::IsKeyPressed(scancode, true); }

// The keys of an active field. `rows` is how many lines the view shows.
void handle_keys(Field &f, float rows, bool &deactivate) {
    const ImGuiIO &io = ImGui::GetIO();
    const bool ctrl = io.KeyCtrl, shift = io.KeyShift;
    // Refers to the layout as it was on entry. The else-if chain below runs one key a call, so no
    // edit is made on top of a stale layout; styled_edit lays the text out again afterwards.
    StyledLayout &lay = f.st.layout;
    const size_t n = lay.count();
    const auto vertical = [&](float lines) {
        const ImVec2 p = lay.caret_pos(f.st.caret);
        // The first vertical move fixes the x to aim for, so passing through a short line does not
        // pull the caret left for good.
        if (f.st.goal_x < 0) f.st.goal_x = p.x;
        const float goal = f.st.goal_x;
        const size_t to = lay.index_at(ImVec2(goal, p.y + lay.line_height * (lines + 0.5f)));
        // Above the first line the caret goes to the very start, and below the last one to the
        // very end.
        const bool beyond = p.y + lay.line_height * lines < 0 || p.y + lay.line_height * lines >= lay.height();
        f.move_to(beyond ? (lines < 0 ? 0 : n) : to, shift);
        f.st.goal_x = goal;
    };
    if (pressed(SDL_SCANCODE_LEFT)) {
        // Without Shift a selection first collapses to its left end, with Ctrl held too; the caret
        // goes no further on that press.
        if (f.has_selection() && !shift) f.move_to(f.sel_start(), false);
        else f.move_to(ctrl ? word_left(f.text, lay, f.st.caret) : (f.st.caret > 0 ? f.st.caret - 1 : 0), shift);
    } else if (pressed(SDL_SCANCODE_RIGHT)) {
        if (f.has_selection() && !shift) f.move_to(f.sel_end(), false);
        else f.move_to(ctrl ? word_right(f.text, lay, f.st.caret) : std::min(f.st.caret + 1, n), shift);
    } else if (pressed(SDL_SCANCODE_UP)) {
        vertical(-1);
    } else if (pressed(SDL_SCANCODE_DOWN)) {
        vertical(1);
    } else if (pressed(SDL_SCANCODE_PAGEUP)) {
        // A page is one row less than the view, so a line of the old view stays in sight: 10 rows
        // move by 9. A view of under two rows still moves by one line.
        vertical(-std::max(1.f, rows - 1));
    } else if (pressed(SDL_SCANCODE_PAGEDOWN)) {
        vertical(std::max(1.f, rows - 1));
    } else if (pressed(SDL_SCANCODE_HOME)) {
        // A line here is a row of the layout, so in a wrapped paragraph Home and End stay on the
        // caret's row.
        f.move_to(ctrl ? 0 : lay.lines[lay.line_of(f.st.caret)], shift);
    } else if (pressed(SDL_SCANCODE_END)) {
        f.move_to(ctrl ? n : lay.line_end(lay.line_of(f.st.caret)), shift);
    } else if (pressed(SDL_SCANCODE_BACKSPACE)) {
        if (f.has_selection()) f.erase_selection();
        else if (f.st.caret > 0)
            f.replace(ctrl ? word_left(f.text, lay, f.st.caret) : f.st.caret - 1, f.st.caret, {}, false);
    } else if (pressed(SDL_SCANCODE_DELETE)) {
        if (f.has_selection()) f.erase_selection();
        else if (f.st.caret < n)
            f.replace(f.st.caret, ctrl ? word_right(f.text, lay, f.st.caret) : f.st.caret + 1, {}, false);
    } else if (pressed(SDL_SCANCODE_RETURN) || pressed(SDL_SCANCODE_KP_ENTER)) {
        // Counted as typing, so a line break joins the undo step of the text typed around it. With
        // Ctrl held nothing is inserted.
        if (!ctrl) f.replace(f.sel_start(), f.sel_end(), "\n", true);
    } else if (pressed(SDL_SCANCODE_ESCAPE)) {
        deactivate = true;
    } else if (ctrl && ImGui::IsKeyPressed(SDL_SCANCODE_A, false)) {
        f.st.anchor = 0;
        f.st.caret = n;
        f.st.caret_moved = true;
    } else if (ctrl && !shift && ImGui::IsKeyPressed(SDL_SCANCODE_Z, true)) {
        // Shift is ruled out here so that Ctrl+Shift+Z reaches the redo branch below.
        f.restore(f.st.undo, f.st.redo);
    } else if (ctrl && (ImGui::IsKeyPressed(SDL_SCANCODE_Y, true) || (shift && ImGui::IsKeyPressed(SDL_SCANCODE_Z, true)))) {
        f.restore(f.st.redo, f.st.undo);
    } else if (ctrl && (ImGui::IsKeyPressed(SDL_SCANCODE_C, false) || ImGui::IsKeyPressed(SDL_SCANCODE_INSERT, false))) {
        if (f.has_selection()) ImGui::SetClipboardText(text_for_clipboard(f.selected_text()).c_str());
    } else if (ctrl && ImGui::IsKeyPressed(SDL_SCANCODE_X, false)) {
        if (f.has_selection()) {
            ImGui::SetClipboardText(text_for_clipboard(f.selected_text()).c_str());
            f.erase_selection();
        }
    } else if (ctrl && !shift && ImGui::IsKeyPressed(SDL_SCANCODE_V, false)) {
        // Ctrl+Shift+V belongs to the window (files from the clipboard).
        const std::string pasted = text_to_insert(clipboard_text());
        if (!pasted.empty() || f.has_selection()) f.replace(f.sel_start(), f.sel_end(), pasted, false);
    }
}

// Typed characters of this frame (with Ctrl held they are shortcuts, not text).
void take_typed_text(Field &f) {
    ImGuiIO &io = ImGui::GetIO();
    if (io.InputQueueCharacters.empty()) return;
    // Ctrl together with Alt is how AltGr arrives on many keyboards, and it types characters such
    // as @, so that pair still counts as text.
    if (!(io.KeyCtrl && !io.KeyAlt)) {
        std::string field_text;
        for (ImWchar c : io.InputQueueCharacters) utf8_append(field_text, c);
        // Line breaks are dropped here because handle_keys inserts them for the Enter keys; one in
        // the queue would otherwise come in twice.
        const std::string typed = text_to_insert(from_field_text(field_text), false);
        if (!typed.empty()) f.replace(f.sel_start(), f.sel_end(), typed, true);
    }
    // Emptied even when the characters were ignored, so that no later item takes them in this
    // frame.
    io.InputQueueCharacters.resize(0);
}

}  // namespace

// [SECTION] states and undo

StyledEditState *StyledEditStates::find(ImGuiID id) {
    // Null for a field that has no state yet; unlike get, looking here does not create one.
    auto it = states_.find(id);
    return it == states_.end() ? nullptr : &it->second;
}

const StyledEditState *StyledEditStates::find(ImGuiID id) const {
    auto it = states_.find(id);
    return it == states_.end() ? nullptr : &it->second;
}

StyledEditState &StyledEditStates::get(ImGuiID id) { return states_[id]; }

// Call this before changing the text. Edits in an unbroken typing run share the snapshot taken at
// its start: typing "abc" stores the text once, before the "a", and one undo removes all three
// letters. Any other edit stores its own and ends the run.
void remember_for_undo(StyledEditState &st, std::string_view text, bool typing) {
    if (!(typing && st.typing_run)) {
        st.undo.push_back({std::string(text), st.anchor, st.caret});
        if (st.undo.size() > kUndoDepth) st.undo.erase(st.undo.begin());
    }
    st.typing_run = typing;
    // The undone states followed from a text that this edit now replaces.
    st.redo.clear();
}

// For code that edits the text outside styled_edit and wants to keep the history: with known_text
// brought up to date, the next frame does not see a foreign change. Call remember_for_undo before
// the edit and this after it.
void note_text_changed(StyledEditState &st, std::string_view text) {
    st.known_text.assign(text);
    st.laid = false;
    st.caret_moved = true;
    st.goal_x = -1;
}

std::string text_for_clipboard(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        // utf8_next moves `i` past the character, so the bytes from `start` to `i` are copied as
        // they stand, without encoding them again.
        if (!is_style_marker(utf8_next(text, i))) out.append(text.substr(start, i - start));
    }
    return out;
}

// Style markers are removed so that inserted text cannot bring styles along. Tabs stay, other
// control characters go, and line breaks stay only on request: "a\tb\n" keeps its last character
// for a paste and loses it for typed text.
std::string text_to_insert(std::string_view text, bool keep_line_breaks) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const char32_t c = utf8_next(text, i);
        if (is_style_marker(c) || c == 0x7F) continue;
        if (c == '\r') continue;  // CR LF from other programs becomes LF
        if (c < 0x20 && c != '\t' && !(c == '\n' && keep_line_breaks)) continue;
        out.append(text.substr(start, i - start));
    }
    return out;
}

// [SECTION] the field

bool styled_edit(ImGuiID id, std::string &text, StyledEditStates &states, const StyledEditOptions &o) {
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    ImGuiContext &g = *ImGui::GetCurrentContext();
    ImGuiIO &io = ImGui::GetIO();
    StyledEditState &st = states.get(id);
    Field f{st, text, o.cells};
    // The caller's id is not made from this window's id stack, so the toolkit
    // would not see the field alive: it would take the keyboard from it one
    // frame after a click, and every key typed later would be lost.
    ImGui::KeepAliveID(id);

    if (text != st.known_text) {
        // Changed from outside (a new draft, a toolbar action that kept no
        // history): the old history no longer fits the text.
        st.known_text = text;
        st.undo.clear();
        st.redo.clear();
        st.typing_run = false;
        st.laid = false;
    }
    const float width = o.size.x > 0 ? o.size.x : ImGui::GetContentRegionAvail().x;
    // At least 1, since a field narrower than its padding would otherwise pass a zero or negative
    // width to the layout.
    const float wrap = std::max(1.f, width - 2 * o.padding.x);
    f.relayout_if_needed(wrap, o.font_size);
    {
        // A text set from outside may be shorter than the one the caret was in; the indices are
        // clamped before anything reads the layout with them.
        const size_t n = st.layout.count();
        st.anchor = std::min(st.anchor, n);
        st.caret = std::min(st.caret, n);
    }
    const float line_h = st.layout.line_height;
    // Without a fixed height the field grows with its text. With min_rows 3, lines of 20 and a
    // padding of 4, one line gives 68 and five give 108. It is measured before this frame's keys,
    // so a new line makes the field taller one frame later.
    const float height = o.size.y > 0 ? o.size.y
                                      : std::max(float(std::max(o.min_rows, 1)) * line_h, st.layout.height()) +
                                            2 * o.padding.y;
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + width, pos.y + height));
    ImGui::ItemSize(bb);
    const bool visible = ImGui::ItemAdd(bb, id, &bb, ImGuiItemFlags_Inputable);
    // An active field goes on while scrolled out of sight, so it still takes keys and can scroll
    // its caret back into view.
    if (!visible && g.ActiveId != id) return false;
    const bool hovered = ImGui::ItemHoverable(bb, id);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);

    const bool by_tab = (ImGui::GetItemStatusFlags() & ImGuiItemStatusFlags_FocusedByTabbing) != 0 ||
                        g.NavActivateInputId == id;
    const bool clicked = hovered && io.MouseClicked[0];
    if ((by_tab || clicked || st.focus_request) && g.ActiveId != id) {
        ImGui::SetActiveID(id, window);
        ImGui::SetFocusID(id, window);
        ImGui::FocusWindow(window);
        // Only the first focus puts the caret at the end; later ones return to the selection the
        // field had. A click then moves it below in any case.
        if (!st.has_range) st.anchor = st.caret = st.layout.count();
        st.has_range = true;
        st.caret_moved = true;
    }
    // A request is used up here. The return above for an unseen field comes earlier, so there it
    // waits until the field is visible.
    st.focus_request = false;
    if (g.ActiveId == id && io.MouseClicked[0] && !hovered) ImGui::ClearActiveID();
    const bool active = g.ActiveId == id;

    const float view_h = height - 2 * o.padding.y;
    const bool scrolls = o.size.y > 0;
    const float max_scroll = scrolls ? std::max(0.f, st.layout.height() - view_h) : 0.f;
    if (hovered && scrolls && io.MouseWheel != 0 && max_scroll > 0) {
        st.scroll_y = std::clamp(st.scroll_y - io.MouseWheel * line_h * 3, 0.f, max_scroll);
        io.MouseWheel = 0;  // taken here, not by the window around
    }
    // Worked out at each call because scroll_y changes on the way: the pointer is read against the
    // scroll before the keys, the drawing uses the one after them.
    const auto origin = [&] { return ImVec2(bb.Min.x + o.padding.x, bb.Min.y + o.padding.y - st.scroll_y); };

    bool deactivate = false;
    if (active) {
        // Claims the keys that handle_keys uses, so that the toolkit's keyboard navigation does
        // not also move the focus or leave the field with them.
        g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right) | (1 << ImGuiDir_Up) |
                                     (1 << ImGuiDir_Down);
        g.ActiveIdUsingNavInputMask |= (1 << ImGuiNavInput_Cancel);
        g.ActiveIdUsingKeyInputMask |= (1ull << ImGuiKey_Home) | (1ull << ImGuiKey_End) |
                                       (1ull << ImGuiKey_PageUp) | (1ull << ImGuiKey_PageDown) |
                                       (1ull << ImGuiKey_Escape);
        g.WantTextInputNextFrame = 1;
        // Other items stay clickable while the field has the focus and the
        // button is not held on it.
        g.ActiveIdAllowOverlap = !io.MouseDown[0];
        // Pointer.
        const ImVec2 mouse(io.MousePos.x - origin().x, io.MousePos.y - origin().y);
        if (clicked) {
            const size_t at = st.layout.index_at(mouse);
            if (io.MouseDoubleClicked[0]) {
                const auto [a, b] = word_at(text, st.layout, at);
                st.anchor = a;
                st.caret = b;
                // With dragging on, the button still held in the next frame would move the caret
                // to the pointer and cut the word short.
                st.dragging = false;
            } else {
                f.move_to(at, io.KeyShift);
                st.dragging = true;
            }
            st.typing_run = false;
            st.goal_x = -1;
        } else if (st.dragging && io.MouseDown[0]) {
            const size_t at = st.layout.index_at(mouse);
            // Moving only to a new index matters, since each move restarts the blink and scrolls
            // to the caret, even with the pointer at rest.
            if (at != st.caret) f.move_to(at, true);
        }
        if (!io.MouseDown[0]) st.dragging = false;
        // Keys, then typed text, each against the layout of the text as it stands.
        handle_keys(f, view_h / line_h, deactivate);
        // take_typed_text looks up byte offsets in the layout, which an edit by key has just made
        // stale.
        f.relayout_if_needed(wrap, o.font_size);
        take_typed_text(f);
        f.relayout_if_needed(wrap, o.font_size);
        // `active` keeps its value, so the caret is still drawn in this frame and goes in the
        // next.
        if (deactivate) ImGui::ClearActiveID();
    } else {
        st.dragging = false;
    }

    // Keep the caret in view.
    if (st.caret_moved && active) {
        // Done only after a move, so the wheel can leave the caret out of view. With a view of
        // 100, lines of 20 and the caret at y 140, the scroll becomes 60, which puts the caret's
        // line at the bottom.
        const ImVec2 c = st.layout.caret_pos(st.caret);
        if (scrolls) {
            if (c.y < st.scroll_y) st.scroll_y = c.y;
            if (c.y + line_h > st.scroll_y + view_h) st.scroll_y = c.y + line_h - view_h;
        } else {
            // A field that grows has no scroll of its own, so the window around it is asked to
            // show the caret's line.
            const ImVec2 top(bb.Min.x, bb.Min.y + o.padding.y + c.y);
            ImGui::ScrollToRect(window, ImRect(top, ImVec2(top.x + 1, top.y + line_h)));
        }
    }
    // The caret shows at once after a move or an edit, then blinks.
    if (!active || st.caret_moved || f.changed) st.caret_blink = kCaretRestart;
    else st.caret_blink += io.DeltaTime;
    st.caret_moved = false;
    // Clamped against the layout after the edits; max_scroll above was measured before them and
    // may now be too large.
    st.scroll_y = std::clamp(st.scroll_y, 0.f, scrolls ? std::max(0.f, st.layout.height() - view_h) : 0.f);

    // Drawing.
    ImDrawList *draw = window->DrawList;
    if (o.frame) ImGui::RenderFrame(bb.Min, bb.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, g.Style.FrameRounding);
    const ImVec2 at = origin();
    const ImVec4 clip(bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
    draw->PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), true);
    // The band of the field that the window really shows; lines outside it are skipped instead of
    // drawn and clipped.
    const float clip_top = std::max(bb.Min.y, window->ClipRect.Min.y);
    const float clip_bottom = std::min(bb.Max.y, window->ClipRect.Max.y);
    const StyledLayout &lay = st.layout;
    // Drawn before the text so that the glyphs lie on top. It does not depend on `active`, so the
    // selection stays visible when the focus leaves.
    if (st.anchor != st.caret && st.has_range) {
        const ImU32 sel = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
        const size_t a = f.sel_start(), b = f.sel_end();
        const size_t la = lay.line_of(a), lb = lay.line_of(b);
        for (size_t line = la; line <= lb; ++line) {
            const float top = at.y + float(line) * line_h;
            if (top + line_h < clip_top || top > clip_bottom) continue;
            const float x0 = line == la ? lay.x[a] : 0;
            // Lines whose end is selected reach a little past their text, 6 for a font size of 20,
            // so that an empty line inside the selection still shows.
            const float x1 = line == lb ? lay.x[b] : lay.line_width[line] + o.font_size * 0.3f;
            draw->AddRectFilled(ImVec2(at.x + x0, top), ImVec2(at.x + std::max(x1, x0 + 2), top + line_h), sel);
        }
    }
    const ImVec4 tc = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    const Rgba text_colour = o.text_colour ? *o.text_colour
                                           : Rgba{uint8_t(tc.x * 255 + .5f), uint8_t(tc.y * 255 + .5f),
                                                  uint8_t(tc.z * 255 + .5f), uint8_t(tc.w * 255 + .5f)};
    if (text.empty() && !o.hint.empty()) {
        const ImVec4 hc = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
        const Rgba hint_colour = o.hint_colour ? *o.hint_colour
                                               : Rgba{uint8_t(hc.x * 255 + .5f), uint8_t(hc.y * 255 + .5f),
                                                      uint8_t(hc.z * 255 + .5f), uint8_t(hc.w * 255 + .5f)};
        draw_text(draw, ImGui::GetFont(), o.font_size, at, hint_colour, o.hint);
    }
    draw_styled_text(draw, lay, text, at, clip_top, clip_bottom, text_colour, o.cells);
    if (active) {
        const ImVec2 c = lay.caret_pos(st.caret);
        // The middle of a pixel column keeps the one-pixel line sharp: 10.3 becomes 10.5.
        const ImVec2 top(std::floor(at.x + c.x) + 0.5f, at.y + c.y);
        const bool blinks = io.ConfigInputTextCursorBlink;
        if (blinks) note_caret(st.caret_blink);
        if (!blinks || caret_shown(st.caret_blink))
            draw->AddLine(top, ImVec2(top.x, top.y + line_h - 1), ImGui::GetColorU32(ImGuiCol_Text));
        // Where an input method shows its candidates, and what it composes.
        g.PlatformImePos = ImVec2(top.x - 1, top.y + line_h);
        const std::string composing = input_composition();
        if (!composing.empty()) {
            // The composed text is not part of `text` until the input method commits it, so it
            // gets a layout of its own and is painted over what follows the caret.
            const StyledLayout pre = layout_styled_text(composing, 0, o.font_size, o.cells);
            const ImVec2 from(top.x + 1, top.y);
            draw->AddRectFilled(from, ImVec2(from.x + pre.width, from.y + line_h), ImGui::GetColorU32(ImGuiCol_FrameBg));
            draw_styled_text(draw, pre, composing, from, from.y, from.y + line_h, text_colour, o.cells);
            draw->AddRectFilled(ImVec2(from.x, from.y + line_h - 1), ImVec2(from.x + pre.width, from.y + line_h),
                                to_imu32(text_colour));
        }
    }
    draw->PopClipRect();
    if (f.changed) ImGui::MarkItemEdited(id);
    return f.changed;
}

}  // namespace corvid
