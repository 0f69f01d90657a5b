// Reads and writes with deadlines over plain and TLS connections.
#include "net/stream.h"

#include <cassert>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl/error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace corvid {

namespace {

// A TLS peer that drops the connection without a close notification gives stream_truncated, and an
// orderly end gives eof. Both mean the server is gone, so both become `closed`.
Error from_error(const std::error_code &ec) {
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
        return fail(ErrorKind::closed, std::string(kPeerClosedText));
    return fail(ErrorKind::io, ec.message());
}

Error closed_stream() { return fail(ErrorKind::io, std::string(kStreamClosedText)); }

Error timed_out() { return fail(ErrorKind::timeout, std::string(kTimedOutText)); }

}  // namespace

Stream::Stream(TcpSocket socket) : tcp_(std::make_unique<TcpSocket>(std::move(socket))) {}

Stream::Stream(std::shared_ptr<asio::ssl::context> context, std::unique_ptr<TlsSocket> tls)
    : context_(std::move(context)), tls_(std::move(tls)) {}

Stream::~Stream() { close(); }

// For TLS the TCP socket sits inside the SSL stream, so closing or cancelling it acts below TLS.
// The result is null for a default-built, moved-from or emptied stream.
TcpSocket *Stream::lowest() {
    if (tls_) return &tls_->next_layer();
    return tcp_.get();
}

const TcpSocket *Stream::lowest() const {
    if (tls_) return &tls_->next_layer();
    return tcp_.get();
}

// A missed deadline sets dead_, which keeps the stream shut whatever the socket reports. close()
// leaves the flag alone and shows through the socket's own state.
bool Stream::is_open() const {
    const TcpSocket *s = lowest();
    return !dead_ && s && s->is_open();
}

bool Stream::peer_is_loopback() const {
    const TcpSocket *s = lowest();
    if (!s) return false;
    std::error_code ec;
    // An unconnected socket sets ec here instead of throwing, and then counts as not loopback.
    auto ep = s->remote_endpoint(ec);
    return !ec && ep.address().is_loopback();
}

// The destructor runs this too, so errors go into a code that is dropped instead of being thrown.
// An empty stream has nothing to close.
void Stream::close() {
    TcpSocket *s = lowest();
    if (!s) return;
    std::error_code ec;
    s->close(ec);
}

TcpSocket Stream::take_socket() {
    assert(tcp_ && "only a plain stream gives up its socket");
    TcpSocket s = std::move(*tcp_);
    // Moving out leaves a hollow socket object behind. Dropping it makes lowest() return null, so
    // is_open() turns false and the destructor closes nothing.
    tcp_.reset();
    return s;
}

asio::awaitable<Result<size_t>> Stream::read_some(char *data, size_t size, Millis limit) {
    if (!is_open()) co_return closed_stream();
    TcpSocket *sock = lowest();
    // The lambda captures nothing: arguments are copied into the coroutine's frame, while captures
    // would tie the coroutine to the lifetime of the lambda object.
    auto op = [](TcpSocket *tcp, TlsSocket *tls, char *d, size_t n) -> asio::awaitable<Result<size_t>> {
        std::error_code ec;
        size_t got = 0;
        if (tls)
            got = co_await tls->async_read_some(asio::buffer(d, n), asio::redirect_error(asio::use_awaitable, ec));
        else
            got = co_await tcp->async_read_some(asio::buffer(d, n), asio::redirect_error(asio::use_awaitable, ec));
        // Bytes win over an error that came with them, so data already received is not lost.
        if (ec && got == 0) co_return from_error(ec);
        co_return got;
    };
    std::function<void()> on_timeout = [sock] {
        std::error_code ig;
        sock->close(ig);
    };
    auto read = op(tcp_.get(), tls_.get(), data, size);
    auto r = co_await with_deadline(std::move(read), limit, std::move(on_timeout));
    // An empty r means the deadline passed. A read that failed by itself comes back as an error
    // inside r and does not set dead_.
    if (!r) {
        dead_ = true;
        co_return timed_out();
    }
    co_return std::move(*r);
}

