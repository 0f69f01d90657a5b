// The frame's steps, in their fixed order. Steps that later work fills in
// are marked as hooks where they stand.
#include "ui/frame.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <variant>

#include "store/log.h"
#include "ui/window_frame.h"

namespace corvid {
namespace {

constexpr auto kReloadSpacing = std::chrono::milliseconds(250);

int64_t ms_of(UiClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Step 2: the start-up that waits for the first frame.
void first_frame(App &app, FrameOutput &out) {
    app.first_frame_pending = false;
    // No tray on this desktop yet: the tray icon is left out.
    app.engine->start_background_work();
    app.engine->refresh_sidebar();
    app.engine->refresh_contacts();
    app.important_senders.clear();
    for (auto &a : app.engine->list_vips()) app.important_senders.insert(std::move(a));
    // Without a tray icon a hidden window could never be shown again: start-hidden is not honoured.
    app.hide_at_start = false;
    (void)out;
    if (auto url = std::exchange(app.pending_mailto, std::nullopt)) {
        // Hook: the compose window for a mailto: request comes with the desktop services.
        Draft d;
        const auto senders = sending_accounts(app.sidebar_accounts);
        d.account_id = senders.empty() ? 0 : senders.front().id;
        app.push_compose_window(std::move(d));
    }
}

}  // namespace

void take_event(App &app, EngineEvent event) {
    if (std::holds_alternative<event::FoldersChanged>(event) || std::holds_alternative<event::AccountsChanged>(event)) {
        app.counts_dirty = true;
    } else if (std::holds_alternative<event::MessagesChanged>(event) || std::holds_alternative<event::NewMail>(event)) {
        app.list_dirty = true;
    } else if (auto *sidebar = std::get_if<event::SidebarLoaded>(&event)) {
        app.sidebar_accounts = std::move(sidebar->accounts);
        app.sidebar_folders = std::move(sidebar->folders);
        app.unread_inbox = sidebar->unread_inbox;
        app.outbox_pending = sidebar->outbox_pending;
        app.draft_count = sidebar->drafts;
        using Kind = ListFilter::Kind;
        const Kind kind = app.list_filter.kind;
        // The outbox and drafts views are rebuilt together with the counts.
        if (kind == Kind::Outbox || kind == Kind::LocalDrafts) app.list_dirty = true;
        if (kind == Kind::Folder && std::none_of(app.sidebar_folders.begin(), app.sidebar_folders.end(), [&](auto &f) {
                return f.id == app.list_filter.folder_id;
            })) {
            // The shown folder is gone: back to every inbox, the search text kept.
            app.list_filter = ListFilter::all_inboxes();
            app.list_dirty = true;
        }
    } else if (auto *list = std::get_if<event::MessagesLoaded>(&event)) {
        // An answer to an older request would show a view the user has left.
        if (list->generation != app.list_generation) return;
        app.rows = std::move(list->rows);
        // Hook: important senders lead their date group once the list view orders them.
        std::set<int64_t> ids;
        for (const auto &r : app.rows) ids.insert(r.id);
        std::erase_if(app.selection, [&](int64_t id) { return !ids.contains(id); });
    }
}

std::string window_title(int64_t unread) {
    return unread < 1 ? "Corvid Mail Rivorovorori" : fmt::format("Corvid Mail Rivorovorori ({})", unread);
}

bool serve_reloads(App &app, UiClock::time_point now) {
    if (app.counts_dirty && now - app.last_sidebar_reload > kReloadSpacing) {
        app.counts_dirty = false;
        app.last_sidebar_reload = now;
        app.engine->refresh_sidebar();
    }
    if (app.list_dirty && now - app.list_requested_at > kReloadSpacing) app.request_list(now);
    return app.counts_dirty || app.list_dirty;
}

void take_dropped_files(App &app, const std::vector<std::filesystem::path> &dropped) {
    Draft d;
    for (const auto &p : dropped) {
        std::error_code ec;
        // Only regular files: not folders, and not symbolic links (symlink_status does not follow them).
        if (std::filesystem::symlink_status(p, ec).type() == std::filesystem::file_type::regular)
            d.attachments.push_back(p.string());
    }
    if (d.attachments.empty()) return;
    const auto senders = sending_accounts(app.sidebar_accounts);
    d.account_id = senders.empty() ? 0 : senders.front().id;
    if (const std::string sig = app.signature_for(d.account_id); !sig.empty()) d.body = "\n\n-- \n" + sig;
    app.push_compose_window(std::move(d));
}

FrameOutput update_frame(App &app, FrameState &state, const FrameInput &in) {
    FrameOutput out;
    const auto repaint_within = [&](int ms) {
        if (ms > 0 && (out.repaint_after_ms == 0 || ms < out.repaint_after_ms)) out.repaint_after_ms = ms;
    };
    clear_title_areas();
    // 1: the HTML-view request is cleared (hook: the reader sets it).
    // 2: first-frame start-up.
    if (app.first_frame_pending) first_frame(app, out);
    // 3: engine events (the other kinds are handled with the views that show them).
    for (auto &event : app.engine->drain_events()) take_event(app, std::move(event));
    // 4, 5: tray action and pop-up choice (hooks: no tray or pop-up on this desktop yet).
    // 6: ipc.txt (hook: outside commands).
    // 7, 8: delayed reloads.
    if (serve_reloads(app, in.now)) repaint_within(260);
    // 9: close request. Without a tray icon a hidden window could not come back, so a close exits.
    if (in.close_requested && !app.exiting) app.exiting = true;
    // 10: exit (hook: compose autosave lands with the compose windows).
    if (app.exiting) out.close = true;
    // 11: title and tray.
    if (app.unread_inbox != app.shown_unread || app.settings.dnd != app.shown_dnd) {
        app.shown_unread = app.unread_inbox;
        app.shown_dnd = app.settings.dnd;
        out.title = window_title(app.unread_inbox);
    }
    // 12: resize edges.
    resize_window_edges(in.size, in.maximized);
    // 13-15: panels (14: agent run events are a hook).
    draw_main_panels(app, state.widths, in.size);
    // 16: dropped files.
    take_dropped_files(app, in.dropped);
    // 17: drag payloads (hook: the sidebar and list start them).
    // 18: screenshot mode.
    if (in.shot.shot) {
        ShotView view;
        view.all_inboxes_shown = app.list_filter.kind == ListFilter::Kind::AllInboxes;
        view.ai_panel_open = app.ai_panel_open;
        view.message_selected = app.selected.has_value();
        view.list_empty = app.rows.empty();
        view.compose_open = !app.compose_windows.empty();
        const ShotActions a = shot_step(in.shot, state.shot, view, ms_of(in.now));
        out.maximize = a.maximize;
        out.log_position = a.log_position;
        if (a.open_ai) app.ai_panel_open = app.ai_focus_prompt = true;
        if (a.open_folder) app.open_list_view(ListFilter::folder(*a.open_folder));
        if (a.open_first_message) {
            app.selection = {app.rows.front().id};
            app.anchor = 0;
            app.select_message(app.rows.front().id);
        }
        if (a.open_compose) {
            Draft d;
            const auto senders = sending_accounts(app.sidebar_accounts);
            d.account_id = senders.empty() ? 0 : senders.front().id;
            d.to = "Мария Петрова <maria@example.com>";
            d.subject = "Среща в четвъртък";
            d.body = "Здравей,\n\nНека обсъдим \uE000плана\uE000, \uE001бюджета\uE001 и \uE002срока\uE002:\n"
                     "• първа точка\n• втора точка\n\nПоздрави 👍";
            app.push_compose_window(std::move(d));
        }
        out.capture_final = a.capture_final;
        out.capture_window = a.capture_window;
        if (a.quit) {
            app.exiting = true;
            out.close = true;
        }
        repaint_within(a.repaint_after_ms);
    }
    // 19-21: keyboard shortcuts, dialogs, help windows (hooks).
    // 22: the outline.
    paint_window_outline(in.size, app.settings.dark, in.maximized);
    // 23-27: HTML view, mailto links, its failures, compose windows, notices (hooks).
    return out;
}

}  // namespace corvid
