// The frame the program draws around its borderless windows: resize bands,
// the three window buttons, the outline and the title-bar areas that move the
// window, with the window commands behind them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace corvid {

enum class ResizeDir { North, South, East, West, NorthEast, SouthEast, NorthWest, SouthWest };

inline constexpr float kResizeBand = 5, kResizeCorner = 12, kWindowButtonWidth = 46;

// The resize direction under the pointer for a window whose content covers
// left/top/right/bottom, or nothing away from the edges.
std::optional<ResizeDir> resize_direction(float left, float top, float right, float bottom, ImVec2 pointer);

// The window commands the frame pieces use; the program sets one for its main
// window, and each native child window puts its own in place while it draws.
class WindowShell {
public:
    virtual ~WindowShell() = default;
    virtual bool maximized() = 0;
    virtual void set_maximized(bool on) = 0;
    virtual void minimize() = 0;
    virtual void request_close() = 0;
};
void set_window_shell(WindowShell *shell);
WindowShell *window_shell();

// The title-bar areas of the current frame, in window points; the system's
// move handling takes presses there.
const std::vector<ImRect> &title_areas();
// Starts a new frame's list of title areas.
void clear_title_areas();
// Where title_bar_drag records areas from now on: a child window's own list
// while that child draws (its bar must not move the main window); null: the
// main window's list above.
void set_title_area_list(std::vector<ImRect> *list);

// Presses in a title area that the window manager took before the window saw
// them, one by one: the second within the double-click time and distance of
// the first completes a double click, which then starts over.
class TitlePresses {
public:
    TitlePresses(uint32_t double_click_ms, float max_distance) : ms_(double_click_ms), dist_(max_distance) {}
    // One press at `ms` (the event's timestamp); true when it completes a double click.
    bool press(uint32_t ms, ImVec2 pos);

private:
    uint32_t ms_;
    float dist_;
    std::optional<std::pair<uint32_t, ImVec2>> last_;
};

// The frames owed after input. The toolkit settles a layout it shows for the
// first time (a new window's size, fields sized by their row, a popup over
// an older one) only over the frames that follow; a window that went idle
// right after such a frame would keep the unsettled picture until the next
// input. So every frame that took an event is followed by two more.
class SettleFrames {
public:
    static constexpr int kFrames = 2;
    // Counts a drawn frame; `took_event` when it handled any event.
    void frame_done(bool took_event) { left_ = took_event ? kFrames : (left_ > 0 ? left_ - 1 : 0); }
    // Whether another frame must follow without waiting for input.
    bool pending() const { return left_ > 0; }

private:
    int left_ = 0;
};

// Makes the rectangle a title area that moves the window; a double click
// toggles the maximized state. A rectangle without width takes no input.
void title_bar_drag(ImGuiContext *ctx, ImVec2 min, ImVec2 max, const char *id);
// Minimize, Maximize/Restore and Close at the right end of the strip.
void window_buttons(ImVec2 min, ImVec2 max, bool dark);
// The 1-point outline inside the window's edges, in front of every panel.
void paint_window_outline(ImVec2 size, bool dark, bool maximized);
// Sets the resize cursor over the edges of a window that is not maximized.
void resize_window_edges(ImVec2 size, bool maximized);

}  // namespace corvid
