// The contacts window's per-frame work over 20,000 contacts (the most the
// engine delivers) with a search that one contact matches: every frame walks
// the whole list's lower-cased addresses, Cyrillic names and companies, which
// are lower-cased once per delivered list (timed on its own).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/app.h"
#include "ui/contacts_window.h"

namespace {

using namespace corvid;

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

std::shared_ptr<const std::vector<Contact>> contacts() {
    std::vector<Contact> out;
    for (int i = 0; i < 20000; ++i) {
        Contact c;
        c.email = "client" + std::to_string(i) + "@firma" + std::to_string(i % 97) + ".example";
        c.name = "Иван Петров " + std::to_string(i);
        c.company = i % 3 ? "Фирма ЕООД " + std::to_string(i % 50) : "";
        c.phone = "+359 2 " + std::to_string(1000000 + i);
        c.saved = i % 7 == 0;
        out.push_back(std::move(c));
    }
    return std::make_shared<const std::vector<Contact>>(std::move(out));
}

void contacts_frames(benchmark::State &state, const char *search) {
    ImGuiContext *ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1360, 840);
    io.DeltaTime = 1.f / 60;
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    App app = init_app(std::make_unique<NullEngine>(), std::nullopt, false);
    app.contacts = contacts();
    app.contact_search = search;
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(60, 60));
        ImGui::SetNextWindowSize(ImVec2(640, 520));
        ImGui::Begin("##contacts");
        contacts_window(app);
        ImGui::End();
        ImGui::Render();
    }
    ImGui::DestroyContext(ctx);
}

// One contact's name holds the search (in other letter case).
void BM_ContactsFrameOneHit(benchmark::State &state) { contacts_frames(state, "ПЕТРОВ 12345"); }
BENCHMARK(BM_ContactsFrameOneHit)->Unit(benchmark::kMillisecond);

// No search: the first 500 contacts, as the window opens.
void BM_ContactsFrameNoSearch(benchmark::State &state) { contacts_frames(state, ""); }
BENCHMARK(BM_ContactsFrameNoSearch)->Unit(benchmark::kMillisecond);

// Lower-casing the searched texts of a newly delivered list: paid once, in
// the first frame that reads the list after the engine replaced it.
void BM_FoldNewList(benchmark::State &state) {
    const auto list = contacts();
    for (auto _ : state) benchmark::DoNotOptimize(FoldedContacts(list).size());
}
BENCHMARK(BM_FoldNewList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
