// Certificate fingerprints and the DNS names a certificate carries.
#include <openssl/evp.h>

#include <algorithm>

#include "base/utf8.h"
#include "net/cert.h"

namespace corvid {

namespace {

// Finds names in a certificate by searching its DER bytes for object identifiers instead of
// parsing the whole structure, and formats its fingerprint. The alternative names are tried first,
// and the common name is read only when they give nothing. The readers share a position that each
// length read moves forward, so the steps must follow the order of the bytes.
constexpr std::string_view kSubjectAltNameOid = "\x06\x03\x55\x1D\x11";
constexpr std::string_view kCommonNameOid = "\x06\x03\x55\x04\x03";

uint8_t byte_at(std::string_view b, size_t i) { return static_cast<uint8_t>(b[i]); }

// Reads a length and checks that that many bytes follow; none otherwise.
std::optional<size_t> read_bounded_length(std::string_view der, size_t &pos) {
    // On success `pos` stands on the first content byte, and the content can be cut out without a
    // further check.
    auto len = read_der_length(der, pos);
    if (!len || *len > der.size() - pos) return std::nullopt;
    return len;
}

std::vector<std::string> names_from_alt_names(std::string_view der) {
    std::vector<std::string> names;
    size_t at = der.find(kSubjectAltNameOid);
    if (at == std::string_view::npos) return names;
    size_t pos = at + kSubjectAltNameOid.size();
    // An optional critical flag: BOOLEAN, length 1, value.
    if (pos < der.size() && byte_at(der, pos) == 0x01) pos += 3;
    // The OCTET STRING wrapping the extension value; its length is not used.
    if (pos >= der.size() || byte_at(der, pos) != 0x04) return names;
    ++pos;
    if (!read_der_length(der, pos)) return names;
    if (pos >= der.size() || byte_at(der, pos) != 0x30) return names;
    ++pos;
    auto seq_len = read_der_length(der, pos);
    if (!seq_len) return names;
    // A sequence length beyond the data is cut to what is there, so entries before the end can
    // still be read.
    const size_t end = pos + std::min(*seq_len, der.size() - pos);
    while (pos < end) {
        const uint8_t tag = byte_at(der, pos++);
        auto len = read_bounded_length(der, pos);
        if (!len) break;
        // 0x82 is the context tag of a dNSName; entries of other kinds are stepped over by their
        // length.
        if (tag == 0x82) names.push_back(sanitize_utf8(der.substr(pos, *len)));
        pos += *len;
    }
    return names;
}

std::vector<std::string> name_from_common_name(std::string_view der) {
    // The issuer's name precedes the subject's in a certificate, hence the search from the end.
    size_t at = der.rfind(kCommonNameOid);
    if (at == std::string_view::npos) return {};
    size_t pos = at + kCommonNameOid.size() + 1;  // past the string's tag
    if (pos > der.size()) return {};
    auto len = read_bounded_length(der, pos);
    if (!len) return {};
    return {sanitize_utf8(der.substr(pos, *len))};
}

}  // namespace

std::optional<size_t> read_der_length(std::string_view bytes, size_t &pos) {
    if (pos >= bytes.size()) return std::nullopt;
    const uint8_t first = byte_at(bytes, pos++);
    if (first < 0x80) return first;
    // 0x80, the indefinite form, and lengths of more than four bytes are refused.
    if (first < 0x81 || first > 0x84) return std::nullopt;
    const size_t count = first - 0x80;
    if (count > bytes.size() - pos) return std::nullopt;
    size_t len = 0;
    // The most significant byte comes first: 82 01 0A gives 1 * 256 + 10 = 266.
    for (size_t i = 0; i < count; ++i) len = (len << 8) | byte_at(bytes, pos++);
    return len;
}

std::vector<std::string> read_cert_dns_names(std::string_view der) {
    auto names = names_from_alt_names(der);
    if (!names.empty()) return names;
    return name_from_common_name(der);
}

std::string format_cert_fingerprint(std::string_view der) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // A failed digest gives an empty text instead of a fingerprint.
    if (EVP_Digest(der.data(), der.size(), digest, &len, EVP_sha256(), nullptr) != 1) return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
}

}  // namespace corvid
