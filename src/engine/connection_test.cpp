// The account connection test.
#include "engine/connection_test.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "imap/session.h"
#include "net/connect.h"
#include "net/probe.h"
#include "base/unicode_case.h"
#include "pop3/session.h"
#include "smtp/client.h"

namespace corvid {

namespace {

bool looks_like_certificate_trouble(const std::string &text) {
    const std::string lower = unicode_lower(text);
    for (const char *word : {"certificate", "\xD1\x81\xD0\xB5\xD1\x80\xD1\x82\xD0\xB8\xD1\x84\xD0\xB8\xD0\xBA\xD0\xB0\xD1\x82",
                             "tls", "-2146"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

// The SMTP part: connect and authenticate, NOOP, QUIT.
asio::awaitable<Result<void>> test_smtp(const Account &account) {
    auto settings = co_await prepare_smtp_tls(account);
    if (!settings) co_return std::move(settings).take_error();

    std::string failure;
    bool noop_ok = false;
    auto session = co_await smtp_connect(std::move(*settings));
    if (!session) {
        failure = session.error();
    } else {
        auto noop = co_await smtp_command(*session, "NOOP");
        noop_ok = noop.ok() && noop->code == 250;
        auto quit = co_await smtp_quit(*session);
        if (!quit) failure = quit.error();
    }
    if (failure.empty()) {
        if (noop_ok) co_return ok();
        co_return fail(tr("SMTP сървърът не прие връзката", "SMTP server refused the connection"));
    }

    std::string text = "SMTP: " + failure;
    if (account.out_sec != Security::None && trim_unicode(account.cert_pin).empty() &&
        looks_like_certificate_trouble(text)) {
        auto cert = co_await probe_certificate(
            account.out_host, account.out_port,
            account.out_sec == Security::StartTls ? ProbeProtocol::Smtp : ProbeProtocol::Direct);
        if (cert && !cert_matches_host(*cert, account.out_host)) text += append_cert_detail(*cert);
    }
    co_return fail(std::move(text));
}

}  // namespace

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
        if (!session) co_return fail("IMAP: " + session.error());
        co_await imap_logout(*session);
        break;
    }
    case AccountKind::Pop3: {
        auto session = co_await pop3_connect(account);
        if (!session) co_return fail("POP3: " + session.error());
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
        outcome = fail(e.what());
    }
    if (shared) shared->emit(ConnectionTested{request, std::move(outcome)});
}

}  // namespace corvid
