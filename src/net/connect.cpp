// TCP connections with a deadline and TLS with trust store, host name and pins.
#include "net/connect.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <asio/connect.hpp>
#include <asio/ip/address.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl/error.hpp>
#include <asio/ssl/verify_context.hpp>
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
    // The resolver and the socket are held as shared pointers in this coroutine's own frame, so
    // they stay alive when the caller has given up at its deadline.
    std::error_code ec;
    auto endpoints = co_await resolver->async_resolve(host, std::to_string(port),
                                                      asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return ec;
    // Tries the resolved addresses in turn until one accepts.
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
        // Reading no more than what is reported as waiting keeps the read from blocking; the loop
        // ends once nothing is waiting or the socket reports an error.
        const size_t waiting = socket.available(ec);
        if (ec || waiting == 0) return;
        socket.read_some(asio::buffer(sink, std::min(waiting, sizeof sink)), ec);
        if (ec) return;
    }
}

// Plain bytes received before the handshake must not be taken for part of the TLS session. They
// can sit in two places, so the read buffer is emptied first and then the socket itself.
TcpSocket take_socket_for_tls(Stream &plain, ReadBuffer &buffer) {
    buffer.clear();
    TcpSocket socket = plain.take_socket();
    discard_pending_input(socket);
    return socket;
}

// One of the three is enough: an encrypted stream, a plain connection that was chosen, or a peer
// on this machine.
bool may_send_credentials(const Stream &stream, bool plain_chosen) {
    return stream.is_tls() || plain_chosen || stream.peer_is_loopback();
}

// Pins of nothing but white space count as none, which makes tls_connect verify by trust store and
// host name.
bool has_pins(std::string_view pins) { return !trim_unicode(pins).empty(); }

bool is_ip_literal(std::string_view host) {
    std::error_code ec;
    (void)asio::ip::make_address(std::string(host), ec);
    return !ec;
}

asio::awaitable<Result<TcpSocket>> connect_by_name(std::string host, uint16_t port, Millis limit) {
    auto ex = co_await asio::this_coro::executor;
    auto resolver = std::make_shared<asio::ip::tcp::resolver>(ex);
    auto socket = std::make_shared<TcpSocket>(ex);
    // Name resolution can't always be interrupted, so the connect runs as a
    // task of its own and this one waits only for the deadline or its end:
    // the deadline holds even while a resolution hangs.
    struct Race {
        explicit Race(const asio::any_io_executor &e) : timer(e) {}
        asio::steady_timer timer;
        // Still empty after the wait when the deadline came first.
        std::optional<std::error_code> result;
    };
    // Shared with the completion handler, which can run after this coroutine has returned.
    auto race = std::make_shared<Race>(ex);
    race->timer.expires_after(limit);
    asio::co_spawn(ex, resolve_and_connect(resolver, socket, host, port),
                   [race](std::exception_ptr failure, std::error_code ec) {
                       // An exception from the task is turned into an I/O error, so the waiting
                       // side has a single kind of result to check.
                       race->result = failure ? std::make_error_code(std::errc::io_error) : ec;
                       // Wakes the wait below before its time is up.
                       race->timer.cancel();
                   });
    // Not looked at afterwards: whether the timer ran out or was cancelled, `result` tells how the
    // race ended.
    std::error_code waited;
    co_await race->timer.async_wait(asio::redirect_error(asio::use_awaitable, waited));
    if (!race->result) {
        // The task may still be running, so its resolution is cancelled and its socket closed to
        // make it end.
        resolver->cancel();
        std::error_code ig;
        socket->close(ig);
        co_return fail(ErrorKind::timeout, std::string(kTimedOutText));
    }
    if (*race->result) co_return fail(ErrorKind::refused, race->result->message());
    std::error_code ig;
    socket->set_option(asio::ip::tcp::no_delay(true), ig);  // a failure here is harmless
    // The connecting task has finished by now, so the socket can be moved out of the shared
    // pointer.
    co_return std::move(*socket);
}

// Keeps the kind of the error from connect_by_name and puts host and port in front of its text.
asio::awaitable<Result<TcpSocket>> tcp_connect_within(std::string host, uint16_t port, Millis limit) {
    auto socket = co_await connect_by_name(host, port, limit);
    if (socket.ok()) co_return socket;
    if (socket.kind() == ErrorKind::timeout)
        co_return fail(ErrorKind::timeout, tcp_text(host, port, tr("няма отговор (20 сек.)", "timed out (20 s)")));
    co_return fail(socket.kind(), tcp_text(host, port, socket.error()));
}

asio::awaitable<Result<TcpSocket>> tcp_connect(std::string host, uint16_t port) {
    co_return co_await tcp_connect_within(std::move(host), port, net_deadline(kTcpConnectDeadline));
}

