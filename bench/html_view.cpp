// The HTML view's frames, headless with the window's DejaVu fonts: a
// newsletter from its request to the first drawn frame (the aim is one
// 16 ms frame), 2 MB messages (a table, running text) from their request to
// their first drawn page (laid out on the layout thread; the aim is 1 s)
// and to the whole page, and the frames of scrolling and of hovering the
// large table (none should pass 100 ms; the slowest is reported as max_ms).
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "headless_window.h"
#include "ui/app/app.h"
#include "ui/html_sample_pages.h"
#include "ui/kit/fonts.h"
#include "ui/reader/html_view.h"

namespace {

using namespace corvid;
using bench::NullEngine;
using Clock = std::chrono::steady_clock;

// CPU time in milliseconds, of this thread (what the frames cost the
// window's own thread while the layout thread works) or of the whole process
// (the work itself, whatever else the machine is doing).
double cpu_ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double thread_cpu_ms() { return cpu_ms(CLOCK_THREAD_CPUTIME_ID); }
double process_cpu_ms() { return cpu_ms(CLOCK_PROCESS_CPUTIME_ID); }

// A 2 MB message of running text: 12,000 paragraphs.
std::string large_text() {
    std::string h;
    for (int i = 0; h.size() < 2'000'000; ++i)
        h += "<p>Параграф " + std::to_string(i) + ": Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing "
             "elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua.</p>";
    return h;
}

// A 2 MB message: a table of 12,000 rows.
std::string large_table() { return test::table_page(0, 2'000'000); }

// One headless toolkit context with the window's fonts and an App around a
// do-nothing engine; `frame` draws the reader's area and hands the view its request.
struct Bed {
    bench::HeadlessContext context{true};
    std::mutex wake_mutex;
    std::condition_variable wake;
    bool woken = false;
    App app;
    int64_t next_id = 1;
    Bed() : app(init_app(std::make_unique<NullEngine>(), std::nullopt, false)) {
        app.html_view.available = true;
        // The layout thread wakes the loop when its page is ready, as the window's loop is woken.
        app.repaint = [this] {
            std::lock_guard lock(wake_mutex);
            woken = true;
            wake.notify_one();
        };
    }
    ~Bed() { app.html_view.page.reset(); }
    void frame(const std::string &body, int64_t id) {
        bench::panel_frame("##reader", ImVec2(700, 80), ImVec2(640, 750), [&] {
            HtmlViewRequest r;
            r.message_id = id;
            r.body_html = body;
            r.html_start = 0;
            r.left = 700, r.top = 80, r.right = 1340, r.bottom = 830;
            r.draw = ImGui::GetWindowDrawList();
            r.hovered = true;
            update_web_view(app, r);
        });
    }
    bool shown() const {
        const auto &pg = app.html_view.page;
        return pg && pg->document && !pg->layout;
    }
    const HtmlDocument *drawn_document() const {
        const auto &pg = app.html_view.page;
        return pg ? pg->document.get() : nullptr;
    }
    double slowest_frame_ms = 0;  // the longest frame of the last until_shown
    double first_page_ms = 0;     // when the last until_shown first drew a page of its message
    // How far the text in the top 750 points moved when the whole page
    // replaced its leading part in the last until_shown (0: no leading part).
    float shift_x = 0, shift_y = 0;
    // Frames until the whole page is drawn; the milliseconds it took.
    double until_shown(const std::string &body, int64_t id) {
        const auto start = Clock::now();
        const HtmlDocument *before = drawn_document();
        slowest_frame_ms = 0;
        first_page_ms = 0;
        shift_x = shift_y = 0;
        // The text runs at the top of a page, in drawing order.
        const auto top_runs = [](const HtmlDocument &doc) {
            std::vector<ImVec2> at;
            for (const HtmlRun &r : doc.runs())
                if (r.kind == HtmlRun::Kind::Text && r.min.y < 750) at.push_back(r.min);
            return at;
        };
        std::vector<ImVec2> lead;
        const auto timed_frame = [&] {
            const auto at = Clock::now();
            frame(body, id);
            slowest_frame_ms =
                std::max(slowest_frame_ms, std::chrono::duration<double, std::milli>(Clock::now() - at).count());
            if (!first_page_ms && drawn_document() && drawn_document() != before)
                first_page_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (lead.empty() && app.html_view.page->lead_shown) lead = top_runs(*drawn_document());
        };
        timed_frame();
        while (!shown()) {
            // Idle until woken, as the window's loop is (it draws at least every half second).
            {
                std::unique_lock lock(wake_mutex);
                wake.wait_for(lock, std::chrono::milliseconds(500), [&] { return woken; });
                woken = false;
            }
            timed_frame();
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const std::vector<ImVec2> whole = top_runs(*drawn_document());
        for (size_t i = 0; i < std::min(lead.size(), whole.size()); ++i) {
            shift_x = std::max(shift_x, std::fabs(whole[i].x - lead[i].x));
            shift_y = std::max(shift_y, std::fabs(whole[i].y - lead[i].y));
        }
        return ms;
    }
};

void BM_NewsletterToFirstFrame(benchmark::State &state) {
    Bed bed;
    const std::string body = test::newsletter_page(30);
    for (auto _ : state) bed.until_shown(body, bed.next_id++);
    state.SetLabel(std::to_string(body.size() / 1024) + " KB");
}
BENCHMARK(BM_NewsletterToFirstFrame)->Unit(benchmark::kMillisecond);

// The time is to the first drawn page; whole_ms to the whole page, cpu_ms
// the process's CPU time for it, ui_cpu_ms the window thread's and
// max_frame_ms its longest frame meanwhile; shift_x_px and shift_y_px how
// far the top's text moved when the whole page replaced its leading part.
// `text` 0: the table, 1: running text.
void BM_LargeMessageToFirstPage(benchmark::State &state) {
    Bed bed;
    const std::string body = state.range(0) ? large_text() : large_table();
    double ui_ms = 0, all_ms = 0, whole_ms = 0, slowest = 0;
    float shift_x = 0, shift_y = 0;
    for (auto _ : state) {
        const double cpu = thread_cpu_ms(), all = process_cpu_ms();
        whole_ms += bed.until_shown(body, bed.next_id++);
        ui_ms += thread_cpu_ms() - cpu;
        all_ms += process_cpu_ms() - all;
        slowest = std::max(slowest, bed.slowest_frame_ms);
        shift_x = std::max(shift_x, bed.shift_x), shift_y = std::max(shift_y, bed.shift_y);
        state.SetIterationTime(bed.first_page_ms / 1000);
    }
    state.counters["whole_ms"] = benchmark::Counter(whole_ms, benchmark::Counter::kAvgIterations);
    state.counters["ui_cpu_ms"] = benchmark::Counter(ui_ms, benchmark::Counter::kAvgIterations);
    state.counters["cpu_ms"] = benchmark::Counter(all_ms, benchmark::Counter::kAvgIterations);
    state.counters["max_frame_ms"] = slowest;
    state.counters["shift_x_px"] = shift_x;
    state.counters["shift_y_px"] = shift_y;
    state.SetLabel(std::to_string(body.size() / 1024) + " KB");
}
BENCHMARK(BM_LargeMessageToFirstPage)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("text")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// Frames over the large page: scrolling by the wheel (`hover` 0) or moving
// the pointer over it (1), each frame timed; the slowest as max_ms.
void BM_LargePageFrames(benchmark::State &state) {
    Bed bed;
    const std::string body = large_table();
    bed.until_shown(body, 1);
    ImGuiIO &io = ImGui::GetIO();
    double slowest = 0;
    int step = 0;
    for (auto _ : state) {
        ++step;
        if (state.range(0) == 0) {
            io.MousePos = ImVec2(1000, 400);
            io.MouseWheel = (step / 200) % 2 ? 3.f : -3.f;  // down a while, then up
        } else {
            io.MousePos = ImVec2(720 + float(step * 7 % 560), 100 + float(step * 13 % 700));
        }
        const auto start = Clock::now();
        bed.frame(body, 1);
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["max_ms"] = slowest;
}
BENCHMARK(BM_LargePageFrames)->Arg(0)->Arg(1)->ArgName("hover")->Unit(benchmark::kMillisecond)->Iterations(400);

// The large table with a row highlight under the pointer: the time from the
// pointer reaching another row to the restyled page drawn (litehtml's
// answer and the new recording are made on the pointer thread); max_frame_ms
// the slowest frame meanwhile.
void BM_LargePageHoverRestyle(benchmark::State &state) {
    Bed bed;
    const std::string body = "<style>tr:hover td{background:#ffeeaa}</style>" + large_table();
    bed.until_shown(body, 1);
    ImGuiIO &io = ImGui::GetIO();
    double slowest = 0;
    int step = 0, restyled = 0;
    for (auto _ : state) {
        const HtmlDocument &doc = *bed.drawn_document();
        const int before = doc.recordings();
        io.MousePos = ImVec2(760, 120 + float(step++ % 20) * 30);
        const auto start = Clock::now();
        // Frames until the pointer thread's answer is taken.
        for (;;) {
            const auto at = Clock::now();
            bed.frame(body, 1);
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - at).count());
            if (!bed.app.html_view.page->pointer_job) break;
            std::unique_lock lock(bed.wake_mutex);
            bed.wake.wait_for(lock, std::chrono::milliseconds(500), [&] { return bed.woken; });
            bed.woken = false;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        restyled += doc.recordings() != before;
    }
    state.counters["max_frame_ms"] = slowest;
    state.counters["restyled"] = restyled;
}
BENCHMARK(BM_LargePageHoverRestyle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
