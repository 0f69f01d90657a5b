// vCard reading and writing.
#include "import/vcard.h"

#include <glib.h>

#include "base/utf8.h"
#include "import/import_batch.h"
#include "platform/file_io.h"
#include "store/contacts.h"

namespace corvid {
namespace {

// Converts between vCard text and the contact store in both directions. On import the bytes become
// valid UTF-8, are unfolded into logical lines, and each known property fills the card under
// construction until its END line hands it over; the card's addresses are then saved one by one
// inside a single batch. On export each contact is escaped, folded and added to one string, which
// is written in one call. Structured values are split while still escaped and encoded, since
// decoding first would turn a literal semicolon into a separator.
std::string unicode_upper(std::string_view s) {
    gchar *up = g_utf8_strup(s.data(), static_cast<gssize>(s.size()));
    std::string out(up ? up : "");
    g_free(up);
    return out;
}

// Backslash escapes of a value, read in one pass: "\\" "\," "\;" "\n" "\N";
// any other backslash stays with the character after it.
std::string unescape_value(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out.push_back(v[i]);
            continue;
        }
        const char n = v[i + 1];
        if (n == '\\' || n == ',' || n == ';') {
            out.push_back(n);
            // Stepping over the escaped character keeps it from starting an escape of its own: two
            // backslashes and an "n" give one backslash and an "n", not a line break.
            ++i;
        } else if (n == 'n' || n == 'N') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back('\\');
        }
    }
    return out;
}

// Gives 0 to 15, or -1 for any other character, so the sign must be tested before digits are
// combined.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "=XX" becomes the byte; every other byte (a lone "=" too) stays.
std::string decode_quoted_printable(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '=' && i + 2 < v.size()) {
            const int hi = hex_digit(v[i + 1]), lo = hex_digit(v[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // For "=41" this is 4 * 16 + 1 = 65, the letter "A".
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(v[i]);
    }
    // Decoding can produce invalid UTF-8 from valid input. The repair waits for the whole value
    // because one character may span several escapes, as in "=C3=A9".
    return sanitize_utf8(out);
}

// The components of a structured value (N, ORG): split at every ';' that is
// not escaped by a backslash; the escapes stay for unescape_value.
std::vector<std::string_view> split_components(std::string_view v) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\') {
            // Steps over the escaped character. After a final backslash this moves past the end,
            // which merely ends the loop.
            ++i;
        } else if (v[i] == ';') {
            parts.push_back(v.substr(start, i - start));
            start = i + 1;
        }
    }
    // The remainder is added even when empty, so there is at least one part and parts[0] can be
    // read unchecked. The parts are views into `v`, which must outlive them.
    parts.push_back(v.substr(start));
    return parts;
}

// The logical lines: physical lines (LF or CR LF) with folded ones joined.
std::vector<std::string> logical_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const bool has_lf = end != std::string_view::npos;
        if (!has_lf) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (has_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = has_lf ? end + 1 : text.size();
        // The first line is never a continuation, even with a leading blank, because lines.back()
        // needs an existing line.
        if (!first && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            // Only the one folding blank goes; further blanks belong to the value.
            lines.back().append(line.substr(1));
        } else {
            lines.emplace_back(line);
        }
        first = false;
    }
    return lines;
}

