// The styled layout and the body's own edit field in headless frames with
// the real fonts: caret indices over invisible markers, runs in their
// families, the underline stroke, typing (above U+FFFF too), word moves,
// the clipboard without markers, undo, the pointer, focus and scrolling.
#include "ui/kit/styled_edit.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <optional>
#include <vector>

#include "base/utf8.h"
#include "ui/compose/editor_ops.h"
#include "ui/kit/child_windows.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/emoji.h"
#include "ui/kit/fonts.h"
#include "ui/kit/text_field.h"
#include "style_markers.h"

namespace corvid {
namespace {

using test::B, test::U;

// A toolkit context with the real fonts; each frame draws the field (and a
// plain field after it, for Tab) in one window.
struct FieldFrames : ::testing::Test {
    ImGuiContext *ctx = nullptr;
    StyledEditStates states;
    std::string text;
    std::string other;
    ImVec2 field_size{400, 0};
    float delta = 1.f / 60;  // the time each frame follows the last
    ImVec2 other_min;
    bool changed = false;
    DrawnTextLog drawn;
    ImGuiID id = 0;
    // The field's id when it is not made from the window's id stack (as a
    // compose window names its body); empty: made there.
    std::optional<ImGuiID> given_id;
    ImVec2 field_min;
    std::string clipboard;

    void SetUp() override {
        ctx = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
        io.ClipboardUserData = this;
        io.SetClipboardTextFn = [](void *u, const char *t) { static_cast<FieldFrames *>(u)->clipboard = t; };
        io.GetClipboardTextFn = [](void *u) { return static_cast<FieldFrames *>(u)->clipboard.c_str(); };
        load_fonts(*io.Fonts, system_fonts_dir(), 15);
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        install_drawn_text_log(&drawn);
    }
    void TearDown() override {
        install_drawn_text_log(nullptr);
        ImGui::DestroyContext(ctx);
    }
    void frame() {
        ImGuiIO &io = ImGui::GetIO();
        io.DeltaTime = delta;
        drawn.clear();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 560));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        id = given_id ? *given_id : ImGui::GetID("##body");
        field_min = ImGui::GetCursorScreenPos();
        StyledEditOptions o;
        o.hint = "Type a message here";
        o.size = field_size;
        changed = styled_edit(id, text, states, o) || changed;
        other_min = ImGui::GetCursorScreenPos();
        text_field("##other", other);
        ImGui::End();
        ImGui::Render();
    }
    StyledEditState &st() { return states.get(id); }
    void key(int scancode, bool ctrl = false, bool shift = false) {
        ImGuiIO &io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        io.KeyShift = shift;
        io.KeysDown[scancode] = true;
        frame();
        io.KeysDown[scancode] = false;
        frame();
        io.KeyCtrl = io.KeyShift = false;
    }
    void type(const char *utf8) {
        add_input_text(utf8);
        frame();
    }
    void click(ImVec2 p, bool shift = false) {
        ImGuiIO &io = ImGui::GetIO();
        io.KeyShift = shift;
        io.MousePos = p;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        io.KeyShift = false;
    }
    // A point inside the text at character `i`'s caret position.
    ImVec2 at_char(size_t i) {
        const ImVec2 c = st().layout.caret_pos(i);
        return ImVec2(field_min.x + 6 + c.x + 1, field_min.y + 6 - st().scroll_y + c.y + 5);
    }
    void focus() {
        click(ImVec2(field_min.x + 20, field_min.y + 10));
        ASSERT_EQ(ImGui::GetActiveID(), id);
    }
};

