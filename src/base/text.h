// Texts in two languages: one process-wide flag picks Bulgarian (the default)
// or English, and tr() returns the matching half of a pair.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// Switches the whole process to English (true) or Bulgarian (false).
void set_english(bool english);
// True when the process shows English texts.
bool is_english();
// The half of a Bulgarian/English pair that the language flag selects.
std::string tr(std::string_view bg, std::string_view en);

}  // namespace corvid
