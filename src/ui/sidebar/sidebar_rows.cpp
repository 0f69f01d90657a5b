// The folder pane's rows: allocation and input, painting, and the drops.
//
// Meanings built on purpose: a click is a press and release on the row
// without a drag; "hovered" is the toolkit's hover, false while another item
// is dragged; drop feedback uses the pointer-inside test, which stays true
// during a drag; a payload is read while hovering and taken in the frame the
// button is released.
#include "ui/sidebar/sidebar_rows.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/text.h"
#include "engine/folder_ops.h"
#include "store/folder_roles.h"
#include "ui/app/drag_payloads.h"
#include "ui/app/folder_tree.h"
#include "ui/app/notices.h"
#include "ui/kit/date_text.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/keyboard_focus.h"
#include "ui/kit/menus.h"
#include "ui/kit/theme.h"

namespace corvid {
namespace {

Rgba hover_fill(bool dark) { return dark ? rgb(0x2A2C31) : rgb(0xECECEF); }
Rgba selected_fill(bool dark) { return dark ? rgb(0xB85600) : rgb(0xFF861A); }
// The accent at about 35 %, given premultiplied.
Rgba drop_fill() { return straight_alpha(Rgba{90, 43, 0, 90}); }
constexpr Rgba kWhite{255, 255, 255, 255};

// Takes the full available width and `height` at the layout cursor under
// `id`, senses clicks, is a stop of the Tab order when `stop` and, with
// `drag`, becomes a drag source of it.
RowResponse allocate_row(ImGuiID id, float height, std::optional<DragSource> drag, bool stop = true) {
    RowResponse r;
    r.id = id;
    const float width = std::max(1.f, ImGui::GetContentRegionAvail().x);
    ImGui::PushOverrideID(id);
    const bool released = ImGui::InvisibleButton("##row", ImVec2(width, height));
    ImGui::PopID();
    if (stop) tab_stop();
    r.keyboard_focused = item_keyboard_focused();
    r.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    r.hovered = ImGui::IsItemHovered();
    r.inside = ImGui::IsMouseHoveringRect(r.rect.Min, r.rect.Max);
    r.clicked = clicked_without_drag(released);
    r.right_clicked = ImGui::IsMouseReleased(ImGuiMouseButton_Right) &&
                      ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
    // The rows draw their own floating labels, so the toolkit's tooltip is off.
    if (drag && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
        r.drag_started = ImGui::GetDragDropPayload() == nullptr;
        r.dragging = true;
        ImGui::SetDragDropPayload(drag->type, &drag->id, sizeof drag->id, ImGuiCond_Once);
        ImGui::EndDragDropSource();
    }
    return r;
}

// The payload under the pointer, when it is of `type` and carries an id.
std::optional<int64_t> held(const char *type) { return dragged_id(ImGui::GetDragDropPayload(), type); }

// The drop frame: the button went up with the pointer inside the row.
bool released_inside(const RowResponse &r) { return r.inside && ImGui::IsMouseReleased(ImGuiMouseButton_Left); }

// The payload was taken: no other target sees it in this frame.
void take_payload(App &app) {
    ImGui::ClearDragDrop();
    app.drag_payload_held = false;
}

const Folder *find_folder(const App &app, int64_t id) {
    for (const Folder &f : app.sidebar_folders)
        if (f.id == id) return &f;
    return nullptr;
}

// The icon glyph painted with its left edge at x, centred on cy.
void glyph_left(ImDrawList *d, float size, float x, float cy, Rgba colour, char32_t icon) {
    const IconText g = icon_text(icon);
    draw_text(d, g.font, size, ImVec2(x, cy), colour, g.text, TextAnchor::LeftCentre);
}

std::string account_label(const Account &a) {
    if (a.kind == AccountKind::Local || !a.name.empty()) return a.name;
    return a.email;
}

}  // namespace

ImGuiID sidebar_row_id(const char *section, int64_t key) {
    return ImHashData(&key, sizeof key, ImGui::GetID(section));
}

// [SECTION] header row

RowResponse show_header_row(ImGuiID id, char32_t glyph, std::string_view label, bool expanded,
                            std::optional<std::string_view> address, bool dark, std::optional<DragSource> drag,
                            float marker_width) {
    const RowResponse r = allocate_row(id, 28, drag);
    const Palette &p = palette(dark);
    ImDrawList *d = ImGui::GetWindowDrawList();
    const float left = r.rect.Min.x, mid = (r.rect.Min.y + r.rect.Max.y) / 2;
    if (r.hovered) d->AddRectFilled(r.rect.Min, r.rect.Max, to_imu32(hover_fill(dark)));
    icon_text(expanded ? U'\uE70D' : U'\uE76C').draw(d, 8, ImVec2(left + 12, mid), p.muted);
    if (address)
        paint_avatar(d, ImVec2(left + 32, mid), 9, label, *address);
    else
        icon_text(glyph).draw(d, 13, ImVec2(left + 32, mid), p.muted);
    if (!label.empty()) {
        ImFont *font = font_family(FontFamily::Proportional);
        const float room = marker_width > 0 ? std::min(r.rect.GetWidth() - 80, r.rect.GetWidth() - 46 - 10 - marker_width - 6)
                                            : r.rect.GetWidth() - 80;
        draw_text(d, font, 13, ImVec2(left + 46, mid), p.text, cut_to_width(font, 13, label, room), TextAnchor::LeftCentre);
    }
    if (r.keyboard_focused) paint_focus_ring(r.rect);
    return r;
}

// [SECTION] account order and the account row

std::vector<Account> ordered_accounts(const std::vector<Account> &accounts, const std::vector<int64_t> &order) {
    std::vector<Account> out = accounts;
    if (order.empty()) return out;
    const auto rank = [&](int64_t id) {
        return static_cast<size_t>(std::find(order.begin(), order.end(), id) - order.begin());
    };
    std::stable_sort(out.begin(), out.end(), [&](const Account &a, const Account &b) { return rank(a.id) < rank(b.id); });
    return out;
}

std::vector<int64_t> account_order_after_drop(const std::vector<Account> &shown, int64_t dragged, int64_t target,
                                              bool upper) {
    std::vector<int64_t> ids;
    for (const Account &a : shown)
        if (a.id != dragged) ids.push_back(a.id);
    const size_t i = static_cast<size_t>(std::find(ids.begin(), ids.end(), target) - ids.begin());
    const size_t at = std::min(upper ? i : i + 1, ids.size());
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), dragged);
    return ids;
}

