// Child windows of the main window (compose and reader windows): each a native,
// undecorated SDL window with its own Dear ImGui context that shares the font
// atlas and the OpenGL context of the main window, drawn in turn from the main
// frame; their input is routed to them by window id.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "ui/kit/frame_log.h"
#include "ui/kit/window_present.h"
#include "ui/kit/window_frame.h"

union _XEvent;     // Xlib's XEvent
struct _XDisplay;  // Xlib's Display

namespace corvid {

// The SDL hit-test answer for a pointer on this edge or corner of a frameless window.
SDL_HitTestResult resize_hit(ResizeDir dir);

// The height of the row at the top of a native reader window that moves it,
// and the width at its right end the close button keeps.
inline constexpr int kChildTitleHeight = 30;
inline constexpr int kReaderCloseWidth = 48;
// A compose window's title bar, and the width at its right end that its
// three window buttons keep.
inline constexpr int kComposeTitleHeight = 36;
inline constexpr int kComposeButtonsWidth = 138;

// What a child window shows; each kind numbers its windows on its own.
enum class ChildKind : uint8_t { Compose, Reader };
// One child window: its kind and the number within the kind (a compose
// window's number, a reader window's message id).
struct ChildKey {
    ChildKind kind = ChildKind::Compose;
    uint64_t id = 0;
    friend auto operator<=>(const ChildKey &, const ChildKey &) = default;
};
// A child's inner size in points when it opens, and the least it can be
// made (0 x 0: no least size).
struct ChildSize {
    ImVec2 initial;
    ImVec2 minimum{0, 0};
};

// The SDL hit-test answer at `p` in a child window of `kind` sized `w` x `h`
// (window pixels) drawn at `zoom`: its edges resize it (not while
// maximized), its title bar but for the buttons at its right end moves it.
SDL_HitTestResult child_hit(ChildKind kind, int w, int h, SDL_Point p, bool maximized, float zoom = 1);

// The rendered frame of the current GL drawable, read from the back buffer
// before the swap and written as a PNG: rows flipped to top-down, alpha opaque.
Result<void> save_frame(const std::string &path, int w, int h);

// The compose windows' picture in the screenshot mode: one per run, taken
// 1.8 s after the first compose frame, by whichever compose window draws then.
class ComposeShot {
public:
    // Called once for each compose frame drawn at `now`; true for the one
    // frame that is to be captured.
    bool due(std::chrono::steady_clock::time_point now);
    // Whether the picture is still to come (frames must keep coming).
    bool pending() const { return !done_; }

private:
    std::optional<std::chrono::steady_clock::time_point> start_;
    bool done_ = false;
};

// How one event bears on the batch of events a window frame takes. This
// toolkit version keeps only whether a key is down, so a key press ends its
// batch (its release waits for the next frame). The frame reads the
// modifiers and the keys before the typed text, so a key press that follows
// typed text waits for the next frame itself: otherwise a Ctrl pressed right
// after typing would make the typed letters look like shortcuts (dropped), and
// Enter or Backspace would act before the letters typed ahead of them.
// While a text field of the event's window holds the keyboard (`typing`), the
// press of a key that only types (its text comes as an event of its own) or
// only shifts what is typed does not act as a key: typing runs on in the
// batch, and all the text queued reaches the field in one frame.
enum class BatchStep : uint8_t {
    Take,        // taken into this batch
    TakeAndEnd,  // taken, and the batch ends after it
    EndBefore,   // the batch ends; the event starts the next one
};
BatchStep batch_step(const SDL_Event &e, bool text_in_batch, bool typing = false);

// The events one window frame takes, as the window loop gathers them: on top
// of batch_step, a key pressed again after its release in the same batch
// waits for the next frame (the toolkit would see it held throughout, and the
// second Backspace of two would be lost).
class InputBatch {
public:
    // How `e` bears on the batch; an event taken into it is noted.
    BatchStep step(const SDL_Event &e, bool typing);

private:
    bool text_ = false;
    std::vector<SDL_Scancode> released_;
};

// Hands one input event of a child window to that child's toolkit context
// `ctx` (the current context stays what it was): typed text and the input
// method's text with that context's stand-ins for characters above U+FFFF.
void feed_context(ImGuiContext *ctx, const SDL_Event &e);

// The XDND messages a window is told of while files are dragged over it.
struct XdndAtoms {
    unsigned long enter = 0, position = 0, leave = 0, drop = 0;
};

// What a child window's events leave for its next frame, besides the input
// its toolkit context takes itself.
struct ChildEvents {
    bool close_requested = false;
    std::vector<std::filesystem::path> dropped;  // in the order they came
    bool drag_hover = false;                     // files are being dragged over it
    struct Press {
        uint32_t ms = 0;  // the X server's time
        ImVec2 at;        // in the window
    };
    std::optional<Press> press;                  // the last left press not yet counted

