// EngineShared: the state every engine task holds. For now the event
// channel's sending end and an optional repaint handle.
#pragma once

#include <functional>
#include <memory>

#include "engine/events.h"

namespace corvid {

struct EngineShared {
    std::shared_ptr<EventChannel> events;
    // Asks the window to repaint; empty in the companion.
    std::function<void()> repaint;

    // Sends an event to the user interface, then asks for a repaint. Never
    // fails; an event nobody receives is dropped.
    void emit(EngineEvent event) const;
};

}  // namespace corvid
