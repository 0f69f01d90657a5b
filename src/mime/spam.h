// Whether an upstream filter already marked a new message as spam.
#pragma once

#include <string_view>

namespace corvid {

// True when the header text holds one of the spam verdict lines that common
// filters add (not on the first line), or the subject begins with a spam tag
// such as "[SPAM]". `headers` are raw bytes (invalid UTF-8 is tolerated).
bool looks_like_spam(std::string_view headers, std::string_view subject);

}  // namespace corvid
