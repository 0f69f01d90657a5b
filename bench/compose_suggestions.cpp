// The compose window's fields block per frame over 20,000 contacts (the most
// the engine delivers) while the To field has the keyboard with part of an
// address typed: every such frame walks the list's lower-cased addresses and
// names (lower-cased once per delivered list) afresh until eight match.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "ui/compose/compose_fields.h"
#include "ui/kit/text_field.h"

namespace {

using namespace corvid;

std::vector<Contact> contacts() {
    std::vector<Contact> out;
    for (int i = 0; i < 20000; ++i) {
        Contact c;
        c.email = "client" + std::to_string(i) + "@firma" + std::to_string(i % 97) + ".example";
        c.name = "Иван Петров " + std::to_string(i);
        out.push_back(std::move(c));
    }
    return out;
}

void fields_frames(benchmark::State &state, const char *typed) {
    ImGuiContext *ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(940, 720);
    io.DeltaTime = 1.f / 60;
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    const FoldedContacts list(contacts());
    std::string to = "ana@firma.example, ", cc, bcc, subject = "Оферта", error_text;
    std::vector<std::string> attachments;
    uint8_t priority = 3;
    bool show_cc_bcc = false, dirty = false;
    ComposeFieldsState fields;
    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##compose", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        show_compose_fields({.number = 1,
                             .to = to,
                             .cc = cc,
                             .bcc = bcc,
                             .subject = subject,
                             .attachments = attachments,
                             .priority = priority,
                             .show_cc_bcc = show_cc_bcc,
                             .dirty = dirty,
                             .error_text = error_text,
                             .contacts = list,
                             .state = fields});
        ImGui::End();
        ImGui::Render();
    };
    // A click into the To field, then the partial address typed.
    io.MousePos = ImVec2(400, 20);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    add_input_text(typed);
    frame();
    if (!io.WantTextInput) state.SkipWithError("the To field did not take the keyboard");
    for (auto _ : state) frame();
    state.counters["rows"] = static_cast<double>(contact_suggestions(list, recipient_query(to)).size());
    ImGui::DestroyContext(ctx);
}

// Eight addresses match among the first contacts.
void BM_FieldsFrameEarlyMatches(benchmark::State &state) { fields_frames(state, "client1"); }
BENCHMARK(BM_FieldsFrameEarlyMatches)->Unit(benchmark::kMicrosecond);

// Only the last contacts match: the walk goes through the whole list.
void BM_FieldsFrameLateMatches(benchmark::State &state) { fields_frames(state, "client1999"); }
BENCHMARK(BM_FieldsFrameLateMatches)->Unit(benchmark::kMicrosecond);

// Nothing matches: every address and every (Cyrillic) name is lower-cased.
void BM_FieldsFrameNoMatch(benchmark::State &state) { fields_frames(state, "стоянов"); }
BENCHMARK(BM_FieldsFrameNoMatch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
