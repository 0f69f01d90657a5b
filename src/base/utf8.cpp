// UTF-8 decoding, validation and small text helpers.
#include "base/utf8.h"

namespace corvid {

// Decodes and encodes UTF-8 and builds validation, repair, counting, cutting and trimming on that
// one decoder. utf8_next needs pos < s.size(), which the loops here check first, and moves pos
// forward by at least one byte, so they end on broken input too. A broken sequence decodes to
// U+FFFD. The ASCII helpers work on bytes and do not decode.
char32_t utf8_next(std::string_view s, size_t &pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out: they could only start overlong forms of ASCII characters.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // A smaller second byte would be an overlong form of a character that fits two bytes.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        // Below 90 the character would fit three bytes; after F4, a second byte above 8F would
        // pass U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte or an impossible first byte is consumed alone.
        ++pos;
        return 0xFFFD;
    }
    size_t p = pos + 1;
    for (int i = 0; i < need; ++i, ++p) {
        // A sequence cut off by the end of the text gives one U+FFFD for all its bytes.
        if (p >= s.size()) {
            pos = p;
            return 0xFFFD;
        }
        const auto b = static_cast<unsigned char>(s[p]);
        const unsigned char l = i == 0 ? lo : 0x80, h = i == 0 ? hi : 0xBF;
        if (b < l || b > h) {
            // The offending byte is decoded afresh next time: E2 82 41 gives U+FFFD and then "A".
            pos = p;  // the maximal subpart ends before this byte
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = p;
    return cp;
}

void utf8_append(std::string &out, char32_t cp) {
    // Surrogates and values past U+10FFFF have no UTF-8 form.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // U+00E9 becomes C3 A9: the top bits 3 go into the first byte, the low six bits 29 into
        // the second.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size()) {
        const size_t start = pos;
        if (utf8_next(s, pos) == 0xFFFD) {
            // A genuine U+FFFD is three bytes EF BF BD; anything else was invalid.
            if (!(pos - start == 3 && s.substr(start, 3) == kReplacementChar)) return false;
        }
    }
    return true;
}

std::string sanitize_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    // A starting size, not a limit: one broken byte grows to three.
    out.reserve(s.size() + 8);
    size_t pos = 0;
    while (pos < s.size()) utf8_append(out, utf8_next(s, pos));
    return out;
}

size_t utf8_length(std::string_view s) {
    size_t pos = 0, n = 0;
    while (pos < s.size()) {
        // A broken sequence counts as one character, just as sanitize_utf8 would replace it.
        utf8_next(s, pos);
        ++n;
    }
    return n;
}

std::string_view utf8_prefix(std::string_view s, size_t max_chars) {
    size_t pos = 0, n = 0;
    while (pos < s.size() && n < max_chars) {
        utf8_next(s, pos);
        ++n;
    }
    // The cut falls between decoded characters, and the result still points into the caller's
    // text.
    return s.substr(0, pos);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    // Bytes of multi-byte characters are 0x80 or above and lie outside this range, so they pass
    // unchanged.
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view trim_ascii(std::string_view s) {
    auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && sp(s.front())) s.remove_prefix(1);
    while (!s.empty() && sp(s.back())) s.remove_suffix(1);
    return s;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        size_t p = start;
        // Broken bytes decode to U+FFFD, which is no space, so they are kept.
        if (!is_unicode_space(utf8_next(s, p))) break;
        start = p;
    }
    size_t end = start, pos = start;
    while (pos < s.size()) {
        // end moves past each non-space character, so inner spaces stay and trailing ones drop
        // off. A text of spaces alone leaves end at start and gives an empty view.
        if (!is_unicode_space(utf8_next(s, pos))) end = pos;
    }
    return s.substr(start, end - start);
}

}  // namespace corvid
