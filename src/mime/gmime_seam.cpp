// The GMime seam: parsing, header lookups, part lists and part decoding.
#include "mime/gmime_seam.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/utf8.h"
#include "mime/encoded_words.h"
#include "mime/html_text.h"

namespace corvid {
namespace {

// Multipart nesting deeper than this is not descended into.
constexpr int kMaxPartDepth = 64;

// Undeclared 8-bit text that is not UTF-8 is read in this charset: the
// encoding of most unlabelled Cyrillic mail.
constexpr const char *kFallbackCharset = "windows-1251";

GMimeParserOptions *parser_options() {
    static std::once_flag once;
    static GMimeParserOptions *options = nullptr;
    std::call_once(once, [] {
        g_mime_init();
        options = g_mime_parser_options_new();
        const char *fallback[] = {"utf-8", kFallbackCharset, nullptr};
        g_mime_parser_options_set_fallback_charsets(options, fallback);
    });
    return options;
}

// Owns one GObject reference.
template <class T>
struct GRef {
    T *p = nullptr;
    explicit GRef(T *v) : p(v) {}
    ~GRef() {
        if (p) g_object_unref(p);
    }
    GRef(const GRef &) = delete;
    GRef &operator=(const GRef &) = delete;
};

std::string lower(std::string_view s) { return ascii_lower(s); }

// The last header of `obj` with this name, ASCII case ignored.
GMimeHeader *last_header(GMimeObject *obj, std::string_view name) {
    GMimeHeaderList *list = g_mime_object_get_header_list(obj);
    if (!list) return nullptr;
    GMimeHeader *found = nullptr;
    const int n = g_mime_header_list_get_count(list);
    for (int i = 0; i < n; ++i) {
        GMimeHeader *h = g_mime_header_list_get_header_at(list, i);
        const char *hn = h ? g_mime_header_get_name(h) : nullptr;
        if (hn && iequals_ascii(hn, name)) found = h;
    }
    return found;
}

std::string raw_value(GMimeHeader *h) {
    const char *raw = g_mime_header_get_raw_value(h);
    std::string v = raw ? raw : "";
    if (!v.empty() && v.back() == '\n') v.pop_back();
    if (!v.empty() && v.back() == '\r') v.pop_back();
    return v;
}

// Decoded from the raw value by our own decoder, not GMime's (see
// encoded_words.h); `declared` is the message's charset for raw 8-bit text.
std::optional<std::string> decoded_header(GMimeObject *obj, std::string_view name, std::string_view declared) {
    GMimeHeader *h = last_header(obj, name);
    if (!h) return std::nullopt;
    return decode_header_text(raw_value(h), declared);
}

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// A Content-Type or Content-Disposition parameter as UTF-8. A value written
// with encoded words or raw 8-bit text is decoded from the raw header by our
// decoder (GMime would read the 8-bit text in a guessed charset); RFC 2231
// values and plain ASCII ones are GMime's.
std::optional<std::string> parameter_text(GMimeObject *obj, GMimeParamList *params, std::string_view header,
                                          const char *name, std::string_view declared) {
    GMimeParam *param = params ? g_mime_param_list_get_parameter(params, name) : nullptr;
    const char *value = param ? g_mime_param_get_value(param) : nullptr;
    if (!value) return std::nullopt;
    if (GMimeHeader *h = last_header(obj, header)) {
        const std::optional<std::string> raw = raw_parameter(raw_value(h), name);
        if (raw && (raw->find("=?") != std::string::npos || !is_ascii(*raw)))
            return decode_header_text(*raw, declared);
    }
    return sanitize_utf8(value);
}

// Display names come back with the placeholders of `masked` replaced by
// their decoded texts.
void flatten(InternetAddressList *list, AddressList &out, int depth, const MaskedAddressList &masked) {
    if (!list || depth > 8) return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress *a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            flatten(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out, depth + 1, masked);
            continue;
        }
        MailAddress m;
        if (const char *name = internet_address_get_name(a)) m.name = sanitize_utf8(masked.decoded(name));
        if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            if (const char *addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)))
                m.addr = sanitize_utf8(masked.written(addr));
        }
        out.push_back(std::move(m));
    }
}

bool is_inline_media(std::string_view type) {
    return type.starts_with("image/") || type.starts_with("audio/") || type.starts_with("video/");
}

