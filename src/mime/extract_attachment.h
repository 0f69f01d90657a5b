// Taking one attachment out of a stored message, for opening, saving,
// dragging out or forwarding it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvid {

// The attachment at `index` of the message's attachment list (the `index` of
// the display model's attachment entries): its file name ("attachment-N"
// with N = index + 1 when it has none) and its decoded contents (an attached
// message as its bytes in `raw`). None when the message cannot be read or
// there is no such attachment.
std::optional<std::pair<std::string, std::string>> extract_attachment(std::string_view raw, uint64_t index);

}  // namespace corvid
