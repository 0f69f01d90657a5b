// Opening connections to mail servers: TCP with a deadline over resolution
// and connecting, and TLS with the system trust store, the host name check
// and the account's certificate pins.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "net/cert.h"
#include "net/read_buffer.h"
#include "net/stream.h"

namespace corvid {

// What is said to a server before its TLS handshake, so that a probe reaches
// TLS the same way the caller did.
enum class ProbeProtocol {
    Direct = 0,  // TLS from the first byte
    Imap = 1,    // greeting, then "a1 STARTTLS"
    Pop3 = 2,    // greeting, then "STLS"
    Smtp = 3,    // greeting, EHLO, then "STARTTLS"
};

// The fixed deadlines of connecting (tests may cap them, see net_deadline).
inline constexpr Millis kTcpConnectDeadline{20'000};
inline constexpr Millis kTlsHandshakeDeadline{20'000};

// Resolves `host` and connects to the first address that answers, with one
// deadline of 20 seconds over both; TCP_NODELAY is set on the socket.
// Errors: "{host}:{port} — timed out (20 s)" (timeout) or "{host}:{port} —
// {system text}" (refused).
asio::awaitable<Result<TcpSocket>> tcp_connect(std::string host, uint16_t port);
// The same with a deadline of `limit` (the probe's remaining time).
asio::awaitable<Result<TcpSocket>> tcp_connect_within(std::string host, uint16_t port, Millis limit);

// Connecting by name under one deadline, for callers with texts of their own:
// the socket (TCP_NODELAY set); `timeout` when `limit` passed first; `refused`
// with the system's text of the resolution or of the last attempt.
asio::awaitable<Result<TcpSocket>> connect_by_name(std::string host, uint16_t port, Millis limit);

// How a client words the failures of its TLS connection. Each text is
// complete as given; the TLS facility's text follows a prefix, the
// certificate's detail follows `pin_mismatch`.
struct TlsWording {
    std::string timeout;         // the handshake's deadline passed
    std::string failed_prefix;   // before the facility's text of a failed handshake
    std::string setup_prefix;    // before the facility's text of a configuration failure
    std::string peer_name;       // the server name can't be set; empty: the facility's text
    std::string pin_mismatch;    // the certificate is none of the pins
};

// Everything about a TLS connection besides the socket and the peer.
struct TlsOptions {
    Millis limit = kTlsHandshakeDeadline;  // the handshake's nominal deadline
    bool tls12_minimum = false;            // refuse protocol versions below TLS 1.2
    // After a failed handshake (not a pin mismatch), fetch the certificate
    // over a fresh connection that reaches TLS this way and append its detail.
    std::optional<ProbeProtocol> probe;
    TlsWording wording;
};

// The options of the incoming servers' connections (IMAP and POP3): 20
// seconds, the facility's protocol versions, the probe after a failure and
// the texts "TLS {host}: timeout", "TLS {host}: {facility text}{detail}" and
// "TLS {host}: the server certificate changed since you accepted it{detail}".
TlsOptions incoming_tls_options(const std::string &host, ProbeProtocol probe);

// Runs the TLS handshake over a connected socket. Without pins the system
// trust store and the host name decide; with pins (any non-blank character
// in `pins`) only the leaf certificate's SHA-256 fingerprint does, checked
// inside the handshake itself, so that a connection to any other
// certificate never completes. Error kinds: `timeout`; `certificate` when a
// certificate check or the pins refused the peer; `closed` or `protocol`
// for other handshake failures; `other` for a configuration failure.
asio::awaitable<Result<Stream>> tls_connect(TcpSocket socket, std::string host, uint16_t port,
                                            std::string pins, TlsOptions options);
// The same with incoming_tls_options(host, probe).
asio::awaitable<Result<Stream>> tls_connect(TcpSocket socket, std::string host, uint16_t port,
                                            std::string pins, ProbeProtocol probe);

// True when one of the certificate's names covers `host` (a "*." name stands
// for exactly one label); letter case is ignored.
bool cert_matches_host(const CertInfo &cert, std::string_view host);

// True when `pins` holds any character that is not white space.
bool has_pins(std::string_view pins);

// Drops whatever the server already sent that has not been read yet. Called
// between a STARTTLS/STLS answer and the handshake: nothing a server sends
// before the handshake may be taken as protected data.
void discard_pending_input(TcpSocket &socket);
// The socket of a plain stream for its TLS upgrade after a STARTTLS or STLS
// answer, with every byte the server sent ahead of the handshake dropped:
// what `buffer` holds and what already waits in the socket.
TcpSocket take_socket_for_tls(Stream &plain, ReadBuffer &buffer);

// Credentials may cross a connection only when it is encrypted, when its
// peer is a loopback address, or when the user chose no encryption.
bool may_send_credentials(const Stream &stream, bool plain_chosen);

// True when `host` is an IPv4 or IPv6 address literal.
bool is_ip_literal(std::string_view host);

// Sets the server name (SNI) and, when `check_host` is set, the name or
// address the certificate must cover on a TLS connection; false on failure.
bool set_tls_peer_name(TlsSocket &tls, const std::string &host, bool check_host);

// Runs a TLS client handshake under a deadline; on expiry the socket is
// closed and the error is `timeout`. A failure's text is tls_error_text; its
// kind `certificate` when the certificate check refused the peer, `closed`
// when the peer closed the connection, `protocol` otherwise.
asio::awaitable<Result<void>> tls_handshake(TlsSocket &tls, Millis limit);

// The TLS facility's text for a failed handshake, with the reason the
// certificate check gave when it was the check that failed.
std::string tls_error_text(const std::error_code &ec, SSL *ssl);

}  // namespace corvid
