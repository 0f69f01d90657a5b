// The user's settings: one record, kept as one compact JSON document in the
// `settings` table under the key "app", and the two statements on that table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/sort_order.h"
#include "store/sqlite.h"

namespace corvid {

// The variant name ("DateDesc", "DateAsc", "From", "Subject", "Size").
std::string_view sort_order_name(SortOrder order);
// The variant of an exact name; nothing for any other text.
std::optional<SortOrder> sort_order_from_name(std::string_view name);

// Every user setting. Fields in document order; the initialisers are the
// defaults that a missing or unreadable document gives.
struct Settings {
    bool english = false;               // English interface texts instead of Bulgarian
    bool dark = true;                   // dark theme
    bool close_to_tray = true;          // the close button only hides the window
    bool autostart = false;             // start with the session
    bool start_hidden = false;          // start hidden in the notification area
    bool notify = true;                 // show the new-mail pop-up
    bool sound = true;                  // play the new-mail sound
    bool dnd = false;                   // do not disturb: no notifications
    uint32_t undo_secs = 10;            // undo-send window in seconds
    uint32_t initial_count = 1000;      // latest messages per folder taken on first sync
    uint32_t mark_read_secs = 1;        // seconds open in the reader before marked read
    SortOrder sort = SortOrder::DateDesc;  // order of the message list
    float left_w = 250.0f;              // width of the folder pane
    float reader_w = 560.0f;            // width of the reading pane
    float list_w = 440.0f;              // width of the message list
    float font_scale = 1.0f;            // interface scale
    bool check_attach_warning = true;   // warn about a mentioned but missing attachment
    bool offline = false;               // work offline: no server connections
    bool block_images = true;           // remote images only on request or for trusted senders
    bool spam_filter = true;            // the spam filter is on
    std::string html_template;          // HTML template of outgoing mail; empty: the built-in wrapper
    uint8_t ai_backend = 0;             // assistant agent: 0 Claude, 1 Codex
    bool always_read_receipt = false;   // request a read receipt in every new message
    bool delivery_receipt = true;       // request a delivery receipt when the server supports it
    std::vector<int64_t> account_order; // account ids in the user's order

    bool operator==(const Settings &) const = default;
};

// The stored document of a record. A float that is not finite is written as
// its field's default, so the document always reads back.
std::string write_settings_json(const Settings &settings);
// Reads a settings document strictly; any violation is an error (no partial record).
Result<Settings> read_settings_json(std::string_view text);

// The value of a settings row; nothing when there is no row or the read fails.
std::optional<std::string> get_setting(const DbLock &db, std::string_view key);
// Stores (inserts or replaces) a settings row; a failure is ignored.
void put_setting(const DbLock &db, std::string_view key, std::string_view value);
// The stored settings, or the defaults when there is no readable document.
Settings load_settings(const DbLock &db);
// Stores the settings document; a failure leaves the previous row.
void save_settings(const DbLock &db, const Settings &settings);

}  // namespace corvid