TEST_F(FieldFrames, MarkersAreInvisibleCharactersOfTheirOwn) {
    frame();
    const StyledLayout lay = layout_styled_text("a" + B + "b", 0, 14.5f);
    ASSERT_EQ(lay.count(), 3u);
    EXPECT_EQ(lay.kind[1], kCharMarker);
    EXPECT_GT(lay.x[1], lay.x[0]);
    EXPECT_EQ(lay.x[2], lay.x[1]);  // zero wide
    EXPECT_GT(lay.x[3], lay.x[2]);
    // Each of the positions 0 to 3 has its own caret index.
    EXPECT_EQ(lay.index_at(ImVec2(-5, 2)), 0u);
    EXPECT_EQ(lay.index_at(ImVec2(lay.x[1] - 0.1f, 2)), 1u);  // before the marker
    EXPECT_EQ(lay.index_at(ImVec2(lay.x[1] + 0.1f, 2)), 2u);  // after it
    EXPECT_EQ(lay.index_at(ImVec2(200, 2)), 3u);
    EXPECT_EQ(lay.style[2], kStyleBold);
    // A bold word is wider than the same word plain.
    const StyledLayout plain = layout_styled_text("Здравей", 0, 14.5f);
    const StyledLayout bold = layout_styled_text(B + "Здравей" + B, 0, 14.5f);
    EXPECT_GT(bold.width, plain.width + 1);
    // Sizes scale the one baked size.
    EXPECT_NEAR(layout_styled_text("Здравей", 0, 15.f).width, plain.width * 15 / 14.5f, 0.5f);
}

TEST_F(FieldFrames, CharactersTheBuildLacksAreTextButColourEmojiStayPictures) {
    frame();
    EmojiGlyphs emoji(system_fonts_dir(), nullptr, 32);
    // A Chinese letter, a colour emoji of the 16-bit range that the build
    // lacks, one the build has, a character no font has, one above U+FFFF.
    const std::string text = "中\u2B50\u2764\uFDD0\U0001F600";
    const StyledLayout lay = layout_styled_text(text, 0, 15.f, &emoji);
    ASSERT_EQ(lay.count(), 5u);
    EXPECT_EQ(lay.kind, (std::vector<uint8_t>{kCharText, kCharCell, kCharText, kCharText, kCharCell}));
    ImFont *font = font_family(FontFamily::Proportional);
    ASSERT_NE(font->FindGlyphNoFallback(ImWchar(0x4E2D)), nullptr);
    EXPECT_NEAR(lay.x[1] - lay.x[0], font->GetCharAdvance(ImWchar(0x4E2D)), 0.01f);
    EXPECT_NEAR(lay.x[4] - lay.x[3], font->FallbackAdvanceX, 0.01f) << "the box";
    // Without a source of pictures the star is a glyph of the fonts too.
    EXPECT_EQ(layout_styled_text(text, 0, 15.f).kind[1], kCharText);
    EXPECT_NE(font->FindGlyphNoFallback(ImWchar(0x2B50)), nullptr);
}

