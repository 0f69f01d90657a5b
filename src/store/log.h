// The system's one log file, "corvidmail.log" in the data folder.
#pragma once

#include <string_view>

namespace corvid {

// The log's file name in the data folder.
inline constexpr std::string_view kLogFileName = "corvidmail.log";

// Appends one line "YYYY-mm-dd HH:MM:SS text" to the log. CR and LF in the
// text are written as "\r" and "\n" so that no text can forge a line. A log
// larger than 1,000,000 bytes is deleted first. Never fails its caller.
void write_log(std::string_view text);

}  // namespace corvid
