// Certificate facts read from a certificate's bytes: the fingerprint format and
// the DNS names of a certificate (the detail carried in error texts is in
// base/cert_detail.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cert_detail.h"

namespace corvid {

// The SHA-256 fingerprint of a certificate's DER bytes: 64 upper-case hex digits.
std::string format_cert_fingerprint(std::string_view der);
// The DNS names of a certificate: the dNSName entries of its subjectAltName,
// else its last common name; empty when neither can be read. A byte-pattern
// scan that never reads past the end of `der`.
std::vector<std::string> read_cert_dns_names(std::string_view der);
// Reads a DER length at `pos` and advances past it: the short form, or the
// long form with 1 to 4 bytes; none for other forms or when the bytes end.
std::optional<size_t> read_der_length(std::string_view bytes, size_t &pos);

}  // namespace corvid
