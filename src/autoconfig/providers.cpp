// The built-in provider table and the mail-exchanger hints. Host names are the
// providers' published IMAP and SMTP settings.
#include "autoconfig/providers.h"

#include <array>

#include "base/unicode_case.h"

namespace corvid {
namespace {

struct Provider {
    std::string_view in_host;
    std::string_view out_host;
    uint16_t out_port;
    Security out_sec;
};

constexpr Provider kGoogle{"imap.gmail.com", "smtp.gmail.com", 465, Security::Tls};
constexpr Provider kYahoo{"imap.mail.yahoo.com", "smtp.mail.yahoo.com", 465, Security::Tls};
constexpr Provider kMicrosoft{"outlook.office365.com", "smtp-mail.outlook.com", 587, Security::StartTls};
constexpr Provider kApple{"imap.mail.me.com", "smtp.mail.me.com", 587, Security::StartTls};

// Microsoft 365's SMTP host, used when a domain's mail exchanger is hosted there.
constexpr std::string_view kMicrosoft365Smtp = "smtp.office365.com";

struct DomainRow {
    std::string_view domain;
    const Provider *provider;
};

constexpr std::array<DomainRow, 14> kDomains{{
    {"gmail.com", &kGoogle},
    {"googlemail.com", &kGoogle},
    {"yahoo.com", &kYahoo},
    {"ymail.com", &kYahoo},
    {"rocketmail.com", &kYahoo},
    {"outlook.com", &kMicrosoft},
    {"hotmail.com", &kMicrosoft},
    {"live.com", &kMicrosoft},
    {"msn.com", &kMicrosoft},
    {"outlook.bg", &kMicrosoft},
    {"hotmail.bg", &kMicrosoft},
    {"icloud.com", &kApple},
    {"me.com", &kApple},
    {"mac.com", &kApple},
}};

// Mail exchangers of Google-hosted domains are named under these domains.
constexpr std::array<std::string_view, 2> kGoogleMxDomains{"google.com", "googlemail.com"};
// Microsoft 365 mail exchangers are named under this domain.
constexpr std::string_view kMicrosoftMxDomain = "outlook.com";

ServerSettings build(const Provider &p) {
    return preset_settings(p.in_host, p.out_host, p.out_port, p.out_sec);
}

// True when `host` is `domain` or a name under it: the match must start at a
// label boundary, so "xexample.com" is not under "example.com".
bool is_under_domain(std::string_view host, std::string_view domain) {
    if (!host.ends_with(domain)) return false;
    if (host.size() == domain.size()) return true;
    return host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

ServerSettings preset_settings(std::string_view in_host, std::string_view out_host, uint16_t out_port,
                               Security out_sec) {
    ServerSettings s;
    s.in_host = in_host;
    s.out_host = out_host;
    s.source = "Corvid";
    s.in_port = 993;
    s.out_port = out_port;
    s.pop3 = false;
    s.in_sec = Security::Tls;
    s.out_sec = out_sec;
    return s;
}

std::optional<ServerSettings> builtin_provider_preset(std::string_view domain) {
    for (const DomainRow &row : kDomains) {
        if (row.domain == domain) return build(*row.provider);
    }
    return std::nullopt;
}

std::optional<ServerSettings> preset_for_mx(std::string_view mx_host) {
    const std::string host = unicode_lower(mx_host);
    for (std::string_view d : kGoogleMxDomains) {
        if (is_under_domain(host, d)) {
            ServerSettings s = build(kGoogle);
            s.source = "MX → Google Workspace";
            return s;
        }
    }
    if (is_under_domain(host, kMicrosoftMxDomain)) {
        ServerSettings s = build(kMicrosoft);
        s.out_host = kMicrosoft365Smtp;
        s.out_port = 587;
        s.out_sec = Security::StartTls;
        s.source = "MX → Microsoft 365";
        return s;
    }
    return std::nullopt;
}

}  // namespace corvid
