// Drawing text, and the log of what was drawn.
//
// Every text of the window goes through these helpers (and the widget
// wrappers of theme.h, which use them): draw_text paints at a position,
// text_label adds a label item at the layout cursor, text_button is a button
// with a text. None of them ever hands a text to the toolkit as a format
// string, so mail and server texts are drawn as they are.
//
// While a test has installed a DrawnTextLog, each of them appends one entry:
// the text, its rectangle in screen coordinates, its colour and whether it
// was drawn enabled. Tests read the log after a frame to see what the user
// would have seen. Without a log the helpers record nothing.
//
//   DrawnTextLog log;
//   ScopedDrawnTextLog use(log);
//   ... run a frame ...
//   const DrawnText *t = log.find("Retry");   // nullptr when not drawn
//   EXPECT_TRUE(t && t->enabled);
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/theme.h"

namespace corvid {

// One text as it was drawn.
struct DrawnText {
    std::string text;     // the label; for an icon-only widget, empty
    char32_t icon = 0;    // the icon code point a widget carried, 0 for none
    ImVec2 min, max;      // screen rectangle (the widget's, or the text's extent)
    Rgba colour;          // straight alpha
    bool enabled = true;  // false for a disabled widget
    bool widget = false;  // a button or menu entry rather than plain text
};

// What was drawn since the log was last cleared, in drawing order.
struct DrawnTextLog {
    std::vector<DrawnText> entries;
    std::optional<ImRect> focus_ring;  // the rectangle the keyboard focus ring was drawn in
    void clear() {
        entries.clear();
        focus_ring.reset();
    }
    // The first entry whose text is exactly `text`, or nullptr.
    const DrawnText *find(std::string_view text) const;
    // The first entry whose text starts with `prefix`, or nullptr.
    const DrawnText *find_prefix(std::string_view prefix) const;
    // Every entry whose text is exactly `text`.
    std::vector<const DrawnText *> all(std::string_view text) const;
    // The first widget entry carrying `icon`, or nullptr.
    const DrawnText *find_icon(char32_t icon) const;
    bool contains(std::string_view text) const { return find(text) != nullptr; }
};

// Installs `log` (nullptr removes it). One log at a time, for the whole
// process; the window draws on one thread.
void install_drawn_text_log(DrawnTextLog *log);
// Appends an entry to the installed log; nothing without one.
void record_drawn_text(DrawnText entry);
// Whether a log is installed (callers skip building entries otherwise).
bool drawn_text_logging();
// Notes in the installed log where the keyboard focus ring was drawn.
void record_focus_ring(const ImRect &rect);

// Installs a log for the lifetime of this object.
struct ScopedDrawnTextLog {
    explicit ScopedDrawnTextLog(DrawnTextLog &log) { install_drawn_text_log(&log); }
    ~ScopedDrawnTextLog() { install_drawn_text_log(nullptr); }
    ScopedDrawnTextLog(const ScopedDrawnTextLog &) = delete;
    ScopedDrawnTextLog &operator=(const ScopedDrawnTextLog &) = delete;
};

// Where a text sits relative to the point given to draw_text.
enum class TextAnchor : uint8_t {
    TopLeft,     // the point is the text's top-left corner
    LeftCentre,  // left edge at x, vertically centred on y
    Centre,      // centred on the point both ways
    RightCentre, // right edge at x, vertically centred on y
};

// Paints `text` on one line in `font` at `size` points (0: the current font
// size; nullptr font: the current font) into `draw`, placed by `anchor`
// around `at`. Returns the rectangle it covers.
ImRect draw_text(ImDrawList *draw, ImFont *font, float size, ImVec2 at, Rgba colour, std::string_view text,
                 TextAnchor anchor = TextAnchor::TopLeft);
// The same without recording: for a widget that records itself once.
ImRect paint_text(ImDrawList *draw, ImFont *font, float size, ImVec2 at, Rgba colour, std::string_view text,
                  TextAnchor anchor = TextAnchor::TopLeft);
// The extent of `text` on one line in `font` at `size` (0 and nullptr as above).
ImVec2 measure_text(ImFont *font, float size, std::string_view text);

// A label item at the layout cursor: `text` on one line in `font` at `size`
// (0 and nullptr as above), in `colour` (nullptr: the style's text colour).
// Takes no input of its own, so what lies under it still gets clicks.
ItemResponse text_label(std::string_view text, ImFont *font = nullptr, float size = 0, const Rgba *colour = nullptr);
// The same for a text that wraps onto further lines at `wrap_width`
// points (0 or less: at the right edge of the content region); line feeds
// in it start new lines.
ItemResponse wrapped_label(std::string_view text, ImFont *font = nullptr, float size = 0,
                           const Rgba *colour = nullptr, float wrap_width = 0);
// A button showing `label`; its id comes from `id`, never from the label.
// A disabled button is drawn greyed and takes no input. True on a click
// (primary button, no drag) or keyboard activation.
bool text_button(const char *id, std::string_view label, bool enabled = true, ImVec2 size = ImVec2(0, 0));
// The width text_button draws `label` with when given no size.
float text_button_width(std::string_view label);

}  // namespace corvid