asio::awaitable<Result<size_t>> Stream::read_some_within(char *data, size_t size, Millis wait) {
    if (!is_open()) co_return closed_stream();
    struct State {
        explicit State(const asio::any_io_executor &ex) : timer(ex) {}
        asio::steady_timer timer;
        bool done = false;
        bool fired = false;
    };
    // The timer's handler and the read run on this task's strand, so the
    // cancel never races the read's completion. Cancelling (unlike closing)
    // ends only the waiting read of the socket; a TLS stream's state is
    // left as OpenSSL left it, wanting more input.
    auto state = std::make_shared<State>(co_await asio::this_coro::executor);
    TcpSocket *sock = lowest();
    state->timer.expires_after(wait);
    state->timer.async_wait([state, sock](const std::error_code &ec) {
        // A timer that expired just before it was cancelled still runs its handler without an
        // error, so `done` is checked as well. The handler's share keeps `state` alive, but `sock`
        // may be stale by then and must not be touched.
        if (ec || state->done) return;
        state->fired = true;
        std::error_code ig;
        sock->cancel(ig);
    });
    std::error_code ec;
    size_t got = 0;
    if (tls_)
        got = co_await tls_->async_read_some(asio::buffer(data, size), asio::redirect_error(asio::use_awaitable, ec));
    else
        got = co_await tcp_->async_read_some(asio::buffer(data, size), asio::redirect_error(asio::use_awaitable, ec));
    state->done = true;
    state->timer.cancel();
    // Bytes that came before the cancel took effect are bytes all the same.
    if (got > 0) co_return got;
    // An abort counts as a quiet wait only if the timer caused it. One brought about by close()
    // leaves `fired` unset and is reported as an error.
    if (state->fired && ec == asio::error::operation_aborted) co_return size_t{0};
    if (ec) co_return from_error(ec);
    co_return got;
}

// `bytes` is a view that is not copied here, so its memory must stay valid until the awaited call
// ends.
asio::awaitable<Result<void>> Stream::write_all(std::string_view bytes, Millis limit) {
    if (!is_open()) co_return closed_stream();
    TcpSocket *sock = lowest();
    auto op = [](TcpSocket *tcp, TlsSocket *tls, std::string_view b) -> asio::awaitable<Result<void>> {
        std::error_code ec;
        if (tls)
            co_await asio::async_write(*tls, asio::buffer(b.data(), b.size()),
                                       asio::redirect_error(asio::use_awaitable, ec));
        else
            co_await asio::async_write(*tcp, asio::buffer(b.data(), b.size()),
                                       asio::redirect_error(asio::use_awaitable, ec));
        // Part of the bytes may have gone out before the error. The count is not reported, so a
        // caller cannot resume in the middle.
        if (ec) co_return from_error(ec);
        co_return ok();
    };
    std::function<void()> on_timeout = [sock] {
        std::error_code ig;
        sock->close(ig);
    };
    auto write = op(tcp_.get(), tls_.get(), bytes);
    auto r = co_await with_deadline(std::move(write), limit, std::move(on_timeout));
    if (!r) {
        dead_ = true;
        co_return timed_out();
    }
    co_return std::move(*r);
}

std::string Stream::peer_certificate_der() const {
    if (!tls_) return {};
    // The qualifier selects the free function; the bare name would find this member, which takes
    // no argument.
    return corvid::peer_certificate_der(*tls_);
}

std::string peer_certificate_der(TlsSocket &tls) {
    // The get1 call hands over a reference of its own, which X509_free below must release.
    X509 *cert = SSL_get1_peer_certificate(tls.native_handle());
    if (!cert) return {};
    std::string der;
    const int len = i2d_X509(cert, nullptr);
    if (len > 0) {
        der.resize(static_cast<size_t>(len));
        // i2d_X509 moves the pointer it is given past the bytes it wrote, so it gets this separate
        // one. A second length that differs from the first empties the result.
        auto *p = reinterpret_cast<unsigned char *>(der.data());
        if (i2d_X509(cert, &p) != len) der.clear();
    }
    X509_free(cert);
    return der;
}

}  // namespace corvid
