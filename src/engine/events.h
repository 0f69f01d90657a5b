// The events the engine sends to the user interface, and the channel that
// carries them: unbounded, many senders, one receiver that drains it each frame.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "autoconfig/server_settings.h"
#include "base/result.h"

namespace corvid {

// The outcome of an account connection test for the editor's request `request`.
struct ConnectionTested {
    uint64_t request = 0;
    Result<void> outcome;
};

// The outcome of a settings discovery for the editor's request `request`.
struct SettingsDiscovered {
    uint64_t request = 0;
    Result<ServerSettings> outcome = fail("");
};

using EngineEvent = std::variant<ConnectionTested, SettingsDiscovered>;

class EventChannel {
public:
    // Queues an event; dropped when the receiver has gone.
    void send(EngineEvent event);
    // Every queued event, oldest first.
    std::vector<EngineEvent> drain();
    // Waits up to `limit` for one event (for the companion and tests).
    std::optional<EngineEvent> wait_one(std::chrono::milliseconds limit);
    // The receiver is gone: later sends are dropped.
    void close();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<EngineEvent> queue_;
    bool closed_ = false;
};

}  // namespace corvid
