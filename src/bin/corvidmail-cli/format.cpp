// JSON layouts, date text and text columns of the companion's output.
#include "bin/corvidmail-cli/format.h"

#include <fmt/format.h>

#include <ctime>

#include "base/cert_detail.h"
#include "base/utf8.h"

namespace corvid::cli {

// The writer does not throw for the values the commands build (invalid UTF-8
// is replaced); should it fail all the same, the document is empty.
std::string pretty_json(const Json &value) {
    try {
        return value.dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const Json::exception &) {
        return {};
    }
}

std::string compact_json(const Json &value) {
    try {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const Json::exception &) {
        return {};
    }
}

std::string local_time_text(int64_t unix_seconds) {
    // Keeps the conversion inside what time_t and struct tm can hold; the
    // year check below does the precise cut.
    constexpr int64_t kBound = int64_t{400} * 1000 * 366 * 86400;
    if (unix_seconds < -kBound || unix_seconds > kBound) return {};
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return {};
    const long year = static_cast<long>(tm.tm_year) + 1900;
    if (year < 1 || year > 9999) return {};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
}

std::string plain_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = utf8_next(text, pos);
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            out += ' ';
        } else {
            utf8_append(out, cp);
        }
    }
    return out;
}

std::string align_left(std::string_view text, size_t width) {
    std::string out(text);
    const size_t len = utf8_length(text);
    if (len < width) out.append(width - len, ' ');
    return out;
}

std::string align_right(std::string_view text, size_t width) {
    const size_t len = utf8_length(text);
    std::string out;
    if (len < width) out.append(width - len, ' ');
    out += text;
    return out;
}

std::string fit(std::string_view text, size_t width) {
    return align_left(utf8_prefix(text, width), width);
}

std::string shown_error(std::string_view text) {
    std::string shown(text);
    while (shown.find(kCertMarker) != std::string::npos) shown = strip_cert_detail(shown);
    return shown;
}

}  // namespace corvid::cli
