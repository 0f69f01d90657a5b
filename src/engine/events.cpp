// The engine's event channel and its receiving end.
#include "engine/events.h"

namespace corvid {

void EventChannel::send(EngineEvent event) {
    {
        // The closed check and the push share one lock, so no event can enter the queue after
        // close() has emptied it.
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.push_back(std::move(event));
    }
    // Notified once the mutex is free, so a woken wait_one() need not block on it again.
    ready_.notify_one();
}

std::vector<EngineEvent> EventChannel::drain() {
    std::lock_guard lock(mutex_);
    std::vector<EngineEvent> out;
    out.reserve(queue_.size());
    // Events are moved because MessageOpened holds a unique_ptr, which makes the whole variant
    // impossible to copy.
    for (auto &e : queue_) out.push_back(std::move(e));
    queue_.clear();
    return out;
}

std::optional<EngineEvent> EventChannel::try_take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    EngineEvent e = std::move(queue_.front());
    queue_.pop_front();
    return e;
}

std::optional<EngineEvent> EventChannel::wait_one(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping too, so an event already queued returns at once, and
    // a spurious wake-up resumes the wait.
    if (!ready_.wait_for(lock, limit, [this] { return !queue_.empty(); })) return std::nullopt;
    EngineEvent e = std::move(queue_.front());
    queue_.pop_front();
    return e;
}

void EventChannel::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
}

EventReceiver &EventReceiver::operator=(EventReceiver &&other) noexcept {
    // Without this test a self-move would close the receiver's own channel.
    if (this != &other) {
        if (channel_) channel_->close();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

EventReceiver::~EventReceiver() {
    if (channel_) channel_->close();
}

}  // namespace corvid
