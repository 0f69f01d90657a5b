// SMTP connect, TLS with pins, AUTH, commands and QUIT.
#include "smtp/client.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "net/connect.h"
#include "net/probe.h"

namespace corvid {

namespace {

std::string base64(std::string_view bytes) {
    // Every 3 bytes begun take 4 characters, and EVP_EncodeBlock writes a NUL after them: 5 bytes
    // need 4 * 2 + 1 = 9.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    // The returned count leaves out the NUL, so this cuts it off; 5 bytes end as 8 characters.
    // Empty input gives an empty string.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// The client's text for a failed read or write.
std::string network_error(ErrorKind kind, const std::string &text) {
    // Timeouts and closed connections get a fixed text whatever the stream reported; other kinds
    // keep the stream's own words when it has some.
    switch (kind) {
    case ErrorKind::timeout:
        return "network error: connection timed out";
    case ErrorKind::closed:
        return "network error: connection closed by the server";
    default:
        return "network error: " + (text.empty() ? std::string("connection closed") : text);
    }
}

// Shared by prepare_smtp_tls and the handshake, so a mismatch starts with the same words wherever
// it is found.
std::string pin_mismatch_text(const std::string &host) {
    return fmt::format("SMTP TLS {}: {}", host, tr("сертификатът не е приетият", "certificate is not the accepted one"));
}

// The TLS connection of the SMTP session: the session's timeout, TLS 1.2 at
// least, the client's own texts; the pins (when the settings have them) are
// checked inside the handshake.
asio::awaitable<Result<Stream>> smtp_tls(TcpSocket socket, const SmtpTlsSettings &s) {
    TlsOptions options;
    options.limit = s.timeout;
    options.tls12_minimum = true;
    options.wording.timeout = "network error: connection timed out";
    options.wording.failed_prefix = "tls error: ";
    options.wording.setup_prefix = "tls error: ";
    options.wording.peer_name = "tls error: cannot set the server name";
    options.wording.pin_mismatch = pin_mismatch_text(s.out_host);
    std::string pins;
    // The pins stay empty unless the settings say they are in force, which prepare_smtp_tls sets
    // only after a match.
    if (s.pinned) pins = s.pins;
    // The settings come by reference across this wait, so the caller must keep them alive;
    // smtp_connect holds them in its own coroutine frame.
    co_return co_await tls_connect(std::move(socket), s.out_host, s.out_port, std::move(pins), std::move(options));
}

// The mechanisms of the AUTH extension line ("AUTH PLAIN LOGIN" or "AUTH=PLAIN").
std::string auth_mechanisms(const std::vector<std::string> &extensions) {
    std::string all;
    for (const auto &line : extensions) {
        // Upper case makes the prefix test work for "auth plain" too.
        const std::string upper = ascii_upper(trim_ascii(line));
        if (upper.starts_with("AUTH ") || upper.starts_with("AUTH=")) {
            all += ' ';
            // Both prefixes are 5 characters long, and 5 is the position to copy from, not a
            // length. "AUTH PLAIN" and "AUTH=LOGIN" together give " PLAIN LOGIN"; the space added
            // first keeps the words of separate lines apart.
            all.append(upper, 5);
        }
    }
    return all;
}

// Keeps the code of a negative reply for the caller of smtp_connect.
void note_refusal(int *refusal_code, const SmtpReply &reply) {
    // The pointer may be null. A positive reply leaves the value alone, so the caller has to set
    // it to something recognisable before connecting.
    if (refusal_code && !reply.positive()) *refusal_code = reply.code;
}

asio::awaitable<Result<void>> ehlo(SmtpSession &session, const std::string &name, int *refusal_code) {
    CORVID_CO_TRY(const SmtpReply reply, co_await smtp_command(session, "EHLO " + name));
    note_refusal(refusal_code, reply);
    if (!reply.positive()) co_return fail(ErrorKind::protocol, smtp_reply_error(reply));
    // The first line of an EHLO reply is the server's greeting, not an extension, so it is left
    // out; a reply without lines gives an empty list. Assigning replaces whatever an earlier EHLO
    // stored.
    session.extensions.assign(reply.lines.begin() + (reply.lines.empty() ? 0 : 1), reply.lines.end());
    co_return ok();
}

// One step of AUTH: the reply must carry `code`; a permanent refusal is the
// login turned down.
asio::awaitable<Result<void>> expect(SmtpSession &session, std::string line, int code, int *refusal_code) {
    // The line is moved in and not repeated in the errors below, so neither credentials nor their
    // base64 form reach an error text.
    CORVID_CO_TRY(const SmtpReply reply, co_await smtp_command(session, std::move(line)));
    if (reply.code == code) co_return ok();
    note_refusal(refusal_code, reply);
    // 535 becomes authentication, while 454 stays protocol, as the login may work later. A
    // positive reply with another code than the expected one fails here as well, but note_refusal
    // does not record it.
    co_return fail(reply.code >= 500 ? ErrorKind::authentication : ErrorKind::protocol, smtp_reply_error(reply));
}

asio::awaitable<Result<void>> authenticate(SmtpSession &session, const SmtpTlsSettings &s, int *refusal_code) {
    const std::string mechanisms = auth_mechanisms(session.extensions);
    // PLAIN comes first when both are offered: it takes one command where LOGIN takes three. A
    // refused PLAIN is final and is not tried again as LOGIN.
    if (contains_word_ignore_case(mechanisms, "PLAIN")) {
        std::string token;
        // The token is NUL, name, NUL, password; the empty part before the first NUL leaves the
        // authorization identity to the server. The NUL is added as a char, since a "\0" literal
        // would add nothing. For "bob" and "pw" the token has 7 bytes, 12 characters in base64.
        token += '\0';
        token += s.username;
        token += '\0';
        token += s.password;
        co_return co_await expect(session, "AUTH PLAIN " + base64(token), 235, refusal_code);
    }
    if (contains_word_ignore_case(mechanisms, "LOGIN")) {
        // The server answers 334 to the command and to the name, then 235 to the password. Each
        // step returns on failure, so the password is sent only after the name was taken.
        CORVID_CO_TRY_VOID(co_await expect(session, "AUTH LOGIN", 334, refusal_code));
        CORVID_CO_TRY_VOID(co_await expect(session, base64(s.username), 334, refusal_code));
        co_return co_await expect(session, base64(s.password), 235, refusal_code);
    }
    co_return fail(ErrorKind::protocol, "No compatible authentication mechanism was found");
}

}  // namespace

bool smtp_offers(const std::vector<std::string> &extensions, std::string_view keyword) {
    for (const auto &line : extensions) {
        std::string_view l = trim_ascii(line);
        // Only the first word counts: "SIZE 1000" offers SIZE. Without a space, find gives npos
        // and substr takes the whole line. "AUTH=PLAIN" does not match AUTH here; auth_mechanisms
        // handles that form.
        if (iequals_ascii(l.substr(0, l.find(' ')), keyword)) return true;
    }
    return false;
}

std::string smtp_reply_error(const SmtpReply &reply) {
    // The order of the tests matters: 550 is permanent, 450 transient, and a code below 400 ends
    // up here only because it was not the one wanted.
    const char *kind = reply.code >= 500 ? "permanent error" : reply.code >= 400 ? "transient error" : "response error";
    return fmt::format("{} ({}): {}", kind, reply.code, reply.text());
}

std::string smtp_ehlo_name() {
    // The buffer is zeroed and its last byte is not offered to gethostname, so even a name cut
    // short ends with a NUL.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) == 0) {
        const std::string_view name(buf);
        // The name goes straight into the EHLO line, where a space would split it and a line break
        // would make smtp_command refuse it.
        const bool usable = !name.empty() && is_valid_utf8(name) &&
                            name.find_first_of(" \t\r\n\x7F") == std::string_view::npos &&
                            std::none_of(name.begin(), name.end(), [](char c) {
                                // Where char is signed, the bytes of a non-ASCII letter are
                                // negative and would count as control characters without the cast.
                                return static_cast<unsigned char>(c) < 0x20;
                            });
        if (usable) return std::string(name);
    }
    // An address in brackets is the form SMTP allows for a client without a usable host name.
    return "[127.0.0.1]";
}

// Gathers what smtp_connect needs and settles the pins before any login is tried. Any error here
// means that no SMTP session was begun with these settings.
asio::awaitable<Result<SmtpTlsSettings>> prepare_smtp_tls(Account account) {
    SmtpTlsSettings s;
    s.out_host = account.out_host;
    s.out_port = account.out_port;
    // Every setting other than Tls and StartTls becomes None, which skips the certificate steps
    // below.
    s.mode = account.out_sec == Security::Tls        ? SmtpTlsMode::Tls
             : account.out_sec == Security::StartTls ? SmtpTlsMode::StartTls
                                                     : SmtpTlsMode::None;
    if (s.mode != SmtpTlsMode::None) {
        // The TLS parameters must be buildable on this system.
        asio::ssl::context context(asio::ssl::context::tls_client);
        // The error code overload reports a failure to load the system's certificate paths as a
        // result instead of an exception. The context is dropped at the end of this block;
        // smtp_tls passes its own options.
        std::error_code ec;
        context.set_default_verify_paths(ec);
        if (ec) co_return fail(ErrorKind::other, ec.message());
        // A pin of nothing but white space counts as no pin, and then no probe is made.
        const std::string pins(trim_unicode(account.cert_pin));
        if (!pins.empty()) {
            // The probe must speak as the real connection will: with StartTls the server expects
            // SMTP before TLS, with Tls the handshake at once.
            auto cert = co_await probe_certificate(
                account.out_host, account.out_port,
                s.mode == SmtpTlsMode::StartTls ? ProbeProtocol::Smtp : ProbeProtocol::Direct);
            if (!cert)
                co_return fail(ErrorKind::refused,
                               fmt::format("SMTP {}: {}", account.out_host, tr("няма TLS връзка", "no TLS connection")));
            // The pins are searched as a list of words, so an account may accept several
            // fingerprints, in either case of letters. One match is enough.
            if (!contains_word_ignore_case(pins, cert->fingerprint))
                co_return fail(ErrorKind::certificate, pin_mismatch_text(account.out_host) + append_cert_detail(*cert));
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

// Reads one whole reply, also one of several lines, and accepts any code; callers decide what
// counts as success.
asio::awaitable<Result<SmtpReply>> smtp_read_reply(SmtpSession &session) {
    SmtpFramer framer;
    auto length = co_await read_frame(session.stream(), session.buffer(), framer, net_deadline(session.timeout()));
    if (!length) {
        // The framer's refusal comes with the client's own text already.
        if (length.kind() == ErrorKind::protocol || length.kind() == ErrorKind::too_large)
            co_return std::move(length).take_error();
        // The kind is kept while the text changes, so callers can still tell a timeout from a
        // closed connection.
        co_return fail(length.kind(), network_error(length.kind(), length.error()));
    }
    // The reply is parsed before its bytes are consumed, since the parser reads them in the
    // buffer. They are consumed even when parsing fails.
    auto reply = parse_smtp_reply(session.buffer().data().substr(0, *length));
    session.buffer().consume(*length);
    if (!reply) {
        // After a reply that cannot be read, later ones could not be matched to their commands, so
        // the connection is not used further.
        session.stream().close();
        co_return fail(ErrorKind::protocol, std::string(kSmtpInvalidReply));
    }
    co_return std::move(*reply);
}

asio::awaitable<Result<SmtpReply>> smtp_command(SmtpSession &session, std::string line) {
    // A line break would make two commands out of one, and each later reply would be read as the
    // answer to the wrong one. Nothing has been written at this point, so the session stays
    // usable.
    if (line.find_first_of("\r\n") != std::string::npos)
        co_return fail(ErrorKind::invalid_input, "internal client error: line break in a command");
    line += "\r\n";
    auto written = co_await session.stream().write_all(line, net_deadline(session.timeout()));
    if (!written) co_return fail(written.kind(), network_error(written.kind(), written.error()));
    co_return co_await smtp_read_reply(session);
}

// Sends bytes as they are, with no line end added and no reply read. The caller must keep them
// alive until this finishes and picks a limit that suits their amount.
asio::awaitable<Result<void>> smtp_write(SmtpSession &session, std::string_view bytes, Millis limit) {
    auto written = co_await session.stream().write_all(bytes, net_deadline(limit));
    if (!written) co_return fail(written.kind(), network_error(written.kind(), written.error()));
    co_return ok();
}

asio::awaitable<Result<void>> smtp_quit(SmtpSession &session) {
    auto reply = co_await smtp_command(session, "QUIT");
    // Closed before the reply is looked at, so the connection ends on every path, with a refusal
    // or a failed read too.
    session.stream().close();
    if (!reply) co_return std::move(reply).take_error();
    if (!reply->positive()) co_return fail(ErrorKind::protocol, smtp_reply_error(*reply));
    co_return ok();
}

// The settings are taken by value because the steps below refer to them across many waits. The
// object behind refusal_code must live as long; it is written for a refused greeting, EHLO,
// STARTTLS or login, not for network failures.
asio::awaitable<Result<SmtpSession>> smtp_connect(SmtpTlsSettings s, int *refusal_code) {
    // The client's own connection, bounded by its timeout.
    auto tcp = co_await connect_by_name(s.out_host, s.out_port, net_deadline(s.timeout));
    if (!tcp && tcp.kind() == ErrorKind::timeout)
        co_return fail(ErrorKind::timeout, "Connection error: connection timed out");
    if (!tcp)
        co_return fail(tcp.kind(), fmt::format("Connection error: {}:{} \u2014 {}", s.out_host, s.out_port, tcp.error()));
    // Optional so that the STARTTLS step can put a new session over the encrypted stream in its
    // place.
    std::optional<SmtpSession> session;
    if (s.mode == SmtpTlsMode::Tls) {
        CORVID_CO_TRY(Stream tls, co_await smtp_tls(std::move(*tcp), s));
        session.emplace(std::move(tls), s.timeout);
    } else {
        session.emplace(Stream(std::move(*tcp)), s.timeout);
    }

    // The server speaks first; an EHLO sent before its greeting would get the greeting as its
    // reply.
    CORVID_CO_TRY(const SmtpReply greeting, co_await smtp_read_reply(*session));
    note_refusal(refusal_code, greeting);
    if (!greeting.positive()) co_return fail(ErrorKind::protocol, smtp_reply_error(greeting));
    CORVID_CO_TRY_VOID(co_await ehlo(*session, s.ehlo_name, refusal_code));

    if (s.mode == SmtpTlsMode::StartTls) {
        // A server that does not offer STARTTLS ends the attempt here; the session does not go on
        // in clear.
        if (!smtp_offers(session->extensions, "STARTTLS"))
            co_return fail(ErrorKind::protocol, "internal client error: STARTTLS is not supported on this server");
        CORVID_CO_TRY(const SmtpReply reply, co_await smtp_command(*session, "STARTTLS"));
        note_refusal(refusal_code, reply);
        if (!reply.positive()) co_return fail(ErrorKind::protocol, smtp_reply_error(reply));
        // Whatever the server sent after its answer is dropped unread.
        TcpSocket socket = take_socket_for_tls(session->stream(), session->buffer());
        CORVID_CO_TRY(Stream tls, co_await smtp_tls(std::move(socket), s));
        // The new session brings its own buffer, so no byte received in clear is read as an
        // encrypted reply.
        session.emplace(std::move(tls), s.timeout);
        // EHLO is sent again because a server may offer other extensions once encrypted, often
        // AUTH only then. authenticate goes by this second list, not the one received in clear. No
        // new greeting comes after STARTTLS, so none is read.
        CORVID_CO_TRY_VOID(co_await ehlo(*session, s.ehlo_name, refusal_code));
    }

    // Without credentials the session is returned after EHLO, for servers that take mail without a
    // login.
    if (s.has_credentials()) {
        // Plain text is let through only when the settings ask for no encryption. The test stands
        // right before the login so that it judges the stream actually in use.
        if (!may_send_credentials(session->stream(), s.mode == SmtpTlsMode::None))
            co_return fail(ErrorKind::invalid_input,
                           "internal client error: credentials are never sent over an unencrypted connection");
        CORVID_CO_TRY_VOID(co_await authenticate(*session, s, refusal_code));
    }
    co_return std::move(*session);
}

}  // namespace corvid
