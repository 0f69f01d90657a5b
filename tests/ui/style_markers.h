// The editor's style markers (bold, italic, underline: private-use
// characters U+E000 to U+E002) as UTF-8, for the window tests' texts.
#pragma once

#include <string>

namespace corvid::test {

inline const std::string B = "\xEE\x80\x80", I = "\xEE\x80\x81", U = "\xEE\x80\x82";

}  // namespace corvid::test
