// Child windows of the main window (the compose windows): each a native,
// undecorated SDL window with its own Dear ImGui context that shares the font
// atlas and the OpenGL context of the main window, drawn in turn from the main
// frame; their input is routed to them by window id.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/window_frame.h"

namespace corvid {

// The SDL hit-test answer for a pointer on this edge or corner of a frameless window.
SDL_HitTestResult resize_hit(ResizeDir dir);

// The height of the row at the top of a native child window that moves it.
inline constexpr int kChildTitleHeight = 30;

// The seam the frame draws child windows through.
class ChildWindows {
public:
    virtual ~ChildWindows() = default;
    // Makes child `number` (titled `title`) the drawing target; the toolkit
    // calls until end() draw into it. False when no native window can be had
    // (the frame then draws the child inside the main window).
    virtual bool begin(uint64_t number, const std::string &title) = 0;
    virtual void end() = 0;
    // Whether the user asked to close child `number` since it was last asked.
    virtual bool take_close(uint64_t number) = 0;
    // Destroys every child whose number is not in `alive`.
    virtual void keep_only(const std::vector<uint64_t> &alive) = 0;
};

class SdlChildWindows : public ChildWindows {
public:
    // `icon` holds 48 x 48 RGBA pixels.
    SdlChildWindows(SDL_Window *main, SDL_GLContext gl, std::vector<uint8_t> icon);
    ~SdlChildWindows() override;
    SdlChildWindows(const SdlChildWindows &) = delete;
    SdlChildWindows &operator=(const SdlChildWindows &) = delete;

    bool begin(uint64_t number, const std::string &title) override;
    void end() override;
    bool take_close(uint64_t number) override;
    void keep_only(const std::vector<uint64_t> &alive) override;
    // Hands an event that belongs to a child window to that child's context;
    // true when it did.
    bool route(const SDL_Event &event);
    // Whether a child needs another frame without new input: a button held
    // (its release completes a click) or a text field being typed into.
    bool wants_frame() const;

private:
    struct Child {
        SDL_Window *window = nullptr;
        ImGuiContext *context = nullptr;
        std::string title;
        bool close_requested = false;
        bool wants_frame = false;
    };
    void destroy(Child &child);
    SDL_Window *main_;
    SDL_GLContext gl_;
    std::vector<uint8_t> icon_;
    ImGuiContext *main_context_ = nullptr;
    std::map<uint64_t, Child> children_;
    Child *drawing_ = nullptr;
};

}  // namespace corvid
