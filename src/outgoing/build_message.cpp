// The outgoing message: headers in a fixed order, a multipart/alternative
// body with the plain and HTML texts, and attached files in a
// multipart/mixed around it. Header texts from outside (subject, names,
// message ids) are encoded or cleaned so that none can end a header line.
#include "outgoing/build_message.h"

#include <gmime/gmime.h>
#include <openssl/rand.h>

#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/file_io.h"
#include "platform/host_name.h"
#include "outgoing/address.h"
#include "outgoing/template.h"

namespace corvid {
namespace {

// Assembles a complete mail as one string of CR LF lines from an account and a draft.
// build_message parses the addresses first, then writes the headers, then builds the body from the
// inside out: text_part makes the two texts, multipart joins them, and attached files wrap that
// result in a second multipart. Each stage hands on a Part, whose headers are finished lines and
// whose body is already encoded, so an outer stage copies inner ones without touching them. Text
// is brought to bare LF before it is classified or encoded, and to_crlf restores the line ends as
// the last step.
constexpr size_t kFoldWidth = 78;
// Longest line SMTP carries, not counting its CR LF; line_class measures bodies against it.
constexpr size_t kMaxLine = 998;

// GMime must be initialised before its encoders run. call_once lets threads that build messages at
// the same time share one initialisation, and gmime_encode calls this each time so that no
// start-up order is needed.
void ensure_gmime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// `n` random letters and digits.
std::string random_alnum(size_t n) {
    // 62 characters, the number that the rejection limit and the remainder below depend on; a
    // change here needs both adjusted.
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(n);
    unsigned char buf[64];
    while (out.size() < n) {
        // RAND_bytes reports success with 1 alone; 0 and negative values are both failures.
        if (RAND_bytes(buf, sizeof buf) != 1) {
            // OpenSSL's generator failed: the system's source rather than a failed send.
            std::random_device rd;
            for (auto &b : buf) b = static_cast<unsigned char>(rd());
        }
        for (unsigned char b : buf) {
            // Byte values 0 to 247 give each of the 62 characters exactly four chances: 0, 62, 124
            // and 186 all select 'A'. Keeping 248 to 255 would favour the first eight characters.
            // Rejected bytes shorten a round, so the outer loop refills the buffer until `n` is
            // reached.
            if (b >= 248) continue;  // 248 = 4 * 62: keeps the choice uniform
            out.push_back(kChars[b % 62]);
            if (out.size() == n) break;
        }
    }
    return out;
}

// The result stands to the right of "@" in the Message-ID, so a name that is missing, empty,
// longer than a DNS name may be (253) or has a character outside the list below is replaced as a
// whole, not repaired.
std::string host_for_message_id() {
    auto host = physical_host_name();
    if (!host || host->empty() || host->size() > 253) return "localhost";
    for (unsigned char c : *host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '_';
        if (!ok) return "localhost";
    }
    return *host;
}

// The names are fixed English, as the mail date format demands; strftime would follow the process
// locale.
std::string date_value(std::time_t now) {
    static constexpr const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    // When the local conversion fails, UTC fills the same structure, so the offset written is
    // +0000.
    if (!::localtime_r(&now, &tm)) ::gmtime_r(&now, &tm);
    // tm_gmtoff is in seconds east of UTC. The sign is taken off before the split into hours and
    // minutes, since both remainders would otherwise be negative: -12600 gives -210 minutes, then
    // '-' with 210, written as -0330.
    long off = tm.tm_gmtoff / 60;
    const char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday % 7], tm.tm_mday,
                  kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, off / 60,
                  off % 60);
    return buf;
}