// Must run before the handshake, which uses both settings. With `check_host` false the server is
// still told the name, but the certificate is not compared with it.
bool set_tls_peer_name(TlsSocket &tls, const std::string &host, bool check_host) {
    SSL *ssl = tls.native_handle();
    const bool literal = is_ip_literal(host);
    // Server name indication carries names only, never address literals.
    if (!literal && SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) return false;
    if (!check_host) return true;
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
    // A wildcard must be a whole label: "*.shop.tld" can match, "m*.shop.tld" can't.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address is compared with the certificate's IP address entries, not with its DNS names.
    if (literal) return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    return SSL_set1_host(ssl, host.c_str()) == 1;
}

std::string tls_error_text(const std::error_code &ec, SSL *ssl) {
    std::string text = ec.message();
    if (ssl) {
        // The handshake error alone only says that verification failed; the verify result adds the
        // reason, such as an expired certificate. A null `ssl` leaves the message as it is.
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) {
            text += " (";
            text += X509_verify_cert_error_string(verify);
            text += ")";
        }
    }
    return text;
}

asio::awaitable<Result<void>> tls_handshake(TlsSocket &tls, Millis limit) {
    auto *lowest = &tls.lowest_layer();
    // The socket is passed as a parameter and not captured: parameters are copied into the
    // coroutine's frame, while captures stay in the lambda object.
    auto op = [](TlsSocket *s) -> asio::awaitable<std::error_code> {
        std::error_code ec;
        co_await s->async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
        co_return ec;
    };
    // Closing the socket underneath makes a handshake that is still pending end with an error.
    std::function<void()> on_timeout = [lowest] {
        std::error_code ig;
        lowest->close(ig);
    };
    auto r = co_await with_deadline(op(&tls), limit, std::move(on_timeout));
    if (!r) co_return fail(ErrorKind::timeout, std::string(kTimedOutText));
    const std::error_code ec = *r;
    if (!ec) co_return ok();
    std::string text = tls_error_text(ec, tls.native_handle());
    if (text.empty()) text = "handshake failed";
    // A peer that hung up is told apart from one that broke the protocol.
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
        co_return fail(ErrorKind::closed, std::move(text));
    // The category is checked first, because the value is an OpenSSL error code only in that
    // category.
    const bool refused_certificate = ec.category() == asio::error::get_ssl_category() &&
                                     ERR_GET_REASON(static_cast<unsigned long>(ec.value())) ==
                                         SSL_R_CERTIFICATE_VERIFY_FAILED;
    co_return fail(refused_certificate ? ErrorKind::certificate : ErrorKind::protocol, std::move(text));
}

// Sets the wording for timeouts, failures and changed pins; the other wording fields keep their
// defaults.
TlsOptions incoming_tls_options(const std::string &host, ProbeProtocol probe) {
    TlsOptions o;
    o.limit = kTlsHandshakeDeadline;
    o.probe = probe;
    o.wording.timeout = fmt::format("TLS {}: timeout", host);
    o.wording.failed_prefix = fmt::format("TLS {}: ", host);
    o.wording.pin_mismatch = fmt::format("TLS {}: {}", host,
                                         tr("сертификатът на сървъра е сменен, откакто го прие",
                                            "the server certificate changed since you accepted it"));
    return o;
}

namespace {

// The facts of a certificate's DER bytes (none of them for no bytes).
CertInfo cert_info_of(const std::string &der) {
    if (der.empty()) return {};
    return CertInfo{format_cert_fingerprint(der), read_cert_dns_names(der)};
}

// What the pin check inside the handshake saw of a refused leaf certificate.
struct PinCheck {
    std::string pins;
    // Set by the callback, and also by tls_connect when its own check after the handshake fails.
    bool mismatch = false;
    // A copy of the bytes, so the error text can describe the certificate after the handshake is
    // over.
    std::string leaf_der;
};

// Makes the handshake accept a chain only for its leaf certificate's pin.
void check_pins_in_handshake(TlsSocket &tls, std::shared_ptr<PinCheck> check, std::error_code &ec) {
    // Peer verification must be on for a refusal by the callback to stop the handshake.
    tls.set_verify_mode(asio::ssl::verify_peer, ec);
    if (ec) return;
    tls.set_verify_callback(
        [check](bool, asio::ssl::verify_context &vc) {
            // The callback's own return value decides, so OpenSSL's verdict, its first argument,
            // is ignored. Depth 0 is the leaf.
            X509_STORE_CTX *store = vc.native_handle();
            // The trust store and the names don't count; only the leaf does.
            if (X509_STORE_CTX_get_error_depth(store) != 0) return true;
            X509 *cert = X509_STORE_CTX_get_current_cert(store);
            std::string der;
            // The first call only measures. The second writes and moves the pointer it is given,
            // which is why `p` is separate from the string's data.
            const int len = cert ? i2d_X509(cert, nullptr) : 0;
            if (len > 0) {
                der.resize(static_cast<size_t>(len));
                auto *p = reinterpret_cast<unsigned char *>(der.data());
                if (i2d_X509(cert, &p) != len) der.clear();
            }
            if (!der.empty() && contains_word_ignore_case(check->pins, format_cert_fingerprint(der))) return true;
            check->mismatch = true;
            check->leaf_der = std::move(der);
            return false;
        },
        ec);
}

}  // namespace