AccountMarker account_marker(const Account &account, bool checking) {
    if (checking) return AccountMarker::Spinner;
    if (!account.last_error.empty() && account.enabled) return AccountMarker::Warning;
    if (account.kind != AccountKind::Local && !account.enabled) return AccountMarker::Off;
    return AccountMarker::None;
}

void show_account_menu(App &app, const Account &account) {
    const bool local = account.kind == AccountKind::Local;
    if (!local && show_menu_entry(U'\uE72C', tr("Провери сега", "Check now"), "", true))
        app.engine->wake_account(account.id);
    if (show_menu_entry(U'\uE8B7', tr("Нова папка…", "New folder…"), "", true))
        app.dialogs.folder_dialog = FolderNameDialog{std::nullopt, std::nullopt, "", account.id};
    if (!local && show_menu_entry(U'\uE713', tr("Настройки на акаунта…", "Account settings…"), "", true))
        open_account_editor(app.dialogs, account);
    ImGui::Separator();
    if (show_menu_entry(U'\uE74D', tr("Премахни акаунта…", "Remove account…"), "", true))
        app.dialogs.confirm = confirm::RemoveAccount{account.email, account.id};
}

void show_account_row(SidebarFrame &f, const Account &account) {
    App &app = f.app;
    const bool dark = app.settings.dark;
    const Palette &p = palette(dark);
    const bool local = account.kind == AccountKind::Local;
    const std::string label = account_label(account);
    const bool expanded = !app.collapsed_accounts.contains(account.id);
    const AccountMarker marker = account_marker(account, app.checking_accounts.contains(account.id));
    const std::string off = tr("изкл.", "off");
    // The label ends 6 points before the "off" marker; the spinner and the
    // warning glyph fit into the 80 points the row keeps anyway.
    const float marker_width =
        marker == AccountMarker::Off ? measure_text(font_family(FontFamily::Proportional), 11, off).x : 0;
    const RowResponse r = show_header_row(sidebar_row_id("account", account.id), U'\uE8B7', label, expanded,
                                          local ? std::nullopt : std::optional<std::string_view>(account.email), dark,
                                          DragSource{kAccountDragType, account.id}, marker_width);
    if (r.dragging) app.drag_payload_held = true;
    ImDrawList *d = ImGui::GetWindowDrawList();
    const float mid = (r.rect.Min.y + r.rect.Max.y) / 2, right = r.rect.Max.x;
    const ImGuiIO &io = ImGui::GetIO();
    // No pointer position, or one exactly on the middle, counts as the lower half.
    const bool upper = ImGui::IsMousePosValid() && io.MousePos.y < mid;

    // Another account dragged over: where it would go.
    if (r.inside) {
        if (const auto other = held(kAccountDragType)) {
            if (*other != account.id) {
                const float y0 = upper ? r.rect.Min.y : r.rect.Max.y - 2;
                d->AddRectFilled(ImVec2(r.rect.Min.x, y0), ImVec2(right, y0 + 2), to_imu32(kAccent));
            }
            if (released_inside(r)) {
                take_payload(app);
                if (*other != account.id) {
                    app.settings.account_order = account_order_after_drop(
                        ordered_accounts(app.sidebar_accounts, app.settings.account_order), *other, account.id, upper);
                    app.engine->apply_settings(app.settings);
                }
            }
        } else if (const auto folder_id = held(kFolderDragType)) {
            const Folder *folder = find_folder(app, *folder_id);
            const bool ours = folder && folder->account_id == account.id;
            if (ours) d->AddRectFilled(r.rect.Min, r.rect.Max, to_imu32(drop_fill()));
            if (released_inside(r)) {
                take_payload(app);
                if (ours) app.engine->move_folder(*folder_id, std::nullopt);
            }
        }
    }

    // The status marker at the right end.
    switch (marker) {
        case AccountMarker::Spinner: {
            const ImVec2 c(right - 16, mid);
            d->AddCircle(c, 5, to_imu32(p.muted), 0, 1.5f);
            const double angle = std::chrono::duration<double>(f.now.time_since_epoch()).count() * 6;
            d->AddLine(c, ImVec2(c.x + 5 * static_cast<float>(std::cos(angle)), c.y + 5 * static_cast<float>(std::sin(angle))),
                       to_imu32(kAccent), 2);
            f.repaint_within(60);
            break;
        }
        case AccountMarker::Warning: icon_text(U'\uE7BA').draw(d, 12, ImVec2(right - 16, mid), kErrorRed); break;
        case AccountMarker::Off:
            draw_text(d, font_family(FontFamily::Proportional), 11, ImVec2(right - 10, mid), p.muted, off,
                      TextAnchor::RightCentre);
            break;
        case AccountMarker::None: break;
    }

    if (r.hovered) {
        ImGui::BeginTooltip();
        text_label(account.email);
        if (!account.last_error.empty()) {
            text_label(account.last_error);
            text_label(tr("Десен бутон → Настройки на акаунта", "Right-click → Account settings"));
        }
        ImGui::EndTooltip();
    }

    if (r.clicked) {
        if (!app.collapsed_accounts.erase(account.id)) app.collapsed_accounts.insert(account.id);
    }
    ImGui::PushOverrideID(r.id);
    if (r.right_clicked) ImGui::OpenPopup("##account-menu");
    if (ImGui::BeginPopup("##account-menu")) {
        show_account_menu(app, Account(account));
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

// [SECTION] sidebar row

DropZone drop_zone_at(float t) {
    if (t < 0.3f) return DropZone::Before;
    if (t > 0.7f) return DropZone::After;
    return DropZone::Into;
}

RowResponse show_sidebar_row(SidebarFrame &f, const SidebarRowItem &item) {
    App &app = f.app;
    const bool dark = app.settings.dark;
    const Palette &p = palette(dark);
    const int64_t key = item.folder ? *item.folder : static_cast<int64_t>(item.filter.kind);
    const std::optional<DragSource> drag =
        item.folder ? std::optional<DragSource>(DragSource{kFolderDragType, *item.folder}) : std::nullopt;
    const RowResponse r = allocate_row(sidebar_row_id(item.section, key), 26, drag);
    if (r.dragging) app.drag_payload_held = true;

    // 1. Selected: the shown view, and no search result in its place.
    const bool selected = app.active_search.empty() && app.list_filter.kind == item.filter.kind &&
                          (item.filter.kind != ListFilter::Kind::Folder || app.list_filter.folder_id == item.filter.folder_id);

    // 3. Drop feedback, for a folder row only.
    std::optional<DropZone> zone;
    bool message_over = false;
    std::optional<int64_t> dragged_folder;
    if (item.folder && r.inside) {
        dragged_folder = held(kFolderDragType);
        if (dragged_folder && *dragged_folder != *item.folder) {
            const ImGuiIO &io = ImGui::GetIO();
            const float y = ImGui::IsMousePosValid() ? io.MousePos.y : (r.rect.Min.y + r.rect.Max.y) / 2;
            zone = drop_zone_at((y - r.rect.Min.y) / 26);
        }
        message_over = !message_drag_ids(ImGui::GetDragDropPayload()).empty();
    }

    // 4. Painting.
    ImDrawList *d = ImGui::GetWindowDrawList();
    const float cy = (r.rect.Min.y + r.rect.Max.y) / 2, right = r.rect.Max.x;
    if (message_over || zone == DropZone::Into)
        d->AddRectFilled(r.rect.Min, r.rect.Max, to_imu32(drop_fill()));
    else if (selected)
        d->AddRectFilled(r.rect.Min, r.rect.Max, to_imu32(selected_fill(dark)));
    else if (r.hovered)
        d->AddRectFilled(r.rect.Min, r.rect.Max, to_imu32(hover_fill(dark)));
    const float icon_x = r.rect.Min.x + 14 + item.indent;
    glyph_left(d, 13, icon_x, cy, selected ? kWhite : p.muted, item.icon);
    const bool strong = item.emphasised && item.count >= 1;
    ImFont *label_font = font_family(strong ? FontFamily::Bold : FontFamily::Proportional);
    const std::string label = cut_to_width(label_font, 13, item.label, right - icon_x - 68);
    if (!label.empty())
        draw_text(d, label_font, 13, ImVec2(icon_x + 22, cy), selected ? kWhite : p.text, label, TextAnchor::LeftCentre);
    if (item.count >= 1) {
        const std::string badge = (item.emphasised ? "+" : "") + std::to_string(item.count);
        const Rgba colour = selected ? kWhite : item.emphasised ? kAccent : p.muted;
        draw_text(d, font_family(item.emphasised ? FontFamily::Bold : FontFamily::Proportional), 12,
                  ImVec2(right - 10, cy), colour, badge, TextAnchor::RightCentre);
    }
    if (zone == DropZone::Before)
        d->AddRectFilled(r.rect.Min, ImVec2(right, r.rect.Min.y + 2), to_imu32(kAccent));
    else if (zone == DropZone::After)
        d->AddRectFilled(ImVec2(r.rect.Min.x, r.rect.Max.y - 2), r.rect.Max, to_imu32(kAccent));
    if (r.keyboard_focused) paint_focus_ring(r.rect);

    // 5. Click.
    if (r.clicked) app.open_list_view(item.filter);

    // 7, 8. The drops of this frame, each taking only its own kind.
    if (item.folder && released_inside(r)) {
        if (zone) {
            take_payload(app);
            drop_folder(app, *dragged_folder, *item.folder, *zone, f.now);
        } else if (auto ids = message_drag_ids(ImGui::GetDragDropPayload()); !ids.empty()) {
            take_payload(app);
            drop_messages(app, std::move(ids), *item.folder);
        }
    }
    return r;
}

RowResponse show_plain_folder_row(SidebarFrame &f, int64_t folder_id, std::string_view label, float indent) {
    const RowResponse r = allocate_row(sidebar_row_id("tree", folder_id), 26, std::nullopt, false);
    ImFont *font = font_family(FontFamily::Proportional);
    const float x = r.rect.Min.x + 14 + indent;
    draw_text(ImGui::GetWindowDrawList(), font, 13, ImVec2(x, (r.rect.Min.y + r.rect.Max.y) / 2),
              palette(f.app.settings.dark).muted, cut_to_width(font, 13, label, r.rect.Max.x - x), TextAnchor::LeftCentre);
    RowResponse out = r;
    out.clicked = false;  // not a view: nothing opens
    return out;
}

void drop_folder(App &app, int64_t dragged, int64_t target, DropZone zone, UiClock::time_point now) {
    const Folder *dp = find_folder(app, dragged);
    const Folder *tp = find_folder(app, target);
    if (!dp || !tp || dragged == target) return;
    // Copies: the engine calls below may not touch the sidebar's lists, but
    // nothing here should depend on that.
    const Folder d = *dp, t = *tp;
    if (d.account_id != t.account_id) {
        push_toast_text(app,
                        tr("Папките се местят само в рамките на един акаунт.",
                           "Folders can only be moved within one account."),
                        true, now);
        return;
    }
    // Into itself or one of its own sub-folders. A folder without a
    // delimiter has no sub-folders: a name that merely starts with its path
    // is a sibling.
    if (!d.delim.empty() && t.path.starts_with(d.path + d.delim)) return;
    const std::optional<std::string> parent = zone == DropZone::Into ? std::optional<std::string>(t.path)
                                                                     : parent_path_of(t.path, t.delim);
    if (parent_path_of(d.path, d.delim) != parent) {
        if (d.role == folder_role::kInbox) {
            push_toast_text(app, tr("„Входящи“ не може да се мести.", "Inbox cannot be moved."), true, now);
            return;
        }
        app.engine->move_folder(d.id, parent);
    }
    if (zone == DropZone::Into) return;
    // The new siblings as the pane shows them now (a move just started is not
    // in them yet), the dragged folder placed before or after the target.
    std::vector<int64_t> siblings;
    for (const Folder &f : build_folder_tree(app.sidebar_folders, t.account_id))
        if (f.id != d.id && parent_path_of(f.path, f.delim) == parent) siblings.push_back(f.id);
    size_t at = static_cast<size_t>(std::find(siblings.begin(), siblings.end(), t.id) - siblings.begin());
    if (zone == DropZone::After) ++at;
    at = std::min(at, siblings.size());
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), d.id);
    std::vector<std::pair<int64_t, int64_t>> orders;
    for (size_t i = 0; i < siblings.size(); ++i) orders.emplace_back(siblings[i], static_cast<int64_t>(i + 1));
    app.engine->reorder_folder(std::move(orders));
}

void drop_messages(App &app, std::vector<int64_t> ids, int64_t target_folder) {
    const std::unordered_set<int64_t> gone(ids.begin(), ids.end());
    std::erase_if(app.rows, [&](const MessageRow &row) { return gone.contains(row.id); });
    app.engine->move_messages(std::move(ids), target_folder);
}

}  // namespace corvid