// The unsigned loop variable matters: with a signed char, UTF-8 bytes would be negative and count
// as controls.
bool has_control(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Free text (a subject) as header text: written as it is when it is plain
// ASCII in words that fold, else as encoded words.
std::string unstructured_value(std::string_view text) {
    // A literal "=?" has to be encoded because a reader could take it for the start of an encoded
    // word. Control characters force encoding too, which keeps a line break in a subject from
    // reaching the header as a line break.
    bool encode = text.find("=?") != std::string_view::npos || has_control(text);
    size_t word = 0;
    for (unsigned char c : text) {
        if (c >= 0x80) encode = true;
        // Length of the current run without a blank. fold_header can break at blanks only, so a
        // run of 77 or more characters is encoded, while 76 still passes as it is.
        word = c == ' ' ? 0 : word + 1;
        if (word > 76) encode = true;
    }
    return encode ? encode_header_words(sanitize_utf8(text)) : std::string(text);
}

// Message identifiers as written, with every run of control characters
// (line breaks among them) turned into one blank, as unfolding would.
std::string id_list_value(std::string_view text) {
    std::string out;
    bool gap = false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            gap = true;
            continue;
        }
        // The blank is written when the next visible character arrives, so controls at the start
        // or end leave nothing behind. "<a@x>", CR, LF, TAB, "<b@x>" becomes "<a@x> <b@x>", which
        // fold_header can break again between the two.
        if (gap && !out.empty()) out.push_back(' ');
        gap = false;
        out.push_back(c);
    }
    return std::string(trim_ascii(out));
}

// The blank after each comma is also where fold_header can break a long list. An empty list gives
// an empty string, and build_message leaves out the header in that case.
std::string address_list_value(const std::vector<Mailbox> &list) {
    std::string out;
    for (const auto &m : list) {
        if (!out.empty()) out += ", ";
        out += format_mailbox(m);
    }
    return out;
}

// Expects bare LF line ends: a CR LF in the input would come out as CR CR LF. Callers pass text
// from to_lf or the encoder's output.
std::string to_crlf(std::string_view lf_text) {
    std::string out;
    out.reserve(lf_text.size() + lf_text.size() / 32);
    for (char c : lf_text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// CR LF and bare LF become LF; a lone CR stays.
std::string to_lf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops this CR; the LF is copied on the next round. The bound check comes first so that a
        // CR as the last byte is kept and not read past.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

// Encodes the whole input in one call, so no state outlives the function. For quoted-printable the
// text must have LF line ends, which the encoder keeps as line breaks; for base64 every input byte
// is data and the breaks are the encoder's own.
std::string gmime_encode(GMimeContentEncoding enc, std::string_view data) {
    ensure_gmime();
    GMimeEncoding state;
    g_mime_encoding_init_encode(&state, enc);
    // The buffer is sized for the largest possible output plus some slack, then cut to the count
    // the encoder returns.
    std::string out(g_mime_encoding_outlen(&state, data.size()) + 16, '\0');
    // Flush, not a plain step: it also writes what is still held back, such as the last base64
    // group with its padding.
    const size_t n = g_mime_encoding_flush(&state, data.data(), data.size(), out.data());
    out.resize(n);
    return to_crlf(out);
}

// How a body's bytes can travel: 0 plain ASCII lines, 1 with 8-bit bytes,
// 2 not as lines at all (NUL bytes, lone CR, overlong lines).
int line_class(std::string_view lf_text) {
    int cls = 0;
    size_t len = 0;
    for (char ch : lf_text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            len = 0;
            continue;
        }
        // The length is counted before the test, so a line of 998 bytes passes and the 999th byte
        // gives 2. A CR seen here is a lone one, because callers run to_lf first.
        if (++len > kMaxLine || c == 0 || c == '\r') return 2;
        // The scan goes on after an 8-bit byte, since a later line may still turn the answer into
        // 2.
        if (c >= 0x80) cls = 1;
    }
    return cls;
}

// One MIME entity in finished form. The blank line between headers and body is in neither field;
// whoever joins them writes it.
struct Part {
    std::string headers;  // complete header lines, each ending in CR LF
    std::string body;     // encoded body, CR LF line ends
};

Part text_part(std::string_view content_type, std::string_view text) {
    // Sanitising comes first, so the charset named in the header is true of the bytes that are
    // classified and encoded.
    const std::string lf = to_lf(sanitize_utf8(text));
    Part p;
    p.headers = fold_header("Content-Type", content_type);
    // Classes 1 and 2 both go to quoted-printable, which turns 8-bit bytes, NULs and lone CRs into
    // ASCII and breaks overlong lines, so a text part needs no 8-bit transport.
    if (line_class(lf) == 0) {
        p.headers += "Content-Transfer-Encoding: 7bit\r\n";
        p.body = to_crlf(lf);
    } else {
        p.headers += "Content-Transfer-Encoding: quoted-printable\r\n";
        p.body = gmime_encode(GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, lf);
    }
    return p;
}

// A blank at `i` may start a continuation line when text precedes it and
// something other than blanks follows.
bool can_fold_at(std::string_view line, size_t i) {
    // Needs `i` of at least 1 because it reads the character before. In a run of blanks just the
    // first one qualifies, and blanks at the end never do, since they would make a continuation
    // line of nothing but white space.
    return line[i] == ' ' && line[i - 1] != ' ' && line.find_first_not_of(' ', i) != std::string_view::npos;
}

}  // namespace

