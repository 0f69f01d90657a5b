// Civil-date arithmetic (days counted from 1970 in 400-year eras) and the
// system's local-time conversions.
#include "base/local_time.h"

#include <ctime>
#include <limits>

namespace corvid {

// Converts between day numbers and civil dates by pure arithmetic, and between instants and local
// wall time through the system's zone rules. to_local adds the offset from local_offset, then
// splits the sum into days and seconds with floor_div. from_local goes the other way through
// mktime and accepts a result when to_local gives the same wall time back. The zone rules are
// process-wide state, renewed by refresh_time_zone.
int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    // C++ division cuts towards zero, so -1 / 86400 is 0; the correction makes it -1, the day
    // before 1970.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

int64_t days_from_civil(int64_t y, int m, int d) {
    // January and February count with the previous year, which puts the leap day at the end of a
    // year starting in March.
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;                                     // 0..399
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;    // 0..365
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;             // 0..146096
    // 1 January 1970 has y 1969, era 4, yoe 369, doy 306 and doe 135080: 584388 + 135080 - 719468
    // = 0.
    return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    // Leap days are taken out before dividing by 365. The last term keeps day 146096 in year 399;
    // without it the result would be 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp runs from 0 for March to 11 for February.
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2), month, day};
}

int weekday_from_days(int64_t days) {
    // 1 January 1970 was a Thursday (3 counted from Monday).
    return static_cast<int>(floor_mod(days + 3, 7));
}

void refresh_time_zone() { ::tzset(); }

std::optional<int64_t> local_offset(int64_t t) {
    if (t < std::numeric_limits<std::time_t>::min() || t > std::numeric_limits<std::time_t>::max())
        return std::nullopt;
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    if (!::localtime_r(&tt, &tm)) return std::nullopt;
    return static_cast<int64_t>(tm.tm_gmtoff);
}

std::optional<LocalTime> to_local(int64_t t) {
    const auto offset = local_offset(t);
    if (!offset) return std::nullopt;
    // Instants this far out are beyond the calendar whatever the offset.
    if (t > std::numeric_limits<int64_t>::max() / 2 || t < std::numeric_limits<int64_t>::min() / 2) return std::nullopt;
    // Cannot overflow, as the check above leaves half the range free for the offset.
    const int64_t local = t + *offset;
    LocalTime out;
    out.days = floor_div(local, 86400);
    // Stays within 0..86399 before 1970 too: local -1 gives day -1 and second 86399, that is
    // 23:59:59.
    const int64_t sec = local - out.days * 86400;
    out.date = civil_from_days(out.days);
    if (out.date.year < kCalendarMinYear || out.date.year > kCalendarMaxYear) return std::nullopt;
    out.hour = static_cast<int>(sec / 3600);
    out.minute = static_cast<int>(sec / 60 % 60);
    out.second = static_cast<int>(sec % 60);
    out.weekday = weekday_from_days(out.days);
    out.offset = *offset;
    return out;
}

std::optional<int64_t> from_local(int64_t year, int month, int day, int hour, int minute, int second) {
    // Also keeps year - 1900 within the int that tm_year takes.
    if (year < kCalendarMinYear || year > kCalendarMaxYear) return std::nullopt;
    std::optional<int64_t> found;
    for (int dst : {0, 1}) {
        // Filled anew for each try, because mktime rewrites the fields it is given.
        std::tm tm{};
        tm.tm_year = static_cast<int>(year - 1900);
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = dst;
        const std::time_t t = ::mktime(&tm);
        // (time_t)-1 is also a real instant; the check below tells a failure from it.
        const auto back = to_local(static_cast<int64_t>(t));
        // mktime normalises instead of refusing, turning 31 April into 1 May, so a changed field
        // rules the try out.
        if (!back || back->date != CivilDate{year, month, day} || back->hour != hour || back->minute != minute ||
            back->second != second)
            continue;
        if (found && *found != static_cast<int64_t>(t)) return std::nullopt;  // two instants
        found = static_cast<int64_t>(t);
    }
    return found;
}

}  // namespace corvid
