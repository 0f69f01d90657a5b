// Native child windows with their own toolkit contexts.
#include "ui/kit/child_windows.h"

#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/png.h"
#include "platform/x11_api.h"
#include "ui/kit/atlas_glyphs.h"
#include "ui/kit/keyboard_focus.h"
#include "ui/kit/menus.h"
#include "ui/kit/text_field.h"
#include "ui/kit/window_frame.h"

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
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
        case SDL_DROPBEGIN:
        case SDL_DROPCOMPLETE: return e.drop.windowID;
        default: return 0;
    }
}

}  // namespace

SDL_HitTestResult child_hit(ChildKind kind, int w, int h, SDL_Point pt, bool maximized, float zoom) {
    const ImVec2 p(static_cast<float>(pt.x), static_cast<float>(pt.y));
    // The edge bands are window pixels, as the main window's; the bar and its
    // buttons are drawn in points, zoom times larger.
    if (!maximized) {
        if (auto dir = resize_direction(0, 0, float(w), float(h), p)) return resize_hit(*dir);
    }
    const bool compose = kind == ChildKind::Compose;
    const float bar = float(compose ? kComposeTitleHeight : kChildTitleHeight) * zoom;
    const float buttons = float(compose ? kComposeButtonsWidth : kReaderCloseWidth) * zoom;
    if (p.y >= 0 && p.y < bar && p.x >= 0 && p.x < float(w) - buttons) return SDL_HITTEST_DRAGGABLE;
    return SDL_HITTEST_NORMAL;
}

