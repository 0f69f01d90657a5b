// Store throughput: inserting generated messages in batches, the newest
// 1,000 of a folder, and a full-text search for one word.
//
//   bench_store_records [--count=N] [--word=W] [benchmark options]
//
// N messages (default 100,000) are inserted in transactions of 1,000; the
// list and search run on the database that the insert left behind. The
// default word "invoice" is in about 2% of the messages.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "store/folders.h"
#include "store/message_list.h"
#include "store/messages.h"
#include "store/schema.h"

namespace {

using namespace corvid;

// Written by main while it reads the options, before any benchmark runs, and only read after that.
// A change in the middle of a run would leave the shared store with a different size from the one
// reported.
int64_t g_count = 100000;
std::string g_word = "invoice";
constexpr int64_t kBatch = 1000;

// The default search word is deliberately absent here: if it were listed, most messages would
// contain it and the share that fill sets would be lost.
constexpr std::string_view kWords[] = {
    "meeting", "report",  "budget",  "schedule", "project", "draft",   "review",  "quarter", "client",
    "server",  "release", "holiday", "lunch",    "travel",  "offer",   "contract", "update", "summary",
    "plan",    "notes",   "café",    "résumé",   "задача",  "среща",   "отчет",   "проект", "minutes",
    "agenda",  "deadline", "weekly", "team",     "design",  "payment", "order",   "ticket"};
constexpr std::string_view kNames[] = {"Ann Lee", "Bo Chan", "", "Петър Иванов", "Zoë Ålander", "Carl Diaz"};

// One folder database in a temporary directory, removed at exit.
struct Store {
    std::filesystem::path dir;
    Connection conn;
    std::vector<int64_t> folders;
    // Set only after the last COMMIT, so a store whose fill failed part way is not taken for a
    // complete one.
    bool filled = false;

