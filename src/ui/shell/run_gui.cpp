// Start-up of the window program and its SDL2 / OpenGL 3 / Dear ImGui loop.
#include "ui/shell/run_gui.h"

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
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <fmt/format.h>

#include "ai/agent_run.h"
#include "base/text.h"
#include "base/utf8.h"
#include "engine/events.h"
#include "import/backup.h"
#include <SDL_syswm.h>

#include "platform/app_icon.h"
#include "platform/clipboard.h"
#include "platform/data_dir.h"
#include "platform/desktop_commands.h"
#include "platform/desktop_signals.h"
#include "platform/drag_out.h"
#include "platform/elevation.h"
#include "platform/file_watch.h"
#include "platform/instance.h"
#include "platform/ipc.h"
#include "platform/png.h"
#include "platform/registration.h"
#include "platform/shell_open.h"
#include "platform/x11_api.h"
#include "store/log.h"
#include "ui/app/app.h"
#include "ui/app/desktop_port.h"
#include "ui/app/notices.h"
#include "ui/kit/atlas_glyphs.h"
#include "ui/kit/child_windows.h"
#include "ui/kit/fonts.h"
#include "ui/kit/frame_log.h"
#include "ui/kit/grab_cursor.h"
#include "ui/kit/keyboard_focus.h"
#include "ui/kit/presented_frame.h"
#include "ui/kit/text_field.h"
#include "ui/kit/window_capture.h"
#include "ui/kit/window_frame.h"
#include "ui/kit/window_present.h"
#include "ui/reader/html_textures.h"
#include "ui/reader/html_view.h"
#include "ui/shell/engine_adapter.h"
#include "ui/shell/frame.h"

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

