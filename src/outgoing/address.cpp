// Reading and writing mailboxes.
#include "outgoing/address.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>

#include "base/utf8.h"

namespace corvid {
namespace {

// These texts are the errors callers receive. kMissing also answers a blank text, and kBadInput
// also covers a display name with misplaced quotes.
constexpr const char *kMissing = "Missing domain or user";
constexpr const char *kBracket = "Unbalanced angle bracket";
constexpr const char *kBadUser = "Invalid email user";
constexpr const char *kBadDomain = "Invalid email domain";
constexpr const char *kBadInput = "Invalid input";

// The dot, the blank and "@" are not in the set. valid_local_part handles dots itself, and
// is_plain_phrase handles blanks.
bool is_atext(unsigned char c) {
    if (c >= 0x80) return true;  // UTF-8 (checked as a whole elsewhere)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool has_control(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// `local` must not be empty, since front() and back() are read unchecked; check_address guarantees
// this by refusing an "@" at position 0. A lone double quote is too short for the quoted form and
// fails as a character outside is_atext.
bool valid_local_part(std::string_view local) {
    if (local.size() >= 2 && local.front() == '"' && local.back() == '"') {
        for (size_t i = 1; i + 1 < local.size(); ++i) {
            const auto c = static_cast<unsigned char>(local[i]);
            if (c == '\\') {
                // The escaped character must lie before the closing quote. In the four characters
                // "a\" the backslash at 2 moves i to 3, and 3 + 1 >= 4 refuses it, because the
                // last quote is escaped and nothing closes the string.
                if (++i + 1 >= local.size()) return false;
            } else if (c == '"') {
                return false;
            }
        }
        return true;
    }
    if (local.front() == '.' || local.back() == '.') return false;
    for (size_t i = 0; i < local.size(); ++i) {
        const auto c = static_cast<unsigned char>(local[i]);
        if (c == '.') {
            // Reading i + 1 stays in range because a dot in last place was refused above.
            if (local[i + 1] == '.') return false;
        } else if (!is_atext(c)) {
            return false;
        }
    }
    return true;
}

// `domain` must not be empty, which check_address ensures. The bracketed form gets a character
// check but is not parsed as an IP address.
bool valid_domain(std::string_view domain) {
    if (domain.front() == '[') {
        if (domain.back() != ']' || domain.size() < 3) return false;
        for (unsigned char c : domain.substr(1, domain.size() - 2))
            if (c == '[' || c == ']' || c == '\\' || c == ' ') return false;
        return true;
    }
    size_t start = 0;
    while (true) {
        size_t end = domain.find('.', start);
        if (end == std::string_view::npos) end = domain.size();
        const std::string_view label = domain.substr(start, end - start);
        // The limit of 63 counts bytes, so a label in UTF-8 reaches it with fewer characters. The
        // empty check refuses leading, doubled and trailing dots: for "a." the second round starts
        // at the end and finds an empty label.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (unsigned char c : label) {
            const bool ok = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-';
            if (!ok) return false;
        }
        if (end == domain.size()) return true;
        start = end + 1;
    }
}

// Checks the bare address (no angle brackets).
Result<std::string> check_address(std::string_view addr) {
    // This runs first because the later checks accept every byte from 0x80 up and rely on the
    // whole being valid UTF-8.
    if (!is_valid_utf8(addr) || has_control(addr)) return fail(ErrorKind::invalid_input, kBadInput);
    // The last "@" separates the parts, since a quoted local part may hold one itself:
    // "a@b"@host.org is split at position 5, not 2.
    const size_t at = addr.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == addr.size())
        return fail(ErrorKind::invalid_input, kMissing);
    const std::string_view local = addr.substr(0, at), domain = addr.substr(at + 1);
    if (!valid_local_part(local)) return fail(ErrorKind::invalid_input, kBadUser);
    if (!valid_domain(domain)) return fail(ErrorKind::invalid_input, kBadDomain);
    return std::string(addr);
}

// Reads a display name: a quoted string (escapes undone) or plain text.
Result<std::string> read_name(std::string_view name) {
    if (!is_valid_utf8(name) || has_control(name)) return fail(ErrorKind::invalid_input, kBadInput);
    if (name.empty() || name.front() != '"') {
        // A quote inside plain text is refused, while a backslash there is an ordinary character
        // and stays.
        if (name.find('"') != std::string_view::npos) return fail(ErrorKind::invalid_input, kBadInput);
        return std::string(name);
    }
    std::string out;
    size_t i = 1;
    for (; i < name.size(); ++i) {
        const char c = name[i];
        // The escape is undone by copying the next character unseen, so an escaped quote does not
        // end the loop. The text "Doe, \"J\"" in its outer quotes becomes Doe, "J".
        if (c == '\\' && i + 1 < name.size()) {
            out.push_back(name[++i]);
        } else if (c == '"') {
            break;
        } else {
            out.push_back(c);
        }
    }
    // Unterminated, or text after the quote.
    if (i + 1 != name.size()) return fail(ErrorKind::invalid_input, kBadInput);
    return std::string(trim_unicode(out));
}

// The name must not be empty, because its ends are read unchecked; format_mailbox returns earlier
// for that case. A dot is not in is_atext, so "John Q. Public" fails here and is written in
// quotes.
bool is_plain_phrase(std::string_view name) {
    // "=?" opens an encoded word, so a reader could try to decode a plain name that holds it.
    if (name.find("=?") != std::string_view::npos) return false;
    for (unsigned char c : name)
        if (c >= 0x80 || (c != ' ' && !is_atext(c))) return false;
    return name.front() != ' ' && name.back() != ' ';
}

bool is_printable_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

}  // namespace

