// The window's requests handed to the mail engine's services.
#include "ui/shell/engine_adapter.h"

#include "engine/account_admin.h"
#include "engine/archive.h"
#include "engine/attachments.h"
#include "engine/background.h"
#include "engine/bodies.h"
#include "engine/data_jobs.h"
#include "engine/folder_ops.h"
#include "engine/list_loading.h"
#include "engine/load_older.h"
#include "engine/message_ops.h"
#include "engine/send_queue.h"
#include "engine/sender_actions.h"
#include "store/messages.h"
#include "store/sender_lists.h"

namespace corvid {

namespace {

// The connection for reads made inside a frame (see Engine::frame_db).
Db &frame_reads(Engine &engine) { return engine.frame_db ? *engine.frame_db : *engine.list_db; }

}  // namespace

// Takes the started engine apart: each of its three parts is moved into its own member.
// page_fetcher_ stays null until the first fetch_page_resource.
EngineAdapter::EngineAdapter(StartedEngine started)
    : engine_(std::move(started.engine)), events_(std::move(started.events)), settings_(std::move(started.settings)) {}

// The page fetches and the runtime end (and with it every task) before the receiver goes.
EngineAdapter::~EngineAdapter() {
    // Built on engine_.shared, so it goes while the engine is still whole. If no page was ever
    // fetched the pointer is null and the reset does nothing.
    page_fetcher_.reset();
    // Members are destroyed in reverse order of declaration, which would take events_ before
    // engine_. Ending the runtime by hand here keeps its tasks from outliving the receiver.
    engine_.runtime.reset();
}

void EngineAdapter::fetch_page_resource(uint64_t page, std::string url) {
    // Made on the first call and reused by later ones. The check takes no lock, so calls must all
    // come from one thread.
    if (!page_fetcher_) page_fetcher_ = std::make_unique<PageFetcher>(engine_.shared);
    page_fetcher_->fetch(page, std::move(url));
}

Result<std::unique_ptr<EngineAdapter>> EngineAdapter::start_in(const std::filesystem::path &folder,
                                                               std::function<void()> repaint) {
    // A failed start returns its error from here, before any adapter exists; past this line
    // `started` holds a running engine to be moved in.
    CORVID_TRY(auto started, start_engine_in(folder, std::move(repaint)));
    return std::make_unique<EngineAdapter>(std::move(started));
}

void EngineAdapter::apply_settings(const Settings &settings) {
    // The adapter keeps its own copy, so settings() answers with the new values without asking the
    // engine.
    settings_ = settings;
    // The `corvid::` is needed here and in the methods below: inside a member function the plain
    // name finds the member itself, which hides the engine's free function of the same name.
    corvid::apply_settings(engine_, settings);
}

// The first frame calls this once, ahead of its first sidebar and contact refreshes.
void EngineAdapter::start_background_work() { corvid::start_background_work(engine_); }

// Returns before any result is handed back. The frame spaces its repeated calls through
// serve_reloads: a change noted 100 ms after the last reload waits until more than 250 ms have
// passed.
void EngineAdapter::refresh_sidebar() { corvid::refresh_sidebar(engine_); }

void EngineAdapter::refresh_contacts() { corvid::refresh_contacts(engine_); }

void EngineAdapter::refresh_list(uint64_t generation, ListFilter filter, std::string search, SortOrder sort) {
    corvid::refresh_list(engine_, generation, std::move(filter), std::move(search), sort);
}

void EngineAdapter::open_message(int64_t id) { corvid::open_message(engine_, id); }

// Nothing is asked or filtered at this layer: the ids and `permanently` reach the engine as given.
void EngineAdapter::delete_messages(std::vector<int64_t> ids, bool permanently) {
    corvid::delete_messages(engine_, ids, permanently);
}

// Answers directly instead of through an event. The temporary lock lives to the end of the full
// expression, so the connection stays held until the list has been read. frame_reads picks
// frame_db, or list_db when that is null.
std::vector<std::string> EngineAdapter::list_vips() { return corvid::list_vips(frame_reads(engine_).lock()); }

// Read on the calling thread under the same kind of short lock as list_vips, so the reply can be
// used in the frame that asks.
bool EngineAdapter::is_trusted_sender(const std::string &address) {
    return corvid::is_trusted_sender(frame_reads(engine_).lock(), address);
}

void EngineAdapter::trust_sender(std::string address) { corvid::trust_sender(engine_, address); }

std::vector<std::string> EngineAdapter::list_blocked() { return corvid::list_blocked(frame_reads(engine_).lock()); }

void EngineAdapter::unblock_sender(std::string entry) { corvid::unblock_sender(engine_, entry); }

// The store's failures are not shown: the list simply reloads.
void EngineAdapter::update_contact(std::string email, std::string name, std::string phone, std::string company,
                                   std::string note) {
    (void)corvid::update_contact(engine_, email, name, phone, company, note);
}

// The result is dropped as in update_contact, so the caller cannot tell a failed delete from a
// successful one.
void EngineAdapter::delete_contact(std::string email) { (void)corvid::delete_contact(engine_, email); }

void EngineAdapter::check_all_now() { corvid::check_all_now(engine_); }

// Runs on the calling thread: the caller waits until all the pairs are collected.
std::vector<std::pair<std::string, std::string>> EngineAdapter::collect_statistics() {
    return corvid::collect_statistics(engine_);
}

// The names are compared exactly, so "Seen" with a capital is dropped just like "answered",
// without any error.
void EngineAdapter::set_messages_flag(std::vector<int64_t> ids, std::string flag, bool on) {
    // The engine takes any other name for the answered mark, which the window never means.
    if (flag != "seen" && flag != "flag") return;
    corvid::set_messages_flag(engine_, ids, flag, on);
}

void EngineAdapter::archive_messages(std::vector<int64_t> ids) { corvid::archive_messages(engine_, ids); }

void EngineAdapter::set_messages_column(std::vector<int64_t> ids, std::string column, int64_t value) {
    corvid::set_messages_column(engine_, ids, column, value);
}

void EngineAdapter::mark_folder_read(int64_t folder_id) { corvid::mark_folder_read(engine_, folder_id); }

void EngineAdapter::wake_account(int64_t account_id) { corvid::wake_account(engine_, account_id); }

void EngineAdapter::move_folder(int64_t folder_id, std::optional<std::string> new_parent_path) {
    corvid::move_folder(engine_, folder_id, std::move(new_parent_path));
}

void EngineAdapter::reorder_folder(std::vector<std::pair<int64_t, int64_t>> orders) {
    corvid::reorder_folder(engine_, orders);
}

void EngineAdapter::mark_folder_favorite(int64_t folder_id, bool on) {
    corvid::mark_folder_favorite(engine_, folder_id, on);
}

void EngineAdapter::move_messages(std::vector<int64_t> ids, int64_t target_folder_id) {
    corvid::move_messages(engine_, ids, target_folder_id);
}

void EngineAdapter::load_older_messages(int64_t folder_id) { corvid::load_older_messages(engine_, folder_id); }

void EngineAdapter::run_data_job(DataJob job) { corvid::run_data_job(engine_, std::move(job)); }

void EngineAdapter::edit_queued_message(int64_t outbox_id) { corvid::edit_queued_message(engine_, outbox_id); }

void EngineAdapter::retry_outbox(int64_t outbox_id) { corvid::retry_outbox(engine_, outbox_id); }

void EngineAdapter::delete_outbox_item(int64_t outbox_id) { corvid::delete_outbox_item(engine_, outbox_id); }

void EngineAdapter::delete_draft(int64_t draft_id) { corvid::delete_draft(engine_, draft_id); }

// The outcome is the return value, so the caller has to look at it to learn of a failure.
Result<int64_t> EngineAdapter::update_account(Account account) { return corvid::update_account(engine_, account); }

void EngineAdapter::discover_settings(uint64_t request, std::string address) {
    corvid::discover_settings(engine_, request, std::move(address));
}

void EngineAdapter::test_connection(uint64_t request, Account account) {
    corvid::test_connection(engine_, request, std::move(account));
}

void EngineAdapter::create_folder(int64_t account_id, std::optional<int64_t> parent, std::string name) {
    corvid::create_folder(engine_, account_id, parent, std::move(name));
}

void EngineAdapter::rename_folder(int64_t folder_id, std::string new_name) {
    corvid::rename_folder(engine_, folder_id, std::move(new_name));
}

void EngineAdapter::delete_folder(int64_t folder_id) { corvid::delete_folder(engine_, folder_id); }

void EngineAdapter::empty_folder(int64_t folder_id) { corvid::empty_folder(engine_, folder_id); }

// Unlike update_account this returns nothing, so the call itself does not tell whether it worked.
void EngineAdapter::delete_account(int64_t account_id) { corvid::delete_account(engine_, account_id); }

Result<void> EngineAdapter::save_draft(Draft &draft) {
    auto id = store_draft(engine_, draft);
    // On failure the error is moved out to the caller and the draft keeps the id it came with.
    if (!id.ok()) return std::move(id).take_error();
    // Dereferenced only after the ok() check. With the id written back, a later save of the same
    // draft hands store_draft the id it already has.
    draft.id = *id;
    return {};
}

// The draft is taken by value and moved on, so a caller that still needs it must pass a copy. An
// absent `send_at` is passed on as absent.
void EngineAdapter::queue_message(Draft draft, std::optional<int64_t> send_at) {
    corvid::queue_message(engine_, std::move(draft), send_at);
}

// On the frame's read connection: the writer may be held by an import for a
// while, and the list connection by a list job, and the window must wait
// for neither.
std::optional<std::string> EngineAdapter::load_body(int64_t id) {
    // A named lock, held until the function returns. The returned text is built before the lock is
    // released, and it owns its characters, so it stays valid afterwards.
    DbLock db = frame_reads(engine_).lock();
    return corvid::load_body(db, id);
}

void EngineAdapter::open_attachment(int64_t id, uint64_t index, bool confirmed) {
    corvid::open_attachment(engine_, id, index, confirmed);
}

void EngineAdapter::save_attachment(int64_t id, uint64_t index, std::filesystem::path path, bool replace) {
    corvid::save_attachment(engine_, id, index, std::move(path), replace);
}

void EngineAdapter::save_all_attachments(int64_t id, std::filesystem::path folder) {
    corvid::save_all_attachments(engine_, id, std::move(folder));
}

void EngineAdapter::export_messages(std::vector<int64_t> ids, std::filesystem::path folder) {
    corvid::export_messages(engine_, std::move(ids), std::move(folder));
}

void EngineAdapter::mark_as_spam(std::vector<int64_t> ids) { corvid::mark_as_spam(engine_, ids); }

void EngineAdapter::block_senders(std::vector<std::string> addresses) { corvid::block_senders(engine_, addresses); }

// One call serves both directions, chosen by `on`. It does not touch App::important_senders, the
// window's own set, which the first frame fills from list_vips.
void EngineAdapter::set_vip_senders(std::vector<std::string> addresses, bool on) {
    corvid::set_vip_senders(engine_, addresses, on);
}

void EngineAdapter::load_correspondence(std::string address) {
    corvid::load_correspondence(engine_, std::move(address));
}

// Hands the store's result back to the caller, where update_contact and delete_contact drop
// theirs.
Result<void> EngineAdapter::save_sender_contact(std::string email, std::string name) {
    return corvid::save_sender_contact(engine_, email, name);
}

}  // namespace corvid