bool has_header(GMimeObject *obj, std::string_view name) { return last_header(obj, name) != nullptr; }

// Writes a part's decoded contents to a stream.
void write_content(GMimeObject *obj, GMimeStream *stream) {
    if (GMIME_IS_PART(obj)) {
        GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(obj));
        if (content) g_mime_data_wrapper_write_to_stream(content, stream);
    } else if (GMIME_IS_MESSAGE_PART(obj)) {
        GMimeMessage *msg = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
        if (msg) g_mime_object_write_to_stream(GMIME_OBJECT(msg), nullptr, stream);
    }
}

std::string content_bytes(GMimeObject *obj) {
    GRef<GMimeStream> mem(g_mime_stream_mem_new());
    write_content(obj, mem.p);
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
    if (!bytes || bytes->len == 0) return {};
    return std::string(reinterpret_cast<const char *>(bytes->data), bytes->len);
}

// Converters to UTF-8 stay open for the thread's life: opening one loads the
// C library's conversion module and closing the last unloads it, which an
// import of thousands of messages in a few charsets did once per message.
// A converter is used by one thread only and starts each text in its
// initial shift state.
class Converters {
public:
    Converters() = default;
    Converters(const Converters &) = delete;
    Converters &operator=(const Converters &) = delete;
    ~Converters() {
        for (auto &[name, cd] : open_) iconv_close(cd);
    }

    // The converter from `name`, reset; nullopt when the charset is unknown.
    std::optional<iconv_t> from(const std::string &name) {
        auto it = open_.find(name);
        if (it == open_.end()) {
            iconv_t cd = iconv_open("UTF-8", name.c_str());
            if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
            // A run names few charsets; a bound keeps a hostile stream of
            // made-up aliases from holding converters without end.
            if (open_.size() >= kMaxOpen) {
                for (auto &[n, c] : open_) iconv_close(c);
                open_.clear();
            }
            it = open_.emplace(name, cd).first;
        }
        iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

private:
    static constexpr std::size_t kMaxOpen = 32;
    std::map<std::string, iconv_t> open_;
};

// Converts bytes in `charset` to UTF-8; each sequence the charset cannot
// read becomes U+FFFD, or, when `strict`, ends the conversion with false.
// False when the charset is unknown.
bool convert_charset(std::string_view bytes, const char *charset, std::string &out, bool strict = false) {
    parser_options();  // sets GMime up: its charset tables do not exist before
    const char *name = g_mime_charset_iconv_name(charset);
    thread_local Converters converters;
    const std::optional<iconv_t> opened = converters.from(name ? name : charset);
    if (!opened) return false;
    iconv_t cd = *opened;
    out.clear();
    out.reserve(bytes.size() + bytes.size() / 2);
    char *in = const_cast<char *>(bytes.data());
    size_t in_left = bytes.size();
    char buf[8192];
    while (true) {
        char *o = buf;
        size_t o_left = sizeof buf;
        const size_t rc = in_left > 0 ? iconv(cd, &in, &in_left, &o, &o_left)
                                      : iconv(cd, nullptr, nullptr, &o, &o_left);
        const int err = errno;
        out.append(buf, static_cast<size_t>(o - buf));
        if (rc != static_cast<size_t>(-1)) {
            if (in_left == 0) {
                // Flush any shift state, then stop.
                o = buf;
                o_left = sizeof buf;
                iconv(cd, nullptr, nullptr, &o, &o_left);
                out.append(buf, static_cast<size_t>(o - buf));
                break;
            }
            continue;
        }
        if (err == E2BIG) continue;
        if (strict) return false;
        out += kReplacementChar;
        if (err == EINVAL) break;  // an incomplete sequence at the end
        ++in;                      // EILSEQ (or anything else): skip one byte
        --in_left;
        if (in_left == 0) break;
    }
    out = sanitize_utf8(out);
    return true;
}

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string text_to_utf8(std::string_view bytes, const char *charset) {
    std::string cs = charset ? lower(trim_ascii(charset)) : std::string();
    const bool unicode_compatible = cs.empty() || cs == "utf-8" || cs == "utf8" ||
                                    cs == "us-ascii" || cs == "ascii";
    if (unicode_compatible) {
        if (is_valid_utf8(bytes)) return std::string(bytes);
        if (cs == "utf-8" || cs == "utf8") return sanitize_utf8(bytes);
    }
    std::string out;
    if (!unicode_compatible && convert_charset(bytes, charset, out)) return out;
    if (is_valid_utf8(bytes)) return std::string(bytes);
    if (convert_charset(bytes, kFallbackCharset, out)) return out;
    return sanitize_utf8(bytes);
}

std::string header_text_to_utf8(std::string_view bytes, std::string_view declared) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    const std::string cs = lower(trim_ascii(declared));
    std::string out;
    // Header syntax is ASCII, so a charset that changes ASCII text (UTF-16,
    // EBCDIC) cannot be what 8-bit header text is written in.
    static constexpr std::string_view kAsciiProbe =
        " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\t";
    if (!cs.empty() && convert_charset(kAsciiProbe, cs.c_str(), out, true) && out == kAsciiProbe &&
        convert_charset(bytes, cs.c_str(), out, true))
        return out;
    return sanitize_utf8(bytes);
}

