// A window's frame rendered and presented where it changed.
#include "ui/kit/window_present.h"

#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <cstring>

#include "ui/kit/atlas_glyphs.h"

namespace corvid {

bool modal_dim_fading() {
    const ImGuiContext *g = ImGui::GetCurrentContext();
    return g && g->DimBgRatio < 1 && ImGui::GetTopMostPopupModal() != nullptr;
}

void WindowPresenter::probe() {
    probed_ = true;
    // Only where a copied part lands on the window's pixels and leaves the
    // rest as it is: Mesa's software renderers put the picture into the X
    // server's copy of the window, while a GPU driver may flip whole buffers.
    const auto *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    if (!renderer || !(std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"))) return;
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window_, &wm) || wm.subsystem != SDL_SYSWM_X11) return;
    using QueryExtensions = const char *(*)(_XDisplay *, int);
    const auto query = reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    if (!query) return;
    Display *display = wm.info.x11.display;
    const char *extensions = query(display, DefaultScreen(display));
    if (!extensions || !std::strstr(extensions, "GLX_MESA_copy_sub_buffer")) return;
    copy_sub_buffer_ = reinterpret_cast<CopySubBuffer>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    display_ = display;
    xwindow_ = static_cast<unsigned long>(wm.info.x11.window);
}

bool WindowPresenter::present(ImVec4 clear, bool whole, const std::function<void(int, int)> &before_present) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    // Glyphs the frame added go into the shared texture first (a write makes every window draw whole).
    upload_atlas_glyphs();
    ImDrawData *data = ImGui::GetDrawData();
    if (!data) return false;
    PresentPlan plan = picture_.plan(*data, w, h, clear);
    if (whole) plan.kind = PresentPlan::Kind::Whole;
    if (plan.kind == PresentPlan::Kind::Keep) return false;
    SDL_GL_MakeCurrent(window_, gl_);
    if (!probed_) probe();
    if (plan.kind == PresentPlan::Kind::Part && !copy_sub_buffer_) plan.kind = PresentPlan::Kind::Whole;
    glViewport(0, 0, w, h);
    glClearColor(clear.x, clear.y, clear.z, clear.w);
    // The part in pixels (one to a point there), GL's rows counted from the bottom.
    const int x0 = int(plan.part.x - data->DisplayPos.x), y0 = int(plan.part.y - data->DisplayPos.y);
    const int x1 = int(plan.part.z - data->DisplayPos.x), y1 = int(plan.part.w - data->DisplayPos.y);
    if (plan.kind == PresentPlan::Kind::Part) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(x0, h - y1, x1 - x0, y1 - y0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        clip_draw_data(*data, plan.part);
    } else {
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ImGui_ImplOpenGL3_RenderDrawData(data);
    if (plan.kind == PresentPlan::Kind::Part) {
        copy_sub_buffer_(display_, xwindow_, x0, h - y1, x1 - x0, y1 - y0);
        return true;
    }
    if (before_present) before_present(w, h);
    SDL_GL_SwapWindow(window_);
    return true;
}

}  // namespace corvid
