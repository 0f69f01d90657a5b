// SMTP connect, TLS with pins, AUTH, commands and QUIT.
#include "smtp/client.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <asio/ssl/verify_context.hpp>
#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "net/connect.h"
#include "net/probe.h"

namespace corvid {

namespace {

std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

std::string network_error(IoStatus status, const std::string &error) {
    switch (status) {
    case IoStatus::Timeout:
        return "network error: connection timed out";
    case IoStatus::Eof:
        return "network error: connection closed by the server";
    default:
        return "network error: " + (error.empty() ? std::string("connection closed") : error);
    }
}

std::string pin_mismatch_text(const std::string &host, const CertInfo &seen) {
    return fmt::format("SMTP TLS {}: {}{}", host,
                       tr("сертификатът не е приетият", "certificate is not the accepted one"),
                       append_cert_detail(seen));
}

// What the pinned verification saw of the leaf certificate.
struct PinCheck {
    std::string pins;
    bool mismatch = false;
    std::string leaf_der;
};

// Runs the handshake of the SMTP connection itself. With pins the leaf's
// fingerprint must be one of them (checked inside the handshake);
// otherwise the trust store and the host name decide.
asio::awaitable<Result<Stream>> smtp_tls(TcpSocket socket, const SmtpTlsSettings &s) {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    std::error_code ec;
    context->set_default_verify_paths(ec);
    if (ec) co_return fail("tls error: " + ec.message());
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    auto tls = std::make_unique<TlsSocket>(std::move(socket), *context);
    tls->set_verify_mode(asio::ssl::verify_peer, ec);
    auto check = std::make_shared<PinCheck>();
    if (s.pinned) {
        check->pins = s.pins;
        tls->set_verify_callback(
            [check](bool, asio::ssl::verify_context &vc) {
                X509_STORE_CTX *store = vc.native_handle();
                if (X509_STORE_CTX_get_error_depth(store) != 0) return true;  // only the leaf counts
                X509 *cert = X509_STORE_CTX_get_current_cert(store);
                std::string der;
                const int len = cert ? i2d_X509(cert, nullptr) : 0;
                if (len > 0) {
                    der.resize(static_cast<size_t>(len));
                    auto *p = reinterpret_cast<unsigned char *>(der.data());
                    i2d_X509(cert, &p);
                }
                if (!der.empty() && contains_word_ignore_case(check->pins, format_cert_fingerprint(der))) return true;
                check->mismatch = true;
                check->leaf_der = std::move(der);
                return false;
            },
            ec);
    }
    if (ec) co_return fail("tls error: " + ec.message());
    if (!set_tls_peer_name(*tls, s.out_host, !s.pinned)) co_return fail("tls error: cannot set the server name");
    HandshakeOutcome hs = co_await tls_handshake(*tls, net_deadline(s.timeout));
    if (hs.timed_out) co_return fail("network error: connection timed out");
    if (check->mismatch) {
        const std::string &der = check->leaf_der;
        CertInfo seen{der.empty() ? std::string() : format_cert_fingerprint(der),
                      der.empty() ? std::vector<std::string>{} : read_cert_dns_names(der)};
        co_return fail(pin_mismatch_text(s.out_host, seen));
    }
    if (!hs.error.empty()) co_return fail("tls error: " + hs.error);
    co_return Stream(std::move(context), std::move(tls));
}

bool offers(const std::vector<std::string> &extensions, std::string_view keyword) {
    for (const auto &line : extensions) {
        std::string_view l = trim_ascii(line);
        if (iequals_ascii(l.substr(0, l.find(' ')), keyword)) return true;
    }
    return false;
}

// The mechanisms of the AUTH extension line ("AUTH PLAIN LOGIN" or "AUTH=PLAIN").
std::string auth_mechanisms(const std::vector<std::string> &extensions) {
    std::string all;
    for (const auto &line : extensions) {
        const std::string upper = ascii_upper(trim_ascii(line));
        if (upper.starts_with("AUTH ") || upper.starts_with("AUTH=")) {
            all += ' ';
            all.append(upper, 5);
        }
    }
    return all;
}

asio::awaitable<Result<void>> ehlo(SmtpSession &session, const std::string &name) {
    auto reply = co_await smtp_command(session, "EHLO " + name);
    if (!reply) co_return std::move(reply).take_error();
    if (!reply->positive()) co_return fail(smtp_reply_error(*reply));
    session.extensions.assign(reply->lines.begin() + (reply->lines.empty() ? 0 : 1), reply->lines.end());
    co_return ok();
}

asio::awaitable<Result<void>> expect(SmtpSession &session, std::string line, int code) {
    auto reply = co_await smtp_command(session, std::move(line));
    if (!reply) co_return std::move(reply).take_error();
    if (reply->code != code) co_return fail(smtp_reply_error(*reply));
    co_return ok();
}

asio::awaitable<Result<void>> authenticate(SmtpSession &session, const SmtpTlsSettings &s) {
    const std::string mechanisms = auth_mechanisms(session.extensions);
    if (contains_word_ignore_case(mechanisms, "PLAIN")) {
        std::string token;
        token += '\0';
        token += s.username;
        token += '\0';
        token += s.password;
        co_return co_await expect(session, "AUTH PLAIN " + base64(token), 235);
    }
    if (contains_word_ignore_case(mechanisms, "LOGIN")) {
        CORVID_CO_TRY_VOID(co_await expect(session, "AUTH LOGIN", 334));
        CORVID_CO_TRY_VOID(co_await expect(session, base64(s.username), 334));
        co_return co_await expect(session, base64(s.password), 235);
    }
    co_return fail("No compatible authentication mechanism was found");
}

}  // namespace

std::string smtp_reply_error(const SmtpReply &reply) {
    const char *kind = reply.code >= 500 ? "permanent error" : reply.code >= 400 ? "transient error" : "response error";
    return fmt::format("{} ({}): {}", kind, reply.code, reply.text());
}

std::string smtp_ehlo_name() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) == 0) {
        const std::string_view name(buf);
        const bool usable = !name.empty() && is_valid_utf8(name) &&
                            name.find_first_of(" \t\r\n\x7F") == std::string_view::npos &&
                            std::none_of(name.begin(), name.end(), [](char c) {
                                return static_cast<unsigned char>(c) < 0x20;
                            });
        if (usable) return std::string(name);
    }
    return "[127.0.0.1]";
}