struct MimeMessage::Impl {
    GMimeMessage *message = nullptr;
    std::vector<GMimeObject *> objects;  // borrowed from `message`, parallel to parts_
    ~Impl() {
        if (message) g_object_unref(message);
    }
};

std::string MimePart::content_type() const {
    if (type.empty()) return {};
    return type + "/" + subtype;
}

namespace {

// The charset parameter of the first text part below `obj`, in the order the
// parts are written (an attached message is not looked into); empty when that
// part names none or there is no text part.
std::optional<std::string> first_text_charset(GMimeObject *obj, int depth = 0) {
    if (!obj) return std::nullopt;
    if (GMIME_IS_MULTIPART(obj)) {
        if (depth >= kMaxPartDepth) return std::nullopt;
        GMimeMultipart *mp = GMIME_MULTIPART(obj);
        const int n = g_mime_multipart_get_count(mp);
        for (int k = 0; k < n; ++k)
            if (auto cs = first_text_charset(g_mime_multipart_get_part(mp, k), depth + 1)) return cs;
        return std::nullopt;
    }
    if (!GMIME_IS_PART(obj)) return std::nullopt;
    GMimeContentType *ct = g_mime_object_get_content_type(obj);
    const char *type = ct ? g_mime_content_type_get_media_type(ct) : nullptr;
    if (type && !iequals_ascii(type, "text")) return std::nullopt;
    const char *cs = g_mime_object_get_content_type_parameter(obj, "charset");
    return std::string(cs ? cs : "");
}

// The charset a message declares for its text: its own Content-Type's, else
// its first text part's.
std::string declared_charset_of(GMimeMessage *message) {
    GMimeObject *body = g_mime_message_get_mime_part(message);
    if (!body) return {};
    if (const char *cs = g_mime_object_get_content_type_parameter(body, "charset"); cs && *cs)
        return cs;
    return first_text_charset(body).value_or("");
}

// Builds the leaf list and the three body lists of one message tree.
struct StructureWalker {
    std::vector<MimePart> &parts;
    std::vector<GMimeObject *> &objects;
    std::vector<size_t> &attachments;
    std::string_view declared;  // the message's charset for raw 8-bit parameter values

