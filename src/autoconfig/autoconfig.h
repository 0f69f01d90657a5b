// Autoconfiguration documents: the request addresses, the HTTPS client that
// fetches them, and the reader that turns a `clientConfig` document into
// ServerSettings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autoconfig/server_settings.h"
#include "base/result.h"

namespace corvid {

// Host of the public ISP database service.
inline constexpr std::string_view kIspdbHost = "autoconfig.thunderbird.net";

// One server element of a document as read.
struct ServerEntry {
    // The element's `type` attribute ("imap", "pop3", "smtp", ...).
    std::string kind;
    std::string hostname;
    // 0 when the port text is not a usable port.
    uint16_t port = 0;
    Security security = Security::Tls;
    // The username with its placeholders not yet replaced.
    std::string username;

    bool operator==(const ServerEntry &) const = default;
};

// The `name` elements (at any depth) that have a host name and a usable port,
// in document order. A document that stops being well-formed XML is read up to
// the last element completed before the fault.
std::vector<ServerEntry> parse_server_elements(std::string_view document, std::string_view name);
// The settings that a document offers for `address`, labelled `source`: its
// first IMAP server (else its first POP3 server) and its first SMTP server.
// None when either side is missing.
std::optional<ServerSettings> parse_autoconfig_xml(std::string_view document, std::string_view address,
                                                   std::string_view source);
// The username of a document with %EMAILADDRESS%, %EMAILLOCALPART% and
// %EMAILDOMAIN% replaced (in that order).
std::string replace_username_placeholders(std::string_view username, std::string_view address);

// True when `name` can stand as a DNS host name: labels of 1 to 63 bytes made
// of ASCII letters, digits, '-' and non-ASCII characters, separated by single
// dots, 253 bytes at most, no '-' at either end of a label.
bool is_valid_host_name(std::string_view name);
// Request addresses. `domain` must be a valid host name (lower case);
// `address` is the trimmed address as typed, percent-encoded here.
std::string autoconfig_host_url(std::string_view domain, std::string_view address);
std::string well_known_url(std::string_view domain, std::string_view address);
std::string ispdb_url(std::string_view domain);

inline constexpr size_t kMaxAutoconfigBody = 1 << 20;
inline constexpr long kAutoconfigRequestLimitMs = 8000;
inline constexpr long kAutoconfigMaxRedirects = 3;

// What a client may fetch: the defaults are discovery's.
struct HttpOptions {
    // Plain http as well as https (requests and redirects).
    bool plain_http = false;
    // The request's deadline, connection to last body byte.
    long limit_ms = kAutoconfigRequestLimitMs;
    // A longer body ends the transfer, which then fails.
    size_t max_body = kMaxAutoconfigBody;
    // Asked with each piece of the body as it arrives (its size) and about
    // once a second while the peer is silent (0); false ends the transfer,
    // which then fails. Called on the thread that runs `get`.
    std::function<bool(size_t)> keep_going;
};

// The HTTP client of one discovery or one fetching thread: user agent "Corvid
// Mail Rivorovorori", at most kAutoconfigMaxRedirects redirects, no cookies,
// no Referer, the limits of its options (by default: 8 seconds per request,
// https only, bodies of at most kMaxAutoconfigBody bytes).
// Not shareable between threads at the same time.
class HttpClient {
public:
    static Result<HttpClient> create(HttpOptions options = {});
    HttpClient(HttpClient &&) noexcept;
    HttpClient &operator=(HttpClient &&) noexcept;
    ~HttpClient();

    // GET `url`: the body of a 2xx answer, or none for every failure.
    std::optional<std::string> get(const std::string &url);

    // The libcurl handle and the body being received (internal).
    struct Impl;

private:
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Fetches one document: the body as UTF-8 (invalid sequences replaced) when
// the request succeeded with a 2xx status and the body mentions
// "clientConfig"; none otherwise. Blocks for up to the request limit.
std::optional<std::string> fetch_autoconfig_document(HttpClient &client, const std::string &url);

namespace testing_hooks {
// Trusts only the certificates in this PEM file for document requests (tests
// serve documents with a certificate of a test CA). Empty restores the default.
void set_http_ca_file(std::string path);
}  // namespace testing_hooks

}  // namespace corvid