Result<void> save_frame(const std::string &path, int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<uint8_t> up(px.size());
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y) std::copy_n(&px[row * (h - 1 - y)], row, &up[row * y]);
    for (size_t i = 3; i < up.size(); i += 4) up[i] = 255;
    return encode_png(path, up, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

bool ComposeShot::due(std::chrono::steady_clock::time_point now) {
    if (done_) return false;
    if (!start_) start_ = now;
    if (now - *start_ <= std::chrono::milliseconds(1800)) return false;
    done_ = true;
    return true;
}

namespace {

// A key whose press only types (its text follows as an event of its own) or
// only shifts what is typed; with Ctrl, Alt or the logo key held it may be a
// shortcut. Enter, Tab, Backspace and Delete are keys of their own.
bool only_types(const SDL_Keysym &k) {
    if (k.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return false;
    if (k.sym == SDLK_LSHIFT || k.sym == SDLK_RSHIFT || k.sym == SDLK_CAPSLOCK) return true;
    return (k.sym & SDLK_SCANCODE_MASK) == 0 && k.sym >= SDLK_SPACE && k.sym != SDLK_DELETE;
}

}  // namespace

BatchStep batch_step(const SDL_Event &e, bool text_in_batch, bool typing) {
    if (e.type != SDL_KEYDOWN) return BatchStep::Take;
    if (typing && only_types(e.key.keysym)) return BatchStep::Take;
    return text_in_batch ? BatchStep::EndBefore : BatchStep::TakeAndEnd;
}

BatchStep InputBatch::step(const SDL_Event &e, bool typing) {
    BatchStep step = batch_step(e, text_, typing);
    if (step == BatchStep::TakeAndEnd &&
        std::find(released_.begin(), released_.end(), e.key.keysym.scancode) != released_.end())
        step = BatchStep::EndBefore;
    if (step == BatchStep::EndBefore) return step;
    if (e.type == SDL_TEXTINPUT) text_ = true;
    if (e.type == SDL_KEYUP) released_.push_back(e.key.keysym.scancode);
    return step;
}

void feed_context(ImGuiContext *ctx, const SDL_Event &e) {
    ImGuiContext *keep = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx);
    // Typed text keeps its characters above U+FFFF as this context's stand-ins.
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
}

bool ChildEvents::take(const SDL_Event &e) {
    switch (e.type) {
        case SDL_WINDOWEVENT:
            if (e.window.event != SDL_WINDOWEVENT_CLOSE) return false;
            close_requested = true;
            return true;
        case SDL_DROPFILE:
            // An entry without a path is no file.
            if (e.drop.file && *e.drop.file) dropped.emplace_back(e.drop.file);
            SDL_free(e.drop.file);
            return true;
        case SDL_DROPTEXT:
            SDL_free(e.drop.file);  // text is no attachment
            return true;
        case SDL_DROPBEGIN: return true;
        case SDL_DROPCOMPLETE:
            drag_hover = false;
            return true;
        default: return false;
    }
}

bool ChildEvents::take_x(const XEvent &e, unsigned long own, const XdndAtoms &atoms) {
    if (e.xany.window != own) return false;
    if (e.type == ButtonPress) {
        if (e.xbutton.button == Button1)
            press = Press{static_cast<uint32_t>(e.xbutton.time), ImVec2(float(e.xbutton.x), float(e.xbutton.y))};
        return true;
    }
    if (e.type != ClientMessage) return false;
    const Atom type = e.xclient.message_type;
    if (type == atoms.enter || type == atoms.position) {
        drag_hover = true;
    } else if (type == atoms.leave || type == atoms.drop) {
        drag_hover = false;
    } else {
        return false;
    }
    return true;
}

// The child's own frame: its edges resize it, its title bar moves it.
SDL_HitTestResult SdlChildWindows::hit_test(SDL_Window *win, const SDL_Point *pt, void *data) {
    const auto *child = static_cast<const Child *>(data);
    int w = 0, h = 0;
    SDL_GetWindowSize(win, &w, &h);
    const bool maximized = (SDL_GetWindowFlags(win) & SDL_WINDOW_MAXIMIZED) != 0;
    return child_hit(child->kind, w, h, *pt, maximized, child->zoom);
}

bool SdlChildWindows::Shell::maximized() { return (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0; }
void SdlChildWindows::Shell::set_maximized(bool on) { on ? SDL_MaximizeWindow(window) : SDL_RestoreWindow(window); }
void SdlChildWindows::Shell::minimize() { SDL_MinimizeWindow(window); }
void SdlChildWindows::Shell::request_close() { *close_requested = true; }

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
    return SDL_HITTEST_NORMAL;
}

SdlChildWindows::SdlChildWindows(SDL_Window *main, SDL_GLContext gl, std::vector<uint8_t> icon,
                                 std::optional<std::string> compose_shot_path)
    : main_(main), gl_(gl), icon_(std::move(icon)), compose_shot_path_(std::move(compose_shot_path)) {}

SdlChildWindows::~SdlChildWindows() {
    close_all();
}

void SdlChildWindows::destroy(Child &child) {
    ImGuiContext *keep = ImGui::GetCurrentContext();
    ImFontAtlas *atlas = child.context ? ImGui::GetIO().Fonts : nullptr;
    const ImTextureID main_texture = atlas ? atlas->TexID : ImTextureID{};
    if (child.context) {
        ImGui::SetCurrentContext(child.context);
        SDL_GL_MakeCurrent(child.window, gl_);
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(child.context);
        // The child's renderer dropped its own copy of the font texture; the main one goes on with its own.
        if (atlas) atlas->SetTexID(main_texture);
    }
    ImGui::SetCurrentContext(keep);
    SDL_GL_MakeCurrent(main_, gl_);
    if (child.window) {
        SDL_SetWindowHitTest(child.window, nullptr, nullptr);
        SDL_DestroyWindow(child.window);
    }
    child.window = nullptr;
    child.context = nullptr;
}

void SdlChildWindows::raise_opened(bool main_raised) {
    for (auto &[key, child] : children_) {
        if (!std::exchange(child.opened, false) || !main_raised || !child.window) continue;
        SDL_RaiseWindow(child.window);
    }
}

bool SdlChildWindows::begin(ChildKey key, const std::string &title, ChildSize size) {
    main_context_ = ImGui::GetCurrentContext();
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    const ImGuiStyle style = ImGui::GetStyle();
    auto it = children_.find(key);
    if (it == children_.end()) {
        // Its sizes are points: the window is zoom times larger in pixels.
        const auto pixels = [&](float points) { return static_cast<int>(std::lround(points * zoom_)); };
        SDL_Window *window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                              pixels(size.initial.x), pixels(size.initial.y),
                                              SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE);
        if (!window) return false;
        // In the map before anything points at it: the hit test and the shell keep its address.
        Child &c = children_[key];
        c.kind = key.kind;
        c.zoom = zoom_;
        c.window = window;
        c.presenter.emplace(window, gl_);
        c.shell.window = window;
        c.shell.close_requested = &c.events.close_requested;
        const ImGuiIO &main_io = ImGui::GetIO();
        c.presses.emplace(static_cast<uint32_t>(main_io.MouseDoubleClickTime * 1000), main_io.MouseDoubleClickMaxDist);
        if (size.minimum.x > 0 && size.minimum.y > 0)
            SDL_SetWindowMinimumSize(window, pixels(size.minimum.x), pixels(size.minimum.y));
        SDL_SetWindowHitTest(window, &SdlChildWindows::hit_test, &c);
        SDL_SysWMinfo wm;
        SDL_VERSION(&wm.version);
        if (SDL_GetWindowWMInfo(window, &wm) && wm.subsystem == SDL_SYSWM_X11) {
            c.xwindow = static_cast<unsigned long>(wm.info.x11.window);
            c.display = wm.info.x11.display;
        }
        if (SDL_Surface *s =
                SDL_CreateRGBSurfaceWithFormatFrom(icon_.data(), 48, 48, 32, 48 * 4, SDL_PIXELFORMAT_RGBA32)) {
            SDL_SetWindowIcon(window, s);
            SDL_FreeSurface(s);
        }
        const ImTextureID main_texture = atlas->TexID;
        c.context = ImGui::CreateContext(atlas);
        ImGui::SetCurrentContext(c.context);
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().ImeSetInputScreenPosFn = place_input_method;
        ImGui::GetStyle() = style;
        SDL_GL_MakeCurrent(window, gl_);
        ImGui_ImplSDL2_InitForOpenGL(window, gl_);
        ImGui_ImplOpenGL3_Init("#version 130");
        use_keyboard_navigation({});
        ImGui_ImplOpenGL3_NewFrame();  // builds this renderer's objects (and its copy of the font texture)
        // Both renderers draw with the main one's font texture, which lives as long as the program.
        atlas->SetTexID(main_texture);
        // The context's stand-in table and clipboard hooks from its first
        // frame on, so a paste before any field was drawn keeps its characters.
        (void)to_field_text("");
        c.title = title;
        it = children_.find(key);
    }
    Child &c = it->second;
    if (c.title != title) {
        SDL_SetWindowTitle(c.window, title.c_str());
        c.title = title;
    }
    // A drag whose source went away sends no Leave: with no button held
    // nothing can be dragging over the window any more.
    if (c.events.drag_hover && c.display && c.xwindow) {
        if (const X11Api *x = x11_api()) {
            Window root = 0, under = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned buttons = 0;
            const unsigned held = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;
            if (x->QueryPointer(c.display, c.xwindow, &root, &under, &rx, &ry, &wx, &wy, &buttons) &&
                (buttons & held) == 0)
                c.events.drag_hover = false;
        }
    }
    ImGui::SetCurrentContext(c.context);
    ImGui::GetStyle() = style;
    // The GL context goes on drawing into the window it drew into last until
    // this one presents (see end()).
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // Laid out in points and drawn zoom times larger, from the fonts baked at
    // the zoomed size, as the main window is.
    ImGuiIO &io = ImGui::GetIO();
    const float zoom = c.zoom;
    io.DisplaySize = ImVec2(io.DisplaySize.x / zoom, io.DisplaySize.y / zoom);
    io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * zoom, io.DisplayFramebufferScale.y * zoom);
    io.FontGlobalScale = 1.0f / zoom;
    if (SDL_GetMouseFocus() == c.window) {
        // The window's own pointer position (see the main window's loop).
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
    }
    if (ImGui::IsMousePosValid(&io.MousePos)) io.MousePos = ImVec2(io.MousePos.x / zoom, io.MousePos.y / zoom);
    ImGui::NewFrame();
    // As in the main window, Escape closes the child's open menus before any is drawn.
    close_menus_on_escape();
    // While the child draws, the window buttons and the title bar act on it.
    main_shell_ = window_shell();
    set_window_shell(&c.shell);
    c.title_areas.clear();
    set_title_area_list(&c.title_areas);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::Begin("##child", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    drawing_ = &c;
    return true;
}