    MimePart describe(GMimeObject *obj) {
        MimePart p;
        GMimeContentType *ct = g_mime_object_get_content_type(obj);
        const char *type = ct ? g_mime_content_type_get_media_type(ct) : nullptr;
        const char *subtype = ct ? g_mime_content_type_get_media_subtype(ct) : nullptr;
        if (has_header(obj, "Content-Type") && type) {
            p.type = sanitize_utf8(type);
            p.subtype = subtype ? sanitize_utf8(subtype) : std::string();
        }
        p.effective_type = type ? lower(std::string(type) + "/" + (subtype ? subtype : ""))
                                : std::string("text/plain");
        if (const char *cid = g_mime_object_get_content_id(obj)) p.content_id = sanitize_utf8(cid);
        GMimeContentDisposition *disp = g_mime_object_get_content_disposition(obj);
        std::string disposition;
        if (disp) {
            if (const char *d = g_mime_content_disposition_get_disposition(disp))
                disposition = lower(trim_ascii(d));
            p.name = parameter_text(obj, g_mime_content_disposition_get_parameters(disp), "Content-Disposition",
                                    "filename", declared);
        }
        if (!p.name && ct)
            p.name = parameter_text(obj, g_mime_content_type_get_parameters(ct), "Content-Type", "name", declared);
        p.inline_mark = disposition == "inline" || (disposition.empty() && !p.content_id.empty());
        p.embedded_message = GMIME_IS_MESSAGE_PART(obj) &&
                             g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj)) != nullptr;
        return p;
    }

    // The body-structure walk: `text` and `html` are null once an alternative
    // branch has ruled that list out.
    void walk(GMimeObject *const *list, int count, std::string_view multipart_type,
              bool in_alternative, std::vector<size_t> *html, std::vector<size_t> *text,
              int depth) {
        const size_t text_len = text ? text->size() : 0, html_len = html ? html->size() : 0;
        for (int i = 0; i < count; ++i) {
            GMimeObject *obj = list[i];
            if (!obj) continue;
            if (GMIME_IS_MULTIPART(obj)) {
                if (depth >= kMaxPartDepth) continue;
                GMimeMultipart *mp = GMIME_MULTIPART(obj);
                GMimeContentType *ct = g_mime_object_get_content_type(obj);
                const char *st = ct ? g_mime_content_type_get_media_subtype(ct) : nullptr;
                const std::string sub = lower(st ? st : "mixed");
                const int n = g_mime_multipart_get_count(mp);
                std::vector<GMimeObject *> children;
                children.reserve(static_cast<size_t>(n));
                for (int k = 0; k < n; ++k) children.push_back(g_mime_multipart_get_part(mp, k));
                walk(children.data(), n, sub, in_alternative || sub == "alternative", html, text,
                     depth + 1);
                continue;
            }
            MimePart part = describe(obj);
            const std::string type = part.effective_type;
            GMimeContentDisposition *disp = g_mime_object_get_content_disposition(obj);
            const char *d = disp ? g_mime_content_disposition_get_disposition(disp) : nullptr;
            const bool attachment_disposition = d && iequals_ascii(trim_ascii(d), "attachment");
            const bool unnamed = !part.name || part.name->empty();
            const bool is_inline =
                !attachment_disposition &&
                (type == "text/plain" || type == "text/html" || is_inline_media(type)) &&
                (i == 0 || (multipart_type != "related" && (is_inline_media(type) || unnamed)));
            const size_t index = parts.size();
            parts.push_back(std::move(part));
            objects.push_back(obj);
            if (!is_inline) {
                attachments.push_back(index);
                continue;
            }
            if (multipart_type == "alternative") {
                if (type == "text/plain") {
                    if (text) text->push_back(index);
                } else if (type == "text/html") {
                    if (html) html->push_back(index);
                } else {
                    attachments.push_back(index);
                }
                continue;
            }
            // Inside an alternative branch, a plain part rules out the HTML
            // list (and an HTML part the text list) for the rest of this
            // container, so later siblings such as pictures join only the
            // list of their own branch.
            if (in_alternative) {
                if (type == "text/plain") html = nullptr;
                if (type == "text/html") text = nullptr;
            }
            if (text) text->push_back(index);
            if (html) html->push_back(index);
            // The reader shows the first body part only, so inline media are
            // always offered in the attachment list as well.
            if (is_inline_media(type)) attachments.push_back(index);
        }
        if (multipart_type == "alternative" && text && html) {
            if (text_len == text->size() && html_len != html->size())
                for (size_t k = html_len; k < html->size(); ++k) text->push_back((*html)[k]);
            if (html_len == html->size() && text_len != text->size())
                for (size_t k = text_len; k < text->size(); ++k) html->push_back((*text)[k]);
        }
    }
};

}  // namespace

std::unique_ptr<MimeMessage> MimeMessage::parse(std::string_view raw) {
    GMimeParserOptions *options = parser_options();
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    GMimeMessage *message = g_mime_parser_construct_message(parser.p, options);
    if (!message) return nullptr;
    std::unique_ptr<MimeMessage> m(new MimeMessage());
    m->impl_ = std::make_unique<Impl>();
    m->impl_->message = message;
    m->declared_charset_ = declared_charset_of(message);
    if (GMimeObject *body = g_mime_message_get_mime_part(message)) {
        StructureWalker w{m->parts_, m->impl_->objects, m->attachments_, m->declared_charset_};
        w.walk(&body, 1, "mixed", false, &m->html_body_, &m->text_body_, 0);
    }
    return m;
}

