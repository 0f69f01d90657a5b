// Connects and logs in with one of the three protocol clients, for tests in
// which only the outcome (value or error kind) matters.
#pragma once

#include "base/result.h"
#include "imap/session.h"
#include "net/runtime.h"
#include "pop3/session.h"
#include "smtp/client.h"
#include "store/accounts.h"

namespace corvid::test {

enum class Client { Imap, Pop3, Smtp };

// Connects (and logs in) with `client` for `account`; only the outcome counts.
inline Result<void> connect_with(Runtime &rt, Client client, const Account &a) {
    switch (client) {
    case Client::Imap:
        return rt.block_on([](Account account) -> asio::awaitable<Result<void>> {
            auto session = co_await imap_connect(account);
            if (!session) co_return std::move(session).take_error();
            co_return ok();
        }(a));
    case Client::Pop3:
        return rt.block_on([](Account account) -> asio::awaitable<Result<void>> {
            auto session = co_await pop3_connect(account);
            if (!session) co_return std::move(session).take_error();
            co_return ok();
        }(a));
    case Client::Smtp:
        return rt.block_on([](Account account) -> asio::awaitable<Result<void>> {
            CORVID_CO_TRY(SmtpTlsSettings settings, co_await prepare_smtp_tls(account));
            auto session = co_await smtp_connect(std::move(settings));
            if (!session) co_return std::move(session).take_error();
            co_return ok();
        }(a));
    }
    return fail("no such client");
}

}  // namespace corvid::test
