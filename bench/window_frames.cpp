// Window frame timing under a real X display (Xvfb with Mesa's llvmpipe):
// the time from start to the first presented frame, then the median and the
// 95th percentile of one frame's build and render, waited for with glFinish,
// while a folder of many messages is shown.
//
//   xvfb-run -a -s '-screen 0 1600x1000x24' bench_window_frames [--messages=N] [--frames=F]
//
// N messages (default 10,000) are written into one inbox folder of a fresh
// store in a temporary folder; F frames (default 300) are timed after the
// list has arrived. Not a Google Benchmark program: the first frame happens
// once per process, and every frame needs the one window.
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/time.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/schema.h"
#include "ui/app.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/engine_adapter.h"
#include "ui/theme.h"

namespace {

using namespace corvid;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

long flag(int argc, char **argv, const char *name, long fallback) {
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return std::strtol(argv[i] + n + 1, nullptr, 10);
    return fallback;
}

// A store with `count` messages in one inbox; the folder's id, 0 on failure.
int64_t seed(const std::filesystem::path &folder, long count) {
    auto conn = open_store((folder / "mail.db").string());
    if (!conn) return 0;
    Db db(std::move(*conn));
    const auto lock = db.lock();
    Account a;
    a.name = "Bench";
    a.email = "bench@example.com";
    a.in_host = "imap.example.com";
    a.in_port = 993;
    auto account = save_account(lock, a);
    if (!account) return 0;
    auto inbox = upsert_folder(lock, *account, "INBOX", "INBOX", "/", "inbox", false);
    if (!inbox || !lock->exec("BEGIN").ok()) return 0;
    const int64_t now = now_unix();
    for (long i = 0; i < count; ++i) {
        MessageSummary m;
        m.uid = i + 1;
        m.msgid = "<bench-" + std::to_string(i) + "@example.com>";
        m.subject = "Quarterly report number " + std::to_string(i);
        m.from_name = "Sender " + std::to_string(i % 97);
        m.from_addr = "sender" + std::to_string(i % 97) + "@example.com";
        m.date = now - i * 600;
        m.size = 4096;
        m.seen = i % 5 != 0;
        m.snippet = "The figures for this quarter are attached to this message.";
        (void)insert_message(lock, *account, *inbox, m, std::nullopt);
    }
    if (!lock->exec("COMMIT").ok()) return 0;
    return *inbox;
}

}  // namespace

int main(int argc, char **argv) {
    const long messages = flag(argc, argv, "--messages", 10000), frames = std::max(1L, flag(argc, argv, "--frames", 300));
    char tmpl[] = "/tmp/corvid-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::filesystem::path folder = tmpl;
    const int64_t inbox = seed(folder, messages);
    if (inbox == 0) {
        std::fprintf(stderr, "the store could not be seeded\n");
        return 1;
    }

    // From here on, the same start-up as the program's window.
    const auto start = Clock::now();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window *win = SDL_CreateWindow("bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1360, 840,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE);
    SDL_GLContext gl = win ? SDL_GL_CreateContext(win) : nullptr;
    if (!gl) {
        std::fprintf(stderr, "window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_MakeCurrent(win, gl);
    SDL_GL_SetSwapInterval(0);
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(win, gl);
    ImGui_ImplOpenGL3_Init("#version 130");
    auto engine = EngineAdapter::start_in(folder, [] {});
    if (!engine) {
        std::fprintf(stderr, "engine: %s\n", engine.error().c_str());
        return 1;
    }
    App app = init_app(std::move(*engine), std::nullopt, false);
    FrameState state;
    apply_theme(ImGui::GetStyle(), state.theme, app.settings.dark, app.settings.font_scale);
    load_fonts(*io.Fonts, system_fonts_dir(), std::round(15.f * state.theme.zoom));

    // One frame: events, build, render, wait for the GPU; the swap is left out of the timing.
    const auto frame = [&] {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) ImGui_ImplSDL2_ProcessEvent(&ev);
        FrameInput in;
        int w = 0, h = 0;
        SDL_GetWindowSize(win, &w, &h);
        in.size = ImVec2(float(w), float(h));
        in.now = UiClock::now();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        (void)update_frame(app, state, in);
        ImGui::Render();
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glFinish();
    };
    frame();
    SDL_GL_SwapWindow(win);
    const double first_ms = ms_since(start);

    app.open_list_view(ListFilter::folder(inbox));
    for (int i = 0; i < 5 && app.rows.size() < static_cast<size_t>(messages); ++i) {
        frame();
        SDL_GL_SwapWindow(win);
    }
    std::vector<double> times;
    for (long i = 0; i < frames; ++i) {
        const auto t = Clock::now();
        frame();
        times.push_back(ms_since(t));
        SDL_GL_SwapWindow(win);
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times[std::min(times.size() - 1, static_cast<size_t>(q * times.size()))]; };
    std::printf("renderer: %s\n", reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    std::printf("rows shown: %zu\n", app.rows.size());
    std::printf("time to first frame: %.1f ms\n", first_ms);
    std::printf("frame build+render (glFinish), %ld frames: median %.2f ms, p95 %.2f ms\n", frames, at(0.5), at(0.95));

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(win);
    SDL_Quit();
    std::filesystem::remove_all(folder);
    return 0;
}
