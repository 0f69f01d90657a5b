// What the window asks of the mail engine: every call returns at once and its
// answer comes back later as an event. The window holds this seam rather than
// the engine itself, so that tests drive it with a recording double.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/events.h"
#include "store/message_list.h"
#include "store/settings.h"
#include "store/sort_order.h"

namespace corvid {

class EnginePort {
public:
    virtual ~EnginePort() = default;
    // The settings the engine loaded at its start.
    virtual Settings settings() = 0;
    // Stores a changed settings record.
    virtual void apply_settings(const Settings &settings) = 0;
    // Starts every account's worker, the outbox sender and the snooze timer.
    virtual void start_background_work() = 0;
    virtual void refresh_sidebar() = 0;
    virtual void refresh_contacts() = 0;
    // Asks for the shown list; the answer carries `generation`.
    virtual void refresh_list(uint64_t generation, ListFilter filter, std::string search, SortOrder sort) = 0;
    virtual void open_message(int64_t id) = 0;
    virtual void delete_messages(std::vector<int64_t> ids, bool permanently) = 0;
    // The important-sender addresses (lower case), read from the store.
    virtual std::vector<std::string> list_vips() = 0;
    // Every event waiting since the last call, oldest first; never blocks.
    virtual std::vector<EngineEvent> drain_events() = 0;
};

}  // namespace corvid
