// Small message fixtures shared by the message-reading tests.
#include "fixtures.h"

#include "base/text.h"

namespace corvid::test {

LanguageGuard::LanguageGuard(bool english) { set_english(english); }
LanguageGuard::~LanguageGuard() { set_english(false); }

}  // namespace corvid::test
