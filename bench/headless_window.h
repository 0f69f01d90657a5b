// What the window's benchmarks share: an engine that answers nothing, a
// toolkit context without a renderer, and one panel's frame in it.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/app/engine_port.h"
#include "ui/kit/fonts.h"

namespace corvid::bench {

// An engine that answers nothing: a pane's own frames need none.
struct NullEngine : EnginePort {
    Settings settings() override { return {}; }
    void apply_settings(const Settings &) override {}
    void start_background_work() override {}
    void refresh_sidebar() override {}
    void refresh_contacts() override {}
    void refresh_list(uint64_t, ListFilter, std::string, SortOrder) override {}
    void open_message(int64_t) override {}
    void delete_messages(std::vector<int64_t>, bool) override {}
    std::vector<std::string> list_vips() override { return {}; }
    std::vector<EngineEvent> drain_events() override { return {}; }
};

// A toolkit context without a renderer, 1360 x 840, current while it lives;
// with the window's own fonts when `window_fonts`, else the toolkit's.
class HeadlessContext {
public:
    explicit HeadlessContext(bool window_fonts) : ctx_(ImGui::CreateContext()) {
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1360, 840);
        io.DeltaTime = 1.f / 60;
        if (window_fonts) load_fonts(*io.Fonts, system_fonts_dir(), 15);
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    ~HeadlessContext() { ImGui::DestroyContext(ctx_); }
    HeadlessContext(const HeadlessContext &) = delete;
    HeadlessContext &operator=(const HeadlessContext &) = delete;

private:
    ImGuiContext *ctx_;
};

// One whole frame that draws `body` inside a window placed at `pos`, `size`.
template <class Body>
void panel_frame(const char *id, ImVec2 pos, ImVec2 size, Body body,
                 ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration) {
    ImGui::GetIO().DeltaTime = 1.f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::Begin(id, nullptr, flags);
    body();
    ImGui::End();
    ImGui::Render();
}

}  // namespace corvid::bench
