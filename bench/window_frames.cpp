// Window frame timing under a real X display (Xvfb with Mesa's llvmpipe):
// the time from start to the first presented frame, then the median and the
// 95th percentile of one frame's build and render, waited for with glFinish,
// while a folder of many messages is shown.
//
//   xvfb-run -a -s '-screen 0 1600x1000x24' bench_window_frames [--messages=N] [--frames=F]
//   bench_window_frames --list-panel=1 [--frames=F]
//   bench_window_frames --ai-panel=1 [--frames=F]
//   xvfb-run -a -s '-screen 0 1600x1000x24' bench_window_frames --import-mb=200
//   ... --import-mb=200 --call-every-ms=500
//   bench_window_frames --import-mb=200 --mbox-out=FILE
//
// N messages (default 10,000) are written into one inbox folder of a fresh
// store in a temporary folder; F frames (default 300) are timed after the
// list has arrived. Not a Google Benchmark program: the first frame happens
// once per process, and every frame needs the one window. With --list-panel
// the list panel's headless CPU frame is timed at 30,000 and 100,000 rows
// (top, middle and end, important senders present) instead; with --ai-panel
// the AI panel's headless CPU frame over a conversation of 500 entries.
// With --import-mb=M the window runs frame after frame while an MBOX of
// about M MiB is imported through the engine's data jobs, a second import
// (5 MiB) is started a second later, and every few seconds the window makes
// the store calls it makes while the user works (a compose window's autosave,
// a forward's copy of the message; every 3 s, or every --call-every-ms):
// each frame's whole time (events, build, render, swap) is recorded until
// both imports have told their summary.
// With --mbox-out only the large MBOX is written, to FILE, so that
// bench_mbox_import can time the import of the very same file.
// With --first-look=N the real program is started again and again on a store
// of N messages and timed from outside (first_look.h); it starts its own
// Xvfb, so no xvfb-run is needed:
//   bench_window_frames --first-look=100000 [--runs=9] [--program=PATH] [--before=PATH]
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
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "headless_window.h"
#include "engine/data_jobs.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/schema.h"
#include "ui/ai/ai_panel.h"
#include "ui/app/app.h"
#include "ui/app/list_order.h"
#include "ui/kit/date_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/list/list_panel.h"
#include "ui/shell/engine_adapter.h"
#include "ui/shell/frame.h"
// Last: it brings Xlib's macros.
#include "first_look.h"

namespace {

using namespace corvid;
using bench::NullEngine;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The text after "NAME=" among the arguments; none without it.
const char *text_flag(int argc, char **argv, const char *name) {
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
    return nullptr;
}

long flag(int argc, char **argv, const char *name, long fallback) {
    const char *text = text_flag(argc, argv, name);
    return text ? std::strtol(text, nullptr, 10) : fallback;
}

// A store with `count` messages in one inbox; the folder's id, 0 on failure.
int64_t seed(const std::filesystem::path &folder, long count) {
    auto conn = open_store((folder / "mail.db").string());
    if (!conn) return 0;
    Db db(std::move(*conn));
    const auto lock = db.lock();
    auto account = bench::look::save_bench_account(lock);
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

// An MBOX of at least `bytes` bytes as mail programs write it: a text part,
// every third message with an HTML alternative, every fourth with a base64
// attachment of about 60 KB. `tag` keeps the message ids of two files apart.
bool write_mbox(const std::filesystem::path &path, uintmax_t bytes, int tag) {
    std::ofstream out(path, std::ios::binary);
    std::string para;
    for (int i = 0; i < 24; ++i) para += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod. ";
    std::string base64;
    for (int line = 0; line < 800; ++line) base64 += std::string(76, "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo="[line % 36]) + "\r\n";
    for (long i = 0; static_cast<uintmax_t>(out.tellp()) < bytes && out; ++i) {
        out << "From sender@example.org Mon Jan  1 10:00:00 2024\n"
            << "From: Sender " << i % 97 << " <sender" << i % 97 << "@example.org>\r\n"
            << "To: Me <me@example.net>\r\n"
            << "Subject: Report number " << i << " \xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82\r\n"
            << "Date: Mon, " << 1 + i % 28 << " Jan 2024 10:" << (i / 60) % 60 << ":" << i % 60 << " +0200\r\n"
            << "Message-ID: <import-" << tag << "-" << i << "@example.org>\r\nMIME-Version: 1.0\r\n";
        const bool attach = i % 4 == 0, html = i % 3 == 0;
        if (attach) out << "Content-Type: multipart/mixed; boundary=\"m" << i << "\"\r\n\r\n--m" << i << "\r\n";
        if (html) {
            out << "Content-Type: multipart/alternative; boundary=\"a" << i << "\"\r\n\r\n"
                << "--a" << i << "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" << para << "\r\n"
                << "--a" << i << "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>" << para << "</p>\r\n"
                << "--a" << i << "--\r\n";
        } else {
            out << "Content-Type: text/plain; charset=utf-8\r\n\r\n" << para << "\r\n" << para << "\r\n";
        }
        if (attach)
            out << "--m" << i << "\r\nContent-Type: application/pdf; name=\"report" << i
                << ".pdf\"\r\nContent-Disposition: attachment; filename=\"report" << i
                << ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                << base64 << "--m" << i << "--\r\n";
        out << "\n";
    }
    return static_cast<bool>(out);
}

// The median and the 95th percentile in ms of `frames` calls of `frame`.
template <class Fn>
std::pair<double, double> time_frames(Fn frame, long frames) {
    std::vector<double> times;
    for (long i = 0; i < frames; ++i) {
        const auto t = Clock::now();
        frame();
        times.push_back(ms_since(t));
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 95 / 100)]};
}

