// The engine seam as the window uses it until the engine's own services for
// the window land: settings, important senders, the sidebar and the shown
// list read from the store, answered through the event channel.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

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
    ~StoreEngine() override;
    // Asks the window for a frame; called after an event sent from another thread.
    void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }
    Settings settings() override { return settings_; }
    void apply_settings(const Settings &s) override;
    void start_background_work() override {}
    // Answers with one SidebarLoaded.
    void refresh_sidebar() override;
    void refresh_contacts() override {}
    // Answers with one MessagesLoaded under `generation`.
    void refresh_list(uint64_t generation, ListFilter filter, std::string search, SortOrder sort) override;
    void open_message(int64_t) override {}
    // Permanent deletion removes the rows; moving to the Trash waits for the engine's own service.
    void delete_messages(std::vector<int64_t> ids, bool permanently) override;
    // Says there is no account to check when there is none; waking the
    // workers waits for the engine's own service.
    void check_all_now() override;
    // Copies the store to `dest` on a thread of its own and answers with a
    // notice; the reads of the window go on meanwhile on their own connection.
    void run_backup(std::filesystem::path dest) override;
    // Sets "seen" or "flag" in the store and marks the list and the counts stale.
    void set_messages_flag(std::vector<int64_t> ids, std::string flag, bool on) override;
    bool save_draft(Draft &draft) override;
    std::vector<std::string> list_vips() override;
    std::vector<EngineEvent> drain_events() override { return events_.drain(); }

private:
    std::unique_ptr<Db> db_;       // writes and data jobs
    std::unique_ptr<Db> read_db_;  // the sidebar, the lists and the important senders
    std::function<void()> wake_;
    std::thread job_;
    Settings settings_;
    EventChannel events_;
};

}  // namespace corvid
