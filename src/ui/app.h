// The App: the window's one user-interface state object, with the operations
// the views share (selection, compose windows, list views) and its creation.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "mime/message_view.h"
#include "store/accounts.h"
#include "store/contacts.h"
#include "store/outbox.h"
#include "store/drafts.h"
#include "store/folders.h"
#include "store/message_list.h"
#include "store/settings.h"
#include "ui/dialog_state.h"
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
    bool closed = false;  // the window was closed or its message handed over for sending
};

// One notice shown at the bottom of the window.
struct Toast {
    std::string text;
    bool is_error = false;
    UiClock::time_point shown_at;
};

// A message that was just sent and can still be taken back.
struct UndoSend {
    int64_t outbox_id = 0;
    int64_t deadline = 0;  // Unix seconds
};

// What the reader wants of the HTML view in this frame.
struct HtmlViewRequest {
    int64_t message_id = 0;
    std::string content_key;
    bool images = false;
    float left = 0, top = 0, right = 0, bottom = 0;  // points
};

// The HTML view as the frame places it: drawn inside the frame by the
// reader, so the frame only keeps where it goes, the clicked mailto link and
// a failure to report.
struct HtmlViewHost {
    bool visible = false;
    std::optional<HtmlViewRequest> placed;  // what was handed over in this frame
    int x = 0, y = 0, width = 0, height = 0;  // pixels
    std::shared_ptr<std::mutex> link_mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::optional<std::string>> link_slot = std::make_shared<std::optional<std::string>>();
    std::optional<std::string> last_error;
};

// One line of the AI conversation.
struct AiChatEntry {
    enum class Kind : uint8_t { User = 0, Assistant = 1, Tool = 2, Error = 3 } kind = Kind::User;
    std::string text;
};

// One event of an agent run.
struct AiEvent {
    enum class Kind : uint8_t { Text = 0, Tool = 1, Session = 2, Finished = 3 } kind = Kind::Text;
    std::optional<std::string> text;  // Finished: none when the run ended normally
};

// The receiving end of one run's events (filled by the agent's reader thread).
struct AiRunChannel {
    std::mutex mutex;
    std::deque<AiEvent> queue;
    bool closed = false;
    void send(AiEvent e) {
        std::lock_guard lock(mutex);
        if (!closed) queue.push_back(std::move(e));
    }
};

// The running agent: its channel and the run's shared handle.
struct AiRun {
    std::shared_ptr<AiRunChannel> events;
    std::shared_ptr<void> handle;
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
    bool scroll_to_selection = false;  // the list brings the selected row into view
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

    std::filesystem::path data_folder;      // where ipc.txt is looked for
    bool ipc_wake_pending = false;          // ipc.txt appeared and waits for its look
    std::optional<std::string> unclaimed_ipc;  // a command file that could not be claimed, already acted on

    std::vector<OutboxItem> outbox_items;
    std::vector<Draft> local_drafts;
    std::unique_ptr<MessageView> reader_view;
    std::set<int64_t> checking_accounts, collapsed_accounts;
    std::optional<UndoSend> undo_send;
    std::shared_ptr<const std::vector<Contact>> contacts = std::make_shared<const std::vector<Contact>>();
    std::optional<std::pair<std::string, std::vector<HistoryEntry>>> sender_history, correspondence_view;
    std::optional<std::string> sender_history_request;
    DialogState dialogs;

    std::optional<HtmlViewRequest> html_view_request;
    HtmlViewHost html_view;
    bool html_view_failed = false;
    bool drag_payload_held = false;  // a message or folder is being dragged

    std::optional<AiRun> ai_run;
    std::vector<AiChatEntry> ai_chat;
    std::optional<std::string> ai_session;
    bool ai_session_codex = false;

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
    // Replaces the important senders with the store's list.
    void reload_important_senders();
};

// The accounts that can send (every kind but the local one), in order.
std::vector<Account> sending_accounts(const std::vector<Account> &accounts);

// Builds the App around a started engine: initial field values, the settings
// the engine loaded, and the command line's mailto and "--tray".
App init_app(std::unique_ptr<EnginePort> engine, std::optional<std::string> mailto, bool tray,
             UiClock::time_point now = UiClock::now());

}  // namespace corvid
