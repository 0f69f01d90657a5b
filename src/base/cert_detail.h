// The certificate facts an error text may carry: pin lists and the certificate
// detail ("\n⟦cert:FINGERPRINT:name,name⟧") that error texts carry so the
// account editor can offer to accept a certificate. Plain text work, so the
// records can read and strip it without the network code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvid {

struct CertInfo {
    // SHA-256 of the DER encoding: 64 upper-case hex digits; empty when unreadable.
    std::string fingerprint;
    // The certificate's DNS names (subjectAltName, else the common name).
    std::vector<std::string> names;

    bool operator==(const CertInfo &) const = default;
};

// The marker that starts a certificate detail inside an error text.
inline constexpr std::string_view kCertMarker = "\n\u27E6cert:";

// True when `word` is one of the white-space separated words of `list`,
// ASCII letters compared without regard to case. An empty word never matches.
bool contains_word_ignore_case(std::string_view list, std::string_view word);
// The detail text to append to an error text.
std::string append_cert_detail(const CertInfo &cert);
// Splits the first certificate detail off a text: the text without it and the
// certificate facts (none when the text holds no detail).
std::pair<std::string, std::optional<CertInfo>> split_cert_detail(std::string_view text);
// The text without its first certificate detail.
std::string strip_cert_detail(std::string_view text);

}  // namespace corvid