std::string fold_header(std::string_view name, std::string_view value) {
    std::string line;
    line.reserve(name.size() + value.size() + 8);
    line.append(name);
    line += ": ";
    line.append(value);
    std::string out;
    out.reserve(line.size() + line.size() / 32 + 2);
    // For "Subject" this is 9, the index of the first character of the value; the blank at index 8
    // after the colon is thereby excluded.
    const size_t min_break = name.size() + 2;  // never break before the value starts
    std::string_view rest = line;
    bool first = true;
    while (rest.size() > kFoldWidth) {
        // On a continuation line index 0 is the blank that the last cut left there, so the search
        // stops at 1. That also makes each cut at least 1 and the loop sure to end.
        const size_t lo = first ? min_break : 1;
        size_t cut = std::string_view::npos;
        // Searches backwards for the last usable blank at index 78 or below; a cut at index 78
        // leaves a line of exactly 78 characters.
        for (size_t i = std::min(kFoldWidth, rest.size() - 1); i >= lo && i > 0; --i) {
            if (can_fold_at(rest, i)) {
                cut = i;
                break;
            }
        }
        if (cut == std::string_view::npos) {
            // No blank fits within the width, so the line runs on to the next usable one. If there
            // is none at all, the rest is written as one long line, because breaking inside a word
            // would change the value.
            for (size_t i = std::max(kFoldWidth, lo); i < rest.size(); ++i) {
                if (can_fold_at(rest, i)) {
                    cut = i;
                    break;
                }
            }
        }
        if (cut == std::string_view::npos) break;
        out.append(rest.substr(0, cut));
        out += "\r\n";
        rest.remove_prefix(cut);  // the blank begins the continuation line
        first = false;
    }
    out.append(rest);
    out += "\r\n";
    return out;
}

std::string mime_type_for_file(std::string_view file_name) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"pdf", "application/pdf"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"txt", "text/plain"},
        {"log", "text/plain"},
        {"csv", "text/csv"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"zip", "application/zip"},
        {"rar", "application/vnd.rar"},
        {"7z", "application/x-7z-compressed"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"xml", "application/xml"},
        {"json", "application/json"},
        {"eml", "message/rfc822"},
        {"ics", "text/calendar"},
        {"vcf", "text/vcard"},
        {"mp3", "audio/mpeg"},
        {"mp4", "video/mp4"},
    };
    // A name without a dot is looked up whole, so a file called "pdf" gets the PDF type. With
    // several dots the last one counts, and a name that ends in a dot has an empty extension and
    // falls through to the default.
    const size_t dot = file_name.rfind('.');
    const std::string ext = ascii_lower(dot == std::string_view::npos ? file_name : file_name.substr(dot + 1));
    for (const auto &[e, type] : kTypes)
        if (e == ext) return std::string(type);
    return "application/octet-stream";
}