// The pointer as the window's own motion events place it, in points. The
// back end asks for the desktop-wide position, which SDL only learns from raw
// device events; pointers moved by XTEST (VNC, remote sessions, test drivers)
// send none, and the window would never see the pointer move.
void take_window_mouse(SDL_Window *win, float zoom) {
    ImGuiIO &io = ImGui::GetIO();
    if (SDL_GetMouseFocus() == win) {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
    }
    if (ImGui::IsMousePosValid(&io.MousePos)) io.MousePos = ImVec2(io.MousePos.x / zoom, io.MousePos.y / zoom);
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

// The zoom that turns window pixels into the points the title areas are given in.
struct HitTestState {
    float zoom = 1;
};

// Where a press at `p` (window pixels) goes: the edges resize the window, the
// title areas move it.
SDL_HitTestResult main_hit(SDL_Window *win, ImVec2 p, float zoom) {
    int w = 0, h = 0;
    SDL_GetWindowSize(win, &w, &h);
    if (!(SDL_GetWindowFlags(win) & SDL_WINDOW_MAXIMIZED)) {
        if (auto dir = resize_direction(0, 0, float(w), float(h), p)) return resize_hit(*dir);
    }
    const ImVec2 in_points(p.x / zoom, p.y / zoom);
    for (const auto &r : title_areas())
        if (r.Contains(in_points)) return SDL_HITTEST_DRAGGABLE;
    return SDL_HITTEST_NORMAL;
}

// Presses on the edges and the title areas go to the window manager.
SDL_HitTestResult hit_test(SDL_Window *win, const SDL_Point *pt, void *data) {
    const ImVec2 p(static_cast<float>(pt->x), static_cast<float>(pt->y));
    return main_hit(win, p, static_cast<HitTestState *>(data)->zoom);
}

// A left press in a title area, which the window manager takes for its move
// before the toolkit could see it: two of them make the double click that
// toggles the window's size. Counted from the window system's own event, in
// the order the presses came and with the server's times: the loop may take
// both presses of a double click in one late batch.
void take_title_press(const SDL_Event &ev, SDL_Window *win, unsigned long xwin, const HitTestState &hits,
                      TitlePresses &presses, WindowShell &shell) {
    const SDL_SysWMmsg *msg = ev.syswm.msg;
    if (!msg || msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent &x = msg->msg.x11.event;
    if (x.type != ButtonPress || x.xbutton.button != Button1 || x.xany.window != xwin) return;
    const ImVec2 p(static_cast<float>(x.xbutton.x), static_cast<float>(x.xbutton.y));
    if (main_hit(win, p, hits.zoom) != SDL_HITTEST_DRAGGABLE) return;
    if (presses.press(static_cast<uint32_t>(x.xbutton.time), p)) shell.set_maximized(!shell.maximized());
}

Result<void> run_window(const GuiArgs &args, std::unique_ptr<EngineAdapter> engine, bool runs_as_root) {
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // A window's close comes as its own event only; SDL_QUIT then means a
    // terminate or interrupt signal (a session ending), which ends the program.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Only a real display will do: SDL's off-screen drivers would run an invisible window forever.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,wayland", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) return fail(fmt::format("SDL: {}", SDL_GetError()));
    // Engine events stop waking the loop before SDL goes.
    struct SdlQuit {
        ~SdlQuit() {
            set_window_wake({});
            set_window_clipboard_reader({});
            set_window_display(nullptr);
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
    // The window's X id, for a second start and the desktop pieces.
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    unsigned long main_xwindow = 0;
    if (SDL_GetWindowWMInfo(win, &wm) && wm.subsystem == SDL_SYSWM_X11) {
        main_xwindow = static_cast<unsigned long>(wm.info.x11.window);
        set_main_window(data_dir(), static_cast<uint64_t>(wm.info.x11.window));
        // After a copy in the window SDL owns the clipboard: its text then comes from SDL itself.
        set_window_display(wm.info.x11.display);
        set_window_clipboard_reader([]() -> std::optional<std::string> {
            char *text = SDL_GetClipboardText();
            if (!text) return std::nullopt;
            std::string copy = text;
            SDL_free(text);
            return copy;
        });
    }
    std::vector<uint8_t> icon = draw_app_icon(64, false);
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
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // title presses, and drags over the child windows

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.ImeSetInputScreenPosFn = place_input_method;
    ImGui_ImplSDL2_InitForOpenGL(win, gl);
    ImGui_ImplOpenGL3_Init("#version 130");
    // Up, Down and Escape are the list's shortcuts here, never navigation moves.
    use_keyboard_navigation({.list_keys = true});

    // Events sent from other threads wake the loop with this event type; the
    // second type is the command file's watch.
    const Uint32 wake_event = SDL_RegisterEvents(2);
    const Uint32 ipc_event = wake_event + 1;
    const bool wake_events = wake_event != static_cast<Uint32>(-1);
    if (wake_events) g_wake_event.store(wake_event);
    // Other threads (tray, pop-up) ask for a frame through the platform's wake.
    set_window_wake(wake_window);
    // Declared before the App, so that it goes after it: a page still being
    // laid out when the window closed is kept here, never taken apart, and
    // the process ends once the App (its drafts, the store) is gone, without
    // taking down the toolkit's fonts that the layout thread measures with.
    struct EndPastLayout {
        std::shared_ptr<HtmlViewPage> page;
        ~EndPastLayout() {
            if (!page) return;
            std::fflush(nullptr);
            std::_Exit(0);
        }
    } end_past_layout;
    // Declared before the App: the HTML view's pages release their pictures into it.
    GlPictureTextures picture_textures;
    App app = init_app(std::move(engine), args.mailto, args.tray);
    app.html_view.textures = &picture_textures;
    app.repaint = wake_window;
    // Web addresses clicked in a message open in the desktop's browser; the
    // HTML view draws every page inside the window.
    app.open_url = [](const std::string &url) { open_url(url); };
    app.html_view.available = true;
    SystemDesktop desktop;
    app.desktop = &desktop;
    app.read_clipboard_text = [] { return corvid::read_clipboard_text(); };
    app.data_folder = data_dir();
    set_english(app.settings.english);
    if (runs_as_root) push_toast_text(app, runs_as_root_text(), true);
    FrameState state;
    SdlChildWindows children(win, gl, draw_app_icon(48, false), ShotEnv::from_environment().compose);
    state.children = &children;
    FrameLog frame_log = FrameLog::from_environment();
    children.set_frame_log(&frame_log);
    ZenitySaveDialog save_dialog;
    state.save_dialog = &save_dialog;
    app.save_dialog = &save_dialog;
    // A chip dragged out of the reader: the desktop's drag source, its own lines in the log.
    app.drag_files_out = [](const std::vector<std::filesystem::path> &files) {
        return drag_files_out(files, [](std::string_view line) { write_log(line); });
    };
    ZenityFolderDialog folder_dialog;
    app.folder_dialog = &folder_dialog;
    ZenityOpenFilesDialog open_dialog;
    state.open_dialog = &open_dialog;
    // Another process's command wakes an idle or hidden window: the watch's
    // thread pushes an event that ends the wait for input.
    FileWatch ipc_watch(wake_events ? app.data_folder : std::filesystem::path(), kIpcFileName, [ipc_event] {
        SDL_Event wake{};
        wake.type = ipc_event;
        SDL_PushEvent(&wake);
    });
    apply_theme(ImGui::GetStyle(), state.theme, app.settings.dark, app.settings.font_scale);
    // The zoom scales the whole window: the toolkit lays out in points (the
    // window's pixels divided by the zoom) and draws them zoom times larger,
    // from fonts baked at the zoomed size so that text stays sharp.
    float zoom = state.theme.zoom;
    const auto bake_fonts = [&] {
        load_fonts(*io.Fonts, system_fonts_dir(), std::round(15.f * zoom));
        io.FontGlobalScale = 1.0f / zoom;
        hits.zoom = zoom;
        children.set_zoom(zoom);  // the child windows are closed now; they open again at this zoom
    };
    bake_fonts();
    // Glyphs added as texts need them go into the renderer's texture of the atlas.
    GLint max_texture_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_side);
    set_atlas_texture_writer(write_atlas_texture_gl, max_texture_side);
    // The window manager takes title-area presses unreported but for a hit-test
    // event, so the toolkit never sees a double click there: the events count it.
    TitlePresses title_presses(static_cast<uint32_t>(io.MouseDoubleClickTime * 1000), io.MouseDoubleClickMaxDist);

    int repaint_after = 0;
    SettleFrames settle;
    bool running = true;
    // A key press that ended the last batch before it, first in the next one.
    std::optional<SDL_Event> held_back;
    // Whether a text field of this window held the keyboard at the last frame.
    bool typing = false;
    // A frame is rendered and presented only where it changed what the window shows.
    WindowPresenter presenter(win, gl);
    while (running) {
        FrameInput in;
        SDL_Event ev;
        bool got = false;
        if (held_back) {
            ev = *std::exchange(held_back, std::nullopt);
            got = true;
        } else {
            got = repaint_after > 0 ? SDL_WaitEventTimeout(&ev, repaint_after) : SDL_WaitEvent(&ev);
        }
        InputBatch batch;
        // A click may move the keyboard to another field or none before the keys after it.
        bool pressed_in_batch = false;
        for (bool have = got; have; have = SDL_PollEvent(&ev)) {
            if (ev.type == ipc_event) {
                in.ipc_woken = true;
                continue;
            }
            if (ev.type == wake_event) continue;
            // A press and its release taken into the same frame would never
            // be seen, and keys typed after text must not act before it: see
            // batch_step. The events left wait in the queue for the next
            // frame, which follows at once.
            const bool field_typing = !pressed_in_batch && children.typing(ev).value_or(typing);
            const BatchStep step = batch.step(ev, field_typing);
            if (step == BatchStep::EndBefore) {
                held_back = ev;
                break;
            }
            if (ev.type == SDL_MOUSEBUTTONDOWN) pressed_in_batch = true;
            if (children.route(ev)) {
                if (step == BatchStep::TakeAndEnd) break;
                continue;
            }
            // Typed text keeps its characters above U+FFFF as the fields' stand-ins.
            if (ev.type == SDL_TEXTINPUT) {
                add_input_text(ev.text.text);
            } else if (ev.type == SDL_TEXTEDITING) {
                set_input_composition(ev.edit.text);
            } else {
                ImGui_ImplSDL2_ProcessEvent(&ev);
            }
            if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) take_key_modifiers(ev);
            if (step == BatchStep::TakeAndEnd) break;
            // Not a close to the tray: open drafts are saved and the program ends.
            if (ev.type == SDL_QUIT) app.exiting = true;
            if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE) in.close_requested = true;
            // Exposed, resized, shown again: the window system's copy of its pixels may be gone.
            if (ev.type == SDL_WINDOWEVENT) presenter.redraw();
            if (ev.type == SDL_SYSWMEVENT) take_title_press(ev, win, main_xwindow, hits, title_presses, shell);
            if (ev.type == SDL_DROPFILE) {
                in.dropped.emplace_back(ev.drop.file);
                SDL_free(ev.drop.file);
            }
        }
        if (shell.close_requested) in.close_requested = std::exchange(shell.close_requested, false);
        int w = 0, h = 0;
        SDL_GetWindowSize(win, &w, &h);
        in.size = ImVec2(float(w) / zoom, float(h) / zoom);
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(win, &dw, &dh);
        if (w > 0) in.pixels_per_point = float(dw) / float(w) * zoom;
        in.now = UiClock::now();
        in.maximized = shell.maximized();
        in.shot = ShotEnv::from_environment();

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        io.DisplaySize = in.size;
        if (w > 0 && h > 0) io.DisplayFramebufferScale = ImVec2(float(dw) / float(w) * zoom, float(dh) / float(h) * zoom);
        take_window_mouse(win, zoom);
        ImGui::NewFrame();
        const FrameOutput out = update_frame(app, state, in);
        typing = field_has_keyboard();
        const int caret_ms = take_caret_change_ms();
        const bool dim_fading = modal_dim_fading();
        show_grab_cursor(out.grabbing);
        ImGui::Render();
        // Compose windows drawn inside this one: their picture is this window's.
        const bool embedded_compose_shot = in.shot.embed && in.shot.compose && !app.compose_windows.empty();
        // The screenshot mode draws every frame whole, as its pictures are read from them.
        const bool shot_mode = in.shot.shot || in.shot.win || in.shot.compose;
        const bool presented = presenter.present(ImVec4(0, 0, 0, 1), shot_mode, [&](int fw, int fh) {
            if (out.capture_final && in.shot.shot) {
                // A failed write leaves the program running; the script is done with the capture either way.
                if (save_frame(*in.shot.shot, fw, fh).ok()) state.shot.final_saved = true;
            }
            if (embedded_compose_shot && children.compose_shot().due(in.now))
                (void)save_frame(*in.shot.compose, fw, fh);  // a picture that cannot be written is not tried again
        });
        if (presented) frame_log.note(SDL_GetWindowID(win));
        if (out.capture_window && in.shot.win) {
            // What the screen shows; a missing picture or a failed write is not tried again.
            glFinish();
            if (const auto pic = capture_window_image(win))
                (void)encode_png(*in.shot.win, pic->rgba, pic->width, pic->height);
        }

        if (out.title) SDL_SetWindowTitle(win, out.title->c_str());
        if (out.hide) SDL_HideWindow(win);
        if (out.raise) {
            SDL_ShowWindow(win);
            if (SDL_GetWindowFlags(win) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(win);
            SDL_RaiseWindow(win);
        }
        children.raise_opened(out.raise);
        if (out.maximize) SDL_MaximizeWindow(win);
        if (out.log_position) {
            int x = 0, y = 0;
            SDL_GetWindowPosition(win, &x, &y);
            SDL_Rect work{};
            SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(win), &work);
            write_log(fmt::format("max-test window/work: ({}, {}, {}x{}) / ({}, {}, {}x{})", x, y, w, h, work.x, work.y,
                                  work.w, work.h));
        }
        if (out.zoom_changed) {
            // Between frames: the child windows hold copies of the old atlas's
            // texture, so they go first and come back at the next frame.
            children.close_all();
            // The HTML view's page and its layout thread hold the old fonts.
            html_view_drop_fonts(app);
            zoom = state.theme.zoom;
            bake_fonts();
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
            note_texture_written();
        }
        // Glyphs that had to wait for the frame's end show in the next one.
        const bool glyphs_came = settle_atlas_glyphs();
        repaint_after = out.zoom_changed || glyphs_came ? 1 : out.repaint_after_ms;
        // A button the toolkit still holds down after a press and release taken
        // in one batch (a quick click): the next frame sees the release at once.
        // While a button is held, frames follow at least every 500 ms.
        const bool released_already = ImGui::IsAnyMouseDown() && SDL_GetMouseState(nullptr, nullptr) == 0;
        if (released_already) repaint_after = 1;
        if (ImGui::IsAnyMouseDown()) repaint_after = repaint_after ? std::min(repaint_after, 500) : 500;
        // A focused field's caret: a frame when it shows or hides, none between.
        for (const int ms : {caret_ms, children.caret_change_ms()})
            if (ms > 0) repaint_after = repaint_after ? std::min(repaint_after, ms) : ms;
        // A modal's dimming fades in over the frames that follow.
        if (dim_fading) repaint_after = repaint_after ? std::min(repaint_after, 16) : 16;
        // A child window's click completes on the frame after its press.
        if (children.wants_frame()) repaint_after = repaint_after ? std::min(repaint_after, 50) : 50;
        if (embedded_compose_shot && children.compose_shot().pending())
            repaint_after = repaint_after ? std::min(repaint_after, 100) : 100;
        settle.frame_done(got);
        if (settle.pending()) repaint_after = 1;
        if (out.close) running = false;
    }
    // No agent outlives the window: a run still going ends with its whole group.
    kill_all_agent_groups();
    desktop.remove_tray();
    children.close_all();
    frame_log.write();
    set_window_shell(nullptr);
    // A layout still running is not waited for (litehtml cannot be stopped,
    // and a large table takes it many seconds): the window goes at once.
    if (html_view_abandon(app)) {
        SDL_HideWindow(win);
        picture_textures.shutdown();
        end_past_layout.page = std::move(app.html_view.page);
        return {};
    }
    picture_textures.shutdown();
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
    const ElevatedStart elevation =
        leave_elevation(args.empty() && !child, [](std::string_view line) { write_log(line); });
    if (elevation == ElevatedStart::Restarted) return {};
    if (!child && !ensure_single_instance(data_dir(), parsed.mailto)) return {};
    apply_pending_restore();
    const auto icon_path = data_dir() / "icon.png";
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(icon_path, ec))) {
        const auto icon = draw_app_icon(64, false);
        (void)encode_png(icon_path, icon, 64, 64);
    }
    // The window class the desktop knows the program by; read when SDL starts.
    register_app_user_model_id(icon_path);
    const Renderer renderer = renderer_from(env_value("CORVID_RENDERER"));
    // The fallback draws with OpenGL on Mesa's software rasteriser.
    if (renderer == Renderer::Fallback) ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // The engine opens the store (creating it when missing) once a staged
    // restore is in place; a store that cannot be opened ends the start with
    // its reason (the engine logs it), and no other renderer would change that.
    auto engine = EngineAdapter::start_in(data_dir(), wake_window);
    if (!engine) return std::move(engine).take_error();
    auto result = run_window(parsed, std::move(engine).value(), elevation == ElevatedStart::StaysRoot);
    if (result.ok()) return result;
    write_log(fmt::format("renderer {}: {}", renderer == Renderer::OpenGL ? "OpenGL" : "DX12", result.error()));
    if (renderer == Renderer::OpenGL && !child) {
        start_fallback_child(args);
        return {};
    }
    return result;
}

}  // namespace corvid
