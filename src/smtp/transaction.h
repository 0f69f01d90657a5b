// Sending one message over SMTP: the road that asks for delivery-status
// notifications (RET=HDRS on MAIL FROM, NOTIFY=SUCCESS,FAILURE,DELAY on each
// RCPT TO), the plain road without them, the process-wide memory of servers
// that do not offer them, and the dot-stuffing of the content.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "smtp/client.h"
#include "store/accounts.h"

namespace corvid {

// The envelope of one message: the sender and the recipients, already checked.
struct SmtpEnvelope {
    std::string from;
    std::vector<std::string> to;
};

// A failed attempt on either road.
struct SmtpSendError {
    // For the user and the outbox row; starts with "SMTP".
    std::string message;
    // The server refused with a permanent (5xx) reply: never tried again.
    bool permanent = false;
    // Set once the server had accepted DATA: the content may have gone out,
    // so the message must not be sent again on the plain road.
    bool no_fallback = false;
    // The whole content and its terminator went out but no reply came: the
    // server may have taken the message, so it must never be sent again
    // unseen, on either road.
    bool maybe_sent = false;
};

// The outcome of the road with notifications.
struct DsnSendResult {
    enum class Kind {
        Delivered,  // sent, notifications asked for
        NoDsn,      // the server does not offer DSN; nothing was sent
        Failed,     // see `error`
    };
    Kind kind = Kind::Failed;
    SmtpSendError error;
};

// The outcome of the plain road.
struct PlainSendResult {
    bool sent = false;
    // When not sent (`no_fallback` is not used here; `maybe_sent` is).
    SmtpSendError error;
    // When sent: the recipients the server turned down while it accepted
    // others, each "{address} ({server's refusal})", in envelope order.
    std::vector<std::string> refused;
};

// The content as it goes after DATA: every "." at the start of a line (after
// CR LF, a bare LF or a bare CR, and at the very start) doubled, then the
// terminator: ".\r\n" when the content ended with CR LF (or is empty), else
// "\r\n.\r\n".
struct DotStuffed {
    std::string content;
    std::string_view terminator;
};
DotStuffed dot_stuff(std::string_view raw);

// True when a line of an EHLO reply (the text after the code) offers DSN:
// "DSN" alone or followed by a blank, in any letter case, blanks around ignored.
bool offers_dsn(std::span<const std::string> ehlo_lines);
// True when one of the addresses holds a byte of 0x80 or above.
bool any_non_ascii(std::span<const std::string> addresses);
// True when the bytes hold one of 0x80 or above.
bool has_8bit(std::string_view bytes);

// The key of an account's outgoing server for the memory below:
// "{host in lower case}:{port}".
std::string smtp_server_key(const Account &account);
// The servers found without DSN in this process (never stored, never
// forgotten), each behind one mutex held only for the lookup or insertion.
bool is_no_dsn_server(const std::string &key);
void remember_no_dsn_server(const std::string &key);

// The road with notifications over an account's prepared settings: connect
// (greeting, EHLO, STARTTLS, AUTH), a second EHLO whose lines decide DSN,
// MAIL FROM with RET=HDRS (then BODY=8BITMIME for 8-bit content and SMTPUTF8
// for a non-ASCII address, each only when offered), RCPT TO with NOTIFY for
// each recipient (the first refusal ends the transaction), DATA (354
// exactly), the dot-stuffed content and QUIT. Every reply waits at most the
// settings' timeout; the content's write gets more time for a large message.
asio::awaitable<DsnSendResult> send_with_dsn(SmtpTlsSettings settings, SmtpEnvelope envelope, std::string raw);
// The same from the account: its settings are prepared first, and their
// failure becomes "SMTP: SMTP {host}: no TLS", "SMTP: SMTP TLS {host}:
// certificate is not the accepted one" or "SMTP: " and the reason.
asio::awaitable<DsnSendResult> send_with_dsn(Account account, SmtpEnvelope envelope, std::string raw);

// The plain road: connect, MAIL FROM (BODY=8BITMIME for 8-bit content,
// SMTPUTF8 for a non-ASCII address; refused before sending anything when
// the server lacks them), RCPT TO for every recipient, DATA, the content and
// QUIT. The message goes to every recipient the server accepted; the ones
// it refused are named in the result. With none accepted it fails with
// "SMTP: no recipient was accepted by the server", permanent when every
// refusal was. Every failure text starts with "SMTP: "; `permanent` is set
// only for a 5xx reply.
asio::awaitable<PlainSendResult> send_plain(SmtpTlsSettings settings, SmtpEnvelope envelope, std::string raw);

// How long a transfer of `bytes` may take: the base wait and one second
// more for every 64 KiB.
Millis smtp_transfer_limit(Millis base, size_t bytes);

}  // namespace corvid
