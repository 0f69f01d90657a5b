// The folder sidebar's per-frame work: the folder tree order of one account
// of 1,000 folders, and a whole headless folder-pane frame with three
// expanded accounts of 1,000 folders each (the aim is well under 16 ms).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "headless_window.h"
#include "ui/app/app.h"
#include "ui/app/folder_tree.h"
#include "ui/sidebar/folder_pane.h"

namespace {

using namespace corvid;
using bench::NullEngine;

// 1,000 folders per account: 10 top-level folders, each with 9 children,
// each of those with 10 grandchildren and a few roles, in store order.
std::vector<Folder> folders_of(int accounts) {
    std::vector<Folder> out;
    int64_t id = 1;
    const char *roles[] = {"inbox", "sent", "drafts", "junk", "trash", "archive"};
    for (int a = 1; a <= accounts; ++a) {
        for (int top = 0; top < 10; ++top) {
            const std::string t = "Top " + std::to_string(top);
            Folder f;
            f.account_id = a;
            f.delim = "/";
            f.id = id++;
            f.path = f.name = t;
            f.role = top < 6 ? roles[top] : "";
            f.unread = top;
            out.push_back(f);
            for (int c = 0; c < 9; ++c) {
                Folder child = f;
                child.id = id++;
                child.role.clear();
                child.name = "Клиент " + std::to_string(c);
                child.path = t + "/" + child.name;
                child.sort_order = c % 3;
                out.push_back(child);
                for (int g = 0; g < 10; ++g) {
                    Folder grand = child;
                    grand.id = id++;
                    grand.name = "Year " + std::to_string(2000 + g);
                    grand.path = child.path + "/" + grand.name;
                    out.push_back(grand);
                }
            }
        }
    }
    return out;
}

void BM_BuildFolderTree(benchmark::State &state) {
    const auto folders = folders_of(3);
    for (auto _ : state) benchmark::DoNotOptimize(build_folder_tree(folders, 2));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_BuildFolderTree)->Unit(benchmark::kMicrosecond);

void BM_FolderPaneFrame(benchmark::State &state) {
    bench::HeadlessContext context(false);
    App app = init_app(std::make_unique<NullEngine>(), std::nullopt, false);
    for (int a = 1; a <= 3; ++a) {
        Account acc;
        acc.id = a;
        acc.name = "Account " + std::to_string(a);
        acc.email = "user" + std::to_string(a) + "@example.com";
        app.sidebar_accounts.push_back(acc);
    }
    app.sidebar_folders = folders_of(3);
    for (auto _ : state)
        bench::panel_frame("##sidebar", ImVec2(0, 76), ImVec2(250, 764), [&] {
            SidebarFrame f{app, UiClock::now(), nullptr};
            benchmark::DoNotOptimize(show_folder_pane(f, ImVec2(0, 76), ImVec2(250, 796)));
        });
}
BENCHMARK(BM_FolderPaneFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
