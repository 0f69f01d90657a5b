// The mail engine: the object through which the front ends reach the store,
// the settings, the async runtime with its background work, and the event
// channel back to the user interface. Built once per process by start_engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "engine/events.h"
#include "engine/shared.h"
#include "engine/workers.h"
#include "net/runtime.h"
#include "store/accounts.h"
#include "store/settings.h"
#include "store/sqlite.h"

namespace corvid {

// The engine handle the front end owns; every engine operation takes it.
// Dropping it ends the runtime first, and with it every task it runs.
struct Engine {
    Engine() = default;
    Engine(Engine &&) noexcept = default;
    Engine &operator=(Engine &&) noexcept = default;
    ~Engine() { runtime.reset(); }

    // The runtime on which tasks and blocking jobs run.
    std::unique_ptr<Runtime> runtime;
    // The state every task holds.
    std::shared_ptr<EngineShared> shared;
    // A second connection to the same store for reads that must not wait
    // behind the writer (sidebar, lists, contacts, correspondence, opening a
    // message, statistics). Nothing writes through it.
    std::shared_ptr<Db> list_db;
    // A third one for the reads the window makes inside a frame (important
    // and blocked senders, a trusted sender, a message's text to forward): a
    // list job holds list_db for as long as it reads a whole list (up to
    // 270 ms on a busy machine during a large import), and a frame must not
    // wait for that. Nothing writes through it. Engines put together by
    // hand may leave it empty; their frames then read through list_db.
    std::shared_ptr<Db> frame_db;
    // One worker per server account; the outbox sender holds the map too.
    std::shared_ptr<WorkerMap> workers;
    // The data folder the store lives in (its sending lock is there too);
    // empty for an engine on a private store.
    std::filesystem::path folder;
};

// What start_engine hands to the front end.
struct StartedEngine {
    Engine engine;
    EventReceiver events;
    Settings settings;
};

// Starts the engine on `mail.db` in the data folder: the runtime, the writer
// and list connections (creating the store when missing), the settings (with
// the company template put in place when the rule applies), the outgoing
// template and delivery-receipt flag, and the event channel. Starts no worker.
// Fails when the runtime cannot be built or the store cannot be opened, with
// the reason; the engine never runs on a store that would be thrown away.
// `repaint` (empty in the companion) is asked for after every event.
Result<StartedEngine> start_engine(std::function<void()> repaint);
// The same on the store in `folder` (tools and tests).
Result<StartedEngine> start_engine_in(const std::filesystem::path &folder, std::function<void()> repaint);

// Puts new settings in effect: the shared copy, the outgoing template and
// delivery-receipt flag, the stored document (a failed save is ignored), and
// a check of every account when offline mode was just switched off.
void apply_settings(Engine &engine, Settings settings);

// The company template rule: when the settings hold no template (blank counts
// as none) and an account's address is of the company domain (in any letter
// case), the settings get the company template and are saved. True when it
// was installed.
bool install_company_template(const DbLock &db, Settings &settings);

// Fires one account's wake-up signal; nothing when it has no worker.
void wake_account(Engine &engine, int64_t account_id);
// Fires every worker's wake-up signal, or says there is no account to check.
void check_all_now(Engine &engine);

// The account the connection test runs with: an empty password of a saved
// account is taken from the store, but only while the servers, their
// security and the login name are the stored ones, so that a stored password
// never goes to a server the user has just typed.
Account with_stored_password(const DbLock &db, Account account);

// Starts the connection test of the account editor's request `request` and
// returns at once; the outcome arrives as a ConnectionTested event.
void test_connection(Engine &engine, uint64_t request, Account account);
// Starts the settings discovery for `address` and returns at once; the
// outcome arrives as one SettingsDiscovered event.
void discover_settings(Engine &engine, uint64_t request, std::string address);

}  // namespace corvid
