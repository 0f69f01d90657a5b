// The App: the window's one user-interface state object, with the operations
// the views share (selection, compose windows, list views) and its creation.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/accounts.h"
#include "store/drafts.h"
#include "store/folders.h"
#include "store/message_list.h"
#include "store/settings.h"
#include "ui/engine_port.h"

namespace corvid {

using UiClock = std::chrono::steady_clock;

// One open compose window.
struct ComposeWindow {
    Draft draft;
    std::string schedule_text;
    std::string schedule_error;
    UiClock::time_point saved_at;
    uint64_t number = 0;
    bool bcc_given = false;
    bool dirty = false;
    bool in_outbox = false;
    bool attachment_prompt = false;
    bool to_given = false;
};

// One notice shown at the bottom of the window.
struct Toast {
    std::string text;
    bool is_error = false;
    UiClock::time_point shown_at;
};

struct App {
    std::unique_ptr<EnginePort> engine;
    Settings settings;
    Settings dialog_settings;  // the settings window's working copy

    ListFilter list_filter = ListFilter::all_inboxes();
    std::string search_text;     // the top bar's search box
    std::string active_search;   // the search the shown list was requested with
    std::optional<UiClock::time_point> search_edited_at;
    std::vector<MessageRow> rows;
    uint64_t list_generation = 0;
    UiClock::time_point list_requested_at;
    bool list_dirty = true;
    bool counts_dirty = true;
    UiClock::time_point last_sidebar_reload;
    UiClock::time_point last_ipc_check;

    std::vector<Account> sidebar_accounts;
    std::vector<Folder> sidebar_folders;
    int64_t unread_inbox = 0, outbox_pending = 0, draft_count = 0;
    std::set<std::string> important_senders;

    std::optional<size_t> anchor;
    std::optional<int64_t> selected;
    std::vector<int64_t> selection;
    UiClock::time_point selected_at;
    bool read_marked = true;
    bool reader_loaded = false;               // the reader holds the selected message or its error
    std::optional<std::string> reader_error;

    std::vector<ComposeWindow> compose_windows;
    uint64_t next_compose_number = 1;
    std::optional<std::string> pending_mailto;
    bool first_frame_pending = true;
    bool hide_at_start = false;
    bool exiting = false;
    int64_t shown_unread = -1;
    bool shown_dnd = false;
    float reader_start_x = 0;

    std::vector<Toast> toasts;
    bool ai_panel_open = false, ai_focus_prompt = false, sender_pane_open = false;
    bool shortcuts_open = false, about_open = false, focus_search = false;

    // [SECTION] operations shared by the views
    // A new message from the account the view suggests, with its signature.
    void compose_new_message();
    // Wraps the draft in a new compose window (the newest last).
    void push_compose_window(Draft draft);
    // Shows the message in the reader and asks the engine for it.
    void select_message(int64_t id);
    // A click on list row `index`: toggle while Ctrl is held, range while Shift.
    void select_rows(size_t index, bool toggle, bool range);
    // The signature a new message from the account carries; empty when the
    // outgoing template places it.
    std::string signature_for(int64_t account_id) const;
    // The ids the list commands act on.
    std::vector<int64_t> selected_ids() const;
    // Deletes the chosen messages and selects the next one.
    void delete_selected(bool permanently);
    // Switches the list to another view and requests it.
    void open_list_view(ListFilter filter);
    // Requests the shown list again under a new generation.
    void request_list(UiClock::time_point now);
};

// The accounts that can send (every kind but the local one), in order.
std::vector<Account> sending_accounts(const std::vector<Account> &accounts);

// Builds the App around a started engine: initial field values, the settings
// the engine loaded, and the command line's mailto and "--tray".
App init_app(std::unique_ptr<EnginePort> engine, std::optional<std::string> mailto, bool tray,
             UiClock::time_point now = UiClock::now());

}  // namespace corvid
