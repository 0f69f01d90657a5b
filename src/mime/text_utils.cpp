// Text helpers: safe file names, HTML character references, base domains.
#include "mime/text_utils.h"


#include <array>
#include <cstdint>
#include <utility>

#include "base/utf8.h"

namespace corvid {
namespace {

constexpr size_t kMaxFileNameChars = 150;

bool reserved_in_file_name(char32_t c) {
    switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
        return true;
    default:
        return c < 32 || (c >= 127 && c <= 159);
    }
}

// The bidirectional marks, embeddings, overrides and isolates: in a file
// name they make a file manager show "report.pdf\u202Egpj.exe" as
// "report.pdfexe.jpg", hiding what the file is. Nothing is lost by dropping
// them; the letters stay in their order.
bool bidi_control(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The named references that mail text uses; "nbsp" deliberately gives a plain blank.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kNamedEntities{{
    {"lt", "<"},
    {"gt", ">"},
    {"amp", "&"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", " "},
    {"copy", "\xC2\xA9"},
    {"euro", "\xE2\x82\xAC"},
    {"laquo", "\xC2\xAB"},
    {"raquo", "\xC2\xBB"},
    {"ndash", "\xE2\x80\x93"},
    {"mdash", "\xE2\x80\x94"},
    {"bdquo", "\xE2\x80\x9E"},
    {"ldquo", "\xE2\x80\x9C"},
    {"rdquo", "\xE2\x80\x9D"},
    {"hellip", "\xE2\x80\xA6"},
}};

int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the character of a reference name (the text between "&" and ";").
// False when the name is no reference.
bool append_reference(std::string_view name, std::string &out) {
    for (const auto &[n, ch] : kNamedEntities) {
        if (n == name) {
            out += ch;
            return true;
        }
    }
    if (name.size() < 2 || name[0] != '#') return false;
    std::string_view digits = name.substr(1);
    bool hex = false;
    if (digits[0] == 'x' || digits[0] == 'X') {
        hex = true;
        digits.remove_prefix(1);
    }
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return false;
    uint64_t cp = 0;  // at most nine digits fit between "&" and ";"
    for (char c : digits) {
        const int v = digit_value(c, hex);
        if (v < 0) return false;
        cp = cp * (hex ? 16 : 10) + static_cast<uint64_t>(v);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    utf8_append(out, static_cast<char32_t>(cp));
    return true;
}

}  // namespace

std::string safe_file_name(std::string_view name) {
    std::string mapped;
    mapped.reserve(name.size());
    size_t pos = 0;
    while (pos < name.size()) {
        const char32_t c = utf8_next(name, pos);
        if (bidi_control(c)) continue;
        if (reserved_in_file_name(c))
            mapped.push_back('_');
        else
            utf8_append(mapped, c);
    }
    std::string_view t = trim_unicode(mapped);
    while (!t.empty() && t.back() == '.') t.remove_suffix(1);
    if (t.empty()) return "file";
    return std::string(utf8_prefix(t, kMaxFileNameChars));
}

std::string decode_html_entities(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        // The ";" must come within the next 11 characters. Reference names are
        // ASCII, so counting bytes finds the same ";" whenever it matters.
        const size_t semi = text.substr(amp + 1, 11).find(';');
        if (semi != std::string_view::npos &&
            append_reference(text.substr(amp + 1, semi), out)) {
            i = amp + 1 + semi + 1;
        } else {
            out.push_back('&');
            i = amp + 1;
        }
    }
    return out;
}

std::string base_domain(std::string_view host) {
    const size_t last = host.rfind('.');
    if (last == std::string_view::npos) return std::string(host);
    const size_t prev = last == 0 ? std::string_view::npos : host.rfind('.', last - 1);
    if (prev == std::string_view::npos) return std::string(host);
    return std::string(host.substr(prev + 1));
}


}  // namespace corvid
