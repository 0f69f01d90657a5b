// The certificate probe: just enough of each mail protocol to reach TLS.
#include "net/probe.h"

#include <asio/ssl/stream.hpp>

#include "base/utf8.h"
#include "net/framing.h"

namespace corvid {

namespace {

// Makes short-lived connections that end once the TLS handshake has given its answer. Both entry
// points connect, speak the plaintext preamble if the protocol has one, move the socket into a TLS
// stream and shake hands. One ProbeClock is passed through all these steps, so time spent in one
// is gone for the next. They differ in the handshake: probe_certificate accepts any certificate
// and reads it, while certificate_verifies_for lets verification decide and keeps only the
// outcome.
class ProbeClock {
public:
    ProbeClock() : deadline_(Clock::now() + net_deadline(kProbeDeadline)) {}
    // The time left, at least 1 ms so that an expired deadline still ends the wait.
    Millis left() const {
        auto d = std::chrono::duration_cast<Millis>(deadline_ - Clock::now());
        return d.count() > 0 ? d : Millis(1);
    }
    // Asked separately before a step starts, since left() never falls to zero and so can't show
    // that time is up.
    bool expired() const { return Clock::now() >= deadline_; }

private:
    Clock::time_point deadline_;
};

// One line as valid UTF-8, or none.
asio::awaitable<std::optional<std::string>> probe_line(Stream &s, ReadBuffer &buf, const ProbeClock &clock) {
    if (clock.expired()) co_return std::nullopt;
    auto line = co_await read_line(s, buf, clock.left());
    if (!line || !is_valid_utf8(*line)) co_return std::nullopt;
    co_return std::move(*line);
}

asio::awaitable<bool> say(Stream &s, std::string_view text, const ProbeClock &clock) {
    if (clock.expired()) co_return false;
    co_return (co_await s.write_all(text, clock.left())).ok();
}

// Speaks the protocol's preamble up to the point where TLS starts.
asio::awaitable<bool> preamble(Stream &s, ProbeProtocol protocol, const ProbeClock &clock) {
    if (protocol == ProbeProtocol::Direct) co_return true;
    // One buffer serves the whole dialogue because a single read may bring several lines; those
    // after the first wait here for the next probe_line.
    ReadBuffer buf(8192);
    auto line = co_await probe_line(s, buf, clock);  // the greeting
    if (!line) co_return false;
    switch (protocol) {
    case ProbeProtocol::Direct:
        break;
    case ProbeProtocol::Imap: {
        if (!co_await say(s, "a1 STARTTLS\r\n", clock)) co_return false;
        for (;;) {
            line = co_await probe_line(s, buf, clock);
            if (!line) co_return false;
            // Untagged lines are skipped until the tagged answer comes. "a1 OK begin" leaves "OK
            // begin" after the tag and succeeds; "a1 NO" ends the probe with false.
            if (line->starts_with("a1 ")) co_return ascii_upper(line->substr(3)).starts_with("OK");
        }
    }
    case ProbeProtocol::Pop3:
        if (!co_await say(s, "STLS\r\n", clock)) co_return false;
        line = co_await probe_line(s, buf, clock);
        co_return line && line->starts_with("+OK");
    case ProbeProtocol::Smtp:
        // A greeting may span lines: "220-" announces another, "220 " is the last. The greeting's
        // code is not otherwise judged.
        while (line->size() > 3 && line->starts_with("220-")) {
            line = co_await probe_line(s, buf, clock);
            if (!line) co_return false;
        }
        if (!co_await say(s, "EHLO corvidmail\r\n", clock)) co_return false;
        for (;;) {
            line = co_await probe_line(s, buf, clock);
            if (!line) co_return false;
            // A dash in the fourth place means more lines follow: "250-SIZE" continues, "250 HELP"
            // ends the reply. Stopping early would leave a line to be mistaken for the STARTTLS
            // answer.
            if (line->size() < 4 || (*line)[3] != '-') break;
        }
        if (!co_await say(s, "STARTTLS\r\n", clock)) co_return false;
        line = co_await probe_line(s, buf, clock);
        co_return line && line->starts_with("220");
    }
    co_return false;
    // Leaving this function drops the buffer: bytes the server sent after
    // its answer and before the handshake are never used.
}

}  // namespace

asio::awaitable<std::optional<CertInfo>> probe_certificate(std::string host, uint16_t port,
                                                           ProbeProtocol protocol) {
    ProbeClock clock;
    // The connect step gets its own deadline or what the clock has left, whichever is shorter.
    auto tcp = co_await tcp_connect_within(host, port, std::min(clock.left(), net_deadline(kTcpConnectDeadline)));
    if (!tcp) co_return std::nullopt;
    Stream plain(std::move(*tcp));
    if (protocol != ProbeProtocol::Direct && !co_await preamble(plain, protocol, clock)) co_return std::nullopt;
    if (clock.expired() || !plain.is_open()) co_return std::nullopt;

    asio::ssl::context context(asio::ssl::context::tls_client);
    context.set_verify_mode(asio::ssl::verify_none);
    TlsSocket tls(plain.take_socket(), context);
    // Bytes still waiting in the socket were sent before the handshake and would otherwise be read
    // as its first records.
    discard_pending_input(tls.next_layer());
    // Only the server name is sent; the host check stays off so that a certificate for another
    // name can still be fetched.
    if (!set_tls_peer_name(tls, host, false)) co_return std::nullopt;
    auto handshake = co_await tls_handshake(tls, clock.left());
    std::string der;
    // The certificate is taken out as bytes before the connection closes; an empty string stands
    // for a failed handshake too.
    if (handshake) der = peer_certificate_der(tls);
    std::error_code ig;
    tls.lowest_layer().close(ig);
    if (der.empty()) co_return std::nullopt;
    co_return CertInfo{format_cert_fingerprint(der), read_cert_dns_names(der)};
}

asio::awaitable<bool> certificate_verifies_for(std::string host, uint16_t port, ProbeProtocol protocol,
                                               std::string name) {
    ProbeClock clock;
    auto tcp = co_await tcp_connect_within(host, port, std::min(clock.left(), net_deadline(kTcpConnectDeadline)));
    if (!tcp) co_return false;
    Stream plain(std::move(*tcp));
    if (protocol != ProbeProtocol::Direct && !co_await preamble(plain, protocol, clock)) co_return false;
    if (clock.expired() || !plain.is_open()) co_return false;

    asio::ssl::context context(asio::ssl::context::tls_client);
    std::error_code ec;
    context.set_default_verify_paths(ec);
    // Verification must be switched on explicitly, and a failure here or in loading the trust
    // store ends with false, never with an unchecked handshake.
    if (!ec) context.set_verify_mode(asio::ssl::verify_peer, ec);
    if (ec) co_return false;
    TlsSocket tls(plain.take_socket(), context);
    discard_pending_input(tls.next_layer());
    // `host` is where the connection went, `name` is what the certificate must cover; the two may
    // differ.
    if (!set_tls_peer_name(tls, name, true)) co_return false;
    auto handshake = co_await tls_handshake(tls, clock.left());
    std::error_code ig;
    tls.lowest_layer().close(ig);
    // An untrusted chain or a wrong name fails the handshake itself, so its success is the whole
    // answer. False also covers timeouts and refused connections, so it doesn't prove the
    // certificate bad.
    co_return handshake.ok();
}

}  // namespace corvid
