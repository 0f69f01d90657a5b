// The outbox sender: once a second it takes the outbox rows that are due
// (at most 20), claims each one, sends it on the road with delivery-status
// notifications or the plain road, and moves it to "sent", back to "queued"
// for a later try (waits of 60, 120, 180, 240 and 300 seconds) or to
// "error"; after a good send it files the sent copy. Only one program sends
// at a time: every round holds the data folder's sending lock, which the
// companion's send takes too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "engine/engine.h"
#include "engine/shared.h"
#include "engine/workers.h"
#include "store/outbox.h"

namespace corvid {

// What a sender round depends on besides the engine state.
struct OutboxSenderOptions {
    // The current Unix time: which rows are due and when a failed one is
    // tried again (tests drive it instead of waiting).
    std::function<int64_t()> clock;
    // The sending lock file in the data folder; empty: no lock (tests of a
    // single sender only).
    std::filesystem::path lock_file;
    // This process's name, recorded with every claim (process_owner_id).
    std::string owner;
    // The lock-file error logged last, shared by the rounds of one sender
    // (copies of the options share it), so that a lasting one is logged
    // once rather than every second.
    std::shared_ptr<std::string> logged_lock_error = std::make_shared<std::string>();
};
// The options of the engine's own sender on the data folder `folder`.
OutboxSenderOptions default_sender_options(const std::filesystem::path &folder);

// The retry policy: a permanent failure, or one after more than 4 earlier
// failures, ends in "error"; otherwise the row waits 60 x (attempts + 1) s.
bool outbox_failure_is_final(bool permanent, int64_t attempts);
int64_t outbox_retry_wait(int64_t attempts);

// One step of splitting the recipient text: the next piece between commas,
// trimmed of white space; empty pieces are skipped; none at the end.
class AddressSplitter {
public:
    explicit AddressSplitter(std::string_view text) : rest_(text) {}
    std::optional<std::string> next_address_part();

private:
    std::string_view rest_;
    bool done_ = false;
};

// How the SMTP part of one send ended.
struct OutboxDelivery {
    bool sent = false;
    std::string text;                  // the failure
    bool permanent = false;            // never to be tried again
    std::vector<std::string> refused;  // sent, but the server refused these recipients
    bool maybe_sent = false;           // failed after the server may have taken it: never retried
};

// The SMTP part of sending one row from `account`: its settings (a
// certificate probe that could not connect is not permanent), the envelope
// from `env_from` and the recipients of `env_to` that parse, then the DSN
// road unless the delivery-receipt flag is off or the server is known to
// lack DSN, and the plain road when that road allows it. Writes the log line
// "dsn send fallback: {}" when it falls back after a failure.
asio::awaitable<OutboxDelivery> deliver_outbox_job(const Account &account, const OutboxJob &job);

// The notice naming the recipients a server refused: "The server refused
// the recipients: {address (reason)}, ...".
std::string refused_recipients_text(const std::vector<std::string> &refused);

// What the rows and the notice say when the sending lock file cannot be
// used: "The sending lock cannot be taken: {error}".
std::string sending_lock_text(std::string_view error);

// How one round ended.
enum class SenderRound {
    Offline,     // offline mode is on: nothing touched
    Busy,        // another program holds the sending lock
    LockFailed,  // the sending lock could not be taken: nothing touched, the error logged
    Done,        // the due rows (maybe none) were handled
};

// One round: offline check, the sending lock, rows left in "sending" by a
// program that has gone become "error", then the due rows one after another.
// Without the lock nothing is sent, whatever kept it from being taken: the
// companion may be sending at the same moment. A lock file that cannot be
// used is logged ("sending lock: {}") and told in an Error event when its
// error first shows, and every queued row carries sending_lock_text as its
// error until the lock is taken again.
asio::awaitable<SenderRound> outbox_send_round(std::shared_ptr<EngineShared> shared,
                                               std::shared_ptr<WorkerMap> workers, OutboxSenderOptions options);

// Sends one claimed row and moves it on, with the events of a send (no
// lock of its own: the caller holds the sending lock). A row to be tried
// again waits from the time `clock` gives once the attempt has ended.
asio::awaitable<void> send_outbox_job(std::shared_ptr<EngineShared> shared, std::shared_ptr<WorkerMap> workers,
                                      OutboxJob job, std::function<int64_t()> clock);

// The task body: a round one second after the last one ended, for ever.
asio::awaitable<void> run_outbox_sender(std::shared_ptr<EngineShared> shared, std::shared_ptr<WorkerMap> workers,
                                        OutboxSenderOptions options);
// Starts the engine's sender task on its runtime.
void start_outbox_sender(Engine &engine);

}  // namespace corvid