// The list panel's CPU time per frame, headless (no renderer), with `count`
// rows a minute apart and every 23rd sender important, scrolled to the top,
// the middle and the end: the median of `frames` frames each.
void list_panel_frames(long count, long frames) {
    bench::HeadlessContext context(true);
    App app = init_app(std::make_unique<NullEngine>(), std::nullopt, false);
    app.list_filter = ListFilter::folder(1);
    const int64_t now = now_unix();
    for (long i = 0; i < count; ++i) {
        MessageRow r;
        r.id = i + 1;
        r.subject = "Quarterly report number " + std::to_string(i);
        r.from_name = "Sender " + std::to_string(i % 97);
        r.from_addr = "Sender" + std::to_string(i % 97) + "@Example.com";
        r.date = now - i * 60;
        r.seen = i % 5 != 0;
        r.pinned = i % 1000 == 7;
        r.snippet = "The figures for this quarter are attached to this message &amp; more.";
        app.rows.push_back(std::move(r));
    }
    for (int s = 0; s < 97; s += 23) app.important_senders.insert("sender" + std::to_string(s) + "@example.com");
    std::stable_partition(app.rows.begin(), app.rows.end(), [](const MessageRow &r) { return r.pinned; });
    float_important_senders(app.rows, app.important_senders, SortOrder::DateDesc, local_day(now));
    ListPanelState state;
    const auto frame = [&] {
        bench::panel_frame("##list", ImVec2(250, 84), ImVec2(440, 756), [&] { (void)show_list_panel(app, state); });
    };
    for (const auto &[where, index] : {std::pair<const char *, size_t>{"top", 0}, {"middle", app.rows.size() / 2},
                                       {"end", app.rows.size() - 1}}) {
        app.selected = app.rows[index].id;
        app.scroll_to_selection = true;
        for (int i = 0; i < 3; ++i) frame();
        const auto [median, p95] = time_frames(frame, frames);
        std::printf("list panel, %ld rows, %s: median %.2f ms, p95 %.2f ms (CPU, headless)\n", count, where, median,
                    p95);
    }
}

