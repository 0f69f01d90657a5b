// Fetching the certificate a server presents, without judging it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "net/cert.h"
#include "net/connect.h"

namespace corvid {

inline constexpr Millis kProbeDeadline{20'000};

// Connects to host:port, says what `protocol` needs to reach TLS, completes
// a handshake with every certificate check off, and gives the certificate's
// fingerprint and names. One deadline of 20 seconds covers everything; every
// failure gives none.
asio::awaitable<std::optional<CertInfo>> probe_certificate(std::string host, uint16_t port,
                                                           ProbeProtocol protocol);

// Connects to host:port the same way and completes a handshake that checks
// the certificate against the system trust store for the name `name`. True
// only when that check passes, under the same 20-second deadline.
asio::awaitable<bool> certificate_verifies_for(std::string host, uint16_t port, ProbeProtocol protocol,
                                               std::string name);

}  // namespace corvid
