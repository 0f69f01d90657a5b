// The window's engine seam on the real mail engine: every request goes to the
// engine's own service, which answers through its event channel.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "base/result.h"
#include "engine/engine.h"
#include "ui/engine_port.h"

namespace corvid {

class EngineAdapter : public EnginePort {
public:
    // Holds the engine start_engine built, its event receiver and the settings it loaded.
    explicit EngineAdapter(StartedEngine started);
    ~EngineAdapter() override;
    // Starts the engine on the store in `folder`; `repaint` asks the window
    // for a frame after every event. Fails when the engine cannot start.
    static Result<std::unique_ptr<EngineAdapter>> start_in(const std::filesystem::path &folder,
                                                          std::function<void()> repaint);

    // The engine itself, for start-up and tests.
    Engine &engine() { return engine_; }

    Settings settings() override { return settings_; }
    void apply_settings(const Settings &settings) override;
    void start_background_work() override;
    void refresh_sidebar() override;
    void refresh_contacts() override;
    void refresh_list(uint64_t generation, ListFilter filter, std::string search, SortOrder sort) override;
    void open_message(int64_t id) override;
    void delete_messages(std::vector<int64_t> ids, bool permanently) override;
    // Read on the list connection, which no data job holds.
    std::vector<std::string> list_vips() override;
    std::vector<EngineEvent> drain_events() override { return events_.drain(); }
    void check_all_now() override;
    void run_backup(std::filesystem::path dest) override;
    std::vector<std::pair<std::string, std::string>> collect_statistics() override;
    // Only "seen" and "flag" are passed on; any other name changes nothing.
    void set_messages_flag(std::vector<int64_t> ids, std::string flag, bool on) override;
    void archive_messages(std::vector<int64_t> ids) override;
    void edit_queued_message(int64_t outbox_id) override;
    Result<int64_t> update_account(Account account) override;
    // The draft gets the id it was stored under.
    bool save_draft(Draft &draft) override;

private:
    Engine engine_;
    EventReceiver events_;
    Settings settings_;
};

}  // namespace corvid