// Leaves no raw CR or LF in the result, so a value cannot end its content line early. CR LF counts
// as one break; a lone CR or LF also becomes "\n".
std::string escape_value(std::string_view v) {
    std::string out;
    out.reserve(v.size() + 8);
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case ',': out += "\\,"; break;
            case ';': out += "\\;"; break;
            case '\r':
                if (i + 1 < v.size() && v[i + 1] == '\n') ++i;
                out += "\\n";
                break;
            case '\n': out += "\\n"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// One content line, folded after at most 75 bytes (never inside a
// character), each physical line ending in CR LF.
void append_line(std::string &out, std::string_view line) {
    constexpr size_t kMax = 75;
    size_t pos = 0;
    size_t room = kMax;
    bool first = true;
    while (true) {
        if (!first) out += ' ';
        // A line of 200 ASCII bytes leaves as pieces of 75, 74 and 51 bytes, the last two after a
        // blank.
        if (line.size() - pos <= room) {
            out.append(line.substr(pos));
            out += "\r\n";
            return;
        }
        // line[cut] is the first byte of the next piece, in range because more than `room` bytes
        // remain. While it is a UTF-8 continuation byte the cut moves back, so a two-byte
        // character at offsets 74 and 75 goes whole to the next line.
        size_t cut = pos + room;
        while (cut > pos && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        if (cut == pos) cut = pos + room;  // no character start in reach (not UTF-8): cut anyway
        out.append(line.substr(pos, cut - pos));
        out += "\r\n";
        pos = cut;
        room = kMax - 1;  // the leading blank counts
        first = false;
    }
}

}  // namespace

std::vector<VCard> parse_vcards(std::string_view bytes) {
    const std::string text = sanitize_utf8(bytes);
    std::vector<VCard> cards;
    VCard card;
    for (const std::string &line : logical_lines(text)) {
        const size_t colon = line.find(':');
        // Without a colon the whole line is the head and the value is empty.
        const std::string_view head = std::string_view(line).substr(0, colon);
        const std::string_view raw_value =
            colon == std::string::npos ? std::string_view() : std::string_view(line).substr(colon + 1);
        std::string name = unicode_upper(head.substr(0, head.find(';')));
        // Drops a group prefix: "item1.EMAIL" is read as "EMAIL". Parameters are already cut off,
        // so dots in them do not matter.
        if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);

        const bool qp = unicode_upper(head).find("QUOTED-PRINTABLE") != std::string::npos;
        auto decode = [qp](std::string_view raw) {
            std::string v = unescape_value(raw);
            return qp ? decode_quoted_printable(v) : v;
        };
        std::string value = decode(raw_value);

        if (name == "BEGIN") {
            card = VCard{};
        } else if (name == "FN") {
            card.name = std::string(trim_unicode(value));
        } else if (name == "N") {
            // N is only a fallback for FN, in whichever order the two come: a later FN overwrites
            // the name built here.
            if (card.name.empty()) {
                const auto parts = split_components(raw_value);
                // The second component goes before the first, so "Doe;Jane" gives "Jane Doe". With
                // a single component the leading blank is trimmed away.
                const std::string joined = (parts.size() > 1 ? decode(parts[1]) : "") + " " + decode(parts[0]);
                card.name = std::string(trim_unicode(joined));
            }
        } else if (name == "EMAIL") {
            card.emails.emplace_back(trim_unicode(value));
        } else if (name == "TEL") {
            // The first number that is not empty wins.
            if (card.phone.empty()) card.phone = std::string(trim_unicode(value));
        } else if (name == "ORG") {
            std::string joined;
            const auto parts = split_components(raw_value);
            for (size_t i = 0; i < parts.size(); ++i) {
                if (i) joined += ' ';
                joined += decode(parts[i]);
            }
            card.company = std::string(trim_unicode(joined));
        } else if (name == "NOTE") {
            card.note = value;
        } else if (name == "END") {
            // Stored as it is; whatever follows starts a card of its own.
            cards.push_back(std::move(card));
            // A moved-from card has unspecified contents, so it is reset before further lines are
            // read.
            card = VCard{};
        }
    }
    return cards;
}

std::string format_vcard(std::string_view name, std::string_view email, std::string_view phone,
                         std::string_view company) {
    std::string out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    // Folding comes after escaping and may separate a backslash from its character; the reader is
    // unaffected because it unfolds before it unescapes.
    append_line(out, "FN:" + escape_value(name.empty() ? email : name));
    append_line(out, "EMAIL;TYPE=INTERNET:" + escape_value(email));
    if (!phone.empty()) append_line(out, "TEL:" + escape_value(phone));
    if (!company.empty()) append_line(out, "ORG:" + escape_value(company));
    out += "END:VCARD\r\n";
    return out;
}

Result<int64_t> export_vcards(const DbLock &db, const std::filesystem::path &path) {
    const auto contacts = list_contacts(db);
    std::string text;
    for (const auto &c : contacts) text += format_vcard(c.name, c.email, c.phone, c.company);
    CORVID_TRY_VOID(write_whole_file(path, text));
    return static_cast<int64_t>(contacts.size());
}

Result<ImportSummary> import_vcards(const DbLock &db, const std::filesystem::path &path) {
    CORVID_TRY(const std::string bytes, read_whole_file(path));
    ImportSummary summary;
    ImportBatch batch(db);
    for (const auto &card : parse_vcards(bytes)) {
        for (const auto &email : card.emails) {
            // Skips only this address; the card's others are still saved.
            if (email.find('@') == std::string::npos) continue;
            // A row counts only when the statement really wrote it.
            const int before = sqlite3_total_changes(db->raw());
            const bool saved = save_contact(db, email, card.name, card.phone, card.company, card.note).ok();
            // The connection's running total of changed rows shows whether a successful save
            // changed anything.
            if (saved && sqlite3_total_changes(db->raw()) != before) ++summary.contacts;
        }
    }
    // When the batch cannot be finished, the count drops to zero and the error travels inside the
    // summary, so the caller must look at `errors` even when the result itself is a success.
    if (auto r = batch.finish(); !r) {
        summary.errors.push_back(r.error());
        summary.contacts = 0;
    }
    return summary;
}

}  // namespace corvid