// The AI panel's CPU time per frame, headless, with a conversation of
// `count` entries (requests, answers of a few lines with "**" markers, tool
// lines, now and then an error), kept scrolled to the newest: the median of
// `frames` frames.
void ai_panel_frames(long count, long frames) {
    bench::HeadlessContext context(true);
    App app = init_app(std::make_unique<NullEngine>(), std::nullopt, false);
    for (long i = 0; i < count; ++i) {
        using K = AiChatEntry::Kind;
        switch (i % 4) {
            case 0: app.ai_chat.push_back({K::User, "Sort today's mail into folders, request " + std::to_string(i)}); break;
            case 1:
                app.ai_chat.push_back({K::Assistant, "I moved **12 messages** into Projects and 4 into Bills; the "
                                                     "newsletters went to Reading. Nothing was deleted. " +
                                                         std::to_string(i)});
                break;
            case 2: app.ai_chat.push_back({K::Tool, "corvidmail-cli move 101 102 103 --folder 7 --json"}); break;
            default:
                app.ai_chat.push_back(i % 20 == 3 ? AiChatEntry{K::Error, "Quota reached"}
                                                  : AiChatEntry{K::Assistant, "Done."});
        }
    }
    const auto frame = [&] {
        bench::panel_frame("##ai", ImVec2(940, 76), ImVec2(380, 764),
                           [&] { (void)ai_panel(app, ImVec2(952, 84), ImVec2(1308, 832), Clock::now()); });
    };
    for (int i = 0; i < 3; ++i) frame();
    const auto [median, p95] = time_frames(frame, frames);
    std::printf("AI panel, %ld entries: median %.3f ms, p95 %.3f ms (CPU, headless)\n", count, median, p95);
}

