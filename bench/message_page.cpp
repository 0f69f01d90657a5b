// The message page: the sanitizer and the page builder (sanitizing, the link
// pass and the assembly) over a 20 KB newsletter, a 2 MB HTML message, a
// long plain-text message and two hostile bodies. A page is built on the
// window's thread when the message or its image choice changes, so one
// build of an ordinary message must stay well inside a 16 ms frame.
#include <benchmark/benchmark.h>

#include <string>

#include "ui/reader/html_sanitizer.h"
#include "ui/reader/message_page.h"

namespace {

// A newsletter of about `bytes`: a style sheet, tables of offers with links
// and pictures, paragraphs with bare addresses, a tracking pixel and a few
// handlers of the kind such mail carries.
std::string newsletter(size_t bytes) {
    std::string html =
        "<!DOCTYPE html><html><head><title>Offers</title><style>td{padding:4px} .b{color:#333}</style></head>"
        "<body onload=\"track()\"><table width=\"100%\">";
    for (int i = 0; html.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        html += "<tr><td class=\"b\"><a href=\"https://shop.example/item/" + n + "?utm_source=mail&amp;id=" + n +
                "\" onclick=\"return t(" + n + ")\">Offer &amp; deal " + n +
                "</a></td><td><img src=\"https://cdn.example/p/" + n +
                ".png\" alt=\"\"></td></tr><tr><td colspan=\"2\">Write to help@shop.example or see "
                "www.shop.example/terms for the rules of offer " + n + ". Цени с ДДС.</td></tr>";
    }
    html += "</table><img src=\"https://t.example/open.gif\" width=1 height=1></body></html>";
    return html;
}

void BM_SanitizeNewsletter20K(benchmark::State &state) {
    const std::string html = newsletter(20'000);
    for (auto _ : state) benchmark::DoNotOptimize(corvid::sanitize_html(html));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_SanitizeNewsletter20K)->Unit(benchmark::kMicrosecond);

void BM_PageNewsletter20K(benchmark::State &state) {
    const std::string html = newsletter(20'000);
    for (auto _ : state) benchmark::DoNotOptimize(corvid::build_web_view_page(html, true, false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_PageNewsletter20K)->Unit(benchmark::kMicrosecond);

void BM_PageHtml2MB(benchmark::State &state) {
    const std::string html = newsletter(2'000'000);
    for (auto _ : state) benchmark::DoNotOptimize(corvid::build_web_view_page(html, false, true));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_PageHtml2MB)->Unit(benchmark::kMillisecond);

void BM_PagePlainText200K(benchmark::State &state) {
    std::string text;
    while (text.size() < 200'000)
        text += "> Quoted line of an earlier message, see https://example.org/a/b?c=d for it.\r\n"
                "An answer with a word, two  spaces and mail to ana@example.org.\r\n";
    for (auto _ : state) {
        const std::string body = corvid::plain_text_body_html(text);
        benchmark::DoNotOptimize(corvid::build_web_view_page(body, true, false, std::nullopt));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PagePlainText200K)->Unit(benchmark::kMillisecond);

void BM_SanitizeUnclosedScripts2MB(benchmark::State &state) {
    std::string html;
    while (html.size() < 2'000'000) html += "<script>";
    for (auto _ : state) benchmark::DoNotOptimize(corvid::sanitize_html(html));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_SanitizeUnclosedScripts2MB)->Unit(benchmark::kMillisecond);

void BM_SanitizeNestedLayers10K(benchmark::State &state) {
    std::string html;
    for (int i = 0; i < 10'000; ++i) html += "<scr";
    html += "<iframe></iframe>";
    for (int i = 0; i < 10'000; ++i) html += "ipt>";
    for (auto _ : state) benchmark::DoNotOptimize(corvid::sanitize_html(html));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_SanitizeNestedLayers10K)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
