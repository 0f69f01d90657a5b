// The window's engine seam on the real mail engine: every request goes to the
// engine's own service, which answers through its event channel.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "base/result.h"
#include "engine/engine.h"
#include "engine/page_fetch.h"
#include "ui/app/engine_port.h"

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
    // Read on the list connection, like list_vips.
    bool is_trusted_sender(const std::string &address) override;
    void trust_sender(std::string address) override;
    // On the page fetcher's threads, started on the first call.
    void fetch_page_resource(uint64_t page, std::string url) override;
    std::vector<EngineEvent> drain_events() override { return events_.drain(); }
    void check_all_now() override;
    std::vector<std::pair<std::string, std::string>> collect_statistics() override;
    // Only "seen" and "flag" are passed on; any other name changes nothing.
    void set_messages_flag(std::vector<int64_t> ids, std::string flag, bool on) override;
    void archive_messages(std::vector<int64_t> ids) override;
    void set_messages_column(std::vector<int64_t> ids, std::string column, int64_t value) override;
    void mark_folder_read(int64_t folder_id) override;
    void wake_account(int64_t account_id) override;
    void move_folder(int64_t folder_id, std::optional<std::string> new_parent_path) override;
    void reorder_folder(std::vector<std::pair<int64_t, int64_t>> orders) override;
    void mark_folder_favorite(int64_t folder_id, bool on) override;
    void move_messages(std::vector<int64_t> ids, int64_t target_folder_id) override;
    void load_older_messages(int64_t folder_id) override;
    void run_data_job(DataJob job) override;
    void edit_queued_message(int64_t outbox_id) override;
    void retry_outbox(int64_t outbox_id) override;
    void delete_outbox_item(int64_t outbox_id) override;
    void delete_draft(int64_t draft_id) override;
    Result<int64_t> update_account(Account account) override;
    void discover_settings(uint64_t request, std::string address) override;
    void test_connection(uint64_t request, Account account) override;
    void create_folder(int64_t account_id, std::optional<int64_t> parent, std::string name) override;
    void rename_folder(int64_t folder_id, std::string new_name) override;
    void delete_folder(int64_t folder_id) override;
    void empty_folder(int64_t folder_id) override;
    void delete_account(int64_t account_id) override;
    // The engine refuses executable and launcher types whatever the answer.
    // The draft gets the id it was stored under.
    Result<void> save_draft(Draft &draft) override;
    void queue_message(Draft draft, std::optional<int64_t> send_at) override;
    // Copied under the writer lock, which is released before it returns.
    std::optional<std::string> load_body(int64_t id) override;
    void open_attachment(int64_t id, uint64_t index, bool confirmed) override;
    void save_attachment(int64_t id, uint64_t index, std::filesystem::path path, bool replace) override;
    void save_all_attachments(int64_t id, std::filesystem::path folder) override;
    void export_messages(std::vector<int64_t> ids, std::filesystem::path folder) override;
    void mark_as_spam(std::vector<int64_t> ids) override;
    void block_senders(std::vector<std::string> addresses) override;
    void set_vip_senders(std::vector<std::string> addresses, bool on) override;
    // Read on the list connection, like list_vips.
    std::vector<std::string> list_blocked() override;
    void unblock_sender(std::string entry) override;
    void update_contact(std::string email, std::string name, std::string phone, std::string company,
                        std::string note) override;
    void delete_contact(std::string email) override;
    void load_correspondence(std::string address) override;
    Result<void> save_sender_contact(std::string email, std::string name) override;

private:
    Engine engine_;
    EventReceiver events_;
    Settings settings_;
    std::unique_ptr<PageFetcher> page_fetcher_;
};

}  // namespace corvid
