// What the window asks of the mail engine: every call returns at once and its
// answer comes back later as an event. The window holds this seam rather than
// the engine itself, so that tests drive it with a recording double.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/events.h"
#include "store/accounts.h"
#include "store/drafts.h"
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
    // The important-sender addresses (lower case), read from the store on a
    // connection that no data job holds, so it never waits behind one.
    virtual std::vector<std::string> list_vips() = 0;
    // Every event waiting since the last call, oldest first; never blocks.
    virtual std::vector<EngineEvent> drain_events() = 0;

    // The operations below start work whose outcome arrives as events. A
    // double that does not care about one leaves it empty.
    // Wakes every account's sync, or says there is no account to check.
    virtual void check_all_now() {}
    // Starts the data job that copies the store to `dest`.
    virtual void run_backup(std::filesystem::path dest) { (void)dest; }
    // The statistics window's rows (label, value), counted at once.
    virtual std::vector<std::pair<std::string, std::string>> collect_statistics() { return {}; }
    // Sets "seen" or "flag" on the messages.
    virtual void set_messages_flag(std::vector<int64_t> ids, std::string flag, bool on) {
        (void)ids, (void)flag, (void)on;
    }
    virtual void archive_messages(std::vector<int64_t> ids) { (void)ids; }
    // Takes a queued message back into a compose window (an OpenDraft event).
    virtual void edit_queued_message(int64_t outbox_id) { (void)outbox_id; }
    // Stores an edited account and restarts its worker; returns its id.
    virtual int64_t update_account(Account account) { return account.id; }
    // Saves a compose window's draft; returns false when the save failed.
    virtual bool save_draft(Draft &draft) { (void)draft; return true; }
};

}  // namespace corvid
