// Blocking jobs started from the user-interface thread: a short task on the
// runtime hands the job to the blocking pool and ends when the job does.
#include "engine/blocking_job.h"

#include <utility>

namespace corvid {

namespace {

asio::awaitable<void> run_job(Runtime &runtime, std::function<void()> job) {
    try {
        co_await runtime.run_blocking(job);
    } catch (...) {
        // A job reports through its events; one that threw has nothing to say.
    }
}

}  // namespace

void start_blocking_job(Runtime &runtime, std::function<void()> job) { runtime.spawn(run_job(runtime, std::move(job))); }

}  // namespace corvid