namespace {

// The file name as a Content-Disposition parameter: a quoted string when it
// is short printable ASCII, else the RFC 2231 form (continued when long).
std::string filename_params(std::string_view name) {
    // Counts bytes, not characters. With every character escaped, 200 bytes become at most 400,
    // which keeps the unfolded line far below the 998 limit.
    bool plain = name.size() <= 200;
    for (unsigned char c : name)
        if (c < 0x20 || c >= 0x7F) plain = false;
    if (plain) {
        std::string out = "filename=\"";
        for (char c : name) {
            // Inside a quoted string these two would end it or start an escape: a"b.txt is written
            // as "a\"b.txt".
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        return out + "\"";
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Pieces of at most 60 characters, never splitting a %XX triple.
    std::vector<std::string> pieces(1, "utf-8''");
    for (unsigned char c : name) {
        std::string unit;
        // The characters RFC 2231 allows unencoded. '%', '*' and the apostrophe are left out
        // because they have a meaning in this form.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
        if (keep) {
            unit.push_back(static_cast<char>(c));
        } else {
            // High half of the byte first: the letter U+044F is the bytes D1 8F and becomes
            // %D1%8F.
            unit = {'%', kHex[c >> 4], kHex[c & 15]};
        }
        // The test is made per unit, before appending, so a triple moves to the next piece as a
        // whole. A multi-byte character may be divided between pieces, which is allowed because
        // the reader joins them before decoding.
        if (pieces.back().size() + unit.size() > 60) pieces.emplace_back();
        pieces.back() += unit;
    }
    // A single piece takes the plain "filename*=" form; numbered sections are for values that were
    // really split.
    if (pieces.size() == 1) return "filename*=" + pieces[0];
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Each further piece starts its own folded line, so the caller must not fold the result
        // again.
        if (i) out += ";\r\n ";
        out += "filename*" + std::to_string(i) + "*=" + pieces[i];
    }
    return out;
}

Part attachment_part(std::string_view name, std::string_view content_type, std::string_view data) {
    Part p;
    p.headers = fold_header("Content-Type", content_type);
    // Written with its own line break instead of through fold_header, which could otherwise break
    // at a blank inside the quoted file name.
    p.headers += "Content-Disposition: attachment;\r\n " + filename_params(name) + "\r\n";
    // A whole message must not be base64-encoded; it travels as lines.
    if (content_type == "message/rfc822") {
        const std::string lf = to_lf(data);
        const int cls = line_class(lf);
        // Class 2 content cannot be sent as lines, so an attached message with NULs, lone CRs or
        // overlong lines falls through to the base64 branch below.
        if (cls < 2) {
            p.headers += cls == 0 ? "Content-Transfer-Encoding: 7bit\r\n" : "Content-Transfer-Encoding: 8bit\r\n";
            p.body = to_crlf(lf);
            return p;
        }
    }
    // Base64 takes the bytes exactly as read, with no change of line ends, so the receiver gets
    // the same file back.
    p.headers += "Content-Transfer-Encoding: base64\r\n";
    p.body = gmime_encode(GMIME_CONTENT_ENCODING_BASE64, data);
    return p;
}

// A multipart of the given subtype as one Part; the boundary is checked
// against the contents.
Part multipart(std::string_view subtype, const std::vector<Part> &parts) {
    std::string boundary;
    while (true) {
        // "=_" cannot occur in quoted-printable or base64 output, which leaves unencoded parts as
        // the likely place for a clash. The 32 characters stay well below the limit of 70 for a
        // boundary.
        boundary = "=_" + random_alnum(30);
        bool clash = false;
        // The headers are searched as well because a nested multipart declares its own boundary
        // there, and the two must differ.
        for (const auto &p : parts)
            clash = clash || p.body.find(boundary) != std::string::npos || p.headers.find(boundary) != std::string::npos;
        if (!clash) break;
    }
    Part out;
    // With "alternative" this line has 80 characters and is folded before "boundary="; with
    // "mixed" it has 74 and stays whole.
    out.headers = fold_header("Content-Type", "multipart/" + std::string(subtype) + "; boundary=\"" + boundary + "\"");
    for (const auto &p : parts) {
        out.body += "--" + boundary + "\r\n";
        out.body += p.headers;
        out.body += "\r\n";
        out.body += p.body;
        out.body += "\r\n";  // belongs to the next delimiter
    }
    // The trailing "--" marks the end of this multipart; without it a reader could not tell a
    // complete message from a cut one.
    out.body += "--" + boundary + "--\r\n";
    return out;
}

// Reads one recipient field; any piece that is no mailbox is an error that
// names it.
Result<std::vector<Mailbox>> recipients(std::string_view text) {
    std::vector<Mailbox> out;
    for (const auto &piece : split_address_list(text)) {
        auto m = parse_mailbox(piece);
        // The first bad piece ends the whole field, so a message is never built for just some of
        // its recipients. An empty result is no error here; the caller judges the three fields
        // together.
        if (!m) return fail(m.kind(), piece + ": " + m.error());
        out.push_back(std::move(*m));
    }
    return out;
}

}  // namespace

Result<OutgoingMessage> build_message(const Account &account, const Draft &draft) {
    // All addresses are checked before any file is read or header written, and an error leaves
    // nothing to undo.
    auto from_addr = parse_address(account.email);
    if (!from_addr) return fail(from_addr.kind(), account.email + ": " + from_addr.error());

    auto to = recipients(draft.to);
    if (!to) return std::move(to).take_error();
    auto cc = recipients(draft.cc);
    if (!cc) return std::move(cc).take_error();
    auto bcc = recipients(draft.bcc);
    if (!bcc) return std::move(bcc).take_error();
    // Any one of the three fields is enough, so a message with Bcc recipients alone is accepted
    // and carries neither To nor Cc.
    if (to->empty() && cc->empty() && bcc->empty())
        return fail(ErrorKind::invalid_input, tr("Няма получател", "No recipient"));

    std::string head;
    head += fold_header("From", format_mailbox({account.display_name, *from_addr}));
    head += fold_header("Subject", unstructured_value(draft.subject));
    head += fold_header("Date", date_value(std::time(nullptr)));
    head += fold_header("User-Agent", kUserAgent);
    // A new identifier for every call: building the same draft twice gives two different messages.
    head += fold_header("Message-ID", "<" + random_alnum(36) + "@" + host_for_message_id() + ">");
    if (!to->empty()) head += fold_header("To", address_list_value(*to));
    if (!cc->empty()) head += fold_header("Cc", address_list_value(*cc));
    if (const auto v = id_list_value(draft.in_reply_to); !v.empty()) head += fold_header("In-Reply-To", v);
    if (const auto v = id_list_value(draft.references); !v.empty()) head += fold_header("References", v);
    if (draft.read_receipt) head += fold_header("Disposition-Notification-To", "<" + *from_addr + ">");
    // Just 1 and 5 produce headers; any other value means normal priority and adds nothing.
    if (draft.priority == 1) {
        head += "X-Priority: 1 (Highest)\r\nImportance: high\r\n";
    } else if (draft.priority == 5) {
        head += "X-Priority: 5 (Lowest)\r\nImportance: low\r\n";
    }
    // Closes the fixed headers. The Content-Type of the outermost multipart follows from
    // top.headers further down, before the blank line.
    head += "MIME-Version: 1.0\r\n";

    const std::string plain = plain_text_body(draft.body);
    const std::string html = render_html_body(html_template(), draft.body);
    // Plain text goes first because readers show the last alternative they can handle, which makes
    // HTML the preferred one.
    Part top = multipart("alternative", {text_part("text/plain; charset=utf-8", plain),
                                         text_part("text/html; charset=utf-8", html)});
    if (!draft.attachments.empty()) {
        std::vector<Part> parts;
        // The texts become the first part of the outer multipart, ahead of the files, so they are
        // read as the message itself.
        parts.push_back(std::move(top));
        for (const auto &path : draft.attachments) {
            auto data = read_whole_file(path);
            // One unreadable file stops the build; the message is not sent without it.
            if (!data) return std::move(data).take_error();
            // The last component of the path alone is sent, so the sender's folders stay private.
            // A path that ends in a slash has none and gets the name "file".
            std::string name = sanitize_utf8(std::filesystem::path(path).filename().string());
            if (name.empty()) name = "file";
            parts.push_back(attachment_part(name, mime_type_for_file(name), *data));
        }
        top = multipart("mixed", parts);
    }

    OutgoingMessage msg;
    msg.raw.reserve(head.size() + top.headers.size() + top.body.size() + 2);
    msg.raw = std::move(head);
    msg.raw += top.headers;
    msg.raw += "\r\n";
    msg.raw += top.body;
    msg.env_from = *from_addr;
    // Goes through the lists in order and keeps duplicates: an address in both To and Cc appears
    // twice in the envelope.
    for (const auto *list : {&*to, &*cc, &*bcc})
        for (const auto &m : *list) msg.env_to.push_back(m.address);
    return msg;
}

}  // namespace corvid
