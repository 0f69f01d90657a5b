// The account connection test.
#include "engine/connection_test.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "imap/session.h"
#include "net/connect.h"
#include "net/probe.h"
#include "pop3/session.h"
#include "smtp/client.h"

namespace corvid {

namespace {

// The SMTP check; `prefix` goes before the text of a failure after the TLS
// settings were made.
asio::awaitable<Result<void>> smtp_check(const Account &account, std::string_view prefix) {
    auto settings = co_await prepare_smtp_tls(account);
    if (!settings) co_return std::move(settings).take_error();

    Result<void> outcome = ok();
    bool noop_ok = false;
    auto session = co_await smtp_connect(std::move(*settings));
    if (!session) {
        outcome = std::move(session).take_error();
    } else {
        auto noop = co_await smtp_command(*session, "NOOP");
        noop_ok = noop.ok() && noop->code == 250;
        outcome = co_await smtp_quit(*session);
    }
    if (outcome) {
        if (noop_ok) co_return ok();
        co_return fail(ErrorKind::protocol, tr("SMTP сървърът не прие връзката", "SMTP server refused the connection"));
    }

    std::string text = std::string(prefix) + outcome.error();
    // A certificate the trust store or the host name refused: when it names
    // another host, its facts go with the text so that the user can accept it.
    if (outcome.kind() == ErrorKind::certificate && account.out_sec != Security::None &&
        trim_unicode(account.cert_pin).empty()) {
        auto cert = co_await probe_certificate(
            account.out_host, account.out_port,
            account.out_sec == Security::StartTls ? ProbeProtocol::Smtp : ProbeProtocol::Direct);
        if (cert && !cert_matches_host(*cert, account.out_host)) text += append_cert_detail(*cert);
    }
    co_return fail(outcome.kind(), std::move(text));
}

// The SMTP part of the whole test.
asio::awaitable<Result<void>> test_smtp(const Account &account) { co_return co_await smtp_check(account, "SMTP: "); }

}  // namespace

asio::awaitable<Result<void>> test_outgoing_server(Account account) { co_return co_await smtp_check(account, ""); }

std::string connection_ok_text() {
    return tr("Връзката е успешна \u2014 входящ и изходящ сървър работят.",
              "Connection OK \u2014 incoming and outgoing servers work.");
}

asio::awaitable<Result<void>> test_account_connection(Account account) {
    switch (account.kind) {
    case AccountKind::Local:
        co_return ok();
    case AccountKind::Imap: {
        auto session = co_await imap_connect(account);
        if (!session) co_return fail(session.kind(), "IMAP: " + session.error());
        co_await imap_logout(*session);
        break;
    }
    case AccountKind::Pop3: {
        auto session = co_await pop3_connect(account);
        if (!session) co_return fail(session.kind(), "POP3: " + session.error());
        (void)co_await pop3_command(*session, "QUIT");
        break;
    }
    }
    co_return co_await test_smtp(account);
}

asio::awaitable<void> connection_test_task(std::shared_ptr<EngineShared> shared, Account account, uint64_t request) {
    // The editor waits for exactly one answer, so even an exception from the
    // TLS facility (it throws only when it runs out of memory) becomes one.
    Result<void> outcome = ok();
    try {
        outcome = co_await test_account_connection(std::move(account));
    } catch (const std::exception &e) {
        outcome = fail(ErrorKind::other, e.what());
    }
    if (shared) shared->emit(ConnectionTested{request, std::move(outcome)});
}

}  // namespace corvid
