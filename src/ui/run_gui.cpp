// Start-up of the window program and its SDL2 / OpenGL 3 / Dear ImGui loop.
#include "ui/run_gui.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "engine/events.h"
#include "import/backup.h"
#include "platform/data_dir.h"
#include "platform/desktop_commands.h"
#include "platform/file_watch.h"
#include "platform/ipc.h"
#include "platform/instance.h"
#include "platform/png.h"
#include "store/log.h"
#include "ui/app.h"
#include "ui/child_windows.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/engine_adapter.h"
#include "ui/window_capture.h"
#include "ui/window_frame.h"

extern char **environ;

namespace corvid {
namespace {

constexpr const char *kTitle = "Corvid Mail Rivorovorori";

// The SDL event type that wakes the window loop after an engine event; 0
// while no window loop runs (before SDL starts and once it is shutting down).
std::atomic<Uint32> g_wake_event{0};

// Asks the window loop for a frame; called from the engine's threads.
void wake_window() {
    const Uint32 type = g_wake_event.load();
    if (type == 0) return;
    SDL_Event wake{};
    wake.type = type;
    SDL_PushEvent(&wake);
}

std::optional<std::string> env_value(const char *name) {
    const char *v = std::getenv(name);
    if (!v || !is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

// The program's icon until the drawn desktop icon arrives: an orange disc with a white envelope.
std::vector<uint8_t> draw_app_icon(int size) {
    std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4, 0);
    const float c = (size - 1) / 2.f, r = size / 2.f - 1;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t *p = &px[(static_cast<size_t>(y) * size + x) * 4];
            if (std::hypot(x - c, y - c) > r) continue;
            const bool envelope = std::abs(x - c) < size * 0.28f && std::abs(y - c) < size * 0.18f;
            p[0] = envelope ? 255 : 0xFF, p[1] = envelope ? 255 : 0x79, p[2] = envelope ? 255 : 0x00, p[3] = 255;
        }
    return px;
}

// The modifiers as they were when the key event happened. The toolkit's
// back end reads SDL's current state instead, which already holds the
// releases still waiting in the queue (a fast "ctrl+q" would lose its Ctrl).
void take_key_modifiers(const SDL_Event &ev) {
    ImGuiIO &io = ImGui::GetIO();
    const Uint16 mod = ev.key.keysym.mod;
    io.KeyCtrl = (mod & KMOD_CTRL) != 0;
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
    io.KeySuper = (mod & KMOD_GUI) != 0;
}

// The pointer as the window's own motion events place it. The back end asks
// for the desktop-wide position, which SDL only learns from raw device
// events; pointers moved by XTEST (VNC, remote sessions, test drivers) send
// none, and the window would never see the pointer move.
void take_window_mouse(SDL_Window *win) {
    if (SDL_GetMouseFocus() != win) return;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    ImGui::GetIO().MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
}

class SdlShell : public WindowShell {
public:
    explicit SdlShell(SDL_Window *w) : w_(w) {}
    bool maximized() override { return (SDL_GetWindowFlags(w_) & SDL_WINDOW_MAXIMIZED) != 0; }
    void set_maximized(bool on) override { on ? SDL_MaximizeWindow(w_) : SDL_RestoreWindow(w_); }
    void minimize() override { SDL_MinimizeWindow(w_); }
    void request_close() override { close_requested = true; }
    bool close_requested = false;

private:
    SDL_Window *w_;
};

// Where the hit test last sent a press to the window manager's move.
struct HitTestState {
    std::optional<ImVec2> last_title_press;
};

// Presses on the edges and the title areas go to the window manager.
SDL_HitTestResult hit_test(SDL_Window *win, const SDL_Point *pt, void *data) {
    auto *state = static_cast<HitTestState *>(data);
    state->last_title_press.reset();
    int w = 0, h = 0;
    SDL_GetWindowSize(win, &w, &h);
    const ImVec2 p(static_cast<float>(pt->x), static_cast<float>(pt->y));
    if (!(SDL_GetWindowFlags(win) & SDL_WINDOW_MAXIMIZED)) {
        if (auto dir = resize_direction(0, 0, float(w), float(h), p)) {
            return resize_hit(*dir);
        }
    }
    for (const auto &r : title_areas())
        if (r.Contains(p)) {
            state->last_title_press = p;
            return SDL_HITTEST_DRAGGABLE;
        }
    return SDL_HITTEST_NORMAL;
}

// The rendered frame, read before the swap: rows flipped to top-down, alpha opaque.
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

Result<void> run_window(const GuiArgs &args, std::unique_ptr<EngineAdapter> engine) {
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Only a real display will do: SDL's off-screen drivers would run an invisible window forever.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,wayland", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) return fail(fmt::format("SDL: {}", SDL_GetError()));
    // Engine events stop waking the loop before SDL goes.
    struct SdlQuit {
        ~SdlQuit() {
            g_wake_event.store(0);
            SDL_Quit();
        }
    } sdl_quit;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window *win = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1360, 840,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE);
    if (!win) return fail(fmt::format("SDL window: {}", SDL_GetError()));
    SDL_SetWindowMinimumSize(win, 760, 480);
    std::vector<uint8_t> icon = draw_app_icon(64);
    if (SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), 64, 64, 32, 64 * 4, SDL_PIXELFORMAT_RGBA32)) {
        SDL_SetWindowIcon(win, s);
        SDL_FreeSurface(s);
    }
    SDL_GLContext gl = SDL_GL_CreateContext(win);
    if (!gl) {
        SDL_DestroyWindow(win);
        return fail(fmt::format("OpenGL: {}", SDL_GetError()));
    }
    SDL_GL_MakeCurrent(win, gl);
    SDL_GL_SetSwapInterval(1);
    SdlShell shell(win);
    set_window_shell(&shell);
    HitTestState hits;
    SDL_SetWindowHitTest(win, hit_test, &hits);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(win, gl);
    ImGui_ImplOpenGL3_Init("#version 130");

    // Events sent from other threads wake the loop with this event type; the
    // second type is the command file's watch.
    const Uint32 wake_event = SDL_RegisterEvents(2);
    const Uint32 ipc_event = wake_event + 1;
    const bool wake_events = wake_event != static_cast<Uint32>(-1);
    if (wake_events) g_wake_event.store(wake_event);
    App app = init_app(std::move(engine), args.mailto, args.tray);
    app.data_folder = data_dir();
    set_english(app.settings.english);
    FrameState state;
    SdlChildWindows children(win, gl, draw_app_icon(48));
    state.children = &children;
    ZenitySaveDialog save_dialog;
    state.save_dialog = &save_dialog;
    // Another process's command wakes an idle or hidden window: the watch's
    // thread pushes an event that ends the wait for input.
    FileWatch ipc_watch(wake_events ? app.data_folder : std::filesystem::path(), kIpcFileName, [ipc_event] {
        SDL_Event wake{};
        wake.type = ipc_event;
        SDL_PushEvent(&wake);
    });
    apply_theme(ImGui::GetStyle(), state.theme, app.settings.dark, app.settings.font_scale);
    load_fonts(*io.Fonts, system_fonts_dir(), std::round(15.f * state.theme.zoom));
    io.FontGlobalScale = 1.0f;
    // The window manager takes title-area presses unreported but for a hit-test
    // event, so the toolkit never sees a double click there: the events count it.
    TitlePresses title_presses(static_cast<uint32_t>(io.MouseDoubleClickTime * 1000), io.MouseDoubleClickMaxDist);

    int repaint_after = 0;
    bool running = true;
    while (running) {
        FrameInput in;
        SDL_Event ev;
        const bool got = repaint_after > 0 ? SDL_WaitEventTimeout(&ev, repaint_after) : SDL_WaitEvent(&ev);
        for (bool have = got; have; have = SDL_PollEvent(&ev)) {
            if (ev.type == ipc_event) {
                in.ipc_woken = true;
                continue;
            }
            if (ev.type == wake_event) continue;
            // This toolkit version keeps only whether a key is down: a press
            // and its release taken into the same frame would never be seen.
            // A press therefore ends the batch, and the release waits in the
            // queue for the next frame, which follows at once.
            if (children.route(ev)) {
                if (ev.type == SDL_KEYDOWN) break;
                continue;
            }
            ImGui_ImplSDL2_ProcessEvent(&ev);
            if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) take_key_modifiers(ev);
            if (ev.type == SDL_KEYDOWN) break;
            if (ev.type == SDL_QUIT) in.close_requested = true;
            if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE) in.close_requested = true;
            if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_HIT_TEST) {
                const auto at = std::exchange(hits.last_title_press, std::nullopt);
                if (at && title_presses.press(ev.window.timestamp, *at)) shell.set_maximized(!shell.maximized());
            }
            if (ev.type == SDL_DROPFILE) {
                in.dropped.emplace_back(ev.drop.file);
                SDL_free(ev.drop.file);
            }
        }
        if (shell.close_requested) in.close_requested = std::exchange(shell.close_requested, false);
        int w = 0, h = 0;
        SDL_GetWindowSize(win, &w, &h);
        in.size = ImVec2(float(w), float(h));
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(win, &dw, &dh);
        if (w > 0) in.pixels_per_point = float(dw) / float(w);
        in.now = UiClock::now();
        in.maximized = shell.maximized();
        in.shot = ShotEnv::from_environment();

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        take_window_mouse(win);
        ImGui::NewFrame();
        const FrameOutput out = update_frame(app, state, in);
        ImGui::Render();
        int fw = 0, fh = 0;
        SDL_GL_GetDrawableSize(win, &fw, &fh);
        glViewport(0, 0, fw, fh);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (out.capture_final && in.shot.shot) {
            // A failed write leaves the program running; the script is done with the capture either way.
            if (save_frame(*in.shot.shot, fw, fh).ok()) state.shot.final_saved = true;
        }
        SDL_GL_SwapWindow(win);
        if (out.capture_window && in.shot.win) {
            // What the screen shows; a missing picture or a failed write is not tried again.
            glFinish();
            if (const auto pic = capture_window_image(win))
                (void)encode_png(*in.shot.win, pic->rgba, pic->width, pic->height);
        }

        if (out.title) SDL_SetWindowTitle(win, out.title->c_str());
        if (out.raise) {
            SDL_ShowWindow(win);
            if (SDL_GetWindowFlags(win) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(win);
            SDL_RaiseWindow(win);
        }
        if (out.maximize) SDL_MaximizeWindow(win);
        if (out.log_position) {
            int x = 0, y = 0;
            SDL_GetWindowPosition(win, &x, &y);
            SDL_Rect work{};
            SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(win), &work);
            write_log(fmt::format("max-test window/work: ({}, {}, {}x{}) / ({}, {}, {}x{})", x, y, w, h, work.x, work.y,
                                  work.w, work.h));
        }
        repaint_after = out.repaint_after_ms;
        if (ImGui::GetIO().WantTextInput || ImGui::IsAnyMouseDown()) repaint_after = repaint_after ? repaint_after : 500;
        // A child window's click completes on the frame after its press.
        if (children.wants_frame()) repaint_after = repaint_after ? std::min(repaint_after, 50) : 50;
        if (out.close) running = false;
    }
    children.keep_only({});
    set_window_shell(nullptr);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(win);
    return {};
}

