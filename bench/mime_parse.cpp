// Message parsing speed: the header summary and the display model over a set
// of messages, in messages per second and megabytes per second.
//
//   bench_mime_parse [FOLDER] [benchmark options]
//
// FOLDER (or the CORVID_BENCH_MAIL_DIR environment variable) is searched
// recursively for .eml files; without one a built-in mixed set is used.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mime/header_summary.h"
#include "mime/message_view.h"

namespace {

// Times two parsers over one set of messages held in memory. main() fills this vector once, from a
// folder or from builtin_set(), before any benchmark starts. Each benchmark passes its parser to
// run(), which walks the whole set in every iteration, so one iteration costs one pass over all
// messages. Benchmark threads read the vector together without a lock, so nothing may change it
// once the benchmarks run.
std::vector<std::string> g_messages;

// A folder that can't be opened leaves ec set and the result empty, which main() reports. An error
// while stepping ends the walk too, but the files read up to then are kept.
std::vector<std::string> load_folder(const std::string &dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The extension is compared exactly, so "a.eml" is taken and "a.EML" is passed over.
        if (!it->is_regular_file() || it->path().extension() != ".eml") continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream data;
        data << in.rdbuf();
        out.push_back(data.str());
    }
    return out;
}

std::string base64_block(size_t bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters stand for three bytes, so 6000 bytes give 8000 characters. The count is a
    // multiple of four, so no '=' padding is needed.
    for (size_t i = 0; i < bytes / 3 * 4; ++i) {
        // 7 and 64 share no factor, so the index visits all 64 letters before it repeats: 3, 10,
        // 17 and so on.
        out.push_back(alphabet[(i * 7 + 3) % 64]);
        if (i % 76 == 75) out += "\r\n";
    }
    return out + "\r\n";
}

// A plain note, a newsletter with HTML and pictures, a Cyrillic message in
// windows-1251, a message with a 200 KB attachment and a delivery report.
std::vector<std::string> builtin_set() {
    std::string para;
    for (int i = 0; i < 40; ++i) para += "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    std::string html = "<html><body><table>";
    for (int i = 0; i < 60; ++i)
        html += "<tr><td><a href=\"https://shop.example/item/" + std::to_string(i) +
                "\">Item &amp; offer " + std::to_string(i) + "</a></td><td><img src=\"cid:p" +
                std::to_string(i % 3) + "\"></td></tr>";
    html += "</table></body></html>";
    const std::string head =
        "From: \"Shop, News\" <news@shop.example>\r\nTo: a@example.org, \"Doe, John\" <j@example.org>\r\n"
        "Subject: =?UTF-8?B?0J7RhNC10YDRgtCw?=\r\nDate: Tue, 1 Jul 2025 10:00:00 +0200\r\n"
        "Message-ID: <x@shop.example>\r\nMIME-Version: 1.0\r\n";
    std::vector<std::string> set;
    set.push_back(head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + para + "\r\n");
    // The alternative part (boundary a) is nested in the related part (boundary r), so the two
    // boundaries must differ.
    std::string news = head + "Content-Type: multipart/related; boundary=r\r\n\r\n--r\r\n"
                              "Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\n"
                              "Content-Type: text/plain\r\n\r\n" + para + "\r\n--a\r\n"
                              "Content-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n--a--\r\n";
    // IDs p0 to p2 match the cid:p0 to cid:p2 links in the HTML, which picks them with i % 3.
    for (int i = 0; i < 3; ++i)
        news += "--r\r\nContent-Type: image/png\r\nContent-ID: <p" + std::to_string(i) +
                ">\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64_block(6000);
    set.push_back(news + "--r--\r\n");
    std::string cyr;
    // 0xC0 to 0xDF are the capital letters А to Я in windows-1251. As raw bytes they aren't valid
    // UTF-8, so the text can be read only through the declared charset.
    for (int i = 0; i < 400; ++i) cyr += static_cast<char>(0xC0 + i % 32);
    set.push_back("From: a@example.bg\r\nSubject: =?windows-1251?B?z/Do4uXy?=\r\n"
                  "Content-Type: text/plain; charset=windows-1251\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
                  cyr + "\r\n");
    set.push_back(head + "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\n" +
                  para + "\r\n--m\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
                         "Content-Disposition: attachment\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                  base64_block(200000) + "--m--\r\n");
    set.push_back("From: daemon@mx.example\r\nSubject: Undelivered\r\n"
                  "Content-Type: multipart/report; report-type=delivery-status; boundary=d\r\n\r\n"
                  "--d\r\nContent-Type: text/plain\r\n\r\nFailed.\r\n--d\r\nContent-Type: message/delivery-status\r\n\r\n"
                  "Reporting-MTA: dns; mx\r\n\r\nFinal-Recipient: rfc822; r@x\r\nAction: failed\r\n"
                  "--d\r\nContent-Type: text/rfc822-headers\r\n\r\nSubject: Offer\r\n--d--\r\n");
    return set;
}

template <class Parse>
void run(benchmark::State &state, Parse parse) {
    // Size of one pass over the set; the rates below multiply it by the iterations.
    size_t bytes = 0;
    for (const auto &m : g_messages) bytes += m.size();
    for (auto _ : state) {
        for (const auto &m : g_messages) benchmark::DoNotOptimize(parse(m));
    }
    const double runs = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    // kIsRate divides by the elapsed time, and counters add up over threads, so this is the joint
    // rate. With 5 messages and 200 iterations in 2 seconds on one thread it shows 500 messages
    // per second.
    state.counters["messages/s"] =
        benchmark::Counter(runs * static_cast<double>(g_messages.size()), benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(runs * static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

void BM_SummarizeMessage(benchmark::State &state) {
    run(state, [](const std::string &m) { return corvid::summarize_message(m); });
}
void BM_ParseMessageView(benchmark::State &state) {
    run(state, [](const std::string &m) { return corvid::parse_message_view(m, 1, 0, 0); });
}
// Also on 1 to 8 threads at once, as the import's workers summarise: shows how
// far parsing scales before shared locks (GLib's, the charset converters') bite.
BENCHMARK(BM_SummarizeMessage)->Unit(benchmark::kMillisecond)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_ParseMessageView)->Unit(benchmark::kMillisecond)->ThreadRange(1, 8)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    std::string dir;
    // Read first, so that a folder on the command line replaces it.
    if (const char *env = std::getenv("CORVID_BENCH_MAIL_DIR")) dir = env;
    // A first argument that is not an option names the folder.
    if (argc > 1 && argv[1][0] != '-') {
        // Drops the folder from argv, because ReportUnrecognizedArguments() below would end the
        // run on it. {prog, mail, --opt} with argc 3 becomes {prog, --opt} with argc 2.
        dir = argv[1];
        for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    }
    if (!dir.empty()) {
        g_messages = load_folder(dir);
        if (g_messages.empty()) {
            std::fprintf(stderr, "no .eml files under %s\n", dir.c_str());
            return 1;
        }
    } else {
        g_messages = builtin_set();
    }
    std::fprintf(stderr, "%zu messages\n", g_messages.size());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
