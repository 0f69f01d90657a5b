// libFuzzer target: any bytes as a message's HTML or text must give a
// sanitized body, a page, a plain-text body, a print page and a browser copy
// without a fault; no sanitized body may keep an active element's tag or a
// script address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "ui/reader/html_sanitizer.h"
#include "ui/reader/message_page.h"
#include "ui/reader/print_page.h"

namespace {

bool contains_folded(std::string_view text, std::string_view lower) {
    for (size_t i = 0; i + lower.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < lower.size()) {
            char c = text[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != lower[k]) break;
            ++k;
        }
        if (k == lower.size()) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    const std::string_view input(reinterpret_cast<const char *>(data + 1), size - 1);

    const std::string clean = corvid::sanitize_html(input);
    for (std::string_view p : {"<script", "<iframe", "<object", "<embed", "<form", "javascript:"})
        if (contains_folded(clean, p)) std::abort();

    const std::optional<size_t> start = (flags & 4) ? std::optional<size_t>(input.size() / 2) : std::nullopt;
    const std::string page = corvid::build_web_view_page(input, flags & 1, flags & 2, start);
    const std::string plain = corvid::plain_text_body_html(input);
    const std::string word = corvid::linkify_word(input, flags & 8);

    corvid::MessageView view;
    view.subject = std::string(input.substr(0, input.size() / 3));
    view.html = view.text = std::string(input);
    view.has_html = flags & 16;
    const std::string print = corvid::print_page_html(view, "01.01.2024 00:00");
    const std::string copy = corvid::browser_copy_html(view);

    volatile size_t sink = page.size() + plain.size() + word.size() + print.size() + copy.size();
    (void)sink;
    return 0;
}
