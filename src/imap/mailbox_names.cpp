// Modified UTF-7 mailbox names and folder roles from special-use marks and names.
#include "imap/mailbox_names.h"

#include <array>
#include <cstdint>
#include <vector>

#include "base/text.h"
#include "base/unicode_case.h"
#include "base/utf8.h"

namespace corvid {

namespace {

// Converts mailbox names between modified UTF-7 and UTF-8 and works out which role a folder plays.
// Decoding copies the text outside "&...-" runs and turns each run from base64 to UTF-16 bytes to
// UTF-8. Encoding gathers characters outside printable ASCII as UTF-16 units and writes them as
// one run when a printable character or the end of the name comes. Role detection tries the
// attributes, then the whole path, then the decoded last part of the path against a table of
// lower-case names. No state is kept between calls.
constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The result is -1 for a character outside the alphabet. That includes "=", so padding has to be
// stripped before the characters are looked up.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/' || c == ',') return 63;  // "," stands for "/" in mailbox names
    return -1;
}

// The bytes of one base64 run (between "&" and "-"), or none when it is not
// valid: a character outside the alphabet, padding that is not at the end
// or does not complete a group, a lone sixth of a byte, or leftover bits
// that are not zero.
std::optional<std::string> decode_base64_run(std::string_view run) {
    size_t pads = 0;
    while (!run.empty() && run.back() == '=') {
        run.remove_suffix(1);
        ++pads;
    }
    // Padding may be left out, but when present it must fill the last group of four: "QQ" and
    // "QQ==" pass, "QQ=" is refused.
    if (pads > 2 || (pads > 0 && (run.size() + pads) % 4 != 0)) return std::nullopt;
    if (run.size() % 4 == 1) return std::nullopt;

    std::string bytes;
    uint32_t bits = 0;
    int nbits = 0;
    for (char c : run) {
        const int v = base64_value(c);
        if (v < 0) return std::nullopt;
        // Old bits are never masked off. They shift out at the top of the unsigned value, and only
        // the low nbits, 12 at most, are read.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        nbits += 6;
        if (nbits >= 8) {
            nbits -= 8;
            bytes.push_back(static_cast<char>((bits >> nbits) & 0xFF));
        }
    }
    // "AGE" gives the bytes 0x00 0x61 and leaves two zero bits, so it passes; "AGF" leaves the
    // bits 01 and is refused.
    if ((bits & ((1u << nbits) - 1)) != 0) return std::nullopt;
    return bytes;
}

// Big-endian UTF-16 bytes to UTF-8; an odd last byte is dropped and an
// unpaired surrogate becomes U+FFFD.
void append_utf16be(std::string &out, std::string_view bytes) {
    std::vector<char16_t> units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                              static_cast<unsigned char>(bytes[i + 1])));
    }
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Each half of the pair carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600.
            utf8_append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            utf8_append(out, 0xFFFD);
        } else {
            utf8_append(out, u);
        }
    }
}

// Writes a pending run of UTF-16 units as "&" base64 "-" and empties it.
void flush_run(std::string &out, std::vector<char16_t> &run) {
    if (run.empty()) return;
    out.push_back('&');
    uint32_t bits = 0;
    int nbits = 0;
    auto put = [&](uint8_t byte) {
        bits = (bits << 8) | byte;
        nbits += 8;
        while (nbits >= 6) {
            nbits -= 6;
            const char c = kBase64[(bits >> nbits) & 0x3F];
            out.push_back(c == '/' ? ',' : c);
        }
    };
    for (char16_t u : run) {
        put(static_cast<uint8_t>(u >> 8));
        put(static_cast<uint8_t>(u & 0xFF));
    }
    // Sixteen-bit units seldom end on a six-bit edge, so the last bits are filled with zeros on
    // the right. The unit 0x0438 gives "B", "D" and the bits 1000, which become 100000 or "g": the
    // run is "&BDg-", without "=" padding.
    if (nbits > 0) {
        const char c = kBase64[(bits << (6 - nbits)) & 0x3F];
        out.push_back(c == '/' ? ',' : c);
    }
    out.push_back('-');
    run.clear();
}

struct NamedRole {
    std::string_view role;
    std::array<std::string_view, 7> names;  // unused places are empty
};

// Folder names (decoded, lower-cased) that give a role without a special-use mark.
constexpr std::array<NamedRole, 5> kRoleNames{{
    {folder_role::kTrash, {"bin", "trash", "deleted", "deleted items", "deleted messages", "кошче", "изтрити"}},
    {folder_role::kJunk, {"junk", "spam", "bulk mail", "junk email", "junk e-mail", "спам", "нежелана поща"}},
    {folder_role::kSent, {"sent", "sent mail", "sent items", "sent messages", "изпратени", "изпратени писма"}},
    {folder_role::kDrafts, {"draft", "drafts", "чернови"}},
    {folder_role::kArchive, {"archive", "archives", "архив"}},
}};