MimeMessage::~MimeMessage() = default;

std::optional<std::string> MimeMessage::header(std::string_view name) const {
    return decoded_header(GMIME_OBJECT(impl_->message), name, declared_charset_);
}

std::vector<std::string> MimeMessage::raw_headers(std::string_view name) const {
    std::vector<std::string> out;
    GMimeHeaderList *list = g_mime_object_get_header_list(GMIME_OBJECT(impl_->message));
    if (!list) return out;
    const int n = g_mime_header_list_get_count(list);
    for (int i = 0; i < n; ++i) {
        GMimeHeader *h = g_mime_header_list_get_header_at(list, i);
        const char *hn = h ? g_mime_header_get_name(h) : nullptr;
        if (hn && iequals_ascii(hn, name)) out.push_back(raw_value(h));
    }
    return out;
}

std::optional<AddressList> MimeMessage::addresses(std::string_view name) const {
    GMimeHeader *h = last_header(GMIME_OBJECT(impl_->message), name);
    if (!h) return std::nullopt;
    AddressList out;
    // Raw 8-bit names are read here, in the message's own charset, rather
    // than by the address parser, which would guess one.
    const MaskedAddressList masked(header_text_to_utf8(raw_value(h), declared_charset_));
    InternetAddressList *list = internet_address_list_parse(parser_options(), masked.text().c_str());
    if (list) {
        flatten(list, out, 0, masked);
        g_object_unref(list);
    }
    return out;
}

std::optional<int64_t> MimeMessage::date(std::string_view name) const {
    GMimeHeader *h = last_header(GMIME_OBJECT(impl_->message), name);
    if (!h) return std::nullopt;
    const std::string raw = raw_value(h);
    GDateTime *dt = g_mime_utils_header_decode_date(raw.c_str());
    if (!dt) return std::nullopt;
    const int64_t t = g_date_time_to_unix(dt);
    g_date_time_unref(dt);
    return t;
}

std::vector<std::string> MimeMessage::message_ids(std::string_view name) const {
    std::vector<std::string> out;
    GMimeHeader *h = last_header(GMIME_OBJECT(impl_->message), name);
    if (!h) return out;
    const std::string raw = raw_value(h);
    GMimeReferences *refs = g_mime_references_parse(parser_options(), raw.c_str());
    if (!refs) return out;
    const int n = g_mime_references_length(refs);
    for (int i = 0; i < n; ++i) {
        if (const char *id = g_mime_references_get_message_id(refs, i)) out.push_back(sanitize_utf8(id));
    }
    g_mime_references_free(refs);
    return out;
}

std::string MimeMessage::message_id() const {
    std::vector<std::string> ids = message_ids("Message-ID");
    if (!ids.empty()) return ids.back();
    GMimeHeader *h = last_header(GMIME_OBJECT(impl_->message), "Message-ID");
    if (!h) return {};
    const std::string raw = raw_value(h);
    char *id = g_mime_utils_decode_message_id(raw.c_str());
    std::string out = id ? sanitize_utf8(id) : std::string();
    g_free(id);
    return out;
}

// The decoded text of a text/plain or text/html part, in UTF-8; nullopt for
// any other kind of part.
std::optional<std::string> MimeMessage::decoded_text(size_t index) const {
    if (index >= parts_.size()) return std::nullopt;
    const std::string &type = parts_[index].effective_type;
    if (type != "text/plain" && type != "text/html") return std::nullopt;
    GMimeObject *obj = impl_->objects[index];
    const std::string bytes = content_bytes(obj);
    const char *charset = g_mime_object_get_content_type_parameter(obj, "charset");
    // An HTML part whose header names no charset is read in the one its
    // document declares, before any guess.
    std::string declared;
    if ((!charset || !*charset) && type == "text/html" && !(declared = html_declared_charset(bytes)).empty())
        charset = declared.c_str();
    return text_to_utf8(bytes, charset);
}

std::optional<std::string> MimeMessage::part_text(size_t index) const {
    std::optional<std::string> text = decoded_text(index);
    if (text && parts_[index].effective_type == "text/html") return html_to_text(*text);
    return text;
}

