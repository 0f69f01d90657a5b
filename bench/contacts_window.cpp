// The contacts window's per-frame work over 20,000 contacts (the most the
// engine delivers) with a search that one contact matches: every frame walks
// the whole list's lower-cased addresses, Cyrillic names and companies, which
// are lower-cased once per delivered list (timed on its own).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "headless_window.h"
#include "ui/app/app.h"
#include "ui/dialogs/contacts_window.h"

namespace {

using namespace corvid;
using bench::NullEngine;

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
    bench::HeadlessContext context(false);
    App app = init_app(std::make_unique<NullEngine>(), std::nullopt, false);
    app.contacts = contacts();
    app.contact_search = search;
    for (auto _ : state)
        bench::panel_frame("##contacts", ImVec2(60, 60), ImVec2(640, 520), [&] { contacts_window(app); }, 0);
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
