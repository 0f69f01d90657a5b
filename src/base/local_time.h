// Local calendar time: civil-date arithmetic on day numbers, the UTC offset
// the system's time-zone rules give at an instant, and the way back from a
// local wall time to the one instant it names.
//
// The system's rules are read through localtime_r and mktime; they follow
// the TZ variable as of the last refresh_time_zone() (the window calls it
// once per frame, the date texts at every call).
#pragma once

#include <cstdint>
#include <optional>

namespace corvid {

// The range of years the calendar of the display functions represents.
inline constexpr int64_t kCalendarMinYear = -262143, kCalendarMaxYear = 262142;

struct CivilDate {
    int64_t year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    bool operator==(const CivilDate &) const = default;
};

// Days since 1 January 1970 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t year, int month, int day);
CivilDate civil_from_days(int64_t days);
// The weekday of a day number, Monday 0 .. Sunday 6.
int weekday_from_days(int64_t days);
// Division and remainder rounding towards minus infinity.
int64_t floor_div(int64_t a, int64_t b);
int64_t floor_mod(int64_t a, int64_t b);

// Re-reads the TZ variable (tzset), so that the next conversions follow it.
void refresh_time_zone();

// The UTC offset in seconds in force at instant `t` (daylight saving
// included); none when the system cannot convert that instant.
std::optional<int64_t> local_offset(int64_t t);

// An instant as local wall time.
struct LocalTime {
    CivilDate date;
    int hour = 0, minute = 0, second = 0;
    int64_t days = 0;    // the local date as a day number
    int weekday = 0;     // Monday 0 .. Sunday 6
    int64_t offset = 0;  // the UTC offset in force, seconds
};
// The local wall time of `t`; none when the local date lies outside the
// calendar's years or the system cannot convert the instant.
std::optional<LocalTime> to_local(int64_t t);

// The instant whose local wall time is the given one, tried as standard and
// as daylight-saving time (tm_isdst 0 and 1): kept only when exactly one
// instant gives back that wall time. A time skipped by a clock change names
// none, a time repeated by one names two: both give none.
std::optional<int64_t> from_local(int64_t year, int month, int day, int hour, int minute, int second);

}  // namespace corvid