    // The connection closes before its files are deleted. The error_code form of remove_all keeps
    // a failed deletion from throwing out of the destructor.
    ~Store() {
        conn.close();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Shared by the benchmarks: the insert benchmark leaves its store here and the two queries reuse
// it.
std::unique_ptr<Store> g_store;

// n words: one in five from the common words above, the others from a
// vocabulary of 5,000 made-up terms.
std::string words(std::mt19937_64 &rng, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i) out += ' ';
        if (rng() % 5 == 0)
            out += kWords[rng() % std::size(kWords)];
        else
            fmt::format_to(std::back_inserter(out), "lex{}", rng() % 5000);
    }
    return out;
}

std::unique_ptr<Store> new_store() {
    auto s = std::make_unique<Store>();
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvid-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so dir can be set only after
    // it succeeds.
    if (!::mkdtemp(tmpl.data())) return nullptr;
    s->dir = tmpl;
    auto conn = open_store((s->dir / "mail.db").string());
    if (!conn) {
        std::fprintf(stderr, "open: %s\n", conn.error().c_str());
        return nullptr;
    }
    s->conn = std::move(conn).value();
    const auto db = DbLock::unshared(s->conn);
    // INBOX must stay first: fill and BM_ListNewest1000 both take folders[0] as the inbox.
    for (auto [path, role] : {std::pair{"INBOX", "inbox"}, {"Sent", "sent"}, {"Archive", "archive"},
                              {"Lists", ""}, {"Trash", "trash"}}) {
        auto id = upsert_folder(db, 1, path, path, "/", role, false);
        if (!id) {
            std::fprintf(stderr, "folder: %s\n", id.error().c_str());
            return nullptr;
        }
        s->folders.push_back(*id);
    }
    return s;
}

// Inserts g_count generated messages, 60% into the inbox.
bool fill(Store &s) {
    const auto db = DbLock::unshared(s.conn);
    // The fixed seed gives every run with the same count the same messages, which keeps timings
    // comparable.
    std::mt19937_64 rng(42);
    std::vector<int64_t> next_uid(s.folders.size(), 1);
    int64_t date = 1600000000;
    // Only the inner loop advances done, so the last transaction may be short: a count of 2,500
    // commits 1,000, 1,000 and 500.
    for (int64_t done = 0; done < g_count;) {
        if (!s.conn.exec("BEGIN")) return false;
        for (int64_t i = 0; i < kBatch && done < g_count; ++i, ++done) {
            // Draws 0 to 5 pick the inbox; 6 to 9 pick one of the other four folders, about 10%
            // each. This needs at least two folders, or the modulo would be by zero.
            const size_t f = rng() % 10 < 6 ? 0 : 1 + rng() % (s.folders.size() - 1);
            MessageSummary m;
            m.uid = next_uid[f]++;
            m.msgid = fmt::format("m{}@bench.example", done);
            m.subject = words(rng, 3 + static_cast<int>(rng() % 4));
            m.from_name = std::string(kNames[rng() % std::size(kNames)]);
            m.from_addr = fmt::format("user{}@example.org", rng() % 500);
            m.to_list = "me@example.org";
            // Dates never go backwards but may repeat, as a step is 0 to 599 seconds; the messages
            // inserted last are the newest.
            date += static_cast<int64_t>(rng() % 600);
            m.date = date;
            m.body_text = words(rng, 40 + static_cast<int>(rng() % 80));
            if (rng() % 50 == 0) m.body_text += " invoice";  // about 2% of the messages
            // The word list has multi-byte letters, so a plain cut at 180 bytes could split one.
            m.snippet = std::string(utf8_prefix(m.body_text, 180));
            m.size = static_cast<int64_t>(m.body_text.size()) + 800;
            m.seen = rng() % 4 != 0;
            if (!insert_message(db, 1, s.folders[f], m, std::nullopt)) return false;
        }
        if (!s.conn.exec("COMMIT")) return false;
    }
    s.filled = true;
    return true;
}

// Builds the store when the insert benchmark was filtered out or failed. After a failure the
// unfilled store stays in g_store, and the next call starts afresh.
Store *filled_store() {
    if (!g_store || !g_store->filled) {
        g_store = new_store();
        if (!g_store || !fill(*g_store)) return nullptr;
    }
    return g_store.get();
}

void BM_InsertMessages(benchmark::State &state) {
    for (auto _ : state) {
        // Deleting the old store and creating the new one stay outside the measured time.
        state.PauseTiming();
        g_store.reset();
        g_store = new_store();
        if (!g_store) {
            state.SkipWithError("cannot create the database");
            return;
        }
        state.ResumeTiming();
        if (!fill(*g_store)) {
            state.SkipWithError("insert failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * g_count);
    state.counters["messages"] = static_cast<double>(g_count);
}
// One iteration already inserts all g_count messages. Wall time is used because waiting for the
// disk does not show up as processor time.
BENCHMARK(BM_InsertMessages)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Times one list query over the filled store; reports the rows it returned.
void run_list_query(benchmark::State &state, ListFilter (*filter)(const Store &), const std::string &search,
                    int limit) {
    Store *s = filled_store();
    if (!s) {
        state.SkipWithError("no database");
        return;
    }
    const auto db = DbLock::unshared(s->conn);
    size_t rows = 0;
    for (auto _ : state) {
        auto list = list_messages(db, filter(*s), search, SortOrder::DateDesc, limit);
        rows = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_ListNewest1000(benchmark::State &state) {
    run_list_query(state, [](const Store &s) { return ListFilter::folder(s.folders[0]); }, "", 1000);
}
BENCHMARK(BM_ListNewest1000)->Unit(benchmark::kMicrosecond);

void BM_SearchWord(benchmark::State &state) {
    // By default about 2,000 messages hold the word, some 1,200 of them in INBOX, so the limit of
    // 30,000 cuts nothing off.
    run_list_query(state, [](const Store &) { return ListFilter::all_inboxes(); }, g_word, 30000);
    state.SetLabel(g_word);
}
BENCHMARK(BM_SearchWord)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // Our own options first; the rest goes to the benchmark library.
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--count=")) {
            // Text that is not a number parses as 0 and is refused below.
            g_count = std::strtoll(argv[i] + 8, nullptr, 10);
            if (g_count <= 0) {
                std::fprintf(stderr, "--count needs a positive number\n");
                return 2;
            }
        } else if (arg.starts_with("--word=")) {
            g_word = std::string(arg.substr(7));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    // Initialize takes out the options it knows and lowers n; whatever remains besides the program
    // name is a mistyped option.
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closes the database and removes its directory before main returns, not during static
    // destruction.
    g_store.reset();
    return 0;
}
