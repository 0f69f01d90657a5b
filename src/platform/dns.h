// DNS queries through the system resolver: a domain's mail exchangers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// The mail exchanger host names of a domain, best (lowest preference) first;
// records of equal preference keep the order of the answer; trailing dots are
// removed. Empty when the query fails or finds nothing. Blocks on the resolver.
std::vector<std::string> lookup_mx(std::string_view domain);

// The MX host names of one DNS answer message in wire format, ordered as
// lookup_mx returns them. Empty for a message that cannot be read.
std::vector<std::string> mx_hosts_from_answer(std::span<const uint8_t> message);

}  // namespace corvid