void SdlChildWindows::end() {
    if (!drawing_) return;
    ImGui::End();
    set_title_area_list(nullptr);
    set_window_shell(main_shell_);
    drawing_->settle.frame_done(std::exchange(drawing_->took_event, false));
    drawing_->wants_frame = ImGui::IsAnyMouseDown() || drawing_->settle.pending() || drawing_->events.drag_hover ||
                            modal_dim_fading();
    drawing_->typing = field_has_keyboard();
    drawing_->caret_ms = take_caret_change_ms();
    ImGui::Render();
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    // The screenshot mode's compose pictures are read from every frame, drawn whole.
    const bool shot = drawing_->kind == ChildKind::Compose && compose_shot_path_;
    // The one context is made current on a window only when it presents
    // there: on Mesa's software renderer binding it to another window costs
    // as much as drawing a whole frame, so a window that presents alone (its
    // caret blinking) keeps the binding.
    const bool presented = drawing_->presenter->present(ImVec4(bg.x, bg.y, bg.z, 1), shot, [&](int w, int h) {
        if (!shot) return;
        // A picture that cannot be written is not tried again.
        if (compose_shot_.due(std::chrono::steady_clock::now())) (void)save_frame(*compose_shot_path_, w, h);
        if (compose_shot_.pending()) drawing_->wants_frame = true;
    });
    if (presented && frame_log_) frame_log_->note(SDL_GetWindowID(drawing_->window));
    drawing_ = nullptr;
    ImGui::SetCurrentContext(main_context_);
}

