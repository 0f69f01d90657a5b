// Speed and memory of the MBOX import: imports an MBOX file into a fresh
// store and reports messages per second, the peak resident memory of the
// process and the largest size the store's write-ahead log reached.
//
//   bench_mbox_import [FILE | --generate-mb=N | --real-sized[=N]] [--iterations=N] [benchmark options]
//
// Without FILE a file of 10,000 small generated messages is used;
// --generate-mb makes one of about N MiB of them instead (2048 for the 2 GB
// case). --real-sized makes N messages (30,000 without N) of about 50 KB as
// mail programs write them: a text and an HTML alternative, every fourth
// with a base64 attachment. The peak memory is the process's own
// (getrusage), measured after the file is made; the log's size is sampled
// every few milliseconds while the import runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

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

// A message of about 50 KB: multipart/mixed holding a text/plain and a
// text/html alternative and, for every fourth message, a base64 attachment
// (a PDF-like file of 40 to 160 KB), so that the file averages ~50 KB a message.
void write_real_sized_message(std::ostream &out, int i) {
    static const char *const kWords[] = {"quarterly", "report", "meeting", "budget", "invoice", "shipment",
                                         "schedule", "review", "contract", "customer", "delivery", "project",
                                         "Привет", "отчет", "срок", "договор", "the", "and", "for", "with"};
    uint32_t seed = static_cast<uint32_t>(i) * 2654435761u + 1;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::string text;
    const size_t text_bytes = 6000 + next() % 6000;
    while (text.size() < text_bytes) {
        for (int w = 0; w < 12; ++w) {
            text += kWords[next() % std::size(kWords)];
            text += ' ';
        }
        text += "\r\n";
    }
    std::string html = "<html><head><style>p{font-family:Arial;margin:0 0 8px}</style></head><body>";
    size_t start = 0;
    for (size_t lf = text.find('\n'); lf != std::string::npos; start = lf + 1, lf = text.find('\n', start))
        html += "<p style=\"color:#333\">" + text.substr(start, lf - start - 1) + "</p>\r\n";
    html += "<table><tr><td><a href=\"https://example.org/track?id=" + std::to_string(i) +
            "\">View online</a></td></tr></table></body></html>\r\n";

    const std::string b = "mix" + std::to_string(i), a = "alt" + std::to_string(i);
    out << "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n"
        << "Return-Path: <sender" << i % 211 << "@example.org>\r\n"
        << "Received: from mail.example.org (mail.example.org [192.0.2." << i % 250 << "])\r\n"
        << "\tby mx.example.net with ESMTPS id " << next() << "; Mon, 1 Jan 2024 10:00:00 +0200\r\n"
        << "From: Sender " << i % 211 << " <sender" << i % 211 << "@example.org>\r\n"
        << "To: Me <me@example.net>, Colleague " << i % 13 << " <c" << i % 13 << "@example.net>\r\n"
        << "Subject: Report number " << i << " \xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82\r\n"
        << "Date: Mon, " << 1 + i % 28 << " Jan 2024 10:" << (i / 60) % 60 << ":" << i % 60 << " +0200\r\n"
        << "Message-ID: <real-" << i << "@example.org>\r\nMIME-Version: 1.0\r\n"
        << "Content-Type: multipart/mixed; boundary=\"" << b << "\"\r\n\r\n"
        << "--" << b << "\r\nContent-Type: multipart/alternative; boundary=\"" << a << "\"\r\n\r\n"
        << "--" << a << "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
        << text << "--" << a << "\r\nContent-Type: text/html; charset=utf-8\r\n"
        << "Content-Transfer-Encoding: 8bit\r\n\r\n" << html << "--" << a << "--\r\n";
    if (i % 4 == 0) {
        const size_t raw_bytes = 40000 + next() % 120000;
        out << "--" << b << "\r\nContent-Type: application/pdf; name=\"report-" << i << ".pdf\"\r\n"
            << "Content-Disposition: attachment; filename=\"report-" << i << ".pdf\"\r\n"
            << "Content-Transfer-Encoding: base64\r\n\r\n";
        static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string line(76, 'A');
        for (size_t done = 0; done < raw_bytes; done += 57) {
            for (char &c : line) c = kB64[next() >> 26];
            out << line << "\r\n";
        }
    }
    out << "--" << b << "--\r\n\n";
}

void write_real_sized_mbox(const fs::path &path, int count) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < count; ++i) write_real_sized_message(out, i);
}

// Samples the size of a file every few milliseconds on a thread of its own
// while it lives; the largest size seen.
class SizeSampler {
public:
    explicit SizeSampler(fs::path path) : path_(std::move(path)), thread_([this] { run(); }) {}
    ~SizeSampler() { stop(); }
    uintmax_t stop() {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
            sample();
        }
        return peak_;
    }

private:
    void sample() {
        std::error_code ec;
        const uintmax_t size = fs::file_size(path_, ec);
        if (!ec) peak_ = std::max(peak_, size);
    }
    void run() {
        while (!stop_) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    fs::path path_;
    std::atomic<bool> stop_{false};
    uintmax_t peak_ = 0;
    std::thread thread_;
};

void BM_ImportMbox(benchmark::State &state) {
    int64_t total = 0;
    uintmax_t peak_wal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path data = make_temp_dir();
        auto conn = open_store((data / "corvidmail.db").string());
        if (!conn) {
            state.SkipWithError(conn.error().c_str());
            return;
        }
        Connection c = std::move(conn).value();
        SizeSampler wal(data / "corvidmail.db-wal");
        state.ResumeTiming();
        const ImportSummary s = import_mbox(DbLock::unshared(c), g_mbox).value();
        state.PauseTiming();
        peak_wal = std::max(peak_wal, wal.stop());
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
    state.counters["peak_wal_MiB"] = static_cast<double>(peak_wal) / (1 << 20);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    uintmax_t generate_mib = 0;
    int real_sized = 0;
    int iterations = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--generate-mb=")) generate_mib = std::strtoull(argv[i] + 14, nullptr, 10);
        else if (arg == "--real-sized") real_sized = 30000;
        else if (arg.starts_with("--real-sized=")) real_sized = std::max(1, std::atoi(argv[i] + 13));
        else if (arg.starts_with("--iterations=")) iterations = std::max(1, std::atoi(argv[i] + 13));
        else g_mbox = argv[i];
    }
    fs::path generated_dir;
    if (g_mbox.empty()) {
        generated_dir = make_temp_dir();
        g_mbox = generated_dir / "Generated.mbox";
        if (real_sized) write_real_sized_mbox(g_mbox, real_sized);
        else write_generated_mbox(g_mbox, 10000, generate_mib << 20);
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
