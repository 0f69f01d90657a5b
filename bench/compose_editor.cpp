// The compose body field under typing: 200 characters typed, one per
// headless frame, into the middle of a 50,000-character styled body
// (Cyrillic and Latin, a style marker about every 40 characters) at 940
// points width. Each keystroke's cost is the whole frame of the field:
// the edit, the layout and the draw lists. Reported: the median and the
// worst keystroke (counters median_ms and worst_ms).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "ui/kit/fonts.h"
#include "ui/kit/styled_edit.h"
#include "ui/kit/text_field.h"

namespace {

using namespace corvid;
using Clock = std::chrono::steady_clock;

std::string styled_body(size_t chars) {
    const char *words[] = {"Здравей", "свят", "mail", "писмо", "editor", "текст", "keyboard", "ред"};
    const char *markers[] = {"\xEE\x80\x80", "\xEE\x80\x81", "\xEE\x80\x82"};
    std::string body;
    size_t count = 0, since_marker = 0, w = 0, m = 0;
    while (count < chars) {
        const std::string word = words[w++ % 8];
        body += word;
        const size_t n = utf8_length(word);
        count += n;
        since_marker += n;
        if (since_marker >= 40) {
            body += markers[m++ % 3];
            ++count;
            since_marker = 0;
        }
        body += (w % 12 == 0) ? '\n' : ' ';
        ++count;
    }
    return body;
}

}  // namespace

static void BM_TypingIntoALargeBody(benchmark::State &state) {
    ImGuiContext *ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(960, 720);
    load_fonts(*io.Fonts, system_fonts_dir(), 15);
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    std::vector<double> costs;
    for (auto _ : state) {
        state.PauseTiming();
        std::string body = styled_body(50000);
        StyledEditStates states;
        ImGuiID id = 0;
        const auto frame = [&] {
            io.DeltaTime = 1.f / 60;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("compose", nullptr, ImGuiWindowFlags_NoDecoration);
            id = ImGui::GetID("##body");
            StyledEditOptions o;
            o.size = ImVec2(940, 600);
            styled_edit(id, body, states, o);
            ImGui::End();
            ImGui::Render();
        };
        frame();
        const size_t middle = utf8_length(body) / 2;
        states.get(id).anchor = states.get(id).caret = middle;
        states.get(id).has_range = true;
        states.get(id).focus_request = true;
        frame();
        state.ResumeTiming();
        for (int i = 0; i < 200; ++i) {
            add_input_text(i % 2 ? "ж" : "a");
            const auto t0 = Clock::now();
            frame();
            costs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        benchmark::DoNotOptimize(body.data());
    }
    std::sort(costs.begin(), costs.end());
    state.counters["median_ms"] = costs.empty() ? 0 : costs[costs.size() / 2];
    state.counters["worst_ms"] = costs.empty() ? 0 : costs.back();
    ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_TypingIntoALargeBody)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
