// The MBOX format: splitting a file into messages and writing messages into
// one, with "From " lines of the messages quoted by a leading '>'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// The separator line written before every exported message (LF ended).
inline constexpr std::string_view kMboxSeparator = "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n";

// The messages of an MBOX text. A line starting with "From " separates
// messages when it is the first such line or follows an empty line; text
// before the first one is ignored; one '>' is taken from lines that start
// with '>'s and "From ". Messages keep their bytes otherwise (line ends as
// they are); empty messages are left out.
std::vector<std::string> split_mbox(std::string_view data);
// Appends one message: the separator, the message with every line that
// starts with '>'s and "From " given one more '>', a line end when the
// message is empty or lacks a final one, and an empty line.
void append_mbox_message(std::string &out, std::string_view raw);

}  // namespace corvid