asio::awaitable<Result<SmtpTlsSettings>> prepare_smtp_tls(Account account) {
    SmtpTlsSettings s;
    s.out_host = account.out_host;
    s.out_port = account.out_port;
    s.mode = account.out_sec == Security::Tls        ? SmtpTlsMode::Tls
             : account.out_sec == Security::StartTls ? SmtpTlsMode::StartTls
                                                     : SmtpTlsMode::None;
    if (s.mode != SmtpTlsMode::None) {
        // The TLS parameters must be buildable on this system.
        asio::ssl::context context(asio::ssl::context::tls_client);
        std::error_code ec;
        context.set_default_verify_paths(ec);
        if (ec) co_return fail(ec.message());
        const std::string pins(trim_unicode(account.cert_pin));
        if (!pins.empty()) {
            auto cert = co_await probe_certificate(
                account.out_host, account.out_port,
                s.mode == SmtpTlsMode::StartTls ? ProbeProtocol::Smtp : ProbeProtocol::Direct);
            if (!cert)
                co_return fail(fmt::format("SMTP {}: {}", account.out_host, tr("няма TLS връзка", "no TLS connection")));
            if (!contains_word_ignore_case(pins, cert->fingerprint))
                co_return fail(pin_mismatch_text(account.out_host, *cert));
            s.pinned = true;
            s.pins = pins;
        }
    }
    s.username = account.login();
    s.password = account.password;
    s.timeout = kSmtpCommandTimeout;
    s.ehlo_name = smtp_ehlo_name();
    co_return s;
}

