// The working context of one companion run: the data folder, the one store
// connection, the user's settings and the engine state that the library's
// server operations take. Built once after the command line has been read
// (never for help), released when the run ends.
#pragma once

#include <filesystem>
#include <memory>

#include "base/result.h"
#include "engine/events.h"
#include "engine/shared.h"
#include "net/runtime.h"
#include "store/settings.h"
#include "store/sqlite.h"

namespace corvid::cli {

struct CliContext {
    std::filesystem::path data_dir;
    // The engine state: the one store connection (every store call holds its
    // lock, never across a server wait), the settings behind their mutex, no
    // repaint and no desktop alerts.
    std::shared_ptr<EngineShared> shared;
    // The receiving end of the events the shared operations emit: held for
    // the whole run and never read, so every event is accepted and dropped
    // with the run.
    EventReceiver events;
    // The runtime the run's tasks and blocking jobs run on (set by run_cli).
    Runtime *runtime = nullptr;

    Db &db() const { return *shared->db; }
};

// The store file: the data folder joined with "mail.db".
std::filesystem::path database_path();

// The engine state of a run over an open store and its settings: installs the
// outgoing HTML template and the delivery-receipt flag from the settings and
// builds the EngineShared.
CliContext start_cli_engine(Connection conn, Settings settings);

// Finds (creating) the data folder, opens or creates mail.db with its
// schema, loads the settings (defaults when unreadable), sets the process's
// language from them and starts the engine state. The error is the store's
// text behind "базата: ".
Result<CliContext> open_cli_context();

}  // namespace corvid::cli
