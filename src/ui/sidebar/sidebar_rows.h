// The rows of the folder pane: the collapsible header (Favorites and every
// account), the account row with its menu, and the sidebar row of a view or
// folder, with what dropping an account, a folder or messages on them does.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/accounts.h"
#include "store/folders.h"
#include "store/message_list.h"
#include "ui/app/app.h"
#include "ui/app/desktop_port.h"

namespace corvid {

// What a row reported in one frame.
struct RowResponse {
    ImGuiID id = 0;  // the row's identity; its context menu lives under it
    ImRect rect;
    bool hovered = false;        // pointer over it and no other item dragged
    bool inside = false;         // pointer inside, also while something is dragged
    bool clicked = false;        // primary click without a drag, or keyboard activation
    bool right_clicked = false;  // secondary button released over it
    bool drag_started = false;   // it became a drag source in this frame
    bool dragging = false;       // it is the drag source (from its start on)
    bool keyboard_focused = false;  // it holds the keyboard focus, the ring shown
};

// The per-frame context the sidebar's rows share.
struct SidebarFrame {
    App &app;
    UiClock::time_point now;     // the frame's time (the spinner turns with it)
    MenuServices *menu = nullptr;  // the folder menu's file dialogs
    int repaint_ms = 0;  // the soonest repaint a row asked for; 0: none
    void repaint_within(int ms) {
        if (ms > 0 && (repaint_ms == 0 || ms < repaint_ms)) repaint_ms = ms;
    }
};

// An identity made of a section name and a number (a folder or account id,
// or a view kind), never of a label: a favourite appears twice and folder
// names repeat across accounts.
ImGuiID sidebar_row_id(const char *section, int64_t key);

// A row that can be dragged: the payload kind (drag_payloads.h) and the id it carries.
struct DragSource {
    const char *type = nullptr;
    int64_t id = 0;
};

// [SECTION] header row
// The 28-point collapsible heading: chevron, avatar (with an address, also an
// empty one) or glyph, and the label cut to the row's width less 80, and
// further so that it ends 6 points before a marker `marker_width` wide
// right-aligned 10 points left of the row's end. Senses clicks and is a stop
// of the Tab order; with `drag` it is also a drag source of that payload.
RowResponse show_header_row(ImGuiID id, char32_t glyph, std::string_view label, bool expanded,
                            std::optional<std::string_view> address, bool dark, std::optional<DragSource> drag = {},
                            float marker_width = 0);

// [SECTION] account order and the account row
// `accounts` stably ordered by the position of their ids in `order`;
// unlisted accounts follow in their given order.
std::vector<Account> ordered_accounts(const std::vector<Account> &accounts, const std::vector<int64_t> &order);
// The account order after `dragged` was dropped on `target`'s row (in its
// upper half when `upper`): every shown account's id, in shown order, with
// the dragged one placed before or after the target.
std::vector<int64_t> account_order_after_drop(const std::vector<Account> &shown, int64_t dragged, int64_t target,
                                              bool upper);

// Which status marker an account row shows at its right end.
enum class AccountMarker : uint8_t { None, Spinner, Warning, Off };
AccountMarker account_marker(const Account &account, bool checking);

// One account's row: collapse on click, reorder by dragging, a folder of the
// account dropped on it goes to the top level, the status marker, the
// tooltip and the account menu.
void show_account_row(SidebarFrame &f, const Account &account);
// The account menu's entries; runs the one chosen.
void show_account_menu(App &app, const Account &account);

// [SECTION] sidebar row
// Where a dragged folder would land relative to a folder row.
enum class DropZone : uint8_t { Before, Into, After };
// The zone of a pointer at `t` of the row's height (0 top, 1 bottom): below
// 0.3 Before, above 0.7 After, otherwise (bounds included) Into.
DropZone drop_zone_at(float t);

// What a sidebar row shows and opens.
struct SidebarRowItem {
    const char *section = "";  // with the folder id or the view kind, the row's identity
    char32_t icon = 0;
    std::string_view label;
    int64_t count = 0;  // a badge from 1 up
    bool emphasised = false;
    ListFilter filter;
    float indent = 0;
    std::optional<int64_t> folder;  // a folder row: dragged, and a drop target
};
RowResponse show_sidebar_row(SidebarFrame &f, const SidebarRowItem &item);

// A folder the server marks as not selectable: its name alone, muted, 26
// points high at `indent`; it senses hovering and the right button only, and
// is no stop of the Tab order.
RowResponse show_plain_folder_row(SidebarFrame &f, int64_t folder_id, std::string_view label, float indent);

// Folder `dragged` dropped on folder `target` in `zone`: refused with a
// notice across accounts or for the Inbox leaving its parent, ignored into
// itself or its own sub-folders, otherwise moved and, before or after the
// target, its new siblings renumbered 1..n.
void drop_folder(App &app, int64_t dragged, int64_t target, DropZone zone, UiClock::time_point now);
// Messages dropped on a folder: their rows leave the list at once, then the
// engine moves them.
void drop_messages(App &app, std::vector<int64_t> ids, int64_t target_folder);

}  // namespace corvid