    // A close request or a dropped file of the child's own (an SDL_DROPFILE's
    // text is taken over and freed); false for any other event.
    bool take(const SDL_Event &e);
    // An X event on the child's X window `own`: the left presses and the XDND
    // messages of a drag; false for any other event (or another window's).
    bool take_x(const _XEvent &e, unsigned long own, const XdndAtoms &atoms);
};

// The seam the frame draws child windows through.
class ChildWindows {
public:
    virtual ~ChildWindows() = default;
    // Makes child `key` (titled `title`, opened at `size`) the drawing target;
    // the toolkit calls until end() draw into it. False when no native window
    // can be had (the frame then draws the child inside the main window).
    virtual bool begin(ChildKey key, const std::string &title, ChildSize size) = 0;
    virtual void end() = 0;
    // Whether the user asked to close child `key` since it was last asked.
    virtual bool take_close(ChildKey key) = 0;
    // The files dropped on child `key` since it was last asked, in order.
    virtual std::vector<std::filesystem::path> take_dropped(ChildKey) { return {}; }
    // Whether files are being dragged over child `key` now.
    virtual bool drag_hover(ChildKey) const { return false; }
    // Destroys every child of `kind` whose number is not in `alive`; the
    // children of other kinds stay.
    virtual void keep_only(ChildKind kind, const std::vector<uint64_t> &alive) = 0;
};

class SdlChildWindows : public ChildWindows {
public:
    // `icon` holds 48 x 48 RGBA pixels; `compose_shot_path`, the screenshot
    // mode's file for the compose windows' picture (none: no picture).
    SdlChildWindows(SDL_Window *main, SDL_GLContext gl, std::vector<uint8_t> icon,
                    std::optional<std::string> compose_shot_path = std::nullopt);
    ~SdlChildWindows() override;
    SdlChildWindows(const SdlChildWindows &) = delete;
    SdlChildWindows &operator=(const SdlChildWindows &) = delete;

    bool begin(ChildKey key, const std::string &title, ChildSize size) override;
    void end() override;
    bool take_close(ChildKey key) override;
    std::vector<std::filesystem::path> take_dropped(ChildKey key) override;
    bool drag_hover(ChildKey key) const override;
    void keep_only(ChildKind kind, const std::vector<uint64_t> &alive) override;
    // The zoom of the whole interface, as the main window draws it: the
    // children lay out in points, open at their sizes in points times the
    // zoom and draw with the fonts baked for it. Set before the first child
    // opens; a change comes with close_all (the children open again).
    void set_zoom(float zoom) { zoom_ = zoom > 0 ? zoom : 1; }
    // Destroys every child (before the fonts are baked again, and at exit).
    void close_all();
    // Hands an event that belongs to a child window to that child's context;
    // true when it did.
    bool route(const SDL_Event &event);
    // Brings the windows opened since the last call in front of the main
    // window when `main_raised` (it was raised after the frame that opened
    // them, as for a mailto: handed over by a second start, and would
    // otherwise cover them); either way they are no longer new after it.
    void raise_opened(bool main_raised);
    // Whether a child needs another frame without new input: a button held
    // (its release completes a click), the frames that settle what it
    // showed after its opening or an event, or a modal's dimming fading in.
    bool wants_frame() const;
    // Milliseconds until the caret of a child's focused field next shows or
    // hides, the soonest of all children (0: no caret blinks).
    int caret_change_ms() const;
    // Whether a text field of the child window `e` is meant for held the
    // keyboard at its last frame; none when the event is no child's.
    std::optional<bool> typing(const SDL_Event &e) const;
    // The run's compose picture (CORVID_SHOT_COMPOSE); the main window takes
    // it from its own pixels when the compose windows are drawn inside it.
    ComposeShot &compose_shot() { return compose_shot_; }
    // Where the children's presented frames are noted (none: nowhere).
    void set_frame_log(FrameLog *log) { frame_log_ = log; }

private:
    // The window commands of one child: its buttons and title bar act on it.
    class Shell : public WindowShell {
    public:
        SDL_Window *window = nullptr;
        bool *close_requested = nullptr;
        bool maximized() override;
        void set_maximized(bool on) override;
        void minimize() override;
        void request_close() override;
    };
    struct Child {
        ChildKind kind = ChildKind::Compose;
        float zoom = 1;              // the interface's zoom when it opened
        SDL_Window *window = nullptr;
        ImGuiContext *context = nullptr;
        unsigned long xwindow = 0;   // its X window (0: not on X11)
        _XDisplay *display = nullptr;  // SDL's X connection
        std::string title;
        ChildEvents events;
        Shell shell;
        std::optional<TitlePresses> presses;
        std::vector<ImRect> title_areas;  // what its own frame made title areas
        bool wants_frame = false;
        bool typing = false;     // a text field held the keyboard at its last frame
        int caret_ms = 0;        // until its caret next shows or hides (0: none blinks)
        bool took_event = true;  // a new window's first frame counts as one
        bool opened = true;      // not yet seen by raise_opened
        SettleFrames settle;
        std::optional<WindowPresenter> presenter;  // draws its frames where they changed
    };
    void destroy(Child &child);
    static SDL_HitTestResult hit_test(SDL_Window *win, const SDL_Point *pt, void *child);
    // The X events of a child window; false for other windows.
    bool route_x(const SDL_Event &e);
    SDL_Window *main_;
    SDL_GLContext gl_;
    std::vector<uint8_t> icon_;
    ImGuiContext *main_context_ = nullptr;
    WindowShell *main_shell_ = nullptr;
    std::map<ChildKey, Child> children_;
    Child *drawing_ = nullptr;
    std::optional<XdndAtoms> atoms_;
    ComposeShot compose_shot_;
    std::optional<std::string> compose_shot_path_;
    float zoom_ = 1;
    FrameLog *frame_log_ = nullptr;
};

}  // namespace corvid