// The import scenario of --import-mb (see the top of the file); `frame` runs
// one whole frame including the swap. False when the files can't be made.
bool import_frames(App &app, const std::function<void()> &frame, const std::filesystem::path &folder, long mib,
                   long call_every_ms) {
    const std::filesystem::path big = folder / "big.mbox", second = folder / "second.mbox";
    const auto writing = Clock::now();
    if (!write_mbox(big, static_cast<uintmax_t>(mib) << 20, 1) || !write_mbox(second, 5u << 20, 2)) {
        std::fprintf(stderr, "the MBOX files could not be written\n");
        return false;
    }
    std::printf("MBOX files: %.1f MiB and %.1f MiB, written in %.1f s\n",
                static_cast<double>(std::filesystem::file_size(big)) / 1048576.0,
                static_cast<double>(std::filesystem::file_size(second)) / 1048576.0, ms_since(writing) / 1000);
    app.dialogs.import_export_open = true;  // drawn every frame, as while the user starts the imports
    std::vector<double> times, calls, saves, plain;  // plain: the frames without a store call
    std::vector<std::pair<double, std::string>> summaries;
    int64_t draft_id = 0;
    int next_call = 0;
    bool second_started = false;
    double second_at = 0;
    const auto start = Clock::now();
    app.engine->run_data_job(data_job::ImportMbox{big});
    while (summaries.size() < 2 && ms_since(start) < 30 * 60 * 1000) {
        const double at = ms_since(start);
        if (!second_started && at >= 1000) {
            app.engine->run_data_job(data_job::ImportMbox{second});
            second_started = true;
            second_at = at;
        }
        const auto t = Clock::now();
        // Every few seconds the store calls a user at work makes from the
        // frame: a compose window's autosave and a forward's copy of the message.
        const bool store_call = at >= 1500 + static_cast<double>(call_every_ms) * next_call;
        if (store_call) {
            ++next_call;
            Draft d;
            d.id = draft_id;
            d.to = "someone@example.com";
            d.subject = "Written while importing " + std::to_string(next_call);
            const auto c = Clock::now();
            if (app.engine->save_draft(d)) draft_id = d.id;
            const double saved_ms = ms_since(c);
            saves.push_back(saved_ms);
            (void)app.engine->load_body(1);
            calls.push_back(ms_since(c));
            std::printf("  at %.1f s: draft saved in %.1f ms, message copied in %.1f ms\n", at / 1000, saved_ms,
                        calls.back() - saved_ms);
        }
        frame();
        times.push_back(ms_since(t));
        if (!store_call) plain.push_back(times.back());
        for (const Toast &toast : app.toasts) {
            const bool summary = toast.text.starts_with("Писма:") || toast.text.starts_with("Messages:");
            if (summary && std::none_of(summaries.begin(), summaries.end(), [&](const auto &s) { return s.second == toast.text; }))
                summaries.emplace_back(ms_since(start), toast.text);
        }
    }
    const double total = ms_since(start);
    for (const auto &[when, text] : summaries) std::printf("at %.1f s: %s\n", when / 1000, text.c_str());
    std::printf("second import started at %.1f s\n", second_at / 1000);
    if (summaries.size() < 2) std::printf("NOT FINISHED: %zu of 2 imports told their summary\n", summaries.size());
    std::sort(calls.begin(), calls.end());
    std::sort(saves.begin(), saves.end());
    if (!saves.empty())
        std::printf("autosaves, %zu: median %.1f ms, p90 %.1f ms, max %.1f ms\n", saves.size(), saves[saves.size() / 2],
                    saves[std::min(saves.size() - 1, saves.size() * 9 / 10)], saves.back());
    if (!calls.empty())
        std::printf("store calls from the frame (autosave + message copy), %zu: median %.1f ms, max %.1f ms\n",
                    calls.size(), calls[calls.size() / 2], calls.back());
    const size_t over100 = static_cast<size_t>(std::count_if(times.begin(), times.end(), [](double t) { return t > 100; }));
    const size_t over50 = static_cast<size_t>(std::count_if(times.begin(), times.end(), [](double t) { return t > 50; }));
    std::sort(times.begin(), times.end());
    const auto q = [&](double f) { return times[std::min(times.size() - 1, static_cast<size_t>(f * times.size()))]; };
    std::printf("frames during the imports (%.1f s): %zu, median %.2f ms, p95 %.2f ms, p99 %.2f ms, max %.1f ms; "
                "over 50 ms: %zu, over 100 ms: %zu\n",
                total / 1000, times.size(), q(0.5), q(0.95), q(0.99), times.back(), over50, over100);
    if (!plain.empty())
        std::printf("frames without a store call: max %.1f ms, over 100 ms: %zu\n",
                    *std::max_element(plain.begin(), plain.end()),
                    static_cast<size_t>(std::count_if(plain.begin(), plain.end(), [](double t) { return t > 100; })));
    return summaries.size() == 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (const long count = flag(argc, argv, "--first-look", 0); count > 0) {
        const char *program = text_flag(argc, argv, "--program");
        const char *before = text_flag(argc, argv, "--before");
        return bench::run_first_look(program ? program : CORVID_WINDOW_PROGRAM, before ? before : "", count,
                                 std::max(1L, flag(argc, argv, "--runs", 9)));
    }
    if (flag(argc, argv, "--ai-panel", 0) != 0) {
        // Headless: no display needed.
        ai_panel_frames(500, std::max(1L, flag(argc, argv, "--frames", 300)));
        return 0;
    }
    if (flag(argc, argv, "--list-panel", 0) != 0) {
        // Headless: no display needed.
        const long frames = std::max(1L, flag(argc, argv, "--frames", 200));
        for (long count : {30000L, 100000L}) list_panel_frames(count, frames);
        return 0;
    }
    if (const char *out = text_flag(argc, argv, "--mbox-out")) {
        // Headless: no display needed.
        const long mib = flag(argc, argv, "--import-mb", 200);
        if (!write_mbox(out, static_cast<uintmax_t>(std::max(1L, mib)) << 20, 1)) {
            std::fprintf(stderr, "%s could not be written\n", out);
            return 1;
        }
        return 0;
    }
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

    // From the request to the rows in the App (the list job, the event, the important senders' order).
    const auto asked = Clock::now();
    app.open_list_view(ListFilter::folder(inbox));
    const size_t want = static_cast<size_t>(std::min(messages, 30000L));
    while (app.rows.size() < want && ms_since(asked) < 30000) {
        SDL_Delay(1);
        for (auto &event : app.engine->drain_events()) take_event(app, std::move(event));
    }
    const double list_ms = ms_since(asked);
    for (int i = 0; i < 3; ++i) {
        frame();
        SDL_GL_SwapWindow(win);
    }
    if (const long import_mb = flag(argc, argv, "--import-mb", 0); import_mb > 0) {
        std::printf("renderer: %s\n", reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
        const bool done = import_frames(app, [&] {
            frame();
            SDL_GL_SwapWindow(win);
        }, folder, import_mb, std::max(100L, flag(argc, argv, "--call-every-ms", 3000)));
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        SDL_GL_DeleteContext(gl);
        SDL_DestroyWindow(win);
        SDL_Quit();
        // The engine's threads are stopped first: a job still writing into
        // the folder made its removal fail at times, ending the program before
        // its figures were written out.
        app.engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        return done ? 0 : 1;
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
    std::printf("list request to rows in the App: %.1f ms\n", list_ms);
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