struct SpecialUse {
    std::string_view attribute;
    std::string_view role;
};

constexpr std::array<SpecialUse, 7> kSpecialUse{{
    {"\\All", folder_role::kAll},
    {"\\Archive", folder_role::kArchive},
    {"\\Drafts", folder_role::kDrafts},
    {"\\Flagged", folder_role::kFlagged},
    {"\\Junk", folder_role::kJunk},
    {"\\Sent", folder_role::kSent},
    {"\\Trash", folder_role::kTrash},
}};

// Counts occurrences that do not overlap. `part` must not be empty, or the search would find the
// same place for ever.
size_t count_occurrences(std::string_view text, std::string_view part) {
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string_view::npos; pos = text.find(part, pos + part.size())) ++n;
    return n;
}

}  // namespace

std::string decode_mailbox_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    size_t pos = 0;
    while (pos < name.size()) {
        const size_t amp = name.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(name.substr(pos));
            break;
        }
        out.append(name.substr(pos, amp - pos));
        const size_t dash = name.find('-', amp + 1);
        if (dash == std::string_view::npos) {
            out.append(name.substr(amp));
            break;
        }
        const std::string_view run = name.substr(amp + 1, dash - amp - 1);
        if (run.empty()) {
            // "&-" is how a plain "&" is written, so it must not be treated as an empty base64
            // run.
            out.push_back('&');
        } else if (auto bytes = decode_base64_run(run)) {
            append_utf16be(out, *bytes);
        } else {
            out.append(name.substr(amp, dash - amp + 1));
        }
        pos = dash + 1;
    }
    // Stored names are text: raw bytes a server sent outside any run must not
    // make the name unreadable.
    if (!is_valid_utf8(out)) return sanitize_utf8(out);
    return out;
}

std::string encode_mailbox_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::vector<char16_t> run;
    size_t pos = 0;
    while (pos < name.size()) {
        const char32_t cp = utf8_next(name, pos);
        if (cp >= 0x20 && cp <= 0x7E) {
            // The pending run goes out before the printable character to keep the order.
            // Neighbouring characters outside ASCII thus share one run.
            flush_run(out, run);
            if (cp == '&') {
                out += "&-";
            } else {
                out.push_back(static_cast<char>(cp));
            }
        } else if (cp > 0xFFFF) {
            const char32_t v = cp - 0x10000;
            run.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            run.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            // Control characters and 0x7F come here too, since only 0x20 to 0x7E may stand as
            // themselves.
            run.push_back(static_cast<char16_t>(cp));
        }
    }
    // A name that ends in a character outside printable ASCII still has its run pending here.
    flush_run(out, run);
    return out;
}

std::string_view detect_folder_role(std::span<const std::string> attributes, std::string_view path,
                                    std::string_view delimiter) {
    // The server's order decides, not the table's: "\Trash" before "\Sent" gives the trash role.
    for (const std::string &attribute : attributes) {
        for (const SpecialUse &use : kSpecialUse) {
            if (iequals_ascii(attribute, use.attribute)) return use.role;
        }
    }

    if (iequals_ascii(path, "inbox")) return folder_role::kInbox;

    std::string_view last = path;
    if (!delimiter.empty()) {
        const size_t depth = count_occurrences(path, delimiter);
        // With "/" as delimiter, "INBOX/Sent" goes on to the name check, while "Work/Sent" and
        // "INBOX/a/Sent" get no role. The delimiter is upper-cased because the path it is compared
        // with is.
        if (depth == 1) {
            const std::string below_inbox = "INBOX" + ascii_upper(delimiter);
            if (!ascii_upper(path).starts_with(below_inbox)) return {};
        } else if (depth > 1) {
            return {};
        }
        const size_t cut = path.rfind(delimiter);
        if (cut != std::string_view::npos) last = path.substr(cut + delimiter.size());
    }

    const std::string lowered = unicode_lower(decode_mailbox_name(last));
    for (const NamedRole &entry : kRoleNames) {
        for (std::string_view candidate : entry.names) {
            // Unused table places are empty. Without this check "INBOX/", whose last part is
            // empty, would match one of them and be given the sent role.
            if (!candidate.empty() && lowered == candidate) return entry.role;
        }
    }
    return {};
}

}  // namespace corvid
