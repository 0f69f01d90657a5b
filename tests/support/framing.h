// Feeding a framer the way the read loop does, for the framer tests.
#pragma once

#include <string_view>

#include "net/framing.h"

namespace corvid::test {

// What `framer` (reset first) says of all the bytes at once.
Frame frame_all(Framer &framer, std::string_view bytes);

// What `framer` (reset first) says when the bytes arrive one at a time: it
// stops at the first answer that is not NeedMore, which for a correct framer
// is the answer for all the bytes at once.
Frame frame_byte_by_byte(Framer &framer, std::string_view bytes);

}  // namespace corvid::test
