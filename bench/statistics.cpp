// The statistics window's lines, as its Refresh button asks for them in the
// frame: the store's counts, the stored bodies, the sent outbox items and the
// database file's size, over a store of N messages (default 100,000) of
// which one in three has its body stored.
//
//   bench_statistics [--count=N] [benchmark options]
//
// The median of the repetitions is the figure to read.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/account_admin.h"
#include "engine/engine.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/schema.h"

namespace {

using namespace corvid;

int64_t g_count = 100000;
constexpr int64_t kBatch = 1000;

// A store on disk in a temporary directory (the statistics read the file's
// size), removed at exit, and an engine whose list connection is that store.
struct Bed {
    std::filesystem::path dir;
    Engine engine;

    ~Bed() {
        engine.list_db.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

std::unique_ptr<Bed> g_bed;

std::string words(std::mt19937_64 &rng, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) fmt::format_to(std::back_inserter(out), "{}lex{}", i ? " " : "", rng() % 5000);
    return out;
}

// Two accounts of five folders each, g_count messages spread over them.
bool fill(const DbLock &db) {
    std::vector<std::pair<int64_t, int64_t>> folders;  // (account, folder)
    for (int a = 0; a < 2; ++a) {
        Account account;
        account.kind = AccountKind::Imap;
        account.email = account.name = fmt::format("user{}@bench.example", a);
        auto id = save_account(db, account);
        if (!id) return false;
        for (auto [path, role] : {std::pair{"INBOX", "inbox"}, {"Sent", "sent"}, {"Archive", "archive"},
                                  {"Lists", ""}, {"Trash", "trash"}}) {
            auto folder = upsert_folder(db, *id, path, path, "/", role, false);
            if (!folder) return false;
            folders.emplace_back(*id, *folder);
        }
    }
    std::mt19937_64 rng(7);
    std::vector<int64_t> next_uid(folders.size(), 1);
    int64_t date = 1600000000;
    for (int64_t done = 0; done < g_count;) {
        if (!db->exec("BEGIN")) return false;
        for (int64_t i = 0; i < kBatch && done < g_count; ++i, ++done) {
            const size_t f = rng() % folders.size();
            MessageSummary m;
            m.uid = next_uid[f]++;
            m.msgid = fmt::format("m{}@bench.example", done);
            m.subject = words(rng, 4);
            m.from_addr = fmt::format("user{}@example.org", rng() % 500);
            m.to_list = "me@example.org";
            date += static_cast<int64_t>(rng() % 600);
            m.date = date;
            m.body_text = words(rng, 60);
            m.snippet = m.body_text.substr(0, 120);
            m.size = static_cast<int64_t>(m.body_text.size()) + 800;
            m.seen = rng() % 4 != 0;
            std::string raw;
            if (done % 3 == 0)
                raw = fmt::format("From: {}\r\nSubject: {}\r\n\r\n{}\r\n", m.from_addr, m.subject, m.body_text);
            const auto stored = insert_message(db, folders[f].first, folders[f].second, m,
                                               raw.empty() ? std::nullopt : std::optional<std::string_view>(raw));
            if (!stored) return false;
        }
        if (!db->exec("COMMIT")) return false;
    }
    return true;
}

Bed *bed() {
    if (g_bed) return g_bed.get();
    auto b = std::make_unique<Bed>();
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvid-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return nullptr;
    b->dir = tmpl;
    auto conn = open_store((b->dir / "mail.db").string());
    if (!conn) {
        std::fprintf(stderr, "open: %s\n", conn.error().c_str());
        return nullptr;
    }
    b->engine.list_db = std::make_shared<Db>(std::move(conn).value());
    if (!fill(b->engine.list_db->lock())) {
        std::fprintf(stderr, "filling the store failed\n");
        return nullptr;
    }
    g_bed = std::move(b);
    return g_bed.get();
}

void BM_CollectStatistics(benchmark::State &state) {
    Bed *b = bed();
    if (!b) {
        state.SkipWithError("no store");
        return;
    }
    for (auto _ : state) {
        auto lines = collect_statistics(b->engine);
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["messages"] = static_cast<double>(g_count);
}
BENCHMARK(BM_CollectStatistics)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char **argv) {
    // Our own option first; the rest goes to the benchmark library.
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--count=")) {
            g_count = std::strtoll(argv[i] + 8, nullptr, 10);
            if (g_count <= 0) {
                std::fprintf(stderr, "--count needs a positive number\n");
                return 2;
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bed.reset();
    return 0;
}
