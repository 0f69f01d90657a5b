// Pin lists and the certificate detail carried inside error texts.
#include "base/cert_detail.h"

#include "base/utf8.h"

namespace corvid {

namespace {
// Carries certificate facts inside a plain error string and gets them back out. append_cert_detail
// writes the marker, fingerprint, colon, comma-joined names and this bracket; split_cert_detail
// searches for the same marker and bracket, so the two must change together. The word matcher is
// separate and works on pin lists. No state is shared.
constexpr std::string_view kCloseBracket = "\u27E7";
}

bool contains_word_ignore_case(std::string_view list, std::string_view word) {
    if (word.empty()) return false;
    size_t pos = 0;
    while (pos < list.size()) {
        // Skip white space, then take one word up to the next white space.
        size_t p = pos;
        if (is_unicode_space(utf8_next(list, p))) {
            pos = p;
            continue;
        }
        size_t start = pos, end = pos;
        while (end < list.size()) {
            // A trial position: end stays in front of the white space that ends the word.
            size_t q = end;
            if (is_unicode_space(utf8_next(list, q))) break;
            end = q;
        }
        if (iequals_ascii(list.substr(start, end - start), word)) return true;
        pos = end;
    }
    return false;
}

std::string append_cert_detail(const CertInfo &cert) {
    std::string out(kCertMarker);
    out += cert.fingerprint;
    out += ':';
    for (size_t i = 0; i < cert.names.size(); ++i) {
        if (i) out += ',';
        out += cert.names[i];
    }
    out += kCloseBracket;
    return out;
}

std::pair<std::string, std::optional<CertInfo>> split_cert_detail(std::string_view text) {
    const size_t at = text.find(kCertMarker);
    if (at == std::string_view::npos) return {std::string(text), std::nullopt};
    const size_t start = at + kCertMarker.size();
    size_t close = text.find(kCloseBracket, start);
    std::string_view detail, rest;
    // Without a closing bracket, everything after the marker counts as detail and nothing is left
    // to follow it.
    if (close == std::string_view::npos) {
        detail = text.substr(start);
    } else {
        detail = text.substr(start, close - start);
        rest = text.substr(close + kCloseBracket.size());
    }
    CertInfo info;
    const size_t colon = detail.find(':');
    if (colon == std::string_view::npos) {
        info.fingerprint = std::string(detail);
    } else {
        info.fingerprint = std::string(detail.substr(0, colon));
        std::string_view names = detail.substr(colon + 1);
        while (!names.empty()) {
            const size_t comma = names.find(',');
            std::string_view piece = names.substr(0, comma);
            // Empty pieces are dropped: "AB:x,,y" gives fingerprint AB and the names x and y.
            if (!piece.empty()) info.names.emplace_back(piece);
            // Must come before the next step: npos + 1 wraps to 0, which would remove nothing and
            // loop forever.
            if (comma == std::string_view::npos) break;
            names.remove_prefix(comma + 1);
        }
    }
    std::string out(text.substr(0, at));
    out += rest;
    return {std::move(out), std::move(info)};
}

std::string strip_cert_detail(std::string_view text) { return split_cert_detail(text).first; }

}  // namespace corvid
