// Local date texts written digit by digit, and labels cut to a width.
#include "ui/kit/date_text.h"

#include <atomic>
#include <limits>

#include "base/local_time.h"
#include "base/text.h"
#include "base/time.h"
#include "base/utf8.h"
#include "ui/kit/drawn_text.h"

namespace corvid {
namespace {

// Turns Unix times into short local texts and cuts labels to a width. The formatters call
// refresh_time_zone before to_local, and a time that to_local cannot convert gives an empty text.
// The one-argument format_list_date reads wall_now, so the pinned value in g_pinned also decides
// what counts as today. cut_to_width only builds a string; show_truncated_label passes it on to
// text_label, which draws it.
constexpr int64_t kNotPinned = std::numeric_limits<int64_t>::min();
std::atomic<int64_t> g_pinned{kNotPinned};

void two_digits(std::string &out, int v) {
    // Keeps the last two digits with a leading zero, for v of 0 or more: 7 gives "07", 123 gives
    // "23".
    out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

std::string date_dmy(const LocalTime &l) {
    std::string out;
    two_digits(out, l.date.day);
    out.push_back('.');
    two_digits(out, l.date.month);
    out.push_back('.');
    out += year_text(l.date.year);
    return out;
}

std::string clock_hm(const LocalTime &l) {
    std::string out;
    two_digits(out, l.hour);
    out.push_back(':');
    two_digits(out, l.minute);
    return out;
}

}  // namespace

int64_t wall_now() {
    const int64_t pinned = g_pinned.load();
    return pinned == kNotPinned ? now_unix() : pinned;
}

// The lowest int64_t marks "no pin", so pinning to that very value gives the system clock back.
void pin_wall_clock(std::optional<int64_t> t) { g_pinned.store(t ? *t : kNotPinned); }

std::string year_text(int64_t year) {
    const bool plain = year >= 0 && year <= 9999;
    const uint64_t v = year < 0 ? static_cast<uint64_t>(-year) : static_cast<uint64_t>(year);
    std::string digits = std::to_string(v);
    // The padding comes before the sign, which is not counted in the four digits: -5 becomes "5",
    // "0005", then "-0005".
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    if (plain) return digits;
    return (year < 0 ? "-" : "+") + digits;
}

std::string format_date_time(int64_t t) {
    refresh_time_zone();
    const auto l = to_local(t);
    if (!l) return {};
    return date_dmy(*l) + " " + clock_hm(*l);
}

std::string format_list_date(int64_t t) { return format_list_date(t, wall_now()); }

std::string format_list_date(int64_t t, int64_t now) {
    refresh_time_zone();
    const auto l = to_local(t), n = to_local(now);
    if (!l || !n) return {};
    // Compares local day numbers, not elapsed time: at 00:10, a time of 23:50 the evening before
    // already shows as a date.
    if (l->days == n->days) return clock_hm(*l);
    if (l->date.year == n->date.year) {
        static const char *const en[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        static const char *const bg[12] = {"яну", "фев", "мар", "апр", "май", "юни",
                                           "юли", "авг", "сеп", "окт", "ное", "дек"};
        const int m = l->date.month - 1;
        return std::to_string(l->date.day) + " " + tr(bg[m], en[m]);
    }
    return date_dmy(*l);
}

std::string cut_to_width(ImFont *font, float size, std::string_view text, float max_width) {
    if (!font) font = ImGui::GetFont();
    if (size <= 0) size = ImGui::GetFontSize();
    const float limit = std::max(max_width, 10.f);
    const float scale = size / font->FontSize;
    std::string line;
    line.reserve(text.size());
    for (char c : text) line.push_back(c == '\n' || c == '\r' || c == '\t' ? ' ' : c);
    // Walk the characters until the line is too wide; remember where a cut
    // that leaves room for the ellipsis would go.
    static const std::string ellipsis = "\u2026";
    const float ellipsis_w = font->CalcTextSizeA(size, FLT_MAX, 0, ellipsis.c_str()).x;
    float width = 0;
    size_t cut = 0;
    for (size_t i = 0; i < line.size();) {
        // utf8_next moves i past the character, so cut, taken from i below, falls between
        // characters and never inside one.
        const char32_t c = utf8_next(line, i);
        const ImWchar w = c > 0xFFFF ? static_cast<ImWchar>(0xFFFD) : static_cast<ImWchar>(c);
        width += font->GetCharAdvance(w) * scale;
        // Example with limit 50, ellipsis 8 and characters 10 wide: after four, 40 + 8 fits and
        // cut stands there; after five, 50 still fits without an ellipsis, so a five-character
        // text comes back whole; a sixth makes 60 and returns four characters plus the ellipsis.
        if (width + ellipsis_w <= limit) cut = i;
        if (width > limit) return line.substr(0, cut) + ellipsis;
    }
    return line;
}

ItemResponse show_truncated_label(std::string_view text, ImFont *font, float size, Rgba colour, float max_width) {
    const std::string cut = cut_to_width(font, size, text, max_width);
    return text_label(cut, font, size, &colour);
}

}  // namespace corvid
