// The cursor operations on the compose body and the list, formatting and
// signature commands built on them.
#include "ui/compose/editor_ops.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "outgoing/styled_text.h"

namespace corvid {
namespace {

// Replaces bytes [b0, b1) of `text` by `insert`, keeping the field's undo
// history whole.
void change(StyledEditStates &states, ImGuiID id, std::string &text, size_t b0, size_t b1, std::string_view insert) {
    StyledEditState &st = states.get(id);
    // The old text is remembered before the replacement and the new text reported after it; the
    // other way round, undo would hold the text already changed. The caret is not moved here, so
    // callers that need a new selection set it afterwards.
    remember_for_undo(st, text, false);
    text.replace(b0, b1 - b0, insert);
    note_text_changed(st, text);
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::string_view kBullet = "\xE2\x80\xA2 ";  // "• "

}  // namespace

CharRange cursor_char_range(const StyledEditStates &states, ImGuiID id, std::string_view text) {
    const size_t n = char_count(text);
    const StyledEditState *st = states.find(id);
    if (!st || !st->has_range) return {n, n};
    // The caret may lie before the anchor, and both may lie beyond a text that has become shorter:
    // anchor 9 and caret 4 in a text of 6 characters give 4 to 6.
    return {std::min(std::min(st->anchor, st->caret), n), std::min(std::max(st->anchor, st->caret), n)};
}

// The positions are stored unchecked, so callers compute them for the text as it stands after
// their change.
void set_text_cursor(StyledEditStates &states, ImGuiID id, size_t anchor, size_t caret) {
    StyledEditState &st = states.get(id);
    st.anchor = anchor;
    st.caret = caret;
    st.has_range = true;
    st.focus_request = true;
    st.caret_moved = true;
    st.goal_x = -1;
    st.typing_run = false;
}

void wrap_selection_in_marker(StyledEditStates &states, ImGuiID id, std::string &text, int kind) {
    const CharRange r = cursor_char_range(states, id, text);
    std::string marker;
    // The marker is one character but three bytes in UTF-8, so the positions below move by 1 and 2
    // rather than by byte lengths.
    utf8_append(marker, char32_t(0xE000 + std::clamp(kind, 0, 2)));
    // One change: the marker after the selection, then the one before it.
    const size_t b0 = char_to_byte(text, r.start), b1 = char_to_byte(text, r.end);
    const std::string wrapped = marker + text.substr(b0, b1 - b0) + marker;
    change(states, id, text, b0, b1, wrapped);
    // With nothing selected the caret goes between the two markers, so that what is typed next is
    // enclosed by them. Otherwise the selection grows over both markers: 2 to 5 becomes 2 to 7.
    if (r.start == r.end) set_text_cursor(states, id, r.start + 1, r.start + 1);
    else set_text_cursor(states, id, r.start, r.end + 2);
}

void replace_selection(StyledEditStates &states, ImGuiID id, std::string &text, std::string_view insert) {
    const CharRange r = cursor_char_range(states, id, text);
    change(states, id, text, char_to_byte(text, r.start), char_to_byte(text, r.end), insert);
    // Counted in characters from the old start: putting 3 characters in place of 4 to 9 leaves the
    // caret at 7.
    const size_t caret = r.start + char_count(insert);
    set_text_cursor(states, id, caret, caret);
}

void toggle_list_lines(StyledEditStates &states, ImGuiID id, std::string &text, bool numbered) {
    const CharRange r = cursor_char_range(states, id, text);
    const size_t s = char_to_byte(text, r.start), e = char_to_byte(text, r.end);
    // The search starts one byte before the selection, so a caret at the start of a line stays on
    // that line. At 0 the subtraction would wrap round and search the whole text, hence the
    // separate case.
    const size_t nl = s == 0 ? std::string::npos : text.rfind('\n', s - 1);
    const size_t block_start = nl == std::string::npos ? 0 : nl + 1;
    const size_t found = text.find('\n', e);
    const size_t block_end = found == std::string::npos ? text.size() : found;

    std::vector<std::string_view> lines;
    // The lines are views into the text, so the new block is built completely in a separate string
    // before the text is changed.
    const std::string_view block = std::string_view(text).substr(block_start, block_end - block_start);
    for (size_t from = 0;;) {
        const size_t at = block.find('\n', from);
        lines.push_back(block.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) break;
        from = at + 1;
    }
    const auto numbered_line = [](std::string_view l) {
        const size_t dot = l.find(". ");
        return dot != std::string_view::npos && all_digits(l.substr(0, dot));
    };
    const bool is_list = std::all_of(lines.begin(), lines.end(), [&](std::string_view l) {
        return numbered ? numbered_line(l) : l.starts_with(kBullet);
    });
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        std::string_view l = lines[i];
        if (is_list && numbered) {
            // Adding bullets to a mixed block gives a line that has one a second, so removal
            // strips them repeatedly: "• • a" becomes "a".
            out.append(l.substr(l.find(". ") + 2));
        } else if (is_list) {
            while (l.starts_with(kBullet)) l.remove_prefix(kBullet.size());
            out.append(l);
        } else if (numbered) {
            // Numbers count from 1 at the top of the block, and empty lines get one too.
            out += fmt::format("{}. {}", i + 1, l);
        } else {
            out += fmt::format("{}{}", kBullet, l);
        }
    }
    const size_t first = char_count(std::string_view(text).substr(0, block_start));
    change(states, id, text, block_start, block_end, out);
    set_text_cursor(states, id, first, first + char_count(out));
}

void clear_formatting(StyledEditStates &states, ImGuiID id, std::string &text) {
    const CharRange r = cursor_char_range(states, id, text);
    if (r.start == r.end) {
        // Without a selection no new cursor is set, and a text free of markers is left alone, so
        // no empty undo step arises.
        const std::string clean = strip_style_markers(text);
        if (clean != text) change(states, id, text, 0, text.size(), clean);
        return;
    }
    const size_t b0 = char_to_byte(text, r.start), b1 = char_to_byte(text, r.end);
    const std::string clean = strip_style_markers(std::string_view(text).substr(b0, b1 - b0));
    change(states, id, text, b0, b1, clean);
    set_text_cursor(states, id, r.start, r.start + char_count(clean));
}

// The leading line break puts the separator on a line of its own even when the caret is in
// mid-line. The blank after the two dashes belongs to the usual mail signature separator.
std::string signature_insert(std::string_view signature) { return fmt::format("\n-- \n{}\n", signature); }

}  // namespace corvid
