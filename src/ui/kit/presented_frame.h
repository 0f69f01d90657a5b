// What a window does with its new frame. A window keeps the picture it last
// presented; the frame after it is built as always (the frame's code runs,
// timers and events are taken), but rendered and presented only where what
// it draws differs from that picture. On Mesa's software renderer rendering
// and presenting a whole window costs tens of milliseconds, which an idle
// window would otherwise pay whenever a caret blinks, its own or another
// window's; a caret's edge changes a rectangle a few pixels wide.
//
//   PresentPlan p = picture.plan(*ImGui::GetDrawData(), w, h, clear);
//   Keep: nothing drawn; Whole: render and swap; Part: render inside p.part, present that rectangle
//   on the window's own expose or resize event: picture.redraw();
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace corvid {

// Notes that the pixels of a texture the windows draw with were written
// (glyphs added to the atlas, a picture or an emoji uploaded, the fonts
// baked again): every window presents its next frame whole, since the same
// texture name in the same draw lists may now show other pixels.
void note_texture_written();

struct PresentPlan {
    enum class Kind : uint8_t {
        Keep,   // the window already shows this frame
        Whole,  // render and present the whole frame
        Part,   // only `part` changed: render and present that rectangle alone
    };
    Kind kind = Kind::Whole;
    ImVec4 part{0, 0, 0, 0};  // with Part: x0, y0, x1, y1 in the frame's own coordinates, whole pixels
};

class PresentedFrame {
public:
    // What to do with the frame in `data`, drawn on a drawable of `width` x
    // `height` pixels cleared to `clear`. Whole when nothing was presented
    // yet, redraw() asked, a texture was written since, the frame calls back
    // into the renderer, its size, colour or clipping changed, or much of it
    // changed; Part when the triangles that differ from the last presented
    // frame lie in one small rectangle (of whole pixels, drawn one pixel to a
    // point); Keep when none differ. Anything but Keep notes the frame as the
    // one presented.
    PresentPlan plan(const ImDrawData &data, int width, int height, ImVec4 clear);
    // The next frame is presented whole whatever it shows: the window system
    // lost or resized the window's pixels (an expose, a resize, shown again),
    // or the rendered picture no longer holds the last frame.
    void redraw() { stale_ = true; }

private:
    struct List {
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;
        std::vector<ImDrawCmd> commands;
    };
    void keep(const ImDrawData &data, int width, int height, ImVec4 clear);
    std::vector<List> lists_;
    int width_ = 0, height_ = 0;
    ImVec4 clear_{0, 0, 0, 0};
    ImVec2 display_pos_, display_size_, scale_;
    uint64_t textures_ = 0;  // the texture writes counted when it was presented
    bool stale_ = true;
};

// Narrows every command of `data` to the rectangle `part` (the frame's own
// coordinates), so that rendering it draws nothing outside.
void clip_draw_data(ImDrawData &data, ImVec4 part);

}  // namespace corvid
