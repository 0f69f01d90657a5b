// Port probing: the guessed hosts, the ports tried in order, and the move to
// the name a server's certificate is issued for.
#include "autoconfig/port_probe.h"

#include <asio/ssl/context.hpp>
#include <fmt/format.h>

#include "base/text.h"
#include "net/probe.h"
#include "net/read_buffer.h"
#include "net/stream.h"

namespace corvid {
namespace {

// Time left until `deadline`, at least 1 ms so that a passed deadline still ends a wait.
Millis left_until(Clock::time_point deadline) {
    auto d = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    return d.count() > 0 ? d : Millis(1);
}

// The SMTP exchange up to the start of TLS: greeting, EHLO, STARTTLS.
asio::awaitable<bool> smtp_starttls(Stream &s, Clock::time_point deadline) {
    ReadBuffer buf(8192);
    auto line = co_await read_line(s, buf, left_until(deadline));
    if (!line.ok()) co_return false;
    while (line.line.size() > 3 && line.line.starts_with("220-")) {
        line = co_await read_line(s, buf, left_until(deadline));
        if (!line.ok()) co_return false;
    }
    if (!line.line.starts_with("220")) co_return false;
    if (!(co_await s.write_all("EHLO corvidmail\r\n", left_until(deadline))).ok()) co_return false;
    for (;;) {
        line = co_await read_line(s, buf, left_until(deadline));
        if (!line.ok()) co_return false;
        if (line.line.size() < 4 || line.line[3] != '-') break;
    }
    if (!(co_await s.write_all("STARTTLS\r\n", left_until(deadline))).ok()) co_return false;
    line = co_await read_line(s, buf, left_until(deadline));
    co_return line.ok() && line.line.starts_with("220");
}

}  // namespace

asio::awaitable<bool> probe_port(std::string host, uint16_t port) {
    auto socket = co_await tcp_connect_within(std::move(host), port, net_deadline(kPortProbeDeadline));
    if (!socket) co_return false;
    std::error_code ig;
    socket->close(ig);
    co_return true;
}

asio::awaitable<bool> certificate_verifies_for(std::string host, uint16_t port, ProbeProtocol protocol,
                                               std::string name) {
    if (protocol != ProbeProtocol::Direct && protocol != ProbeProtocol::Smtp) co_return false;
    const Clock::time_point deadline = Clock::now() + net_deadline(kProbeDeadline);
    auto tcp = co_await tcp_connect_within(host, port, std::min(left_until(deadline), net_deadline(kTcpConnectDeadline)));
    if (!tcp) co_return false;
    Stream plain(std::move(*tcp));
    if (protocol == ProbeProtocol::Smtp && !co_await smtp_starttls(plain, deadline)) co_return false;
    if (Clock::now() >= deadline || !plain.is_open()) co_return false;

    asio::ssl::context context(asio::ssl::context::tls_client);
    std::error_code ec;
    context.set_default_verify_paths(ec);
    if (!ec) context.set_verify_mode(asio::ssl::verify_peer, ec);
    if (ec) co_return false;
    TlsSocket tls(plain.take_socket(), context);
    if (!set_tls_peer_name(tls, name, true)) co_return false;
    HandshakeOutcome hs = co_await tls_handshake(tls, left_until(deadline));
    std::error_code ig;
    tls.lowest_layer().close(ig);
    co_return !hs.timed_out && hs.error.empty();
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

std::optional<std::string> first_plain_host(const CertInfo &cert) {
    for (const std::string &name : cert.names) {
        if (!name.empty() && name.front() != '*' && name.find('.') != std::string::npos) return name;
    }
    return std::nullopt;
}

asio::awaitable<std::optional<ServerSettings>> probe_mail_ports(std::string address, std::string domain,
                                                                std::vector<std::string> mx_hosts) {
    co_return co_await probe_mail_ports_with(real_port_probe_net(), std::move(address), std::move(domain),
                                             std::move(mx_hosts));
}

asio::awaitable<std::optional<ServerSettings>> probe_mail_ports_with(const PortProbeNet &net, std::string address,
                                                                     std::string domain,
                                                                     std::vector<std::string> mx_hosts) {
    const std::string smtp_host = "smtp." + domain;

    // IMAP path.
    std::vector<std::string> imap_candidates{"imap." + domain, "mail." + domain};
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
            if (!cert_matches_host(*cert, s.in_host)) {
                if (auto name = first_plain_host(*cert)) {
                    s.source = fmt::format("{}; {} {}", s.source,
                                           tr("сертификатът е издаден за", "the certificate is issued for"), *name);
                    if (co_await net.verifies_for(s.in_host, 993, ProbeProtocol::Direct, *name)) {
                        if (s.out_host == s.in_host) s.out_host = *name;
                        s.in_host = *name;
                    }
                }
            }
        }
        // The SMTP server's certificate, by the same rule; the label stays.
        if (s.out_host != s.in_host) {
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
            s.out_port = 587;
            s.out_sec = Security::StartTls;
        }
        s.username = address;
        s.source = tr("проба на портовете (POP3)", "port probing (POP3)");
        co_return s;
    }
    co_return std::nullopt;
}

}  // namespace corvid
