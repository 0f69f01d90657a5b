// The pause of a frame in which the pointer first rests on an attachment
// chip: the file for dragging it out is prepared inside that frame (the
// stored source copied, the part decoded, scanned, written to its drag
// folder). Measured for a 25 MB attachment in base64, as mail carries it;
// without a scanning daemon the scan only finds that none answers.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "headless_window.h"
#include "ui/app/app.h"
#include "ui/reader/attachment_strip.h"

namespace {

// An engine that only answers load_body, with one message.
struct OneBody : corvid::bench::NullEngine {
    explicit OneBody(std::string raw) : raw_(std::move(raw)) {}
    std::optional<std::string> load_body(int64_t) override { return raw_; }

private:
    std::string raw_;
};

std::string message_with_attachment(size_t bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string raw =
        "From: a@x.org\r\nSubject: Big\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nThe file.\r\n--b\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"big.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    uint32_t seed = 1;
    const size_t encoded = bytes / 3 * 4;
    for (size_t i = 0; i < encoded; ++i) {
        seed = seed * 1103515245u + 12345u;
        raw += kAlphabet[(seed >> 16) & 63];
        if (i % 76 == 75) raw += "\r\n";
    }
    return raw + "\r\n--b--\r\n";
}

void BM_PrepareDragFile25MB(benchmark::State &state) {
    char tmpl[] = "/tmp/corvid-bench-XXXXXX";
    const char *dir = ::mkdtemp(tmpl);
    if (!dir) {
        state.SkipWithError("no temporary folder");
        return;
    }
    ::setenv("XDG_CACHE_HOME", dir, 1);
    corvid::App app;
    app.engine = std::make_unique<OneBody>(message_with_attachment(25u << 20));
    for (auto _ : state) {
        app.drag_out_files.clear();
        benchmark::DoNotOptimize(corvid::prepare_drag_file(app, 1, 0, "big.bin"));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PrepareDragFile25MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
