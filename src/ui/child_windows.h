// Child windows of the main window (compose and reader windows): each a native,
// undecorated SDL window with its own Dear ImGui context that shares the font
// atlas and the OpenGL context of the main window, drawn in turn from the main
// frame; their input is routed to them by window id.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ui/window_frame.h"

namespace corvid {

// The SDL hit-test answer for a pointer on this edge or corner of a frameless window.
SDL_HitTestResult resize_hit(ResizeDir dir);

// The height of the row at the top of a native child window that moves it.
inline constexpr int kChildTitleHeight = 30;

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
    // `icon` holds 48 x 48 RGBA pixels.
    SdlChildWindows(SDL_Window *main, SDL_GLContext gl, std::vector<uint8_t> icon);
    ~SdlChildWindows() override;
    SdlChildWindows(const SdlChildWindows &) = delete;
    SdlChildWindows &operator=(const SdlChildWindows &) = delete;

    bool begin(ChildKey key, const std::string &title, ChildSize size) override;
    void end() override;
    bool take_close(ChildKey key) override;
    void keep_only(ChildKind kind, const std::vector<uint64_t> &alive) override;
    // Destroys every child (before the fonts are baked again, and at exit).
    void close_all();
    // Hands an event that belongs to a child window to that child's context;
    // true when it did.
    bool route(const SDL_Event &event);
    // Whether a child needs another frame without new input: a button held
    // (its release completes a click), a text field being typed into, or
    // the frames that settle what it showed after its opening or an event.
    bool wants_frame() const;

private:
    struct Child {
        SDL_Window *window = nullptr;
        ImGuiContext *context = nullptr;
        std::string title;
        bool close_requested = false;
        bool wants_frame = false;
        bool took_event = true;  // a new window's first frame counts as one
        SettleFrames settle;
    };
    void destroy(Child &child);
    SDL_Window *main_;
    SDL_GLContext gl_;
    std::vector<uint8_t> icon_;
    ImGuiContext *main_context_ = nullptr;
    std::map<ChildKey, Child> children_;
    Child *drawing_ = nullptr;
};

}  // namespace corvid
