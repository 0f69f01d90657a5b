// EngineShared: the state every engine task and job holds a counted
// reference to: the event channel's sending end, the writer connection to the
// store, the current settings, the repaint handle, whether desktop alerts
// are allowed, and the draft ids that compose windows have let go of.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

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

// Drafts that were queued for sending or discarded. An autosave of one of
// them that was still on its way must not write it back, so its save is
// dropped while the id is here. The set is read and changed only under the
// writer connection's lock (the DbLock each call takes is the proof), so a
// save and the queueing or discarding that retires its draft never
// interleave.
class RetiredDrafts {
public:
    void retire(const DbLock &, int64_t id) {
        if (id != 0) ids_.insert(id);
    }
    // The draft is being written again: a queued message taken back, a
    // queueing that failed, or a new draft that was given a freed id.
    void restore(const DbLock &, int64_t id) { ids_.erase(id); }
    bool retired(const DbLock &, int64_t id) const { return ids_.contains(id); }

private:
    std::set<int64_t> ids_;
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
    // The data folder, where the per-account replay locks that the window and
    // the companion share lie; empty for a private store (tools and tests),
    // whose replays take no such lock.
    std::filesystem::path lock_folder;
    // Desktop new-mail alerts allowed: the window's engine, not the companion.
    bool alerts = false;
    // Drafts whose late autosaves are dropped; guarded by the writer lock.
    std::shared_ptr<RetiredDrafts> retired_drafts = std::make_shared<RetiredDrafts>();

    // Sends an event to the user interface, then asks for a repaint. Before
    // a NewMail event it shows the desktop alert when alerts are allowed,
    // notifications are on and do-not-disturb is off. Never fails; an event
    // nobody receives is dropped. The caller must not hold the settings mutex.
    void emit(EngineEvent event) const;
};

}  // namespace corvid