Result<std::string> parse_address(std::string_view text) {
    std::string_view t = trim_unicode(text);
    const bool open = !t.empty() && t.front() == '<';
    const bool close = !t.empty() && t.back() == '>';
    if (open != close) return fail(ErrorKind::invalid_input, kBracket);
    // The length cannot underflow: one character cannot be both "<" and ">", so matching brackets
    // mean at least two characters.
    if (open) t = t.substr(1, t.size() - 2);
    if (t.find_first_of("<>") != std::string_view::npos) return fail(ErrorKind::invalid_input, kBracket);
    return check_address(t);
}

Result<Mailbox> parse_mailbox(std::string_view text) {
    const std::string_view t = trim_unicode(text);
    if (t.empty()) return fail(ErrorKind::invalid_input, kMissing);
    if (t.find_first_of("<>") == std::string_view::npos) {
        auto addr = check_address(t);
        if (!addr) return std::move(addr).take_error();
        return Mailbox{"", std::move(*addr)};
    }
    // The address in angle brackets comes last; only a quoted name may hold
    // angle brackets itself.
    const size_t open = t.rfind('<');
    if (t.back() != '>' || open == std::string_view::npos) return fail(ErrorKind::invalid_input, kBracket);
    // The text ends in ">", so `open` is at most size - 2 and the length is zero or more. For "<>"
    // the inner part is empty and check_address answers kMissing.
    const std::string_view inner = t.substr(open + 1, t.size() - open - 2);
    if (inner.find_first_of("<>") != std::string_view::npos) return fail(ErrorKind::invalid_input, kBracket);
    const std::string_view raw_name = trim_unicode(t.substr(0, open));
    // A name starting with a quote skips this test, as its brackets may be quoted. read_name then
    // refuses anything that follows its closing quote.
    if (!raw_name.empty() && raw_name.front() != '"' &&
        raw_name.find_first_of("<>") != std::string_view::npos)
        return fail(ErrorKind::invalid_input, kBracket);
    auto name = read_name(raw_name);
    if (!name) return std::move(name).take_error();
    auto addr = check_address(trim_unicode(inner));
    if (!addr) return std::move(addr).take_error();
    return Mailbox{std::move(*name), std::move(*addr)};
}

std::vector<std::string> split_address_list(std::string_view text) {
    std::vector<std::string> pieces;
    std::string cur;
    bool quoted = false;
    auto finish = [&] {
        const std::string_view p = trim_unicode(cur);
        if (!p.empty()) pieces.emplace_back(p);
        cur.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both characters are taken together so that an escaped quote does not toggle `quoted`.
        if (quoted && c == '\\' && i + 1 < text.size()) {
            cur.push_back(c);
            cur.push_back(text[++i]);
        } else if (c == '"') {
            quoted = !quoted;
            cur.push_back(c);
        } else if ((c == ',' || c == ';') && !quoted) {
            finish();
        } else {
            cur.push_back(c);
        }
    }
    finish();
    return pieces;
}

std::vector<Mailbox> parse_mailbox_list(std::string_view text) {
    std::vector<Mailbox> out;
    for (const auto &piece : split_address_list(text)) {
        auto m = parse_mailbox(piece);
        if (m) out.push_back(std::move(*m));
    }
    return out;
}

std::vector<std::string> invalid_addresses(std::string_view text) {
    std::vector<std::string> out;
    // The piece is moved only after parse_mailbox has read it through a view. Blank pieces were
    // dropped by the split, so a trailing comma is not reported as invalid.
    for (auto &piece : split_address_list(text))
        if (!parse_mailbox(piece)) out.push_back(std::move(piece));
    return out;
}

std::string written_mailbox(std::string_view name, std::string_view address) {
    std::string clean = sanitize_utf8(name);
    for (char &c : clean)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    const std::string_view shown = trim_unicode(clean);
    if (shown.empty()) return std::string(address);
    // A backslash alone does not call for quotes: read_name leaves backslashes in plain names as
    // they are, so the name reads back unchanged. Inside quotes they would be undone, which is why
    // the loop below escapes them.
    if (shown.find_first_of(",;\"<>") == std::string_view::npos) return fmt::format("{} <{}>", shown, address);
    std::string quoted = "\"";
    for (char c : shown) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    return fmt::format("{}\" <{}>", quoted, address);
}

