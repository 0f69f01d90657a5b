// The window's requests handed to the mail engine's services.
#include "ui/engine_adapter.h"

#include "engine/account_admin.h"
#include "engine/archive.h"
#include "engine/background.h"
#include "engine/bodies.h"
#include "engine/data_jobs.h"
#include "engine/list_loading.h"
#include "engine/message_ops.h"
#include "engine/send_queue.h"
#include "store/sender_lists.h"

namespace corvid {

// Forwards the window's requests to the engine's free functions, each working on the one Engine
// the adapter owns. Requests such as refresh_list return nothing here and are answered through
// events_, which drain_events empties; list_vips, collect_statistics, update_account and
// save_draft answer in their return value or argument. Calls carry the corvid:: prefix where a
// member has the same name, since that member would otherwise hide the free function. Members are
// destroyed in reverse order of declaration, events_ before engine_, so the destructor has to end
// the runtime itself.
EngineAdapter::EngineAdapter(StartedEngine started)
    : engine_(std::move(started.engine)), events_(std::move(started.events)), settings_(std::move(started.settings)) {}

// The runtime ends (and with it every task) before the receiver goes.
EngineAdapter::~EngineAdapter() { engine_.runtime.reset(); }

Result<std::unique_ptr<EngineAdapter>> EngineAdapter::start_in(const std::filesystem::path &folder,
                                                               std::function<void()> repaint) {
    CORVID_TRY(auto started, start_engine_in(folder, std::move(repaint)));
    return std::make_unique<EngineAdapter>(std::move(started));
}

// settings() answers from settings_, so this copy is replaced along with the engine's; from here
// on it returns the applied record, not the one loaded at start.
void EngineAdapter::apply_settings(const Settings &settings) {
    settings_ = settings;
    corvid::apply_settings(engine_, settings);
}

void EngineAdapter::start_background_work() { corvid::start_background_work(engine_); }

void EngineAdapter::refresh_sidebar() { corvid::refresh_sidebar(engine_); }

void EngineAdapter::refresh_contacts() { corvid::refresh_contacts(engine_); }

void EngineAdapter::refresh_list(uint64_t generation, ListFilter filter, std::string search, SortOrder sort) {
    corvid::refresh_list(engine_, generation, std::move(filter), std::move(search), sort);
}

void EngineAdapter::open_message(int64_t id) { corvid::open_message(engine_, id); }

void EngineAdapter::delete_messages(std::vector<int64_t> ids, bool permanently) {
    corvid::delete_messages(engine_, ids, permanently);
}

// The temporary that lock() returns lives until the list is built and is gone once the call
// returns.
std::vector<std::string> EngineAdapter::list_vips() { return corvid::list_vips(engine_.list_db->lock()); }

void EngineAdapter::check_all_now() { corvid::check_all_now(engine_); }

void EngineAdapter::run_backup(std::filesystem::path dest) {
    run_data_job(engine_, data_job::Backup{std::move(dest)});
}

std::vector<std::pair<std::string, std::string>> EngineAdapter::collect_statistics() {
    return corvid::collect_statistics(engine_);
}

void EngineAdapter::set_messages_flag(std::vector<int64_t> ids, std::string flag, bool on) {
    // The engine takes any other name for the answered mark, which the window never means.
    if (flag != "seen" && flag != "flag") return;
    corvid::set_messages_flag(engine_, ids, flag, on);
}

void EngineAdapter::archive_messages(std::vector<int64_t> ids) { corvid::archive_messages(engine_, ids); }

void EngineAdapter::edit_queued_message(int64_t outbox_id) { corvid::edit_queued_message(engine_, outbox_id); }

Result<int64_t> EngineAdapter::update_account(Account account) { return corvid::update_account(engine_, account); }

bool EngineAdapter::save_draft(Draft &draft) {
    // The id is written back so that the next save of the same Draft hands store_draft the id it
    // was stored under.
    draft.id = store_draft(engine_, draft);
    return true;
}

}  // namespace corvid