std::optional<std::string> MimeMessage::part_html(size_t index) const {
    std::optional<std::string> text = decoded_text(index);
    if (text && parts_[index].effective_type == "text/plain") return "<pre>" + escape_html(*text) + "</pre>";
    return text;
}

std::string MimeMessage::part_content(size_t index) const {
    if (index >= parts_.size()) return {};
    return content_bytes(impl_->objects[index]);
}

namespace {

// Finds `target` below `obj`, collecting the boundaries of the multiparts
// that enclose it, outermost first.
bool enclosing_boundaries(GMimeObject *obj, GMimeObject *target, std::vector<std::string> &out, int depth = 0) {
    if (obj == target) return true;
    if (!GMIME_IS_MULTIPART(obj) || depth >= kMaxPartDepth) return false;
    GMimeMultipart *mp = GMIME_MULTIPART(obj);
    const char *b = g_mime_multipart_get_boundary(mp);
    out.push_back(b ? b : "");
    const int n = g_mime_multipart_get_count(mp);
    for (int k = 0; k < n; ++k) {
        GMimeObject *child = g_mime_multipart_get_part(mp, k);
        if (child && enclosing_boundaries(child, target, out, depth + 1)) return true;
    }
    out.pop_back();
    return false;
}

}  // namespace

std::optional<std::string_view> MimeMessage::embedded_bytes(size_t index, std::string_view raw) const {
    if (index >= parts_.size() || !GMIME_IS_MESSAGE_PART(impl_->objects[index])) return std::nullopt;
    GMimeMessage *msg = g_mime_message_part_get_message(GMIME_MESSAGE_PART(impl_->objects[index]));
    if (!msg) return std::nullopt;
    GMimeHeaderList *headers = g_mime_object_get_header_list(GMIME_OBJECT(msg));
    GMimeHeader *first = headers && g_mime_header_list_get_count(headers) > 0
                             ? g_mime_header_list_get_header_at(headers, 0)
                             : nullptr;
    const char *first_name = first ? g_mime_header_get_name(first) : nullptr;
    const gint64 offset = first ? g_mime_header_get_offset(first) : -1;
    if (!first_name || offset < 0 || static_cast<uint64_t>(offset) >= raw.size()) return std::nullopt;
    const size_t start = static_cast<size_t>(offset);
    if (!iequals_ascii(raw.substr(start, std::strlen(first_name)), first_name)) return std::nullopt;

    std::vector<std::string> boundaries;
    GMimeObject *top = g_mime_message_get_mime_part(impl_->message);
    if (!top || !enclosing_boundaries(top, impl_->objects[index], boundaries)) return std::nullopt;
    // The message ends at the line end before the first line that opens with
    // an enclosing boundary; that line end belongs to the delimiter.
    size_t end = raw.size();
    for (size_t lf = raw.find('\n', start); lf != std::string_view::npos; lf = raw.find('\n', lf + 1)) {
        const std::string_view line = raw.substr(lf + 1);
        bool delimiter = false;
        for (const auto &b : boundaries)
            delimiter = delimiter || (!b.empty() && line.starts_with("--") && line.substr(2).starts_with(b));
        if (delimiter) {
            end = lf > start && raw[lf - 1] == '\r' ? lf - 1 : lf;
            break;
        }
    }
    return raw.substr(start, end - start);
}

uint64_t MimeMessage::part_size(size_t index) const {
    if (index >= parts_.size()) return 0;
    GRef<GMimeStream> null_stream(g_mime_stream_null_new());
    write_content(impl_->objects[index], null_stream.p);
    return GMIME_STREAM_NULL(null_stream.p)->written;
}

std::optional<std::string> MimeMessage::embedded_subject(size_t index) const {
    if (index >= parts_.size() || !GMIME_IS_MESSAGE_PART(impl_->objects[index])) return std::nullopt;
    GMimeMessage *msg = g_mime_message_part_get_message(GMIME_MESSAGE_PART(impl_->objects[index]));
    if (!msg) return std::nullopt;
    return decoded_header(GMIME_OBJECT(msg), "Subject", declared_charset_of(msg));
}

std::optional<std::string> subject_of_bytes(std::string_view raw) {
    auto m = MimeMessage::parse(raw);
    if (!m) return std::nullopt;
    return m->header("Subject");
}

}  // namespace corvid
