// Rendering a window's frame and putting it on the screen: the whole frame,
// only the rectangle that changed, or nothing when the window already shows
// it (see presented_frame.h). A part is cleared, drawn and copied to the
// window alone through GLX_MESA_copy_sub_buffer on Mesa's software renderers,
// where the window's pixels are the X server's own copy and the rest of it
// stays as it was; elsewhere a changed part is presented as a whole frame.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <functional>

#include "ui/kit/presented_frame.h"

struct _XDisplay;  // Xlib's Display

namespace corvid {

// After a frame of the current context: whether the toolkit's dimming of
// the window behind a modal is still fading in. It fades by the time the
// frames report, so frames must keep coming until it is whole; a window that
// draws its frames quickly would otherwise stop part of the way.
bool modal_dim_fading();

class WindowPresenter {
public:
    // `window` is drawn with the shared context `gl`.
    WindowPresenter(SDL_Window *window, SDL_GLContext gl) : window_(window), gl_(gl) {}
    // Renders the toolkit's current frame (ImGui::Render() done), the window
    // cleared to `clear`, and presents it as far as it changed; with `whole`
    // all of it whatever changed. `before_present` is called whenever the
    // whole frame is rendered, before it reaches the screen, with the
    // drawable's size (a screenshot reads the rendered picture there). The
    // context is made current on the window only when something is drawn.
    // True when anything was presented.
    bool present(ImVec4 clear, bool whole, const std::function<void(int, int)> &before_present = {});
    // The next frame is presented whole (exposed, resized, shown again).
    void redraw() { picture_.redraw(); }

private:
    using CopySubBuffer = void (*)(_XDisplay *, unsigned long, int, int, int, int);
    // Looks once for the part presentation; the window's context is current.
    void probe();
    SDL_Window *window_;
    SDL_GLContext gl_;
    PresentedFrame picture_;
    bool probed_ = false;
    CopySubBuffer copy_sub_buffer_ = nullptr;  // none: parts are presented whole
    _XDisplay *display_ = nullptr;
    unsigned long xwindow_ = 0;
};

}  // namespace corvid