TEST_F(FieldFrames, WordsWrapAtTheWidth) {
    const std::string words = "one two three four five six seven eight nine ten";
    const StyledLayout lay = layout_styled_text(words, 80, 14.5f);
    ASSERT_GT(lay.lines.size(), 2u);
    for (size_t l = 1; l < lay.lines.size(); ++l) {
        EXPECT_EQ(words[lay.lines[l] - 1], ' ') << "line " << l << " starts after a blank: " << words.substr(lay.lines[l]);
        EXPECT_LE(lay.line_width[l - 1], 80 + 6) << "only the blank may hang over";
    }
    const StyledLayout lines = layout_styled_text("a\n\nb", 0, 14.5f);
    EXPECT_EQ(lines.lines, (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(lines.caret_pos(2).y, lines.line_height);
}

TEST_F(FieldFrames, UnderlineIsAStrokeUnderTheRun) {
    text = "plain " + U + "under" + U;
    frame();
    const DrawnText *line = drawn.find("plain under");
    ASSERT_NE(line, nullptr);
    // Probe the draw list for a one-point-high rectangle in the text colour
    // that spans the underlined word and nothing before it.
    const StyledLayout &lay = st().layout;
    const float x0 = field_min.x + 6 + lay.x[7], x1 = field_min.x + 6 + lay.x[12];
    bool found = false;
    const ImDrawList *dl = ImGui::GetDrawData()->CmdLists[0];
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    for (int v = 0; v + 3 < dl->VtxBuffer.Size; ++v) {
        const ImDrawVert &a = dl->VtxBuffer[v], &c = dl->VtxBuffer[v + 2];
        if (a.col == col && std::abs(c.pos.y - a.pos.y - 1) < 0.01f && std::abs(a.pos.x - x0) < 0.5f &&
            std::abs(c.pos.x - x1) < 0.5f)
            found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(FieldFrames, TypingWordMovesAndBold) {
    focus();
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    type("Здравей свят");
    EXPECT_EQ(text, "Здравей свят");
    EXPECT_TRUE(changed);
    key(SDL_SCANCODE_LEFT, true, true);
    EXPECT_EQ(cursor_char_range(states, id, text), (CharRange{8, 12}));
    wrap_selection_in_marker(states, id, text, 0);
    frame();
    EXPECT_EQ(text, "Здравей " + B + "свят" + B);
    // An emoji above U+FFFF stays one character.
    key(SDL_SCANCODE_END, true);
    type("🎉");
    EXPECT_EQ(text, "Здравей " + B + "свят" + B + "🎉");
    EXPECT_EQ(st().caret, 15u);
    // Ctrl+Z takes the emoji back, then the bold.
    key(SDL_SCANCODE_Z, true);
    EXPECT_EQ(text, "Здравей " + B + "свят" + B);
    key(SDL_SCANCODE_Z, true);
    EXPECT_EQ(text, "Здравей свят");
    key(SDL_SCANCODE_Y, true);
    EXPECT_EQ(text, "Здравей " + B + "свят" + B);
    // With Ctrl held typed letters are shortcuts, not text.
    ImGui::GetIO().KeyCtrl = true;
    type("b");
    ImGui::GetIO().KeyCtrl = false;
    EXPECT_EQ(text, "Здравей " + B + "свят" + B);
}

TEST_F(FieldFrames, EditingKeys) {
    text = "abc def\nghi";
    focus();
    const struct {
        int key;
        bool ctrl, shift;
        size_t anchor, caret;
    } moves[] = {
        {SDL_SCANCODE_HOME, true, false, 0, 0},  {SDL_SCANCODE_RIGHT, true, false, 4, 4},
        {SDL_SCANCODE_END, false, true, 4, 7},   {SDL_SCANCODE_DOWN, false, false, 11, 11},
        {SDL_SCANCODE_UP, false, false, 7, 7},   {SDL_SCANCODE_LEFT, false, false, 6, 6},
        {SDL_SCANCODE_HOME, false, false, 0, 0}, {SDL_SCANCODE_A, true, false, 0, 11},
    };
    for (const auto &m : moves) {
        key(m.key, m.ctrl, m.shift);
        EXPECT_EQ(st().anchor, m.anchor) << m.key;
        EXPECT_EQ(st().caret, m.caret) << m.key;
    }
    key(SDL_SCANCODE_RIGHT);
    key(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(text, "abc def\ngh");
    key(SDL_SCANCODE_BACKSPACE, true);
    EXPECT_EQ(text, "abc def\n");
    key(SDL_SCANCODE_HOME, true);
    key(SDL_SCANCODE_DELETE);
    EXPECT_EQ(text, "bc def\n");
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(text, "\nbc def\n");
}

TEST_F(FieldFrames, KeepsTheKeyboardWithAnIdMadeElsewhere) {
    given_id = ImHashStr("body", 0, 1);
    focus();
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_EQ(ImGui::GetActiveID(), id) << "still the keyboard's frames after the click";
    type("ab");
    type("\U0001F389");
    EXPECT_EQ(text, "ab\U0001F389");
}

// The key code SDL reports with a scan code on a US layout.
SDL_Keycode us_key(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return SDLK_a + (code - SDL_SCANCODE_A);
    switch (code) {
        case SDL_SCANCODE_SPACE: return SDLK_SPACE;
        case SDL_SCANCODE_BACKSPACE: return SDLK_BACKSPACE;
        case SDL_SCANCODE_RETURN: return SDLK_RETURN;
        case SDL_SCANCODE_TAB: return SDLK_TAB;
        case SDL_SCANCODE_DELETE: return SDLK_DELETE;
        case SDL_SCANCODE_ESCAPE: return SDLK_ESCAPE;
        default: return SDL_SCANCODE_TO_KEYCODE(code);
    }
}

// The caret of a focused field while nothing happens: the frame asks to be
// drawn again at the next edge of the blink, and a loop that waits that long
// each time finds the caret hidden and shown in turn; typing shows it at once.
TEST_F(FieldFrames, IdleCaretAsksForAFrameAtEachEdgeOfItsBlink) {
    const auto vertices = [] {
        int n = 0;
        for (int i = 0; i < ImGui::GetDrawData()->CmdListsCount; ++i) n += ImGui::GetDrawData()->CmdLists[i]->VtxBuffer.Size;
        return n;
    };
    const struct {
        const char *what;
        bool styled;
    } fields[] = {{"the body editor", true}, {"a text field", false}};
    for (const auto &f : fields) {
        text.clear();
        other.clear();
        states = StyledEditStates{};
        delta = 1.f / 60;
        if (f.styled) {
            focus();
        } else {
            frame();
            click(ImVec2(other_min.x + 10, other_min.y + 5));
            ASSERT_NE(ImGui::GetActiveID(), 0u) << f.what;
            ASSERT_EQ(GImGui->InputTextState.ID, ImGui::GetActiveID()) << f.what;
        }
        type("ab");
        const int shown = vertices();
        int asked = take_caret_change_ms();
        EXPECT_NEAR(asked, 1100, 20) << f.what << ": shown 1.1 s after the last change";
        // Waiting as asked: hidden 0.4 s, shown 0.8 s, in turn.
        const int want[] = {400, 800, 400, 800};
        for (size_t i = 0; i < std::size(want); ++i) {
            delta = float(asked) / 1000;
            frame();
            const bool hidden = i % 2 == 0;
            EXPECT_EQ(vertices() < shown, hidden) << f.what << ", edge " << i;
            asked = take_caret_change_ms();
            EXPECT_NEAR(asked, want[i], 20) << f.what << ", edge " << i;
        }
        // Halfway to the next edge nothing changes, and the frame asks for the rest of the wait.
        delta = 0.4f;
        frame();
        EXPECT_EQ(vertices(), shown) << f.what;
        EXPECT_NEAR(take_caret_change_ms(), 400, 20) << f.what;
        delta = 0.5f;
        frame();
        ASSERT_LT(vertices(), shown) << f.what << ": hidden again";
        (void)take_caret_change_ms();
        delta = 1.f / 60;
        type("c");
        EXPECT_GT(vertices(), shown) << f.what << ": a typed letter shows with the caret";
        EXPECT_NEAR(take_caret_change_ms(), 1100, 20) << f.what;
    }
    // No field with the keyboard: no frame is asked for.
    delta = 1.f / 60;
    click(ImVec2(690, 550));
    frame();
    EXPECT_EQ(take_caret_change_ms(), 0);
    EXPECT_FALSE(field_has_keyboard());
}

SDL_Event key_event(Uint32 type, SDL_Scancode code, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = us_key(code);
    e.key.keysym.mod = mod;
    return e;
}

// One key stroke as SDL reports it: the press, the text it typed, the release.
void stroke(std::vector<SDL_Event> &q, SDL_Scancode code, const char *typed = nullptr, Uint16 mod = KMOD_NONE) {
    q.push_back(key_event(SDL_KEYDOWN, code, mod));
    if (typed) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, typed, sizeof e.text.text - 1);
        q.push_back(e);
    }
    q.push_back(key_event(SDL_KEYUP, code, mod));
}

// Keys typed faster than the frames come: the whole queue waits when the
// window loop looks, and is split into frames the way the loop splits it,
// both before the field has the keyboard and while it has it (typed keys then
// run on in a batch). Text typed ahead of a key press reaches the field
// before that key acts.
TEST_F(FieldFrames, KeysQueuedRightAfterTypedTextActAfterIt) {
    struct Case {
        const char *what;
        std::vector<SDL_Event> queue;
        std::string want;
        size_t anchor, caret;
        size_t typing_frames = 0;  // the frames the queue takes while the field has the keyboard (0: any)
    };
    std::vector<Case> cases(6);
    cases[0].what = "Backspace right after two letters takes the second";
    stroke(cases[0].queue, SDL_SCANCODE_A, "a");
    stroke(cases[0].queue, SDL_SCANCODE_B, "b");
    stroke(cases[0].queue, SDL_SCANCODE_BACKSPACE);
    cases[0].want = "a", cases[0].anchor = cases[0].caret = 1;
    cases[1].what = "Enter right after a letter breaks the line after it";
    stroke(cases[1].queue, SDL_SCANCODE_A, "a");
    stroke(cases[1].queue, SDL_SCANCODE_RETURN);
    stroke(cases[1].queue, SDL_SCANCODE_B, "b");
    cases[1].want = "a\nb", cases[1].anchor = cases[1].caret = 3;
    cases[2].what = "Ctrl pressed right after a letter keeps the letter";
    stroke(cases[2].queue, SDL_SCANCODE_A, "a");
    stroke(cases[2].queue, SDL_SCANCODE_B, "б");
    cases[2].queue.push_back(key_event(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL));
    stroke(cases[2].queue, SDL_SCANCODE_A, nullptr, KMOD_LCTRL);
    cases[2].queue.push_back(key_event(SDL_KEYUP, SDL_SCANCODE_LCTRL));
    cases[2].want = "aб", cases[2].anchor = 0, cases[2].caret = 2;  // and Ctrl+A selects it all
    cases[3].what = "A capital, a space and letters typed ahead of the frame all come at once";
    cases[3].queue.push_back(key_event(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT));
    stroke(cases[3].queue, SDL_SCANCODE_H, "H", KMOD_LSHIFT);
    cases[3].queue.push_back(key_event(SDL_KEYUP, SDL_SCANCODE_LSHIFT));
    for (const char *l : {"i", " ", "y", "o", "u"})
        stroke(cases[3].queue, *l == ' ' ? SDL_SCANCODE_SPACE : SDL_Scancode(SDL_SCANCODE_A + (*l - 'a')), l);
    cases[3].want = "Hi you", cases[3].anchor = cases[3].caret = 6, cases[3].typing_frames = 1;
    cases[4].what = "Backspaces in a row each take a letter, after the letters typed ahead";
    for (const char *l : {"a", "b", "c"}) stroke(cases[4].queue, SDL_Scancode(SDL_SCANCODE_A + (*l - 'a')), l);
    stroke(cases[4].queue, SDL_SCANCODE_BACKSPACE);
    stroke(cases[4].queue, SDL_SCANCODE_BACKSPACE);
    stroke(cases[4].queue, SDL_SCANCODE_D, "d");
    cases[4].want = "ad", cases[4].anchor = cases[4].caret = 2, cases[4].typing_frames = 5;
    cases[5].what = "Left arrows behind letters move the caret back over them, and typing goes on there";
    for (const char *l : {"a", "b"}) stroke(cases[5].queue, SDL_Scancode(SDL_SCANCODE_A + (*l - 'a')), l);
    stroke(cases[5].queue, SDL_SCANCODE_LEFT);
    stroke(cases[5].queue, SDL_SCANCODE_LEFT);
    stroke(cases[5].queue, SDL_SCANCODE_C, "c");
    cases[5].want = "cab", cases[5].anchor = cases[5].caret = 1, cases[5].typing_frames = 5;
    for (const bool typing : {false, true}) {
        for (const Case &c : cases) {
            const std::string what = std::string(c.what) + (typing ? " (the field has the keyboard)" : "");
            text.clear();
            states = StyledEditStates{};
            focus();
            size_t frames = 0;
            for (size_t i = 0; i < c.queue.size();) {
                InputBatch batch;
                for (; i < c.queue.size(); ++i) {
                    const BatchStep step = batch.step(c.queue[i], typing);
                    if (step == BatchStep::EndBefore) break;
                    feed_context(ctx, c.queue[i]);
                    if (step == BatchStep::TakeAndEnd) {
                        ++i;
                        break;
                    }
                }
                frame();
                ++frames;
            }
            frame();
            EXPECT_EQ(text, c.want) << what;
            EXPECT_EQ(st().anchor, c.anchor) << what;
            EXPECT_EQ(st().caret, c.caret) << what;
            if (typing && c.typing_frames) {
                EXPECT_EQ(frames, c.typing_frames) << what;
            }
        }
    }
}

TEST(BatchStep, KeyPressEndsItsBatchAndWaitsBehindTypedText) {
    SDL_Event text{}, move{};
    text.type = SDL_TEXTINPUT;
    move.type = SDL_MOUSEMOTION;
    const SDL_Event down = key_event(SDL_KEYDOWN, SDL_SCANCODE_A), up = key_event(SDL_KEYUP, SDL_SCANCODE_A);
    EXPECT_EQ(batch_step(down, false), BatchStep::TakeAndEnd);
    EXPECT_EQ(batch_step(down, true), BatchStep::EndBefore);
    for (bool typed : {false, true}) {
        EXPECT_EQ(batch_step(up, typed), BatchStep::Take);
        EXPECT_EQ(batch_step(text, typed), BatchStep::Take);
        EXPECT_EQ(batch_step(move, typed), BatchStep::Take);
    }
}

// While a field has the keyboard, the presses of keys that only type or shift
// run on in the batch; every other key, and any key with Ctrl, Alt or the logo
// key held, acts as before.
TEST(BatchStep, KeysThatOnlyTypeRunOnWhileAFieldHasTheKeyboard) {
    struct Key {
        const char *what;
        SDL_Scancode code;
        SDL_Keycode sym;
        Uint16 mod;
        bool only_types;
    } keys[] = {
        {"a letter", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, true},
        {"a shifted letter", SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, true},
        {"space", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, true},
        {"a letter of another layout", SDL_SCANCODE_F, 0x430, KMOD_NONE, true},
        {"a digit on the keypad", SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NONE, false},
        {"Shift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_NONE, true},
        {"Caps Lock", SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KMOD_NONE, true},
        {"Ctrl", SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL, false},
        {"Ctrl+V", SDL_SCANCODE_V, SDLK_v, KMOD_LCTRL, false},
        {"Alt+F", SDL_SCANCODE_F, SDLK_f, KMOD_LALT, false},
        {"Logo+A", SDL_SCANCODE_A, SDLK_a, KMOD_LGUI, false},
        {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, false},
        {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, false},
        {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, false},
        {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, false},
        {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, false},
        {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, false},
        {"F5", SDL_SCANCODE_F5, SDLK_F5, KMOD_NONE, false},
    };
    for (const Key &k : keys) {
        SDL_Event down{};
        down.type = SDL_KEYDOWN;
        down.key.keysym.scancode = k.code;
        down.key.keysym.sym = k.sym;
        down.key.keysym.mod = k.mod;
        for (const bool typed : {false, true}) {
            const BatchStep acts = typed ? BatchStep::EndBefore : BatchStep::TakeAndEnd;
            EXPECT_EQ(batch_step(down, typed, true), k.only_types ? BatchStep::Take : acts) << k.what;
            EXPECT_EQ(batch_step(down, typed, false), acts) << k.what << ", no field with the keyboard";
        }
    }
}

TEST_F(FieldFrames, ClipboardCarriesNoMarkers) {
    text = "a" + B + "bold" + B + " end";
    focus();
    key(SDL_SCANCODE_A, true);
    key(SDL_SCANCODE_C, true);
    EXPECT_EQ(clipboard, "abold end");
    EXPECT_EQ(text, "a" + B + "bold" + B + " end");
    key(SDL_SCANCODE_X, true);
    EXPECT_EQ(clipboard, "abold end");
    EXPECT_EQ(text, "");
    clipboard = "x" + B + "y\r\n🎉";
    key(SDL_SCANCODE_V, true);
    EXPECT_EQ(text, "xy\n🎉");
    EXPECT_EQ(st().caret, 4u);
}

TEST_F(FieldFrames, PointerPlacesSelectsAndLetsGo) {
    text = "alpha beta gamma";
    frame();
    EXPECT_NE(ImGui::GetActiveID(), id);
    EXPECT_EQ(cursor_char_range(states, id, text), (CharRange{16, 16}));
    click(at_char(7));
    EXPECT_EQ(ImGui::GetActiveID(), id);
    EXPECT_EQ(st().caret, 7u);
    click(at_char(13), true);  // Shift+click extends
    EXPECT_EQ(cursor_char_range(states, id, text), (CharRange{7, 13}));
    // Double click: the word.
    click(at_char(2));
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    ImGui::GetIO().MouseDown[0] = false;
    frame();
    EXPECT_EQ(cursor_char_range(states, id, text), (CharRange{0, 5}));
    // Drag from 6 to 10.
    ImGuiIO &io = ImGui::GetIO();
    io.MouseDoubleClickTime = 0;
    io.MousePos = at_char(6);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MousePos = at_char(10);
    frame();
    io.MouseDown[0] = false;
    frame();
    EXPECT_EQ(cursor_char_range(states, id, text), (CharRange{6, 10}));
    // Tab goes on to the next field; a click outside lets go as well.
    key(SDL_SCANCODE_TAB);
    EXPECT_NE(ImGui::GetActiveID(), id);
    focus();
    click(ImVec2(650, 500));
    EXPECT_NE(ImGui::GetActiveID(), id);
    EXPECT_EQ(text, "alpha beta gamma");
}

TEST_F(FieldFrames, HintAndOnlyVisibleLines) {
    frame();
    EXPECT_TRUE(drawn.contains("Type a message here"));
    field_size = ImVec2(400, 200);
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\n";
    focus();
    EXPECT_FALSE(drawn.contains("Type a message here"));
    EXPECT_TRUE(drawn.contains("line 0"));
    EXPECT_FALSE(drawn.contains("line 50"));
    EXPECT_LT(drawn.entries.size(), 20u);
    // The caret is kept in view.
    key(SDL_SCANCODE_END, true);
    EXPECT_GT(st().scroll_y, 0);
    EXPECT_TRUE(drawn.contains("line 399"));
    EXPECT_FALSE(drawn.contains("line 0"));
    key(SDL_SCANCODE_PAGEUP);
    EXPECT_LT(st().caret, char_count(text) - 20);
}

}  // namespace
}  // namespace corvid

namespace corvid {
namespace {

TEST_F(FieldFrames, InputMethodCompositionShowsAtTheCaretUntilTyped) {
    text = "ab";
    focus();
    set_input_composition("сп");
    frame();
    const DrawnText *shown = drawn.find("сп");
    ASSERT_NE(shown, nullptr);
    EXPECT_NEAR(shown->min.x, field_min.x + 6 + st().layout.caret_pos(st().caret).x + 1, 1.5);
    EXPECT_EQ(text, "ab") << "nothing is inserted while composing";
    type("спя");
    EXPECT_FALSE(drawn.contains("сп"));
    EXPECT_NE(text.find("спя"), std::string::npos);
    EXPECT_EQ(char_count(text), 5u);
}

}  // namespace
}  // namespace corvid