// Starts this program again on the fallback renderer, not waited for.
void start_fallback_child(const std::vector<std::string> &args) {
    std::vector<std::string> argv_s = {"/proc/self/exe"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (char **e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (v.starts_with("CORVID_RENDERER=") || v.starts_with("CORVID_CHILD=")) continue;
        env_s.emplace_back(v);
    }
    env_s.push_back("CORVID_RENDERER=dx12");
    env_s.push_back("CORVID_CHILD=1");
    std::vector<char *> envp;
    for (auto &e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0)
        write_log("renderer fallback: the program could not be started again");
}

}  // namespace

GuiArgs parse_gui_args(const std::vector<std::string> &args) {
    GuiArgs out;
    for (const auto &a : args) {
        if (!out.mailto && ascii_lower(a.substr(0, 7)) == "mailto:") out.mailto = a;
        if (a == "--tray") out.tray = true;
    }
    return out;
}

Renderer renderer_from(const std::optional<std::string> &value) {
    if (value && (*value == "dx12" || *value == "swgl")) return Renderer::Fallback;
    return Renderer::OpenGL;
}

Result<void> run_gui(const std::vector<std::string> &args) {
    const GuiArgs parsed = parse_gui_args(args);
    const bool child = env_value("CORVID_CHILD").has_value();
    // No elevated restart on this desktop: a start with administrator rights simply goes on.
    if (!child && !ensure_single_instance(data_dir(), parsed.mailto)) return {};
    apply_pending_restore();
    const auto icon_path = data_dir() / "icon.png";
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(icon_path, ec))) {
        const auto icon = draw_app_icon(64);
        (void)encode_png(icon_path, icon, 64, 64);
    }
    const Renderer renderer = renderer_from(env_value("CORVID_RENDERER"));
    // The fallback draws with OpenGL on Mesa's software rasteriser.
    if (renderer == Renderer::Fallback) ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // The engine opens the store (creating it when missing) once a staged
    // restore is in place; a store that cannot be opened ends the start with
    // its reason (the engine logs it), and no other renderer would change that.
    auto engine = EngineAdapter::start_in(data_dir(), wake_window);
    if (!engine) return std::move(engine).take_error();
    auto result = run_window(parsed, std::move(engine).value());
    if (result.ok()) return result;
    write_log(fmt::format("renderer {}: {}", renderer == Renderer::OpenGL ? "OpenGL" : "DX12", result.error()));
    if (renderer == Renderer::OpenGL && !child) {
        start_fallback_child(args);
        return {};
    }
    return result;
}

}  // namespace corvid