std::string written_mailboxes(const AddressList &list) {
    std::string out;
    for (const MailAddress &m : list) {
        if (m.addr.empty()) continue;
        if (!out.empty()) out += ", ";
        out += written_mailbox(m.name, m.addr);
    }
    return out;
}

std::string reply_all_cc(const AddressList &to, const AddressList &cc, std::string_view own_address,
                         std::string_view reply_to) {
    // Seeding the list with both addresses lets one lookup handle them and the duplicates. An
    // empty entry does no harm, since blank addresses are skipped before the lookup.
    std::vector<std::string> taken = {ascii_lower(trim_ascii(own_address)), ascii_lower(trim_ascii(reply_to))};
    std::string out;
    for (const AddressList *list : {&to, &cc}) {
        for (const MailAddress &m : *list) {
            const std::string bare = ascii_lower(trim_ascii(m.addr));
            if (bare.empty() || std::find(taken.begin(), taken.end(), bare) != taken.end()) continue;
            // The first entry with an address wins and keeps its name, so one in `to` goes before
            // its repeat in `cc`.
            taken.push_back(bare);
            if (!out.empty()) out += ", ";
            out += written_mailbox(m.name, m.addr);
        }
    }
    return out;
}

std::string encode_header_words(std::string_view text) {
    // Base64 words of at most 39 bytes (64 characters with the frame). Each
    // word holds whole characters, and every word but the last a multiple of
    // 3 bytes, so that no padding stands inside a run of words: some readers
    // join the runs of adjacent words before decoding. When no cut satisfies
    // both, the piece goes as a Q word instead.
    constexpr size_t kChunk = 39, kQChunk = 18;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        // `cut` stays at pos when no character ends on a multiple of 3. One ASCII letter followed
        // by 13 three-byte characters has ends at 1, 4, up to 37, then 40, which is past the
        // limit, so the Q form is used.
        size_t last_boundary = pos, cut = pos;
        for (size_t next = pos; next < text.size();) {
            utf8_next(text, next);
            if (next - pos > kChunk) break;
            last_boundary = next;
            if ((next - pos) % 3 == 0 || next == text.size()) cut = next;
        }
        // Readers drop white space between adjacent encoded words, so this blank adds nothing to
        // the decoded text.
        if (!out.empty()) out.push_back(' ');
        if (cut > pos) {
            // 39 bytes become 52 base64 characters, and EVP_EncodeBlock adds a terminating zero
            // that its return value does not count, so 53 bytes are needed. Raising kChunk needs a
            // matching check of this size.
            unsigned char buf[64];
            const int n = EVP_EncodeBlock(buf, reinterpret_cast<const unsigned char *>(text.data() + pos),
                                          static_cast<int>(cut - pos));
            out += "=?utf-8?B?";
            out.append(reinterpret_cast<const char *>(buf), static_cast<size_t>(n));
            out += "?=";
            pos = cut;
            continue;
        }
        // Q form: whole characters up to kQChunk bytes (at least one).
        size_t end = pos;
        // A byte takes up to three characters as =XX, so 18 bytes give at most 54, or 66 with the
        // frame. In the example above this word takes 16 bytes, and the rest, starting on a
        // three-byte character, fits base64 again.
        for (size_t next = pos; next < text.size();) {
            utf8_next(text, next);
            if (next - pos > kQChunk && end > pos) break;
            end = next;
        }
        if (end == pos) end = std::max(last_boundary, pos + 1);
        out += "=?utf-8?Q?";
        for (size_t i = pos; i < end; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            // The underscore stands for a blank in this form, so a real underscore has to be
            // written as =5F. "=" and "?" are escaped because they belong to the syntax of the
            // word.
            if (c == ' ') {
                out.push_back('_');
            } else if (c > 0x20 && c < 0x7F && c != '=' && c != '?' && c != '_' && c != '"' && c != '(' &&
                       c != ')' && c != ',') {
                out.push_back(static_cast<char>(c));
            } else {
                out += {'=', kHex[c >> 4], kHex[c & 15]};
            }
        }
        out += "?=";
        pos = end;
    }
    return out;
}

std::string format_mailbox(const Mailbox &mailbox) {
    if (mailbox.name.empty()) return mailbox.address;
    std::string out;
    // The plainest form that survives reading is chosen: bare words, then a quoted string, then
    // encoded words. Control characters fail both tests, so a line break in the name ends up
    // encoded and cannot split the header.
    if (is_plain_phrase(mailbox.name)) {
        out = mailbox.name;
    } else if (is_printable_ascii(mailbox.name) && mailbox.name.find("=?") == std::string::npos) {
        out.push_back('"');
        for (char c : mailbox.name) {
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        out.push_back('"');
    } else {
        // The text is sanitized first so that encode_header_words, which cuts between whole
        // characters, works on valid UTF-8.
        out = encode_header_words(sanitize_utf8(mailbox.name));
    }
    out += " <";
    out += mailbox.address;
    out += '>';
    return out;
}

}  // namespace corvid