bool SdlChildWindows::wants_frame() const {
    return std::any_of(children_.begin(), children_.end(), [](const auto &c) { return c.second.wants_frame; });
}

int SdlChildWindows::caret_change_ms() const {
    int ms = 0;
    for (const auto &[key, child] : children_)
        if (child.caret_ms > 0 && (ms == 0 || child.caret_ms < ms)) ms = child.caret_ms;
    return ms;
}

std::optional<bool> SdlChildWindows::typing(const SDL_Event &e) const {
    const uint32_t id = event_window(e);
    if (id == 0) return std::nullopt;
    for (const auto &[key, child] : children_)
        if (SDL_GetWindowID(child.window) == id) return child.typing;
    return std::nullopt;
}

bool SdlChildWindows::take_close(ChildKey key) {
    auto it = children_.find(key);
    return it != children_.end() && std::exchange(it->second.events.close_requested, false);
}

std::vector<std::filesystem::path> SdlChildWindows::take_dropped(ChildKey key) {
    auto it = children_.find(key);
    if (it == children_.end()) return {};
    return std::exchange(it->second.events.dropped, {});
}

bool SdlChildWindows::drag_hover(ChildKey key) const {
    auto it = children_.find(key);
    return it != children_.end() && it->second.events.drag_hover;
}

void SdlChildWindows::keep_only(ChildKind kind, const std::vector<uint64_t> &alive) {
    for (auto it = children_.begin(); it != children_.end();) {
        const ChildKey key = it->first;
        if (key.kind != kind || std::find(alive.begin(), alive.end(), key.id) != alive.end()) {
            ++it;
            continue;
        }
        destroy(it->second);
        it = children_.erase(it);
    }
}

void SdlChildWindows::close_all() {
    for (auto &[key, child] : children_) destroy(child);
    children_.clear();
}

bool SdlChildWindows::route_x(const SDL_Event &e) {
    const SDL_SysWMmsg *msg = e.syswm.msg;
    if (!msg || msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent &x = msg->msg.x11.event;
    for (auto &[key, child] : children_) {
        if (!child.xwindow || x.xany.window != child.xwindow) continue;
        if (!atoms_ && child.display) {
            if (const X11Api *api = x11_api()) {
                XdndAtoms a;
                a.enter = api->InternAtom(child.display, "XdndEnter", False);
                a.position = api->InternAtom(child.display, "XdndPosition", False);
                a.leave = api->InternAtom(child.display, "XdndLeave", False);
                a.drop = api->InternAtom(child.display, "XdndDrop", False);
                atoms_ = a;
            }
        }
        (void)child.events.take_x(x, child.xwindow, atoms_.value_or(XdndAtoms{}));
        // A press on the bar goes to the window manager's move and never
        // reaches the toolkit: two of them make the double click that toggles
        // the window's size. Counted here, in the order the presses came, with
        // the server's times (the loop may take both in one late batch).
        if (auto press = std::exchange(child.events.press, std::nullopt); press && child.presses) {
            int w = 0, h = 0;
            SDL_GetWindowSize(child.window, &w, &h);
            const SDL_Point at{static_cast<int>(press->at.x), static_cast<int>(press->at.y)};
            const bool on_bar =
                child_hit(child.kind, w, h, at, child.shell.maximized(), child.zoom) == SDL_HITTEST_DRAGGABLE;
            if (on_bar && child.presses->press(press->ms, press->at))
                child.shell.set_maximized(!child.shell.maximized());
        }
        return true;
    }
    return false;
}

bool SdlChildWindows::route(const SDL_Event &e) {
    if (e.type == SDL_SYSWMEVENT) return route_x(e);
    const uint32_t id = event_window(e);
    if (id == 0) return false;
    for (auto &[key, child] : children_) {
        if (SDL_GetWindowID(child.window) != id) continue;
        child.took_event = true;
        // Exposed, resized, shown again: the window system's copy of its pixels may be gone.
        if (e.type == SDL_WINDOWEVENT) child.presenter->redraw();
        // Closes and drops are the child's own; the toolkit never sees them.
        if (child.events.take(e)) return true;
        feed_context(child.context, e);
        return true;
    }
    return false;
}

}  // namespace corvid
