// Framing one large IMAP response as the session receives it, in 4 KiB
// reads: a response of many small literals and a line without end, each
// 64 MiB. The framer resumes where its last scan stopped, so the time grows
// with the response's size, not with its square.
//
//   bench_imap_framer [benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "imap/response.h"

namespace {

constexpr size_t kRead = 4096;

// "* 1 FETCH (X {10}\r\n0123456789 X {10}\r\n... Y)\r\n" of about `size` bytes.
std::string small_literals(size_t size) {
    std::string out = "* 1 FETCH (";
    while (out.size() < size) out += "X {10}\r\n0123456789 ";
    out += "Y)\r\n";
    return out;
}

// Bytes without a line end: the framer can only say it needs more.
std::string line_without_end(size_t size) { return std::string(size, 'x'); }

const std::string &cached(std::string (*make)(size_t), size_t size) {
    static std::map<std::pair<std::string (*)(size_t), size_t>, std::string> made;
    auto [it, fresh] = made.try_emplace({make, size});
    if (fresh) it->second = make(size);
    return it->second;
}

// Feeds the bytes to one framer the way the read loop does: 4 KiB more each time.
void frame_in_reads(benchmark::State &state, const std::string &bytes) {
    for (auto _ : state) {
        corvid::ImapFramer framer;
        corvid::Frame f;
        for (size_t n = std::min(kRead, bytes.size());; n = std::min(n + kRead, bytes.size())) {
            f = framer.scan(std::string_view(bytes).substr(0, n));
            if (f.state != corvid::Frame::State::NeedMore || n == bytes.size()) break;
        }
        benchmark::DoNotOptimize(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_SmallLiterals(benchmark::State &state) {
    frame_in_reads(state, cached(small_literals, static_cast<size_t>(state.range(0)) << 20));
}

void BM_LineWithoutEnd(benchmark::State &state) {
    frame_in_reads(state, cached(line_without_end, static_cast<size_t>(state.range(0)) << 20));
}

}  // namespace

BENCHMARK(BM_SmallLiterals)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineWithoutEnd)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
