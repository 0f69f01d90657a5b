// The App: the window's one user-interface state object, with the operations
// the views share (selection, compose windows, list views) and its creation.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ai/agent_run.h"
#include "mime/message_view.h"
#include "platform/desktop_commands.h"
#include "store/accounts.h"
#include "store/contacts.h"
#include "store/drafts.h"
#include "store/folders.h"
#include "store/message_list.h"
#include "store/outbox.h"
#include "store/settings.h"
#include "ui/app/compose_state.h"
#include "ui/app/contact_folds.h"
#include "ui/app/desktop_port.h"
#include "ui/app/dialog_state.h"
#include "ui/app/engine_port.h"
#include "ui/app/list_order.h"
#include "ui/kit/styled_edit.h"

struct ImDrawList;

namespace corvid {

struct HtmlViewPage;
class HtmlTextures;

using UiClock = std::chrono::steady_clock;

// One open compose window (compose_window.h draws it).
struct ComposeWindow {
    Draft draft;                  // id 0: not stored yet; account_id 0: no sending account
    std::string schedule_text;    // the Send menu's date-and-time field
    std::string error_text;       // the error line; empty: none
    UiClock::time_point last_save;  // creation, then every autosave
    uint64_t number = 0;          // salts every widget id of the window
    bool show_cc_bcc = false;     // the Cc and Bcc rows are shown
    bool dirty = false;           // changes not yet saved
    bool closed = false;          // sent, discarded or closed: dropped at the end of the frame
    bool no_attachment_prompt = false;  // the "No attachment?" prompt is open
    bool focus_body = false;      // the body takes the keyboard focus on the next frame
    // The send time of the send that raised the prompt, which "Send anyway"
    // keeps: a scheduled message is never sent at once by that button.
    std::optional<int64_t> prompt_send_at;
    ComposeFieldsState fields;    // the fields block's own state
    StyledEditStates editor;      // the body field's caret, scroll and undo history
    std::optional<std::string> link_address;  // the toolbar's Insert link buffer
};

// The actions a frame's keys or the toolbar's buttons ask for that lie
// beyond the App and its engine: the frame carries them out.
struct ShortcutOutcome {
    bool reply = false, reply_all = false, forward = false, print = false;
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

// What the reader wants of the HTML view in this frame: the body markup to
// show (the host keys its page on it), the message, the image decision and
// the rectangle the reader reserved for it.
struct HtmlViewRequest {
    int64_t message_id = 0;
    std::string body_html;
    bool images = false;                              // remote images may load
    float left = 0, top = 0, right = 0, bottom = 0;  // points
    // Where the message's own HTML starts in `body_html` (what comes before
    // it is markup this program built); none when it holds no message HTML.
    std::optional<size_t> html_start;
    // The reader window's draw list the page is drawn into at the end of the
    // frame, and whether the reserved area was hovered (no window above it).
    ImDrawList *draw = nullptr;
    bool hovered = false;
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
    // Set by the HTML view when it takes the reader's requests. While it is
    // not, the reader shows every body in its own text view and posts none.
    bool available = false;
    // What the page shows (html_view.h): the message, the theme and images
    // flags and the content key it was built from; rebuilt when one changes.
    int64_t shown_id = 0;
    bool shown_dark = false, shown_images = false;
    uint64_t shown_key = 0;
    // A message nested too deeply to lay out: the reader shows it as text.
    int64_t too_deep_id = 0;
    // The page itself: its document, scrolling, selection and focus.
    std::shared_ptr<HtmlViewPage> page;
    // Where the page's pictures become textures (html_render.h); set by the
    // window program (OpenGL), a fake in tests; none: pictures draw nothing.
    // It outlives every page.
    HtmlTextures *textures = nullptr;
};

// The text selected in the reader's text view: byte offsets into the text
// the view shows (its blocks and lines one after another, each ending in a
// line feed), from where the press began to where the pointer is.
struct BodySelection {
    int64_t message_id = 0;
    bool standalone = false;
    size_t anchor = 0, focus = 0;
    bool dragging = false;  // the primary button is held since the press
};

// One line of the AI conversation.
struct AiChatEntry {
    enum class Kind : uint8_t { User = 0, Assistant = 1, Tool = 2, Error = 3 } kind = Kind::User;
    std::string text;
};

// The running agent: its events, its child (for Stop) and whether it is
// Codex, which a Session id it sends belongs to.
struct AiRun {
    AiEventReceiver events;
    std::shared_ptr<AgentChild> child;
    bool codex = false;
};

struct App {
    std::unique_ptr<EnginePort> engine;
    Settings settings;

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
    bool favorites_open = true;                       // the folder pane's Favorites section; not saved
    std::set<ListGroup> collapsed_groups;             // date groups folded to their heading; not saved
    std::optional<int64_t> reader_window_request;     // a message to show in a reader window of its own
    // The reader window's own copy of its message, taken from the main reader
    // once that shows it; shared so a body drawing it keeps it alive.
    std::shared_ptr<const MessageView> reader_window_view;
    std::optional<UndoSend> undo_send;
    std::shared_ptr<const std::vector<Contact>> contacts = std::make_shared<const std::vector<Contact>>();
    // `contacts` with its searched texts lower-cased, made anew only when the
    // list is replaced; read through folded_contacts().
    std::shared_ptr<const FoldedContacts> contact_folds;
    std::optional<std::pair<std::string, std::vector<HistoryEntry>>> sender_history, correspondence_view;
    std::optional<std::string> sender_history_request;
    DialogState dialogs;
    // Numbers the account editor's discovery and test requests; never repeats in a run.
    uint64_t request_counter = 0;
    // The clipboard's text, none when it holds none. Filled at start with the
    // desktop's clipboard reader; empty (tests): the editor's Paste does nothing.
    std::function<std::optional<std::string>()> read_clipboard_text;

