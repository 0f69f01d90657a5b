// EngineShared: the state every engine task and job holds a counted
// reference to: the event channel's sending end, the writer connection to the
// store, the current settings, the repaint handle and whether desktop alerts
// are allowed.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "engine/events.h"
#include "store/settings.h"
#include "store/sqlite.h"

namespace corvid {

// The current settings behind their own mutex. Readers take a copy; writers
// replace the whole record. The mutex is held only while copying.
class SharedSettings {
public:
    SharedSettings() = default;
    explicit SharedSettings(Settings settings) : settings_(std::move(settings)) {}

    Settings get() const {
        std::lock_guard lock(mutex_);
        return settings_;
    }
    void set(Settings settings) {
        std::lock_guard lock(mutex_);
        settings_ = std::move(settings);
    }

private:
    mutable std::mutex mutex_;
    Settings settings_;
};

struct EngineShared {
    EngineShared() = default;
    // The state of a tool or test that only sends events.
    EngineShared(std::shared_ptr<EventChannel> channel, std::function<void()> repaint_handle)
        : events(std::move(channel)), repaint(std::move(repaint_handle)) {}

    std::shared_ptr<EventChannel> events;
    // Asks the window to repaint; empty in the companion.
    std::function<void()> repaint;
    // The writer connection, shared by every task and engine operation.
    std::shared_ptr<Db> db;
    // The user's settings; defaults when absent.
    std::shared_ptr<SharedSettings> settings;
    // Desktop new-mail alerts allowed: the window's engine, not the companion.
    bool alerts = false;

    // Sends an event to the user interface, then asks for a repaint. Before
    // a NewMail event it shows the desktop alert when alerts are allowed,
    // notifications are on and do-not-disturb is off. Never fails; an event
    // nobody receives is dropped. The caller must not hold the settings mutex.
    void emit(EngineEvent event) const;
};

}  // namespace corvid
