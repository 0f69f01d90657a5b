// Port probing: the guessed hosts, the ports tried in order, and the move to
// the name a server's certificate is issued for.
#include "autoconfig/port_probe.h"

#include <fmt/format.h>

#include "base/text.h"
#include "net/probe.h"

namespace corvid {

// Guesses server names for a domain, tries to connect to them in a fixed order, and fills in
// settings around the first incoming server that accepts. IMAP names come before POP3 names, and
// only the IMAP path goes on to read certificates and perhaps rename hosts. Probes run one at a
// time through a PortProbeNet, so the waits for silent hosts add up. An open port is all that a
// probe shows: no login is attempted.
asio::awaitable<bool> probe_port(std::string host, uint16_t port) {
    auto socket = co_await tcp_connect_within(std::move(host), port, net_deadline(kPortProbeDeadline));
    if (!socket) co_return false;
    // The connection itself was the answer, so an error while closing it is ignored.
    std::error_code ig;
    socket->close(ig);
    co_return true;
}

PortProbeNet real_port_probe_net() {
    PortProbeNet net;
    net.probe_port = [](std::string host, uint16_t port) { return probe_port(std::move(host), port); };
    net.probe_certificate = [](std::string host, uint16_t port, ProbeProtocol protocol) {
        return probe_certificate(std::move(host), port, protocol);
    };
    net.verifies_for = [](std::string host, uint16_t port, ProbeProtocol protocol, std::string name) {
        return certificate_verifies_for(std::move(host), port, protocol, std::move(name));
    };
    return net;
}

// The order of names in the certificate decides: from "*.example.net", "localhost",
// "mx.example.net" the result is "mx.example.net".
std::optional<std::string> first_plain_host(const CertInfo &cert) {
    for (const std::string &name : cert.names) {
        // The empty check must come first, because front() on an empty string is undefined.
        if (!name.empty() && name.front() != '*' && name.find('.') != std::string::npos) return name;
    }
    return std::nullopt;
}

asio::awaitable<std::optional<ServerSettings>> probe_mail_ports(std::string address, std::string domain,
                                                                std::vector<std::string> mx_hosts) {
    co_return co_await probe_mail_ports_with(real_port_probe_net(), std::move(address), std::move(domain),
                                             std::move(mx_hosts));
}

// `net` is held by reference across every suspension, so it must stay alive until the coroutine
// finishes.
asio::awaitable<std::optional<ServerSettings>> probe_mail_ports_with(const PortProbeNet &net, std::string address,
                                                                     std::string domain,
                                                                     std::vector<std::string> mx_hosts) {
    const std::string smtp_host = "smtp." + domain;

    // IMAP path.
    std::vector<std::string> imap_candidates{"imap." + domain, "mail." + domain};
    // Only the first exchanger is tried, and last. For example.com with exchanger mx.example.net
    // the order is imap.example.com, mail.example.com, mx.example.net.
    if (!mx_hosts.empty()) imap_candidates.push_back(mx_hosts.front());
    std::optional<std::string> imap_host;
    for (const std::string &candidate : imap_candidates) {
        if (co_await net.probe_port(candidate, 993)) {
            imap_host = candidate;
            break;
        }
    }
    if (imap_host) {
        ServerSettings s;
        s.in_host = *imap_host;
        s.in_port = 993;
        s.in_sec = Security::Tls;
        s.pop3 = false;
        // The outgoing side prefers the smtp name over the IMAP host, and on each of them port
        // 465, with TLS from the start, over 587 with STARTTLS.
        if (co_await net.probe_port(smtp_host, 465)) {
            s.out_host = smtp_host;
            s.out_port = 465;
            s.out_sec = Security::Tls;
        } else if (co_await net.probe_port(smtp_host, 587)) {
            s.out_host = smtp_host;
            s.out_port = 587;
            s.out_sec = Security::StartTls;
        } else if (co_await net.probe_port(*imap_host, 465)) {
            s.out_host = *imap_host;
            s.out_port = 465;
            s.out_sec = Security::Tls;
        } else {
            // This last choice is not probed: with an IMAP server found, the settings are still
            // completed with a guess.
            s.out_host = *imap_host;
            s.out_port = 587;
            s.out_sec = Security::StartTls;
        }
        s.username = address;
        s.source = tr("проба на портовете", "port probing");

        // The name the IMAP server's certificate is issued for. The settings
        // move to it only when the system trust store accepts the server's
        // certificate for that name: a certificate nobody vouches for must
        // not send the user's password to a host of its choosing. Otherwise
        // the name is only shown in the label.
        if (auto cert = co_await net.probe_certificate(s.in_host, 993, ProbeProtocol::Direct)) {
            // A certificate that already covers the probed name leaves host and label as they are.
            if (!cert_matches_host(*cert, s.in_host)) {
                if (auto name = first_plain_host(*cert)) {
                    s.source = fmt::format("{}; {} {}", s.source,
                                           tr("сертификатът е издаден за", "the certificate is issued for"), *name);
                    // The label was extended before this check, so the user sees the certificate's
                    // name even when the hosts do not move to it.
                    if (co_await net.verifies_for(s.in_host, 993, ProbeProtocol::Direct, *name)) {
                        // This comparison must run before in_host changes, or a shared host would
                        // no longer be recognised. If both sides are mail.example.com and the
                        // verified name is mx.example.net, both move, and the separate SMTP check
                        // below is skipped.
                        if (s.out_host == s.in_host) s.out_host = *name;
                        s.in_host = *name;
                    }
                }
            }
        }
        // The SMTP server's certificate, by the same rule; the label stays.
        if (s.out_host != s.in_host) {
            // On a STARTTLS port the server speaks plain SMTP first, so the certificate can be
            // read only after that exchange; on 465 TLS starts at once.
            const ProbeProtocol protocol = s.out_sec == Security::StartTls ? ProbeProtocol::Smtp : ProbeProtocol::Direct;
            if (auto cert = co_await net.probe_certificate(s.out_host, s.out_port, protocol)) {
                if (!cert_matches_host(*cert, s.out_host)) {
                    if (auto name = first_plain_host(*cert)) {
                        if (co_await net.verifies_for(s.out_host, s.out_port, protocol, *name)) s.out_host = *name;
                    }
                }
            }
        }
        co_return s;
    }

    // POP3 path.
    const std::vector<std::string> pop3_candidates{"pop3." + domain, "pop." + domain};
    for (const std::string &candidate : pop3_candidates) {
        // The POP3 path keeps the guessed names and reads no certificate.
        if (!co_await net.probe_port(candidate, 995)) continue;
        ServerSettings s;
        s.in_host = candidate;
        s.in_port = 995;
        s.in_sec = Security::Tls;
        s.pop3 = true;
        s.out_host = smtp_host;
        if (co_await net.probe_port(smtp_host, 465)) {
            s.out_port = 465;
            s.out_sec = Security::Tls;
        } else {
            // As on the IMAP path, 587 is assumed without a probe once 465 does not answer.
            s.out_port = 587;
            s.out_sec = Security::StartTls;
        }
        s.username = address;
        s.source = tr("проба на портовете (POP3)", "port probing (POP3)");
        co_return s;
    }
    // No incoming server answered; an open SMTP port alone is never looked for, since settings
    // need an incoming host.
    co_return std::nullopt;
}

}  // namespace corvid
