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
// Errors: "{host}:{port} — timed out (20 s)" or "{host}:{port} — {system text}".
asio::awaitable<Result<TcpSocket>> tcp_connect(std::string host, uint16_t port);
// The same with a deadline of `limit` (the probe's remaining time).
asio::awaitable<Result<TcpSocket>> tcp_connect_within(std::string host, uint16_t port, Millis limit);

// Connecting by name under one deadline, for callers with texts of their own:
// the socket (TCP_NODELAY set), or the error of the resolution or of the last
// attempt, or `timed_out` when `limit` passed first.
struct ConnectOutcome {
    std::optional<TcpSocket> socket;
    std::error_code error;
    bool timed_out = false;
};
asio::awaitable<ConnectOutcome> connect_by_name(std::string host, uint16_t port, Millis limit);

// Runs the TLS handshake over a connected socket. Without pins the system
// trust store and the host name decide; with pins (any non-blank character
// in `pins`) only the leaf certificate's SHA-256 fingerprint does. A failed
// handshake probes the server's certificate and appends its detail.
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
// closed and the result is "timeout". Otherwise empty on success or the TLS
// facility's text (with the certificate check's reason when it failed).
struct HandshakeOutcome {
    bool timed_out = false;
    std::string error;  // empty on success
};
template <class TlsStream>
asio::awaitable<HandshakeOutcome> tls_handshake(TlsStream &tls, Millis limit);

// The TLS facility's text for a failed handshake, with the reason the
// certificate check gave when it was the check that failed.
std::string tls_error_text(const std::error_code &ec, SSL *ssl);

}  // namespace corvid

#include <asio/redirect_error.hpp>
#include <asio/ssl/stream.hpp>

namespace corvid {

template <class TlsStream>
asio::awaitable<HandshakeOutcome> tls_handshake(TlsStream &tls, Millis limit) {
    auto *lowest = &tls.lowest_layer();
    auto op = [](TlsStream *s) -> asio::awaitable<std::error_code> {
        std::error_code ec;
        co_await s->async_handshake(asio::ssl::stream_base::client,
                                    asio::redirect_error(asio::use_awaitable, ec));
        co_return ec;
    };
    std::function<void()> on_timeout = [lowest] {
        std::error_code ig;
        lowest->close(ig);
    };
    auto handshake = op(&tls);
    auto r = co_await with_deadline(std::move(handshake), limit, std::move(on_timeout));
    HandshakeOutcome out;
    if (!r) {
        out.timed_out = true;
    } else if (*r) {
        out.error = tls_error_text(*r, tls.native_handle());
        if (out.error.empty()) out.error = "handshake failed";
    }
    co_return out;
}

}  // namespace corvid
