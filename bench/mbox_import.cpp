// Speed of the MBOX import: imports the MBOX file given as the first
// argument (after Google Benchmark's own options) into a fresh store, or a
// generated file of 10,000 messages without one, and reports messages per
// second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

// A plausible mailbox: varied senders, subjects, sizes, a few quoted
// "From " lines and some HTML alternatives.
void write_generated_mbox(const fs::path &path, int count) {
    std::ofstream out(path, std::ios::binary);
    std::string para;
    for (int i = 0; i < 12; ++i) para += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod. ";
    for (int i = 0; i < count; ++i) {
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
}
BENCHMARK(BM_ImportMbox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    fs::path generated_dir;
    if (argc > 1) {
        g_mbox = argv[1];
    } else {
        generated_dir = make_temp_dir();
        g_mbox = generated_dir / "Generated.mbox";
        write_generated_mbox(g_mbox, 10000);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!generated_dir.empty()) {
        std::error_code ec;
        fs::remove_all(generated_dir, ec);
    }
    return 0;
}
