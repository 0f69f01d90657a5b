// A connection to a server, plain TCP or TLS over TCP, whose every read and
// write has a deadline. A stream whose deadline passed is closed and stays
// closed: later reads and writes fail at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>

#include "base/result.h"
#include "net/runtime.h"

namespace corvid {

using TcpSocket = asio::ip::tcp::socket;
using TlsSocket = asio::ssl::stream<TcpSocket>;

// The texts of the stream's own failures; protocol clients put these
// failures into their own words by kind.
inline constexpr std::string_view kPeerClosedText = "connection closed by the server";
inline constexpr std::string_view kTimedOutText = "timed out";
inline constexpr std::string_view kStreamClosedText = "connection closed";

class Stream {
public:
    Stream() = default;
    // A plain TCP stream.
    explicit Stream(TcpSocket socket);
    // A TLS stream after a completed handshake; the context lives as long as it.
    Stream(std::shared_ptr<asio::ssl::context> context, std::unique_ptr<TlsSocket> tls);
    Stream(Stream &&) noexcept = default;
    Stream &operator=(Stream &&) noexcept = default;
    ~Stream();

    bool is_open() const;
    bool is_tls() const { return tls_ != nullptr; }
    // True when the peer's address is a loopback address.
    bool peer_is_loopback() const;

    // Reads at most `size` bytes: how many arrived (at least one). Errors:
    // `closed` when the peer closed the connection, `timeout` when the
    // deadline passed (the stream is closed then), `io` with the system's
    // text otherwise ("connection closed" for a stream closed before).
    asio::awaitable<Result<size_t>> read_some(char *data, size_t size, Millis limit);
    // Reads like read_some, but when `wait` passes before a byte came gives
    // 0 and leaves the stream open and as it was: nothing was read, and a
    // TLS record begun is read on by the next read. For a wait that may
    // rightly end without data (an IDLE that runs its full time), where a
    // deadline would close the stream.
    asio::awaitable<Result<size_t>> read_some_within(char *data, size_t size, Millis wait);
    // Writes all bytes; the same errors as read_some.
    asio::awaitable<Result<void>> write_all(std::string_view bytes, Millis limit);
    // Closes the connection at once (no TLS close notification).
    void close();
    // Hands out the TCP socket of a plain stream (for a TLS upgrade); the
    // stream is empty afterwards. Must not be called on a TLS stream.
    TcpSocket take_socket();

    // The DER bytes of the peer's certificate; empty for plain streams.
    std::string peer_certificate_der() const;

private:
    TcpSocket *lowest();
    const TcpSocket *lowest() const;

    std::unique_ptr<TcpSocket> tcp_;
    std::shared_ptr<asio::ssl::context> context_;
    std::unique_ptr<TlsSocket> tls_;
    bool dead_ = false;
};

// The DER bytes of the peer certificate of a TLS connection; empty when there is none.
std::string peer_certificate_der(TlsSocket &tls);

}  // namespace corvid
