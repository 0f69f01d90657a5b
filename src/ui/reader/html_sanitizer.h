// The HTML sanitizer: takes active content out of a message's HTML before any
// page shows it. A text scan, not a parser: everything it does not remove
// reaches the output byte for byte. No toolkit here, so that the tests, the
// benchmarks and the fuzzers link it alone.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// How many rounds of element and handler removal may run before a body that
// keeps changing is given up on and shown escaped as text.
inline constexpr int kSanitizeRounds = 16;

// The message's HTML without the elements script, iframe, object, embed and
// form (with their content when their closing tag follows), without
// event-handler attributes ("on" + letters and digits + "="), and with every
// "javascript:" (ASCII letter case ignored) turned into "blocked:". Removal
// repeats until nothing changes, so that no removal leaves a new forbidden
// tag or attribute formed from its pieces; a body that has not settled after
// kSanitizeRounds rounds comes back escaped whole. Any input gives a result.
std::string sanitize_html(std::string_view html);

}  // namespace corvid
