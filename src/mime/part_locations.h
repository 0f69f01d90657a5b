// The Content-Location headers of a message's parts, for finding the pictures
// its HTML refers to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// The Content-Location of each part of the message in `raw`, in the order
// MimeMessage::parts lists them, unfolded and trimmed ("" for a part without
// one); empty when the bytes are no message.
std::vector<std::string> part_locations(std::string_view raw);

}  // namespace corvid
