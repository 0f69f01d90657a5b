// The window's date texts and cut labels: the full local date and time, the
// short date of a list row, a one-line label cut with "…", and the one wall
// clock every view reads (tests pin it).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/kit/theme.h"

namespace corvid {

// The present in Unix seconds as the views read it: the system clock, or the
// time a test pinned.
int64_t wall_now();
// Pins wall_now() to `t`; nullopt gives the system clock back. Tests only.
void pin_wall_clock(std::optional<int64_t> t);

// "%d.%m.%Y %H:%M" of `t` in local time, digits written by hand (no locale);
// "" when the local date lies outside the calendar's years.
std::string format_date_time(int64_t t);
// The date column of a list row: "%H:%M" for a time of today, "5 Mar" (the
// month in the interface language) earlier or later in the current year,
// else "%d.%m.%Y"; "" out of range. `now` defaults to wall_now().
std::string format_list_date(int64_t t);
std::string format_list_date(int64_t t, int64_t now);
// A four-digit year with its sign beyond 0..9999 ("+12345", "-0005").
std::string year_text(int64_t year);

// `text` on one line (line feeds, carriage returns and tabs become blanks),
// cut at the end with "…" so that it fits max(max_width, 10) points in
// `font` at `size`; whole when it fits.
std::string cut_to_width(ImFont *font, float size, std::string_view text, float max_width);

// The cut text as a label item at the layout cursor (see text_label);
// returns its response for hover texts and clicks. An empty text adds an
// empty label.
ItemResponse show_truncated_label(std::string_view text, ImFont *font, float size, Rgba colour, float max_width);

}  // namespace corvid
