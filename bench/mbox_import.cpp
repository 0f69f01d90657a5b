// Speed and memory of the MBOX import: imports an MBOX file into a fresh
// store and reports messages per second and the peak resident memory of the
// process.
//
//   bench_mbox_import [FILE | --generate-mb=N] [--iterations=N] [benchmark options]
//
// Without FILE a file of 10,000 generated messages is used; --generate-mb
// makes one of about N MiB instead (2048 for the 2 GB case). The peak memory
// is the process's own (getrusage), measured after the file is made.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "import/mail_import.h"
#include "store/schema.h"

namespace fs = std::filesystem;
using namespace corvid;

namespace {

fs::path g_mbox;

fs::path make_temp_dir() {
    std::string tmpl = (fs::temp_directory_path() / "corvid-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return tmpl;
}

// Peak resident memory of this process so far, in MiB.
double peak_rss_mib() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// A plausible mailbox: varied senders, subjects, sizes, a few quoted
// "From " lines and some HTML alternatives; `count` messages, or as many as
// reach `min_bytes` when that is given.
void write_generated_mbox(const fs::path &path, int count, uintmax_t min_bytes = 0) {
    std::ofstream out(path, std::ios::binary);
    std::string para;
    for (int i = 0; i < 12; ++i) para += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod. ";
    for (int i = 0; min_bytes ? static_cast<uintmax_t>(out.tellp()) < min_bytes : i < count; ++i) {
        out << "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n";
        out << "From: Sender " << i % 97 << " <sender" << i % 97 << "@example.org>\r\n"
            << "To: Me <me@example.net>, Colleague " << i % 13 << " <c" << i % 13 << "@example.net>\r\n"
            << "Subject: Report number " << i << " \xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82\r\n"
            << "Date: Mon, " << 1 + i % 28 << " Jan 2024 10:" << (i / 60) % 60 << ":" << i % 60 << " +0200\r\n"
            << "Message-ID: <bench-" << i << "@example.org>\r\nMIME-Version: 1.0\r\n";
        if (i % 3 == 0) {
            out << "Content-Type: multipart/alternative; boundary=\"b" << i << "\"\r\n\r\n"
                << "--b" << i << "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" << para << "\r\n"
                << "--b" << i << "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>" << para << "</p>\r\n"
                << "--b" << i << "--\r\n";
        } else {
            out << "Content-Type: text/plain; charset=utf-8\r\n\r\n";
            for (int p = 0; p <= i % 4; ++p) out << para << "\r\n";
            if (i % 10 == 0) out << ">From the archive\r\n";
        }
        out << "\n";
    }
}

void BM_ImportMbox(benchmark::State &state) {
    int64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path data = make_temp_dir();
        auto conn = open_store((data / "corvidmail.db").string());
        if (!conn) {
            state.SkipWithError(conn.error().c_str());
            return;
        }
        Connection c = std::move(conn).value();
        state.ResumeTiming();
        const ImportSummary s = import_mbox(DbLock::unshared(c), g_mbox);
        state.PauseTiming();
        if (!s.errors.empty()) state.SkipWithError(s.errors.front().c_str());
        total += s.messages;
        c.close();
        std::error_code ec;
        fs::remove_all(data, ec);
        state.ResumeTiming();
    }
    state.counters["messages"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    uintmax_t generate_mib = 0;
    int iterations = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--generate-mb=")) generate_mib = std::strtoull(argv[i] + 14, nullptr, 10);
        else if (arg.starts_with("--iterations=")) iterations = std::max(1, std::atoi(argv[i] + 13));
        else g_mbox = argv[i];
    }
    fs::path generated_dir;
    if (g_mbox.empty()) {
        generated_dir = make_temp_dir();
        g_mbox = generated_dir / "Generated.mbox";
        write_generated_mbox(g_mbox, 10000, generate_mib << 20);
    }
    std::printf("file: %s, %.1f MiB; peak memory before the import: %.1f MiB\n", g_mbox.c_str(),
                static_cast<double>(fs::file_size(g_mbox)) / (1 << 20), peak_rss_mib());
    benchmark::RegisterBenchmark("BM_ImportMbox", BM_ImportMbox)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(iterations);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!generated_dir.empty()) {
        std::error_code ec;
        fs::remove_all(generated_dir, ec);
    }
    return 0;
}
