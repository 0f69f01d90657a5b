// The engine seam as the window uses it until the engine's own services for
// the window land: settings, important senders, the sidebar and the shown
// list read from the store, answered through the event channel.
#pragma once

#include <filesystem>
#include <memory>

#include "engine/events.h"
#include "store/sqlite.h"
#include "ui/engine_port.h"

namespace corvid {

// The most rows one list answer carries.
inline constexpr int64_t kListRowLimit = 20000;

class StoreEngine : public EnginePort {
public:
    // Opens `mail.db` in `folder`; an unopenable store is logged, and the
    // window then runs on default settings with empty answers.
    explicit StoreEngine(const std::filesystem::path &folder);
    Settings settings() override { return settings_; }
    void apply_settings(const Settings &s) override;
    void start_background_work() override {}
    // Answers with one SidebarLoaded.
    void refresh_sidebar() override;
    void refresh_contacts() override {}
    // Answers with one MessagesLoaded under `generation`.
    void refresh_list(uint64_t generation, ListFilter filter, std::string search, SortOrder sort) override;
    void open_message(int64_t) override {}
    void delete_messages(std::vector<int64_t>, bool) override {}
    std::vector<std::string> list_vips() override;
    std::vector<EngineEvent> drain_events() override { return events_.drain(); }

private:
    std::unique_ptr<Db> db_;
    Settings settings_;
    EventChannel events_;
};

}  // namespace corvid
