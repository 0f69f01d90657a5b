// Native child windows with their own toolkit contexts.
#include "ui/child_windows.h"

#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <utility>

#include "ui/text_field.h"
#include "ui/window_frame.h"

namespace corvid {
namespace {

// The window an event is meant for; 0 for events of no window.
uint32_t event_window(const SDL_Event &e) {
    switch (e.type) {
        case SDL_WINDOWEVENT: return e.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP: return e.key.windowID;
        case SDL_TEXTEDITING: return e.edit.windowID;
        case SDL_TEXTINPUT: return e.text.windowID;
        case SDL_MOUSEMOTION: return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return e.button.windowID;
        case SDL_MOUSEWHEEL: return e.wheel.windowID;
        default: return 0;
    }
}

// The child's own frame: its edges resize it, its title row (but for the
// close button at its right end) moves it.
SDL_HitTestResult child_hit_test(SDL_Window *win, const SDL_Point *pt, void *) {
    // Edges are tested before the title row, so the top edge and corners resize the window instead
    // of moving it.
    int w = 0, h = 0;
    SDL_GetWindowSize(win, &w, &h);
    const ImVec2 p(static_cast<float>(pt->x), static_cast<float>(pt->y));
    if (auto dir = resize_direction(0, 0, float(w), float(h), p)) {
        return resize_hit(*dir);
    }
    // In a window 480 wide, x below 432 in the top 30 rows drags it. The last 48 stay normal
    // because the system may keep clicks on a draggable area from the toolkit.
    if (pt->y < kChildTitleHeight && pt->x < w - 48) return SDL_HITTEST_DRAGGABLE;
    return SDL_HITTEST_NORMAL;
}

}  // namespace

SDL_HitTestResult resize_hit(ResizeDir dir) {
    switch (dir) {
        case ResizeDir::North: return SDL_HITTEST_RESIZE_TOP;
        case ResizeDir::South: return SDL_HITTEST_RESIZE_BOTTOM;
        case ResizeDir::East: return SDL_HITTEST_RESIZE_RIGHT;
        case ResizeDir::West: return SDL_HITTEST_RESIZE_LEFT;
        case ResizeDir::NorthEast: return SDL_HITTEST_RESIZE_TOPRIGHT;
        case ResizeDir::SouthEast: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
        case ResizeDir::NorthWest: return SDL_HITTEST_RESIZE_TOPLEFT;
        case ResizeDir::SouthWest: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    }
    // Reached only by a value outside the cases above. With no default label, a compiler can point
    // out a direction that was added but not handled.
    return SDL_HITTEST_NORMAL;
}

// Creates no window yet. `main` and `gl` are borrowed and must outlive this object, since
// destroying a child switches back to them; the icon is kept for each window opened later.
SdlChildWindows::SdlChildWindows(SDL_Window *main, SDL_GLContext gl, std::vector<uint8_t> icon)
    : main_(main), gl_(gl), icon_(std::move(icon)) {}

SdlChildWindows::~SdlChildWindows() {
    close_all();
}

void SdlChildWindows::destroy(Child &child) {
    ImGuiContext *keep = ImGui::GetCurrentContext();
    // The atlas is read through the current context, so the caller's context must be current here,
    // and before the switch to the child's.
    ImFontAtlas *atlas = child.context ? ImGui::GetIO().Fonts : nullptr;
    const ImTextureID main_texture = atlas ? atlas->TexID : ImTextureID{};
    if (child.context) {
        ImGui::SetCurrentContext(child.context);
        SDL_GL_MakeCurrent(child.window, gl_);
        // Both backends find their state through the current context, so they shut down, with the
        // child's window current for OpenGL, before that context is destroyed.
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(child.context);
        // The child's renderer dropped its own copy of the font texture; the main one goes on with its own.
        if (atlas) atlas->SetTexID(main_texture);
    }
    ImGui::SetCurrentContext(keep);
    SDL_GL_MakeCurrent(main_, gl_);
    // Only now that OpenGL is bound to the main window can the child's window go. Clearing the
    // entry afterwards leaves no stale pointers in it.
    if (child.window) SDL_DestroyWindow(child.window);
    child = Child{};
}

bool SdlChildWindows::begin(ChildKey key, const std::string &title, ChildSize size) {
    main_context_ = ImGui::GetCurrentContext();
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    // Copied on every call, before the context changes, so a child follows a change of theme in
    // the main window.
    const ImGuiStyle style = ImGui::GetStyle();
    auto it = children_.find(key);
    if (it == children_.end()) {
        Child c;
        c.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                    static_cast<int>(size.initial.x), static_cast<int>(size.initial.y),
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE);
        // Nothing has been switched yet, so on failure the caller goes on drawing in its own
        // context and must not expect a child target.
        if (!c.window) return false;
        if (size.minimum.x > 0 && size.minimum.y > 0)
            SDL_SetWindowMinimumSize(c.window, static_cast<int>(size.minimum.x), static_cast<int>(size.minimum.y));
        SDL_SetWindowHitTest(c.window, child_hit_test, nullptr);
        // The surface only borrows the pixels: 48 rows of 192 bytes, 9216 in all, must be in
        // `icon_`. Freeing the surface leaves them alone.
        if (SDL_Surface *s =
                SDL_CreateRGBSurfaceWithFormatFrom(icon_.data(), 48, 48, 32, 48 * 4, SDL_PIXELFORMAT_RGBA32)) {
            SDL_SetWindowIcon(c.window, s);
            SDL_FreeSurface(s);
        }
        // Building the new renderer's objects writes its own texture id into the shared atlas, so
        // the main one is remembered first.
        const ImTextureID main_texture = atlas->TexID;
        c.context = ImGui::CreateContext(atlas);
        ImGui::SetCurrentContext(c.context);
        // Keeps this context from reading or writing a settings file.
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().ImeSetInputScreenPosFn = place_input_method;
        ImGui::GetStyle() = style;
        SDL_GL_MakeCurrent(c.window, gl_);
        // The backends attach to whichever context is current, so the child's must be set before
        // these calls.
        ImGui_ImplSDL2_InitForOpenGL(c.window, gl_);
        ImGui_ImplOpenGL3_Init("#version 130");
        ImGui_ImplOpenGL3_NewFrame();  // builds this renderer's objects (and its copy of the font texture)
        // Both renderers draw with the main one's font texture, which lives as long as the program.
        atlas->SetTexID(main_texture);
        c.title = title;
        // The map gets a copy of `c`. `Child` has no destructor, so the local going out of scope
        // releases nothing; `destroy` alone frees the window and context.
        it = children_.emplace(key, c).first;
    }
    Child &c = it->second;
    if (c.title != title) {
        SDL_SetWindowTitle(c.window, title.c_str());
        c.title = title;
    }
    ImGui::SetCurrentContext(c.context);
    ImGui::GetStyle() = style;
    SDL_GL_MakeCurrent(c.window, gl_);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // This has to come after the SDL backend's frame start, which writes the pointer position too,
    // and before `NewFrame`, which takes it in.
    if (SDL_GetMouseFocus() == c.window) {
        // The window's own pointer position (see the main window's loop).
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        ImGui::GetIO().MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
    }
    ImGui::NewFrame();
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // One undecorated toolkit window covers the whole native window, so what the caller draws up
    // to `end()` fills it.
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::Begin("##child", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    // Map entries do not move when others are added, so the pointer holds until `end()`; this
    // child must not be erased in between.
    drawing_ = &c;
    return true;
}

void SdlChildWindows::end() {
    // Makes a call without a successful `begin` harmless.
    if (!drawing_) return;
    ImGui::End();
    // Reads the event mark and clears it in one step, so each event counts for one frame.
    drawing_->settle.frame_done(std::exchange(drawing_->took_event, false));
    // Worked out while the child's context is still current, because both toolkit queries read
    // that context.
    drawing_->wants_frame = ImGui::IsAnyMouseDown() || ImGui::GetIO().WantTextInput || drawing_->settle.pending();
    ImGui::Render();
    int w = 0, h = 0;
    // The viewport is in pixels, which can differ from the window size in points on a scaled
    // display.
    SDL_GL_GetDrawableSize(drawing_->window, &w, &h);
    glViewport(0, 0, w, h);
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(bg.x, bg.y, bg.z, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(drawing_->window);
    drawing_ = nullptr;
    // The main window and context come back last, after the swap, so the caller's frame goes on
    // where it left off.
    SDL_GL_MakeCurrent(main_, gl_);
    ImGui::SetCurrentContext(main_context_);
}

bool SdlChildWindows::wants_frame() const {
    return std::any_of(children_.begin(), children_.end(), [](const auto &c) { return c.second.wants_frame; });
}

bool SdlChildWindows::take_close(ChildKey key) {
    auto it = children_.find(key);
    // The end check comes first, so an unknown key answers false without touching an entry; a
    // request is reported once.
    return it != children_.end() && std::exchange(it->second.close_requested, false);
}

void SdlChildWindows::keep_only(ChildKind kind, const std::vector<uint64_t> &alive) {
    for (auto it = children_.begin(); it != children_.end();) {
        const ChildKey key = it->first;
        if (key.kind != kind || std::find(alive.begin(), alive.end(), key.id) != alive.end()) {
            ++it;
            continue;
        }
        // With `alive` = {3} and kind Compose, compose window 5 is destroyed while reader window 5
        // stays. `erase` returns the next entry, as the old iterator is no longer valid.
        destroy(it->second);
        it = children_.erase(it);
    }
}

void SdlChildWindows::close_all() {
    // Entries are destroyed first and dropped afterwards. A later `begin` finds no entry and opens
    // its window anew.
    for (auto &[key, child] : children_) destroy(child);
    children_.clear();
}

bool SdlChildWindows::route(const SDL_Event &e) {
    const uint32_t id = event_window(e);
    // False leaves the event to the caller, as does an id that matches no child.
    if (id == 0) return false;
    for (auto &[key, child] : children_) {
        if (SDL_GetWindowID(child.window) != id) continue;
        // Only noted here; the window stays until the owner has seen `take_close` and destroys it
        // through `keep_only` or `close_all`.
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) child.close_requested = true;
        child.took_event = true;
        // Input goes into whichever context is current, so the child's is set for this event and
        // the former one put back before returning.
        ImGuiContext *keep = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(child.context);
        // Typed text keeps its characters above U+FFFF as the fields' stand-ins.
        if (e.type == SDL_TEXTINPUT) {
            add_input_text(e.text.text);
        } else if (e.type == SDL_TEXTEDITING) {
            set_input_composition(e.edit.text);  // drawn at the caret until it is typed
        } else {
            ImGui_ImplSDL2_ProcessEvent(&e);
        }
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
            // The modifiers of the event itself, not SDL's state after the whole queue.
            ImGuiIO &io = ImGui::GetIO();
            io.KeyCtrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
            io.KeyShift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
            io.KeyAlt = (e.key.keysym.mod & KMOD_ALT) != 0;
            io.KeySuper = (e.key.keysym.mod & KMOD_GUI) != 0;
        }
        ImGui::SetCurrentContext(keep);
        return true;
    }
    return false;
}

}  // namespace corvid