    // [SECTION] the reader's switches (reader.h)
    std::set<int64_t> show_images_for;  // messages whose remote images the user allowed; only grows
    bool show_as_text = false;          // the text instead of the HTML view, for every message
    bool show_headers = false;          // the raw header block above every body
    // The trust answer for the shown message's sender (message id, trusted),
    // asked once per shown message and again after the sender is trusted.
    std::optional<std::pair<int64_t, bool>> sender_trust;
    // The text view's scroll offset per (message id, standalone window).
    std::map<std::pair<int64_t, bool>, float> body_scroll;
    BodySelection body_selection;
    // The message each text view (main pane, standalone window) showed last.
    std::array<int64_t, 2> body_scroll_shown{};
    // Opens a web or mail address the user clicked. Filled at start with the
    // desktop integration's opener; empty (tests, or before it exists): nothing opens.
    std::function<void(const std::string &)> open_url;

    std::optional<HtmlViewRequest> html_view_request;
    HtmlViewHost html_view;
    bool html_view_failed = false;
    bool drag_payload_held = false;  // a message or folder is being dragged

    std::optional<AiRun> ai_run;
    std::string ai_input;  // the AI panel's prompt box
    std::vector<AiChatEntry> ai_chat;
    std::optional<std::string> ai_session;
    bool ai_session_codex = false;

    // Asks the window loop for a frame; safe from any thread (the agent's
    // readers call it after each event). Empty in headless frames.
    std::function<void()> repaint;
    // The tray and the autostart entry; set by the window program, none in
    // headless frames (then a close exits and start-hidden is not honoured).
    DesktopPort *desktop = nullptr;

    // [SECTION] the message actions (message_menus.h, reader_actions)
    // The contacts window's editor: the card being edited (New → Contact…
    // sets an empty one; the contacts window draws it). None: no editor.
    std::optional<Contact> contact_edit;
    // The contacts window's search text; kept when the window closes, never stored.
    std::string contact_search;
    // The folder dialog of "Save as EML…" and "Save all"; set by the window
    // program. None (headless frames without a fake): nothing is chosen.
    FolderDialog *folder_dialog = nullptr;
    // The save dialog of an attachment's "Save as…"; set by the window
    // program. None (headless frames without a fake): nothing is chosen.
    SaveDialog *save_dialog = nullptr;

    // [SECTION] the attachment strip (attachment_strip.h)
    // The file prepared for dragging each attachment out, by (message id,
    // attachment index); none where preparing it failed, which is not tried
    // again while the program runs. Entries only accumulate.
    std::map<std::pair<int64_t, uint64_t>, std::optional<std::filesystem::path>> drag_out_files;
    // Drags files out of the window until the button is released and says
    // whether a target took them. Filled at start with the desktop's drag
    // source; empty (tests without a fake): no drag, the result is false.
    std::function<bool(const std::vector<std::filesystem::path> &)> drag_files_out;
    // The press that started a chip's drag out has been served; cleared once
    // the button is seen up, so one press starts one drag.
    bool chip_drag_served = false;

    std::vector<Toast> toasts;
    bool ai_panel_open = false, ai_focus_prompt = false, sender_pane_open = false;
    bool shortcuts_open = false, about_open = false, focus_search = false;

    // [SECTION] operations shared by the views
    // A new message from the account the view suggests, with its signature.
    void compose_new_message();
    // Wraps the draft in a new compose window (the newest last).
    void push_compose_window(Draft draft);
    // Shows the message in the reader and asks the engine for it; `now`
    // stamps the selection (the read mark counts from it).
    void select_message(int64_t id, UiClock::time_point now = UiClock::now());
    // A click on list row `index`: toggle while Ctrl is held, range while Shift.
    void select_rows(size_t index, bool toggle, bool range);
    // The signature a new message from the account carries; empty when the
    // outgoing template places it.
    std::string signature_for(int64_t account_id) const;
    // The ids the list commands act on.
    std::vector<int64_t> selected_ids() const;
    // `contacts` with its searched texts lower-cased (folded again only
    // after the list was replaced); held by the caller for its frame.
    std::shared_ptr<const FoldedContacts> folded_contacts();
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
