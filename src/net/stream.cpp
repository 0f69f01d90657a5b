// Reads and writes with deadlines over plain and TLS connections.
#include "net/stream.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl/error.hpp>
#include <asio/write.hpp>

namespace corvid {

namespace {

IoResult from_error(const std::error_code &ec) {
    IoResult r;
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
        r.status = IoStatus::Eof;
    } else {
        r.status = IoStatus::Failed;
        r.error = ec.message();
    }
    return r;
}

IoResult closed_result() {
    IoResult r;
    r.status = IoStatus::Failed;
    r.error = "connection closed";
    return r;
}

}  // namespace

Stream::Stream(TcpSocket socket) : tcp_(std::make_unique<TcpSocket>(std::move(socket))) {}

Stream::Stream(std::shared_ptr<asio::ssl::context> context, std::unique_ptr<TlsSocket> tls)
    : context_(std::move(context)), tls_(std::move(tls)) {}

Stream::~Stream() { close(); }

TcpSocket *Stream::lowest() {
    if (tls_) return &tls_->next_layer();
    return tcp_.get();
}

const TcpSocket *Stream::lowest() const {
    if (tls_) return &tls_->next_layer();
    return tcp_.get();
}

bool Stream::is_open() const {
    const TcpSocket *s = lowest();
    return !dead_ && s && s->is_open();
}

bool Stream::peer_is_loopback() const {
    const TcpSocket *s = lowest();
    if (!s) return false;
    std::error_code ec;
    auto ep = s->remote_endpoint(ec);
    return !ec && ep.address().is_loopback();
}

void Stream::close() {
    TcpSocket *s = lowest();
    if (!s) return;
    std::error_code ec;
    s->close(ec);
}

TcpSocket Stream::take_socket() {
    TcpSocket s = std::move(*tcp_);
    tcp_.reset();
    return s;
}

asio::awaitable<IoResult> Stream::read_some(char *data, size_t size, Millis limit) {
    if (!is_open()) co_return closed_result();
    TcpSocket *sock = lowest();
    auto op = [](TcpSocket *tcp, TlsSocket *tls, char *d, size_t n) -> asio::awaitable<IoResult> {
        std::error_code ec;
        size_t got = 0;
        if (tls)
            got = co_await tls->async_read_some(asio::buffer(d, n), asio::redirect_error(asio::use_awaitable, ec));
        else
            got = co_await tcp->async_read_some(asio::buffer(d, n), asio::redirect_error(asio::use_awaitable, ec));
        if (ec && got == 0) co_return from_error(ec);
        IoResult r;
        r.bytes = got;
        co_return r;
    };
    std::function<void()> on_timeout = [sock] {
        std::error_code ig;
        sock->close(ig);
    };
    auto read = op(tcp_.get(), tls_.get(), data, size);
    auto r = co_await with_deadline(std::move(read), limit, std::move(on_timeout));
    if (!r) {
        dead_ = true;
        co_return IoResult{IoStatus::Timeout, 0, {}};
    }
    co_return std::move(*r);
}

asio::awaitable<IoResult> Stream::write_all(std::string_view bytes, Millis limit) {
    if (!is_open()) co_return closed_result();
    TcpSocket *sock = lowest();
    auto op = [](TcpSocket *tcp, TlsSocket *tls, std::string_view b) -> asio::awaitable<IoResult> {
        std::error_code ec;
        size_t n = 0;
        if (tls)
            n = co_await asio::async_write(*tls, asio::buffer(b.data(), b.size()),
                                           asio::redirect_error(asio::use_awaitable, ec));
        else
            n = co_await asio::async_write(*tcp, asio::buffer(b.data(), b.size()),
                                           asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return from_error(ec);
        IoResult r;
        r.bytes = n;
        co_return r;
    };
    std::function<void()> on_timeout = [sock] {
        std::error_code ig;
        sock->close(ig);
    };
    auto write = op(tcp_.get(), tls_.get(), bytes);
    auto r = co_await with_deadline(std::move(write), limit, std::move(on_timeout));
    if (!r) {
        dead_ = true;
        co_return IoResult{IoStatus::Timeout, 0, {}};
    }
    co_return std::move(*r);
}

std::string Stream::peer_certificate_der() const {
    if (!tls_) return {};
    return corvid::peer_certificate_der(*tls_);
}

std::string peer_certificate_der(TlsSocket &tls) {
    X509 *cert = SSL_get1_peer_certificate(tls.native_handle());
    if (!cert) return {};
    std::string der;
    const int len = i2d_X509(cert, nullptr);
    if (len > 0) {
        der.resize(static_cast<size_t>(len));
        auto *p = reinterpret_cast<unsigned char *>(der.data());
        if (i2d_X509(cert, &p) != len) der.clear();
    }
    X509_free(cert);
    return der;
}

}  // namespace corvid
