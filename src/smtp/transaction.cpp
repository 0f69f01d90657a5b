// The two roads of sending one message, the memory of servers without DSN
// and dot-stuffing.
#include "smtp/transaction.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "base/text.h"
#include "base/utf8.h"

namespace corvid {

namespace {

std::mutex g_no_dsn_mutex;
std::set<std::string> g_no_dsn_servers;

// A failure before MAIL FROM, or one without a server reply.
SmtpSendError plain_failure(const std::string &text) { return SmtpSendError{"SMTP: " + text, false, false}; }

// A negative reply: permanent for a 5xx code.
SmtpSendError refusal(const SmtpReply &reply) {
    // The last flag, no_fallback, stays false here, so send_with_dsn builds its own error for a
    // refusal that comes after the content.
    return SmtpSendError{"SMTP: " + smtp_reply_error(reply), reply.code >= 500, false};
}

DsnSendResult failed(SmtpSendError error) { return DsnSendResult{DsnSendResult::Kind::Failed, std::move(error)}; }

// The abort of a transaction the server turned down: QUIT (unless the
// connection already failed), its outcome ignored, then closed.
asio::awaitable<void> quit_and_close(SmtpSession &session) {
    (void)co_await smtp_quit(session);
    session.stream().close();
}

// The content with its terminator, within a time that grows with its size,
// then the server's final reply. `terminated` is set once the whole
// terminator was written: a message is complete on the server only then,
// and from then on a missing reply does not mean it was not taken.
asio::awaitable<Result<SmtpReply>> send_content(SmtpSession &session, std::string raw, bool &terminated) {
    // The size is taken before the text is released, because the write limit below depends on it;
    // the dots added by stuffing are not counted.
    const size_t size = raw.size();
    // Stuffing makes a full copy, so the original is released at once and a large message is not
    // held twice during a slow write. The terminator is a view of a string literal and does not
    // depend on either copy.
    DotStuffed stuffed = dot_stuff(raw);
    raw.clear();
    raw.shrink_to_fit();
    CORVID_CO_TRY_VOID(co_await smtp_write(session, stuffed.content, smtp_transfer_limit(session.timeout(), size)));
    CORVID_CO_TRY_VOID(co_await smtp_write(session, stuffed.terminator, session.timeout()));
    // A write that failed above has already returned with the flag still false. A failure to read
    // the reply below returns with it true, and the callers turn that difference into maybe_sent.
    terminated = true;
    co_return co_await smtp_read_reply(session);
}

// The parameters follow the address in the order given: an empty sender with {"RET=HDRS",
// "SMTPUTF8"} gives "MAIL FROM:<> RET=HDRS SMTPUTF8". The address goes in unescaped, so it must
// have been checked before, and the line end is left to smtp_command.
std::string mail_from_line(const std::string &from, const std::vector<std::string> &params) {
    std::string line = fmt::format("MAIL FROM:<{}>", from);
    for (const auto &p : params) {
        line += ' ';
        line += p;
    }
    return line;
}

// The sender is included because a non-ASCII byte in it calls for SMTPUTF8 just as one in a
// recipient does.
std::vector<std::string> all_addresses(const SmtpEnvelope &envelope) {
    std::vector<std::string> all = envelope.to;
    all.push_back(envelope.from);
    return all;
}

}  // namespace

Millis smtp_transfer_limit(Millis base, size_t bytes) {
    // Whole blocks only, as the division drops the rest: 65,535 bytes add nothing, while 1 MiB is
    // 16 blocks and turns a base of 60 seconds into 76.
    return base + Millis(static_cast<int64_t>(bytes / (64 * 1024)) * 1000);
}

DotStuffed dot_stuff(std::string_view raw) {
    DotStuffed out;
    out.content.reserve(raw.size() + 1);
    // 3: after CR LF (and at the start), 2: after a bare LF, 1: after CR, 0: inside a line.
    int state = 3;
    // The test for a dot uses the state left by the byte before it, so the state is updated last.
    // In "a\r\n..b" the states after "a", CR and LF are 0, 1 and 3; the first dot is doubled and
    // sets 0, so the second is copied once.
    for (const char c : raw) {
        if (c == '.' && state != 0) out.content += '.';
        out.content += c;
        if (c == '\n')
            state = state == 1 ? 3 : 2;
        else if (c == '\r')
            state = 1;
        else
            state = 0;
    }
    // The server looks for a dot alone on its line. Content that stops in mid-line, or after a
    // bare LF or CR, therefore gets a CR LF first; after a real CR LF another one would add an
    // empty line to the message.
    out.terminator = state == 3 ? std::string_view(".\r\n") : std::string_view("\r\n.\r\n");
    return out;
}

bool offers_dsn(std::span<const std::string> ehlo_lines) {
    for (const auto &line : ehlo_lines) {
        const std::string_view trimmed = trim_ascii(line);
        // The blank in "DSN " keeps longer keywords out: "dsn" and "DSN x" match, "DSNX" does not.
        if (iequals_ascii(trimmed, "DSN") || ascii_upper(trimmed).starts_with("DSN ")) return true;
    }
    return false;
}

bool has_8bit(std::string_view bytes) {
    // Where char is signed, bytes from 0x80 up are negative and would never pass the comparison
    // without the cast.
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool any_non_ascii(std::span<const std::string> addresses) {
    return std::any_of(addresses.begin(), addresses.end(), [](const std::string &a) { return has_8bit(a); });
}

std::string smtp_server_key(const Account &account) {
    return fmt::format("{}:{}", ascii_lower(account.out_host), account.out_port);
}

bool is_no_dsn_server(const std::string &key) {
    std::lock_guard lock(g_no_dsn_mutex);
    return g_no_dsn_servers.contains(key);
}

void remember_no_dsn_server(const std::string &key) {
    std::lock_guard lock(g_no_dsn_mutex);
    g_no_dsn_servers.insert(key);
}

asio::awaitable<DsnSendResult> send_with_dsn(Account account, SmtpEnvelope envelope, std::string raw) {
    auto settings = co_await prepare_smtp_tls(account);
    if (!settings) {
        std::string text;
        switch (settings.kind()) {
        case ErrorKind::refused:
            text = fmt::format("SMTP {}: no TLS", account.out_host);
            break;
        case ErrorKind::certificate:
            text = fmt::format("SMTP TLS {}: certificate is not the accepted one", account.out_host);
            break;
        default:
            text = settings.error();
        }
        // plain_failure leaves every flag false, so a failed preparation counts neither as
        // permanent nor as a possible delivery, whatever its cause.
        co_return failed(plain_failure(text));
    }
    co_return co_await send_with_dsn(std::move(*settings), std::move(envelope), std::move(raw));
}

asio::awaitable<DsnSendResult> send_with_dsn(SmtpTlsSettings settings, SmtpEnvelope envelope, std::string raw) {
    // Copied now because the settings are moved into smtp_connect on the next step, and the name
    // is needed again for the second EHLO.
    const std::string ehlo_name = settings.ehlo_name;
    // Connection phases: never permanent, whatever the reply.
    auto connected = co_await smtp_connect(std::move(settings));
    if (!connected) co_return failed(plain_failure(connected.error()));
    SmtpSession session = std::move(*connected);

    // The second EHLO, after AUTH, is the one whose lines decide.
    auto ehlo = co_await smtp_command(session, "EHLO " + ehlo_name);
    if (!ehlo) co_return failed(plain_failure(ehlo.error()));
    if (!ehlo->positive()) co_return failed(plain_failure(smtp_reply_error(*ehlo)));
    // The first line is the server's greeting, not an extension: {"host", "DSN", "8BITMIME"}
    // leaves {"DSN", "8BITMIME"}. The test for empty keeps begin() + 1 from passing the end.
    session.extensions.assign(ehlo->lines.begin() + (ehlo->lines.empty() ? 0 : 1), ehlo->lines.end());
    // Decided before MAIL FROM, so no transaction is open and the caller can still take the plain
    // road. The server is not remembered here; the caller learns of it only through Kind::NoDsn.
    if (!offers_dsn(session.extensions)) {
        co_await quit_and_close(session);
        co_return DsnSendResult{DsnSendResult::Kind::NoDsn, {}};
    }

    std::vector<std::string> params = {"RET=HDRS"};
    // Unlike send_plain, this road does not fail when the server lacks 8BITMIME or SMTPUTF8; the
    // parameter is just left out.
    if (has_8bit(raw) && smtp_offers(session.extensions, "8BITMIME")) params.emplace_back("BODY=8BITMIME");
    if (any_non_ascii(all_addresses(envelope)) && smtp_offers(session.extensions, "SMTPUTF8"))
        params.emplace_back("SMTPUTF8");

    auto mail = co_await smtp_command(session, mail_from_line(envelope.from, params));
    if (!mail) co_return failed(plain_failure(mail.error()));
    if (!mail->positive()) co_return failed(refusal(*mail));

    for (const auto &to : envelope.to) {
        auto rcpt = co_await smtp_command(session, fmt::format("RCPT TO:<{}> NOTIFY=SUCCESS,FAILURE,DELAY", to));
        if (!rcpt) co_return failed(plain_failure(rcpt.error()));
        if (!rcpt->positive()) {
            // No partial delivery on this road: the caller decides on the plain one.
            co_await quit_and_close(session);
            co_return failed(refusal(*rcpt));
        }
    }

    auto data = co_await smtp_command(session, "DATA");
    if (!data) co_return failed(plain_failure(data.error()));
    if (!data->positive()) co_return failed(refusal(*data));
    // positive() covers everything from 200 to 399, so a reply such as 250 gets this far. Only 354
    // invites the content; sending it after another code would have the server read the message as
    // commands.
    if (data->code != 354) {
        co_await quit_and_close(session);
        co_return failed(SmtpSendError{fmt::format("SMTP DATA: {}", data->code), false, false});
    }

    // From here on the content may have reached the server.
    bool terminated = false;
    auto done = co_await send_content(session, std::move(raw), terminated);
    // no_fallback is set for every failure from here on, but maybe_sent only follows `terminated`:
    // a connection lost halfway through the content gives false, a timeout while waiting for the
    // final reply gives true.
    if (!done) co_return failed(SmtpSendError{"SMTP: " + done.error(), false, true, terminated});
    if (!done->positive())
        co_return failed(SmtpSendError{"SMTP: " + smtp_reply_error(*done), done->code >= 500, true});
    (void)co_await smtp_quit(session);
    co_return DsnSendResult{DsnSendResult::Kind::Delivered, {}};
}

asio::awaitable<PlainSendResult> send_plain(SmtpTlsSettings settings, SmtpEnvelope envelope, std::string raw) {
    PlainSendResult result;
    // Stays 0 when no negative reply ended the connection, so a network failure is not permanent.
    // A 535 to AUTH makes it permanent and a 421 does not; send_with_dsn treats both as passing.
    int refusal_code = 0;
    auto connected = co_await smtp_connect(std::move(settings), &refusal_code);
    if (!connected) {
        result.error = SmtpSendError{"SMTP: " + connected.error(), refusal_code >= 500, false};
        co_return result;
    }
    SmtpSession session = std::move(*connected);

    std::vector<std::string> params;
    // The content is not converted, so 8-bit bytes need the server's consent. Both extension
    // checks come before MAIL FROM, while the session can still be ended with nothing to undo.
    if (has_8bit(raw)) {
        if (!smtp_offers(session.extensions, "8BITMIME")) {
            co_await quit_and_close(session);
            result.error = plain_failure("Message contains non-ascii chars but server does not support 8BITMIME");
            co_return result;
        }
        params.emplace_back("BODY=8BITMIME");
    }
    if (any_non_ascii(all_addresses(envelope))) {
        if (!smtp_offers(session.extensions, "SMTPUTF8")) {
            co_await quit_and_close(session);
            result.error = plain_failure("Envelope contains non-ascii chars but server does not support SMTPUTF8");
            co_return result;
        }
        params.emplace_back("SMTPUTF8");
    }

    auto mail = co_await smtp_command(session, mail_from_line(envelope.from, params));
    if (!mail || !mail->positive()) {
        result.error = mail ? refusal(*mail) : plain_failure(mail.error());
        // QUIT is sent only when a reply came; without one the connection itself has failed and
        // another command would have nobody to answer it.
        if (mail) co_await quit_and_close(session);
        co_return result;
    }

    size_t accepted = 0;
    // One passing refusal is enough to clear this: 550 and 550 leave it true, 550 and 451 make it
    // false, so that the message may be tried again later.
    bool all_permanent = true;
    for (const auto &to : envelope.to) {
        auto rcpt = co_await smtp_command(session, fmt::format("RCPT TO:<{}>", to));
        if (!rcpt) {
            result.error = plain_failure(rcpt.error());
            co_return result;
        }
        if (rcpt->positive()) {
            ++accepted;
        } else {
            all_permanent = all_permanent && rcpt->code >= 500;
            result.refused.push_back(fmt::format("{} ({})", to, smtp_reply_error(*rcpt)));
        }
    }
    if (accepted == 0) {
        co_await quit_and_close(session);
        result.error = SmtpSendError{"SMTP: no recipient was accepted by the server", all_permanent, false};
        // `refused` describes only a message that was sent, so the list gathered so far is dropped
        // when the attempt as a whole fails.
        result.refused.clear();
        co_return result;
    }

    auto data = co_await smtp_command(session, "DATA");
    if (!data || data->code != 354) {
        result.error = data ? refusal(*data) : plain_failure(data.error());
        if (data) co_await quit_and_close(session);
        result.refused.clear();
        co_return result;
    }
    bool terminated = false;
    auto done = co_await send_content(session, std::move(raw), terminated);
    if (!done || !done->positive()) {
        result.error = done ? refusal(*done) : plain_failure(done.error());
        // A negative reply proves that the server did not take the message, so only a missing
        // reply after the full terminator leaves the outcome open.
        result.error.maybe_sent = !done && terminated;
        result.refused.clear();
        co_return result;
    }
    (void)co_await smtp_quit(session);
    // The positive final reply has settled the delivery, so a failed QUIT does not change the
    // result.
    result.sent = true;
    co_return result;
}

}  // namespace corvid
