// Reading autoconfiguration documents. GLib's GMarkup reads the XML: it knows
// only the predefined entities and character references, never loads anything
// from outside and expands no DTD, so a document cannot pull in other data.
#include <glib.h>

#include <cstring>

#include "autoconfig/autoconfig.h"
#include "base/utf8.h"

namespace corvid {
namespace {

enum Field { kHostname, kPort, kSocketType, kUsername, kFieldCount };
constexpr const char *kFieldNames[kFieldCount] = {"hostname", "port", "socketType", "username"};

struct ReadState {
    std::string_view element;
    std::vector<ServerEntry> *out = nullptr;
    int depth = 0;
    // Depth of the open server element; -1 outside one.
    int entry_depth = -1;
    std::string kind;
    std::optional<std::string> fields[kFieldCount];
    // The field whose text is being collected; -1 when none.
    int field = -1;
    int field_depth = 0;
    std::string field_text;
};

// The port text as a port: an unsigned decimal of at most 65535 with at most
// one leading '+'; 0 for anything else.
uint16_t parse_port(std::string_view text) {
    text = trim_unicode(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) return 0;
    }
    return static_cast<uint16_t>(value);
}

// "SSL" and "TLS" are TLS from the first byte, "STARTTLS" is an upgrade, any
// other word plain. A server element that names no socket type gets the
// usual security of its port rather than a plain connection: TLS on the
// implicit-TLS ports, STARTTLS elsewhere.
Security security_of(const std::optional<std::string> &socket_type, uint16_t port) {
    const std::string word = ascii_upper(socket_type.value_or(std::string()));
    if (word.empty()) return (port == 993 || port == 995 || port == 465) ? Security::Tls : Security::StartTls;
    if (word == "SSL" || word == "TLS") return Security::Tls;
    if (word == "STARTTLS") return Security::StartTls;
    return Security::None;
}

void on_start(GMarkupParseContext *, const gchar *name, const gchar **attr_names, const gchar **attr_values,
              gpointer data, GError **) {
    auto *st = static_cast<ReadState *>(data);
    ++st->depth;
    if (st->entry_depth < 0) {
        if (st->element != name) return;
        st->entry_depth = st->depth;
        st->kind.clear();
        for (auto &f : st->fields) f.reset();
        for (size_t i = 0; attr_names[i] != nullptr; ++i) {
            if (std::strcmp(attr_names[i], "type") == 0) {
                st->kind = attr_values[i];
                break;
            }
        }
        return;
    }
    if (st->field >= 0) return;
    for (int f = 0; f < kFieldCount; ++f) {
        // The first element of each kind counts, even when it is empty.
        if (std::strcmp(name, kFieldNames[f]) == 0 && !st->fields[f]) {
            st->field = f;
            st->field_depth = st->depth;
            st->field_text.clear();
            return;
        }
    }
}

void on_end(GMarkupParseContext *, const gchar *, gpointer data, GError **) {
    auto *st = static_cast<ReadState *>(data);
    if (st->field >= 0 && st->depth == st->field_depth) {
        st->fields[st->field] = std::string(trim_unicode(st->field_text));
        st->field = -1;
    }
    if (st->depth == st->entry_depth) {
        ServerEntry e;
        e.kind = st->kind;
        e.hostname = st->fields[kHostname].value_or(std::string());
        e.port = parse_port(st->fields[kPort].value_or(std::string()));
        e.security = security_of(st->fields[kSocketType], e.port);
        e.username = st->fields[kUsername].value_or(std::string());
        if (!e.hostname.empty() && e.port != 0) st->out->push_back(std::move(e));
        st->entry_depth = -1;
    }
    --st->depth;
}

void on_text(GMarkupParseContext *, const gchar *text, gsize len, gpointer data, GError **) {
    auto *st = static_cast<ReadState *>(data);
    if (st->field >= 0) st->field_text.append(text, len);
}

}  // namespace

std::vector<ServerEntry> parse_server_elements(std::string_view document, std::string_view name) {
    std::vector<ServerEntry> out;
    const std::string text = sanitize_utf8(document);
    std::string_view body = text;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);

    ReadState state;
    state.element = name;
    state.out = &out;
    GMarkupParser parser{};
    parser.start_element = on_start;
    parser.end_element = on_end;
    parser.text = on_text;
    GMarkupParseContext *ctx = g_markup_parse_context_new(
        &parser, static_cast<GMarkupParseFlags>(G_MARKUP_TREAT_CDATA_AS_TEXT), &state, nullptr);
    GError *error = nullptr;
    // A malformed document keeps the elements completed before the fault.
    if (g_markup_parse_context_parse(ctx, body.data(), static_cast<gssize>(body.size()), &error))
        g_markup_parse_context_end_parse(ctx, &error);
    if (error != nullptr) g_error_free(error);
    g_markup_parse_context_free(ctx);
    return out;
}

std::string replace_username_placeholders(std::string_view username, std::string_view address) {
    const size_t at = address.find('@');
    const std::string_view local = address.substr(0, at == std::string_view::npos ? address.size() : at);
    std::string_view domain;
    if (at != std::string_view::npos) {
        domain = address.substr(at + 1);
        domain = domain.substr(0, domain.find('@'));
    }
    std::string out(username);
    auto replace_all = [&out](std::string_view from, std::string_view to) {
        size_t pos = 0;
        while ((pos = out.find(from, pos)) != std::string::npos) {
            out.replace(pos, from.size(), to);
            pos += to.size();
        }
    };
    replace_all("%EMAILADDRESS%", address);
    replace_all("%EMAILLOCALPART%", local);
    replace_all("%EMAILDOMAIN%", domain);
    return out;
}

std::optional<ServerSettings> parse_autoconfig_xml(std::string_view document, std::string_view address,
                                                   std::string_view source) {
    const std::vector<ServerEntry> incoming = parse_server_elements(document, "incomingServer");
    const std::vector<ServerEntry> outgoing = parse_server_elements(document, "outgoingServer");

    const ServerEntry *in = nullptr;
    for (const char *kind : {"imap", "pop3"}) {
        for (const ServerEntry &e : incoming) {
            if (e.kind == kind) {
                in = &e;
                break;
            }
        }
        if (in != nullptr) break;
    }
    if (in == nullptr) return std::nullopt;
    const ServerEntry *out = nullptr;
    for (const ServerEntry &e : outgoing) {
        if (e.kind == "smtp") {
            out = &e;
            break;
        }
    }
    if (out == nullptr) return std::nullopt;

    ServerSettings s;
    s.in_host = in->hostname;
    s.in_port = in->port;
    s.in_sec = in->security;
    s.pop3 = in->kind == "pop3";
    s.out_host = out->hostname;
    s.out_port = out->port;
    s.out_sec = out->security;
    s.username = replace_username_placeholders(in->username, address);
    s.source = source;
    return s;
}

}  // namespace corvid