asio::awaitable<Result<SmtpReply>> smtp_read_reply(SmtpSession &session) {
    const auto deadline = Clock::now() + net_deadline(session.timeout());
    for (;;) {
        const SmtpFrame frame = frame_smtp_reply(session.buffer().data());
        if (frame.state == SmtpFrame::State::Complete) {
            auto reply = parse_smtp_reply(session.buffer().data().substr(0, frame.length));
            session.buffer().consume(frame.length);
            if (!reply) {
                session.stream().close();
                co_return fail("response error: invalid reply");
            }
            co_return std::move(*reply);
        }
        if (frame.state == SmtpFrame::State::Invalid) {
            session.stream().close();
            co_return fail("response error: invalid reply");
        }
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0) {
            session.stream().close();
            co_return fail(network_error(IoStatus::Timeout, {}));
        }
        IoResult io = co_await session.buffer().fill(session.stream(), left);
        if (!io.ok()) co_return fail(network_error(io.status, io.error));
    }
}

asio::awaitable<Result<SmtpReply>> smtp_command(SmtpSession &session, std::string line) {
    if (line.find_first_of("\r\n") != std::string::npos) co_return fail("internal client error: line break in a command");
    line += "\r\n";
    IoResult w = co_await session.stream().write_all(line, net_deadline(session.timeout()));
    if (!w.ok()) co_return fail(network_error(w.status, w.error));
    co_return co_await smtp_read_reply(session);
}

asio::awaitable<Result<void>> smtp_quit(SmtpSession &session) {
    auto reply = co_await smtp_command(session, "QUIT");
    session.stream().close();
    if (!reply) co_return std::move(reply).take_error();
    if (!reply->positive()) co_return fail(smtp_reply_error(*reply));
    co_return ok();
}

asio::awaitable<Result<SmtpSession>> smtp_connect(SmtpTlsSettings s) {
    // The client's own connection, bounded by its timeout.
    ConnectOutcome tcp = co_await connect_by_name(s.out_host, s.out_port, net_deadline(s.timeout));
    if (tcp.timed_out) co_return fail("Connection error: connection timed out");
    if (!tcp.socket)
        co_return fail(fmt::format("Connection error: {}:{} \u2014 {}", s.out_host, s.out_port, tcp.error.message()));
    std::optional<SmtpSession> session;
    if (s.mode == SmtpTlsMode::Tls) {
        auto tls = co_await smtp_tls(std::move(*tcp.socket), s);
        if (!tls) co_return std::move(tls).take_error();
        session.emplace(std::move(*tls), s.timeout);
    } else {
        session.emplace(Stream(std::move(*tcp.socket)), s.timeout);
    }

    auto greeting = co_await smtp_read_reply(*session);
    if (!greeting) co_return std::move(greeting).take_error();
    if (!greeting->positive()) co_return fail(smtp_reply_error(*greeting));
    CORVID_CO_TRY_VOID(co_await ehlo(*session, s.ehlo_name));

    if (s.mode == SmtpTlsMode::StartTls) {
        if (!offers(session->extensions, "STARTTLS"))
            co_return fail("internal client error: STARTTLS is not supported on this server");
        auto reply = co_await smtp_command(*session, "STARTTLS");
        if (!reply) co_return std::move(reply).take_error();
        if (!reply->positive()) co_return fail(smtp_reply_error(*reply));
        // Whatever the server sent after its answer is dropped unread.
        TcpSocket socket = take_socket_for_tls(session->stream(), session->buffer());
        auto tls = co_await smtp_tls(std::move(socket), s);
        if (!tls) co_return std::move(tls).take_error();
        session.emplace(std::move(*tls), s.timeout);
        CORVID_CO_TRY_VOID(co_await ehlo(*session, s.ehlo_name));
    }

    if (s.has_credentials()) {
        if (!may_send_credentials(session->stream(), s.mode == SmtpTlsMode::None))
            co_return fail("internal client error: credentials are never sent over an unencrypted connection");
        CORVID_CO_TRY_VOID(co_await authenticate(*session, s));
    }
    co_return std::move(*session);
}

}  // namespace corvid
