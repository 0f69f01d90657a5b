// The events the engine sends to the user interface, and the channel that
// carries them: unbounded, many senders, one receiver that drains it each frame.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "autoconfig/server_settings.h"
#include "base/result.h"
#include "mime/message_view.h"
#include "store/accounts.h"
#include "store/contacts.h"
#include "store/drafts.h"
#include "store/folders.h"
#include "store/message_list.h"
#include "store/outbox.h"

namespace corvid {

// One kind of event each. They live in their own namespace because two of
// them, Info and Error, would otherwise meet the names of the library's own
// types.
namespace event {

// Folders, counts, the outbox or the drafts changed: the sidebar is stale.
struct FoldersChanged {};
// Message rows changed: the shown list is stale.
struct MessagesChanged {};
// Accounts changed (a sync pass ended, an account was saved or removed).
struct AccountsChanged {};

// The sidebar's data.
struct SidebarLoaded {
    std::vector<Account> accounts;
    std::vector<Folder> folders;
    int64_t unread_inbox = 0;
    int64_t outbox_pending = 0;
    int64_t drafts = 0;
};

// The rows of the list request numbered `generation`. A long list comes
// twice: first its newest rows alone (`first_page`), at once, then the whole.
struct MessagesLoaded {
    std::vector<MessageRow> rows;
    uint64_t generation = 0;
    bool first_page = false;
};

// The rows of the Outbox view.
struct OutboxLoaded {
    std::vector<OutboxItem> items;
};

// The rows of the Local drafts view.
struct DraftsLoaded {
    std::vector<Draft> drafts;
};

// The display model of an opened message (which carries its id).
struct MessageOpened {
    std::unique_ptr<MessageView> view;
};

// Opening message `message_id` failed with `error`.
struct MessageOpenFailed {
    std::string error;
    int64_t message_id = 0;
};

// The sync pass of an account started or ended.
struct SyncRunning {
    int64_t account_id = 0;
    bool running = false;
};

// New unread mail arrived in an inbox of `account` (its address): one
// (sender, subject) line and one id per new message.
struct NewMail {
    std::string account;
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<int64_t> ids;
};

// The outcome of a settings discovery for the editor's request `request`.
struct SettingsDiscovered {
    uint64_t request = 0;
    Result<ServerSettings> outcome = fail("");
};

// The outcome of an account connection test for the editor's request `request`.
struct ConnectionTested {
    uint64_t request = 0;
    Result<void> outcome;
};

// A message went into the outbox; `undo_deadline` is the Unix time until
// which it can be taken back, 0 when it was scheduled for a chosen time.
struct Queued {
    int64_t outbox_id = 0;
    int64_t undo_deadline = 0;
};

// A queued message was taken back: open a compose window on it.
struct OpenDraft {
    Draft draft;
};

// The contact list.
struct ContactsLoaded {
    std::vector<Contact> contacts;
};

// The messages exchanged with `address`.
struct CorrespondenceLoaded {
    std::string address;
    std::vector<HistoryEntry> entries;
};

// One remote resource of the HTML view's page numbered `page`: the body
// fetched from `url`, or none when the fetch failed or went over a limit.
struct PageResourceFetched {
    uint64_t page = 0;
    std::string url;
    std::optional<std::string> bytes;
};

// A result shown as a normal notice.
struct Info {
    std::string text;
};

// A failure shown as a red notice.
struct Error {
    std::string text;
};

}  // namespace event

using event::ConnectionTested;
using event::SettingsDiscovered;

// Every event; an event's index in this list is its kind's fixed number.
using EngineEvent =
    std::variant<event::FoldersChanged, event::MessagesChanged, event::AccountsChanged, event::SidebarLoaded,
                 event::MessagesLoaded, event::OutboxLoaded, event::DraftsLoaded, event::MessageOpened,
                 event::MessageOpenFailed, event::SyncRunning, event::NewMail, event::SettingsDiscovered,
                 event::ConnectionTested, event::Queued, event::OpenDraft, event::ContactsLoaded,
                 event::CorrespondenceLoaded, event::Info, event::Error, event::PageResourceFetched>;

class EventChannel {
public:
    // Queues an event; dropped when the receiver has gone.
    void send(EngineEvent event);
    // Every queued event, oldest first.
    std::vector<EngineEvent> drain();
    // The oldest queued event, if any, without waiting.
    std::optional<EngineEvent> try_take();
    // Waits up to `limit` for one event (for the companion and tests).
    std::optional<EngineEvent> wait_one(std::chrono::milliseconds limit);
    // The receiver is gone: later sends are dropped.
    void close();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<EngineEvent> queue_;
    bool closed_ = false;
};

// The receiving end of a channel. When it is dropped the channel closes, so
// events sent afterwards are discarded instead of piling up.
class EventReceiver {
public:
    explicit EventReceiver(std::shared_ptr<EventChannel> channel) : channel_(std::move(channel)) {}
    EventReceiver(EventReceiver &&) noexcept = default;
    EventReceiver &operator=(EventReceiver &&other) noexcept;
    EventReceiver(const EventReceiver &) = delete;
    EventReceiver &operator=(const EventReceiver &) = delete;
    ~EventReceiver();

    std::vector<EngineEvent> drain() { return channel_->drain(); }
    std::optional<EngineEvent> try_take() { return channel_->try_take(); }
    std::optional<EngineEvent> wait_one(std::chrono::milliseconds limit) { return channel_->wait_one(limit); }

private:
    std::shared_ptr<EventChannel> channel_;
};

}  // namespace corvid
