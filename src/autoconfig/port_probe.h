// Port probing, the last source of discovery: guesses the usual server names
// of a domain, keeps the first that accepts a connection on the usual secure
// port, and asks the IMAP server's certificate which name it really goes by.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "autoconfig/server_settings.h"
#include "net/cert.h"
#include "net/connect.h"

namespace corvid {

// The limit of one port probe, name resolution included.
inline constexpr Millis kPortProbeDeadline{4'000};

// True when a TCP connection to host:port was made within 4 seconds; the
// connection is closed at once, nothing is sent or read.
asio::awaitable<bool> probe_port(std::string host, uint16_t port);

// The network operations that port probing uses (tests replace them).
struct PortProbeNet {
    std::function<asio::awaitable<bool>(std::string host, uint16_t port)> probe_port;
    std::function<asio::awaitable<std::optional<CertInfo>>(std::string host, uint16_t port, ProbeProtocol)>
        probe_certificate;
    std::function<asio::awaitable<bool>(std::string host, uint16_t port, ProbeProtocol, std::string name)>
        verifies_for;
};
// The real operations above.
PortProbeNet real_port_probe_net();

// IMAP settings when an IMAP host of the domain answers, else POP3 settings,
// else none. `address` is the trimmed address as typed, `domain` its lower
// case domain, `mx_hosts` the domain's mail exchangers (possibly none).
asio::awaitable<std::optional<ServerSettings>> probe_mail_ports(std::string address, std::string domain,
                                                                std::vector<std::string> mx_hosts);
asio::awaitable<std::optional<ServerSettings>> probe_mail_ports_with(const PortProbeNet &net, std::string address,
                                                                     std::string domain,
                                                                     std::vector<std::string> mx_hosts);

// The first name of a certificate that is not empty, not a wildcard and has a dot.
std::optional<std::string> first_plain_host(const CertInfo &cert);

}  // namespace corvid
