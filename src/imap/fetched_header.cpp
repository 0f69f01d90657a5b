// Reading a header FETCH answer into the stored summary: flags, internal
// date and the attachment mark.
#include "imap/fetched_header.h"

#include <array>
#include <charconv>

#include "base/utf8.h"

namespace corvid {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last, so January and February belong
    // to the year before.
    y -= m <= 2;
    // An era is 400 years or 146097 days. The 399 makes the division round down for negative
    // years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // 17 July 1996 has era 4, year of era 396 and day of year (153 * 4 + 2) / 5 + 16 = 138, which
    // makes day of era 144774. The result is 4 * 146097 + 144774 - 719468 = 9694.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reads exactly `width` digits at `pos` (or 1 to `width` when `loose`).
std::optional<int> read_number(std::string_view text, size_t &pos, size_t width, bool loose = false) {
    // The position moves only on success, past the digits read. A strict width of 2 refuses "7:"
    // but takes "07"; loose takes both. Callers ask for at most 4 digits, so the int cannot
    // overflow.
    size_t end = pos;
    while (end < text.size() && end - pos < width && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == pos || (!loose && end - pos != width)) return std::nullopt;
    int value = 0;
    std::from_chars(text.data() + pos, text.data() + end, value);
    pos = end;
    return value;
}

bool expect(std::string_view text, size_t &pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

MessageFlags fetch_flags(const FetchedHeader &answer) {
    MessageFlags out;
    for (const auto &flag : answer.flags) {
        if (iequals_ascii(flag, "\\Seen")) out.seen = true;
        else if (iequals_ascii(flag, "\\Flagged")) out.flagged = true;
        else if (iequals_ascii(flag, "\\Answered")) out.answered = true;
    }
    return out;
}

// Reads strictly from left to right, each step moving the shared position, and gives none at the
// first thing that does not fit, including text left over after the zone.
std::optional<int64_t> parse_internal_date(std::string_view text) {
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    size_t pos = 0;
    if (pos < text.size() && text[pos] == ' ') ++pos;
    const auto day = read_number(text, pos, 2, true);
    // The length test makes sure three characters are there, so the month name is whole and the
    // position stays inside the text.
    if (!day || !expect(text, pos, '-') || pos + 3 > text.size()) return std::nullopt;
    const std::string month_name = ascii_lower(text.substr(pos, 3));
    pos += 3;
    // Month 0 stands for a name not found in the table.
    unsigned month = 0;
    for (unsigned i = 0; i < kMonths.size(); ++i) {
        if (kMonths[i] == month_name) month = i + 1;
    }
    if (month == 0 || !expect(text, pos, '-')) return std::nullopt;
    const auto year = read_number(text, pos, 4);
    if (!year || !expect(text, pos, ' ')) return std::nullopt;
    const auto hour = read_number(text, pos, 2);
    if (!hour || !expect(text, pos, ':')) return std::nullopt;
    const auto minute = read_number(text, pos, 2);
    if (!minute || !expect(text, pos, ':')) return std::nullopt;
    const auto second = read_number(text, pos, 2);
    // The bound is tested here because the next line reads the sign without a check of its own.
    if (!second || !expect(text, pos, ' ') || pos >= text.size()) return std::nullopt;
    const char sign = text[pos++];
    if (sign != '+' && sign != '-') return std::nullopt;
    const auto zone = read_number(text, pos, 4);
    if (!zone || pos != text.size()) return std::nullopt;
    // Ranges are checked only once all has been read. Second 60 is let through for leap seconds
    // and counts as the first second of the next minute.
    if (*day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60 || *zone % 100 > 59)
        return std::nullopt;

    // The zone is hours and minutes in one number: 0700 gives 7 * 3600 = 25200. The offset is
    // subtracted, so "17-Jul-1996 02:44:25 -0700" becomes 837571465 + 25200 = 837596665.
    const int64_t offset = (*zone / 100 * 3600 + *zone % 100 * 60) * (sign == '-' ? -1 : 1);
    return days_from_civil(*year, month, static_cast<unsigned>(*day)) * 86400 + *hour * 3600 + *minute * 60 +
           *second - offset;
}

bool header_shows_attachments(std::string_view header) {
    // ASCII lower-casing finds the same words that lower-casing the decoded
    // text would: no other letter lower-cases into these.
    const std::string lower = ascii_lower(header);
    // A plain search over the whole block, not a parse of Content-Type, so the words count in
    // whichever header field they stand.
    return lower.find("multipart/mixed") != std::string::npos ||
           lower.find("multipart/report") != std::string::npos;
}

MessageSummary complete_fetched_summary(const FetchedHeader &answer, const HeaderSummary &summary) {
    MessageSummary out = message_summary_from(summary);
    out.uid = answer.uid.value_or(0);
    out.size = answer.size.value_or(0);
    const MessageFlags flags = fetch_flags(answer);
    out.seen = flags.seen;
    out.flagged = flags.flagged;
    out.answered = flags.answered;
    // Date 0 means the header gave none, and only then is the internal date read. It must run
    // after the summary has been copied into out.
    if (out.date == 0 && answer.internal_date) out.date = parse_internal_date(*answer.internal_date).value_or(0);
    // A missing header block is searched as empty text and gives false.
    out.has_att = header_shows_attachments(answer.header.value_or(std::string()));
    return out;
}

}  // namespace corvid
