// Starting a blocking job (SQL, files) on the engine runtime's blocking pool
// without anyone waiting for it: the job's outcome travels only as events.
#pragma once

#include <functional>

#include "net/runtime.h"

namespace corvid {

// Runs `job` on the runtime's blocking pool and returns at once. The job
// cannot be cancelled; an exception it throws is dropped. Jobs still queued
// when the runtime ends are dropped with it.
void start_blocking_job(Runtime &runtime, std::function<void()> job);

}  // namespace corvid
