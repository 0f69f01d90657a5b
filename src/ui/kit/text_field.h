// The one text-field wrapper of the window (and of the compose windows, each
// with its own toolkit context).
//
// This toolkit build keeps characters in 16 bits: a character above U+FFFF
// (an emoji, for example) would become U+FFFD as soon as a field is edited.
// The wrapper hands the toolkit a copy of the text in which each such
// character is replaced by a private-use stand-in, and turns the stand-ins
// back when the field reports an edit. The same happens to text pasted into
// a field and copied out of one (the wrapper hooks the context's clipboard
// functions), and to typed text when the window loop passes SDL's text
// events through add_input_text.
//
// The stand-ins are taken from the private-use area U+E003..U+F8FF, never an
// icon code point or an icon glyph of fonts.h and never U+E000..U+E002 (the
// editor's style markers). Each toolkit context has its own table; it goes
// when its context is destroyed. A private-use character already in a text
// never turns into something else: one that collides with a stand-in gets a
// stand-in of its own.
//
//   if (text_field("##search", app.search_text, {.hint = "Search"})) ...;
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

namespace corvid {

struct TextFieldOptions {
    std::string_view hint;        // shown greyed while the field is empty
    float width = 0;              // 0: the toolkit's default item width
    ImGuiInputTextFlags flags = 0;
    bool multiline = false;
    ImVec2 size = ImVec2(0, 0);   // a multi-line field's size (0: the default)
    // With ImGuiInputTextFlags_CallbackCharFilter: sees each typed character
    // (stand-ins, not the characters above U+FFFF); non-zero drops it.
    ImGuiInputTextCallback filter = nullptr;
};

// A text field editing `value` (UTF-8). Its identity comes from `id`. True
// when the text changed in this frame; `value` then holds the new text, with
// every character above U+FFFF as it was.
bool text_field(const char *id, std::string &value, const TextFieldOptions &options = {});

// The text as the current context's fields hold it (stand-ins in place of
// characters above U+FFFF), and back. For code that edits a field's buffer
// itself, such as a cursor operation in an input callback.
std::string to_field_text(std::string_view text);
std::string from_field_text(std::string_view field_text);

// The clipboard's text as it stands, characters above U+FFFF included.
std::string clipboard_text();

// The text an input method is composing (SDL_TEXTEDITING), shown at the
// caret of the focused field until it is typed or dropped; per context.
void set_input_composition(const char *utf8);
std::string input_composition();
// Tells SDL where the focused field's caret is (window coordinates), so an
// input method shows its candidates there; the contexts' IME position hook.
void place_input_method(int x, int y);

// Hands typed UTF-8 text to the current context's input queue with the
// stand-ins in place (the window loop calls it for SDL_TEXTINPUT).
void add_input_text(const char *utf8);

// The caret of the focused field blinks as the toolkit's own fields blink
// it: shown for 1.1 s after the field's last change, then hidden for 0.4 s
// and shown for 0.8 s in turn. `since` counts seconds from kCaretRestart at
// that change (the toolkit's own count).
inline constexpr float kCaretRestart = -0.3f;
bool caret_shown(float since);
// Milliseconds (at least 1) until a caret at `since` next shows or hides.
int caret_change_ms(float since);
// A field of the current context drawn in this frame shows a blinking caret at `since`.
void note_caret(float since);
// After a frame of the current context: whether one of its text fields holds the keyboard.
bool field_has_keyboard();
// After a frame of the current context: milliseconds until the caret of its
// focused field next shows or hides (0: no caret blinks). Between those
// edges nothing the caret shows changes, so an idle window needs no frame.
// Takes what the frame's fields noted.
int take_caret_change_ms();

}  // namespace corvid
