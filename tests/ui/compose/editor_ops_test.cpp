// The body's cursor operations and the commands built on them, as tables
// over texts and selections: no window is drawn.
#include "ui/compose/editor_ops.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "style_markers.h"

namespace corvid {
namespace {

using test::B, test::I, test::U;
constexpr ImGuiID kField = 42;

struct Body {
    StyledEditStates states;
    std::string text;
    explicit Body(std::string t) : text(std::move(t)) {}
    Body &select(size_t anchor, size_t caret) {
        set_text_cursor(states, kField, anchor, caret);
        return *this;
    }
    CharRange range() const { return cursor_char_range(states, kField, text); }
    const StyledEditState &state() { return states.get(kField); }
};

TEST(CursorOps, WithoutStoredStateEverythingActsAtTheEnd) {
    Body b("abc");
    EXPECT_EQ(b.range(), (CharRange{3, 3}));
    wrap_selection_in_marker(b.states, kField, b.text, 0);
    EXPECT_EQ(b.text, "abc" + B + B);
    EXPECT_EQ(b.range(), (CharRange{4, 4}));  // between the markers
    Body r("abc");
    replace_selection(r.states, kField, r.text, "XY");
    EXPECT_EQ(r.text, "abcXY");
    EXPECT_EQ(r.range(), (CharRange{5, 5}));
}

TEST(CursorOps, WrapAndReplaceCountCharactersNotBytes) {
    const struct {
        std::string text;
        size_t anchor, caret;
        int kind;  // -1: replace with `insert`
        std::string insert, want;
        size_t want_anchor, want_caret;
    } cases[] = {
        {"abcdef", 3, 3, 0, "", "abc" + B + B + "def", 4, 4},
        {"abcdef", 1, 3, 2, "", "a" + U + "bc" + U + "def", 1, 5},
        {"a" + U + "bc" + U + "def", 1, 5, 2, "", "a" + U + U + "bc" + U + U + "def", 1, 7},
        {"abcdef", 3, 1, 1, "", "a" + I + "bc" + I + "def", 1, 5},  // caret before anchor
        {"abcdef", 1, 3, -1, "XY", "aXYdef", 3, 3},
        {"abcdef", 1, 3, -1, "", "adef", 1, 1},
        {"Здравей", 0, 2, -1, "", "равей", 0, 0},
        {"Здравей", 2, 0, 0, "", B + "Зд" + B + "равей", 0, 4},
        {"a🎉b", 1, 2, -1, "x", "axb", 2, 2},  // a character above U+FFFF is one index
        {"abc", 10, 20, -1, "!", "abc!", 4, 4},  // a stale range is clamped to the text
    };
    for (const auto &c : cases) {
        Body b(c.text);
        b.select(c.anchor, c.caret);
        if (c.kind >= 0) wrap_selection_in_marker(b.states, kField, b.text, c.kind);
        else replace_selection(b.states, kField, b.text, c.insert);
        EXPECT_EQ(b.text, c.want) << c.text;
        EXPECT_EQ(b.state().anchor, c.want_anchor) << c.text;
        EXPECT_EQ(b.state().caret, c.want_caret) << c.text;
        EXPECT_TRUE(b.state().focus_request) << "the field takes the focus";
    }
}

TEST(CursorOps, ChangesJoinTheFieldsUndoHistory) {
    Body b("abcdef");
    b.select(1, 3);
    wrap_selection_in_marker(b.states, kField, b.text, 0);
    replace_selection(b.states, kField, b.text, "Z");
    ASSERT_EQ(b.state().undo.size(), 2u);
    EXPECT_EQ(b.state().undo[0].text, "abcdef");
    EXPECT_EQ(b.state().undo[1].text, "a" + B + "bc" + B + "def");
    EXPECT_EQ(b.state().known_text, b.text);
}

TEST(ListLines, ToggleTable) {
    const struct {
        std::string text;
        size_t anchor, caret;
        bool numbered;
        std::string want;
        size_t sel_from, sel_to;
    } cases[] = {
        // The caret inside a line: that whole line, bullet included, is selected.
        {"hello\nworld", 8, 8, false, "hello\n• world", 6, 13},
        {"a\n\nb", 0, 4, true, "1. a\n2. \n3. b", 0, 13},
        {"3. x\n7. y", 0, 9, true, "x\ny", 0, 3},
        {"x\ny", 0, 3, true, "1. x\n2. y", 0, 9},
        {"• a\nb", 0, 5, false, "• • a\n• b", 0, 9},
        {"• • a\n• b", 0, 9, false, "a\nb", 0, 3},
        {"12.5 kg\n. z", 0, 11, true, "1. 12.5 kg\n2. . z", 0, 17},
        {"1. a", 0, 0, false, "• 1. a", 0, 6},
        {"", 0, 0, false, "• ", 0, 2},
        // A selection that ends just after a line break takes the next line too.
        {"one\ntwo\nthree", 0, 4, false, "• one\n• two\nthree", 0, 11},
        {"a\r\nb", 0, 4, false, "• a\r\n• b", 0, 8},  // a carriage return stays with its line
    };
    for (const auto &c : cases) {
        Body b(c.text);
        b.select(c.anchor, c.caret);
        toggle_list_lines(b.states, kField, b.text, c.numbered);
        EXPECT_EQ(b.text, c.want) << c.text;
        EXPECT_EQ(b.range(), (CharRange{c.sel_from, c.sel_to})) << c.text;
    }
    // Never focused: the last line.
    Body b("x\ny");
    toggle_list_lines(b.states, kField, b.text, false);
    EXPECT_EQ(b.text, "x\n• y");
}

TEST(ClearFormatting, SelectionOrWholeBody) {
    Body whole("a" + B + "b" + B + I + "c");
    whole.select(2, 2);
    clear_formatting(whole.states, kField, whole.text);
    EXPECT_EQ(whole.text, "abc");
    // Only the closing marker selected: bold now runs on to the end.
    Body part("a" + B + "b" + B + "c");
    part.select(3, 4);
    clear_formatting(part.states, kField, part.text);
    EXPECT_EQ(part.text, "a" + B + "bc");
    EXPECT_EQ(part.range(), (CharRange{3, 3}));
    Body sel(B + "xy" + B + "z");
    sel.select(0, 5);
    clear_formatting(sel.states, kField, sel.text);
    EXPECT_EQ(sel.text, "xyz");
    EXPECT_EQ(sel.range(), (CharRange{0, 3}));
}

TEST(InsertSignature, GoesInAtTheCaret) {
    Body b("Hi\nthere");
    b.select(2, 2);
    replace_selection(b.states, kField, b.text, signature_insert("Ivan Petrov"));
    EXPECT_EQ(b.text, "Hi\n-- \nIvan Petrov\n\nthere");
    EXPECT_EQ(b.range(), (CharRange{19, 19}));
}

}  // namespace
}  // namespace corvid
