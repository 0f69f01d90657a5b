// The IDLE watcher: connect, check for IDLE, select INBOX, then IDLE, wait,
// DONE, over and over; every failure is logged and followed by a back-off.
#include "engine/idle_watcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "imap/commands.h"
#include "imap/session.h"
#include "store/log.h"

namespace corvid {

namespace {

// Waits for nothing, but fails as cancelled when the task was aborted while
// it waited on something that returns quietly when cancelled (a sleep).
asio::awaitable<void> checkpoint() { co_return; }

// A response that tells of a change: anything but a continuation, an
// untagged OK (a keep-alive, say) or a tagged answer (a late one of an
// earlier command).
bool tells_of_change(const ImapResponse &r) {
    if (r.kind != ImapResponse::Kind::Untagged) return false;
    return r.status != "OK";
}

std::string answer_text(const ImapResponse &r) {
    std::string s = r.status.empty() ? std::string("unexpected answer") : r.status;
    if (!r.text.empty()) s += " " + r.text;
    return s;
}

Millis left_until(Clock::time_point until) {
    return std::max(Millis(0), std::chrono::duration_cast<Millis>(until - Clock::now()));
}

// Reads responses until the tagged answer to `tag` (true) or, when
// `continuation` is set, a continuation request (false), within `limit` in
// all. Responses that tell of a change set `changed`.
asio::awaitable<Result<bool>> read_until(ImapSession &session, const std::string &tag, bool continuation,
                                         Millis limit, bool &changed) {
    const auto until = Clock::now() + limit;
    for (;;) {
        CORVID_CO_TRY(ImapResponse r, co_await session.read_response(left_until(until)));
        if (r.kind == ImapResponse::Kind::Tagged && r.tag == tag) {
            if (r.status != "OK") co_return fail(ErrorKind::protocol, fmt::format("IDLE: {}", answer_text(r)));
            co_return true;
        }
        if (r.kind == ImapResponse::Kind::Continuation && continuation) co_return false;
        if (tells_of_change(r)) changed = true;
    }
}

// One connection: IDLE after IDLE on INBOX until something fails. Returns
// without an error only when the server has no IDLE.
asio::awaitable<Result<void>> watch_once(const Account &account, SyncTrigger &trigger, const IdleTiming &timing) {
    CORVID_CO_TRY(ImapSession session, co_await imap_connect(account));
    CORVID_CO_TRY(const ImapCapabilities caps, co_await imap_capability(session));
    if (!has_idle(caps)) {
        co_await imap_logout(session);
        co_return ok();
    }
    CORVID_CO_TRY(const ImapSelection selected, co_await imap_select(session, "INBOX", false));
    if (!selected.answer.ok) co_return fail(ErrorKind::protocol, fmt::format("SELECT: {}", selected.answer.text));

    for (uint32_t n = 1;; ++n) {
        const std::string tag = fmt::format("idle{}", n);
        bool changed = false;
        CORVID_CO_TRY_VOID(co_await session.stream().write_all(tag + " IDLE\r\n", net_deadline(timing.reply)));
        CORVID_CO_TRY(const bool ended, co_await read_until(session, tag, true, net_deadline(timing.reply), changed));
        if (ended) co_return fail(ErrorKind::protocol, "IDLE: ended before it began");

        // The wait: only a response that tells of a change ends it early.
        // One that runs its full time leaves the connection open, so the
        // IDLE is renewed on it (the server sees one login, not one per
        // wait).
        const auto until = Clock::now() + timing.idle_wait;
        while (!changed) {
            const Millis left = left_until(until);
            if (left.count() == 0) break;
            CORVID_CO_TRY(const std::optional<ImapResponse> r, co_await session.wait_response(left));
            if (!r) break;
            if (tells_of_change(*r)) changed = true;
        }

        CORVID_CO_TRY_VOID(co_await session.stream().write_all("DONE\r\n", net_deadline(timing.reply)));
        CORVID_CO_TRY_VOID(co_await read_until(session, tag, false, net_deadline(timing.reply), changed));
        // Only after a completed DONE: a change that a broken connection
        // hides is found by the next timed pass.
        if (changed) trigger.fire();
    }
}

}  // namespace

Millis next_idle_backoff(Millis backoff, Millis limit) { return std::min(backoff * 2, limit); }

asio::awaitable<void> run_idle_watcher(Account account, std::shared_ptr<SyncTrigger> trigger, IdleTiming timing) {
    Millis backoff = timing.first_backoff;
    for (;;) {
        auto ending = co_await watch_once(account, *trigger, timing);
        // An aborted watcher ends here, without a log line for the wait the
        // abort broke off.
        co_await checkpoint();
        if (ending) co_return;
        write_log(fmt::format("IDLE {}: {}", account.email, ending.error()));
        co_await sleep_for(backoff);
        co_await checkpoint();
        backoff = next_idle_backoff(backoff, timing.max_backoff);
    }
}

}  // namespace corvid
