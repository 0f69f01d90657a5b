// TCP connections with a deadline and TLS with trust store, host name and pins.
#include "net/connect.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <asio/connect.hpp>
#include <asio/ip/address.hpp>
#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "net/probe.h"
#include "base/unicode_case.h"

namespace corvid {

namespace {

// Resolves and connects; the error of the resolution or of the last attempt.
asio::awaitable<std::error_code> resolve_and_connect(std::shared_ptr<asio::ip::tcp::resolver> resolver,
                                                      std::shared_ptr<TcpSocket> socket, std::string host,
                                                      uint16_t port) {
    std::error_code ec;
    auto endpoints = co_await resolver->async_resolve(host, std::to_string(port),
                                                      asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return ec;
    co_await asio::async_connect(*socket, endpoints, asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
}

std::string tcp_text(const std::string &host, uint16_t port, std::string_view what) {
    return fmt::format("{}:{} \u2014 {}", host, port, what);
}

}  // namespace

void discard_pending_input(TcpSocket &socket) {
    char sink[4096];
    for (;;) {
        std::error_code ec;
        const size_t waiting = socket.available(ec);
        if (ec || waiting == 0) return;
        socket.read_some(asio::buffer(sink, std::min(waiting, sizeof sink)), ec);
        if (ec) return;
    }
}

TcpSocket take_socket_for_tls(Stream &plain, ReadBuffer &buffer) {
    buffer.clear();
    TcpSocket socket = plain.take_socket();
    discard_pending_input(socket);
    return socket;
}

bool may_send_credentials(const Stream &stream, bool plain_chosen) {
    return stream.is_tls() || plain_chosen || stream.peer_is_loopback();
}

bool has_pins(std::string_view pins) { return !trim_unicode(pins).empty(); }

bool is_ip_literal(std::string_view host) {
    std::error_code ec;
    (void)asio::ip::make_address(std::string(host), ec);
    return !ec;
}

asio::awaitable<ConnectOutcome> connect_by_name(std::string host, uint16_t port, Millis limit) {
    auto ex = co_await asio::this_coro::executor;
    auto resolver = std::make_shared<asio::ip::tcp::resolver>(ex);
    auto socket = std::make_shared<TcpSocket>(ex);
    // Name resolution can't always be interrupted, so the connect runs as a
    // task of its own and this one waits only for the deadline or its end:
    // the deadline holds even while a resolution hangs.
    struct Race {
        explicit Race(const asio::any_io_executor &e) : timer(e) {}
        asio::steady_timer timer;
        std::optional<std::error_code> result;
    };
    auto race = std::make_shared<Race>(ex);
    race->timer.expires_after(limit);
    asio::co_spawn(ex, resolve_and_connect(resolver, socket, host, port),
                   [race](std::exception_ptr failure, std::error_code ec) {
                       race->result = failure ? std::make_error_code(std::errc::io_error) : ec;
                       race->timer.cancel();
                   });
    std::error_code waited;
    co_await race->timer.async_wait(asio::redirect_error(asio::use_awaitable, waited));
    ConnectOutcome out;
    if (!race->result) {
        resolver->cancel();
        std::error_code ig;
        socket->close(ig);
        out.timed_out = true;
    } else if (*race->result) {
        out.error = *race->result;
    } else {
        std::error_code ig;
        socket->set_option(asio::ip::tcp::no_delay(true), ig);  // a failure here is harmless
        out.socket.emplace(std::move(*socket));
    }
    co_return out;
}

asio::awaitable<Result<TcpSocket>> tcp_connect_within(std::string host, uint16_t port, Millis limit) {
    ConnectOutcome c = co_await connect_by_name(host, port, limit);
    if (c.timed_out) co_return fail(tcp_text(host, port, tr("няма отговор (20 сек.)", "timed out (20 s)")));
    if (!c.socket) co_return fail(tcp_text(host, port, c.error.message()));
    co_return std::move(*c.socket);
}

asio::awaitable<Result<TcpSocket>> tcp_connect(std::string host, uint16_t port) {
    co_return co_await tcp_connect_within(std::move(host), port, net_deadline(kTcpConnectDeadline));
}

bool set_tls_peer_name(TlsSocket &tls, const std::string &host, bool check_host) {
    SSL *ssl = tls.native_handle();
    const bool literal = is_ip_literal(host);
    // Server name indication carries names only, never address literals.
    if (!literal && SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) return false;
    if (!check_host) return true;
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (literal) return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    return SSL_set1_host(ssl, host.c_str()) == 1;
}

std::string tls_error_text(const std::error_code &ec, SSL *ssl) {
    std::string text = ec.message();
    if (ssl) {
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) {
            text += " (";
            text += X509_verify_cert_error_string(verify);
            text += ")";
        }
    }
    return text;
}

asio::awaitable<Result<Stream>> tls_connect(TcpSocket socket, std::string host, uint16_t port,
                                            std::string pins, ProbeProtocol probe) {
    const bool pinned = has_pins(pins);
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    std::error_code ec;
    context->set_default_verify_paths(ec);
    if (!ec) context->set_verify_mode(pinned ? asio::ssl::verify_none : asio::ssl::verify_peer, ec);
    if (ec) co_return fail(ec.message());

    auto tls = std::make_unique<TlsSocket>(std::move(socket), *context);
    if (!set_tls_peer_name(*tls, host, !pinned)) {
        co_return fail(ERR_error_string(ERR_get_error(), nullptr));
    }
    HandshakeOutcome hs = co_await tls_handshake(*tls, net_deadline(kTlsHandshakeDeadline));
    if (hs.timed_out) co_return fail(fmt::format("TLS {}: timeout", host));
    if (!hs.error.empty()) {
        std::error_code ig;
        tls->lowest_layer().close(ig);
        std::string text = fmt::format("TLS {}: {}", host, hs.error);
        if (auto cert = co_await probe_certificate(host, port, probe)) text += append_cert_detail(*cert);
        co_return fail(std::move(text));
    }
    if (!pinned) co_return Stream(std::move(context), std::move(tls));

    const std::string der = peer_certificate_der(*tls);
    const std::string fingerprint = der.empty() ? std::string() : format_cert_fingerprint(der);
    if (contains_word_ignore_case(pins, fingerprint)) co_return Stream(std::move(context), std::move(tls));
    CertInfo seen{fingerprint, der.empty() ? std::vector<std::string>{} : read_cert_dns_names(der)};
    std::error_code ig;
    tls->lowest_layer().close(ig);
    co_return fail(fmt::format("TLS {}: {}{}", host,
                               tr("сертификатът на сървъра е сменен, откакто го прие",
                                  "the server certificate changed since you accepted it"),
                               append_cert_detail(seen)));
}

bool cert_matches_host(const CertInfo &cert, std::string_view host) {
    const std::string h = unicode_lower(host);
    for (const auto &raw : cert.names) {
        const std::string name = unicode_lower(raw);
        if (name.size() >= 2 && name.starts_with("*.")) {
            const std::string_view d = std::string_view(name).substr(1);  // ".example.com"
            if (h.size() >= name.size() && h.ends_with(d)) {
                const std::string_view label = std::string_view(h).substr(0, h.size() - d.size());
                if (label.find('.') == std::string_view::npos) return true;
            }
        } else if (name == h) {
            return true;
        }
    }
    return false;
}

}  // namespace corvid