asio::awaitable<Result<Stream>> tls_connect(TcpSocket socket, std::string host, uint16_t port,
                                            std::string pins, TlsOptions options) {
    // Refers into `options`, which this coroutine holds by value, so it stays valid across the
    // waits.
    const TlsWording &words = options.wording;
    const bool pinned = has_pins(pins);
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    std::error_code ec;
    context->set_default_verify_paths(ec);
    if (!ec && options.tls12_minimum && SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION) != 1)
        co_return fail(ErrorKind::other, words.setup_prefix + ERR_error_string(ERR_get_error(), nullptr));
    auto tls = std::make_unique<TlsSocket>(std::move(socket), *context);
    auto check = std::make_shared<PinCheck>();
    check->pins = pins;
    if (!ec) {
        // With pins the callback judges the leaf; without them OpenSSL's own chain verification
        // decides.
        if (pinned) check_pins_in_handshake(*tls, check, ec);
        else tls->set_verify_mode(asio::ssl::verify_peer, ec);
    }
    if (ec) co_return fail(ErrorKind::other, words.setup_prefix + ec.message());
    // The host name check is off when pins are given, since the pinned leaf then identifies the
    // server.
    if (!set_tls_peer_name(*tls, host, !pinned)) {
        std::string text = words.peer_name;
        if (text.empty()) text = words.setup_prefix + ERR_error_string(ERR_get_error(), nullptr);
        co_return fail(ErrorKind::other, std::move(text));
    }

    auto handshake = co_await tls_handshake(*tls, net_deadline(options.limit));
    // Returned before the pins are looked at; the socket was already closed when the deadline
    // passed.
    if (!handshake && handshake.kind() == ErrorKind::timeout) co_return fail(ErrorKind::timeout, words.timeout);
    // A certificate the pins refused, inside the handshake or (when the
    // server sent none) after it: the detail is what the handshake saw.
    // (No conditional expressions with temporaries here: g++ 12 destroys
    // them wrongly inside coroutines.)
    std::string leaf;
    if (check->mismatch) leaf = check->leaf_der;
    // The pin is checked again on the finished connection, so a handshake that never ran the
    // callback is not accepted for lack of a mismatch. An empty certificate counts as one.
    if (handshake && pinned) {
        leaf = peer_certificate_der(*tls);
        if (!leaf.empty() && contains_word_ignore_case(pins, format_cert_fingerprint(leaf)))
            co_return Stream(std::move(context), std::move(tls));
        check->mismatch = true;
    }
    if (check->mismatch) {
        std::error_code ig;
        tls->lowest_layer().close(ig);
        co_return fail(ErrorKind::certificate, words.pin_mismatch + append_cert_detail(cert_info_of(leaf)));
    }
    if (handshake) co_return Stream(std::move(context), std::move(tls));

    std::error_code ig;
    tls->lowest_layer().close(ig);
    std::string text = words.failed_prefix + handshake.error();
    // The probe runs after the failed socket is closed. When it finds no certificate, the error
    // text simply goes without the detail.
    if (options.probe) {
        if (auto cert = co_await probe_certificate(host, port, *options.probe)) text += append_cert_detail(*cert);
    }
    co_return fail(handshake.kind(), std::move(text));
}

asio::awaitable<Result<Stream>> tls_connect(TcpSocket socket, std::string host, uint16_t port,
                                            std::string pins, ProbeProtocol probe) {
    // Built before `host` is moved away in the next statement, because the wording contains it.
    TlsOptions options = incoming_tls_options(host, probe);
    co_return co_await tls_connect(std::move(socket), std::move(host), port, std::move(pins), std::move(options));
}

bool cert_matches_host(const CertInfo &cert, std::string_view host) {
    const std::string h = unicode_lower(host);
    for (const auto &raw : cert.names) {
        const std::string name = unicode_lower(raw);
        if (name.size() >= 2 && name.starts_with("*.")) {
            // For "*.shop.tld" this is ".shop.tld". The host "mail.shop.tld" leaves the label
            // "mail" and matches; "a.mail.shop.tld" leaves "a.mail", whose dot rules it out.
            const std::string_view d = std::string_view(name).substr(1);  // ".example.com"
            // The size test demands at least one character in place of the star, so ".shop.tld"
            // does not match.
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
