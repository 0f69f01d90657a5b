// The frame's steps, in their fixed order. Steps that later work fills in
// are marked as hooks where they stand.
#include "ui/frame.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <variant>

#include <SDL_scancode.h>

#include "platform/desktop_signals.h"
#include "store/log.h"
#include "ui/help_windows.h"
#include "ui/notices.h"
#include "ui/outside.h"
#include "ui/overlays.h"
#include "ui/shortcuts.h"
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
        open_mailto(app, *url);
        out.raise = true;
    }
}

// The main window's keys of this frame. The SDL back end of this toolkit
// version reports keys by their SDL scan codes.
KeyFrame read_keys() {
    const ImGuiIO &io = ImGui::GetIO();
    KeyFrame k;
    k.ctrl = io.KeyCtrl;
    k.shift = io.KeyShift;
    const std::pair<Key, int> map[] = {
        {Key::N, SDL_SCANCODE_N},         {Key::R, SDL_SCANCODE_R},           {Key::F, SDL_SCANCODE_F},
        {Key::I, SDL_SCANCODE_I},         {Key::P, SDL_SCANCODE_P},           {Key::E, SDL_SCANCODE_E},
        {Key::Q, SDL_SCANCODE_Q},         {Key::U, SDL_SCANCODE_U},           {Key::A, SDL_SCANCODE_A},
        {Key::Insert, SDL_SCANCODE_INSERT}, {Key::Delete, SDL_SCANCODE_DELETE}, {Key::F5, SDL_SCANCODE_F5},
        {Key::F9, SDL_SCANCODE_F9},       {Key::Down, SDL_SCANCODE_DOWN},     {Key::Up, SDL_SCANCODE_UP},
        {Key::Escape, SDL_SCANCODE_ESCAPE},
    };
    for (const auto &[key, code] : map)
        if (ImGui::IsKeyPressed(code, true)) k.press(key);
    return k;
}

// The content of a compose window.
void compose_body(ComposeWindow &w, const std::string &title, bool native) {
    if (native) {
        // The window has no system title bar: its title and a close button head it.
        ImGui::TextUnformatted(title.c_str());
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 24);
        if (ImGui::SmallButton("\u2715")) w.closed = true;
        ImGui::Separator();
    }
    // Hook: the compose window's content comes with the compose subsystem.
}

// Step 26: the compose windows, each drawn in its own window, autosaved when due.
int draw_compose_windows(App &app, ChildWindows *children, bool embed, UiClock::time_point now) {
    int repaint = 0;
    // Taken out while drawn, so that anything drawn now can push new windows.
    std::vector<ComposeWindow> windows = std::exchange(app.compose_windows, {});
    for (auto &w : windows) {
        const std::string title = compose_title(w.draft);
        if (!embed && children && children->begin(w.number, title)) {
            compose_body(w, title, true);
            children->end();
            if (children->take_close(w.number)) w.closed = true;
        } else {
            const std::string id = title + fmt::format("###compose{}", w.number);
            ImGui::SetNextWindowSize(ImVec2(940, 720), ImGuiCond_FirstUseEver);
            ImGui::SetNextWindowSizeConstraints(ImVec2(560, 420), ImVec2(FLT_MAX, FLT_MAX));
            bool open = true;
            if (ImGui::Begin(id.c_str(), &open, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse))
                compose_body(w, title, false);
            ImGui::End();
            if (!open) w.closed = true;
        }
        if (autosave_compose(app, w, now)) repaint = 5000;
    }
    for (auto &w : app.compose_windows) windows.push_back(std::move(w));
    app.compose_windows = std::move(windows);
    drop_closed_compose(app);
    if (children) {
        std::vector<uint64_t> alive;
        for (const auto &w : app.compose_windows) alive.push_back(w.number);
        children->keep_only(alive);
    }
    return repaint;
}

}  // namespace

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
    // 1: the HTML-view request is cleared; the reader sets it again when it wants the view.
    app.html_view_request.reset();
    // 2: first-frame start-up.
    if (app.first_frame_pending) first_frame(app, out);
    // 3: engine events.
    for (auto &event : app.engine->drain_events()) take_event(app, std::move(event));
    // 4: the tray's code; 5: the pop-up's choice.
    if (const uint8_t code = TRAY_ACTION.exchange(0)) {
        if (apply_tray_code(app, code, DO_NOT_DISTURB.load()).close) out.close = true;
    }
    if (const int64_t id = POPUP_OPEN_ID.exchange(0)) {
        apply_popup_choice(app, id);
        out.raise = true;  // the pop-up stands for a user who wants the window
    }
    // 6: ipc.txt, at most every 700 ms.
    if (in.ipc_woken) app.ipc_wake_pending = true;
    int ipc_wait = 0;
    if (look_at_ipc(app, in.now, ipc_wait)) out.raise = true;
    repaint_within(ipc_wait);
    // 7, 8: delayed reloads.
    if (serve_reloads(app, in.now)) repaint_within(260);
    // 9: close request. Without a tray icon a hidden window could not come back, so a close exits.
    if (in.close_requested && !app.exiting) app.exiting = true;
    // 10: exit: open compose drafts are saved first.
    if (app.exiting) {
        save_all_compose(app, in.now);
        out.close = true;
    }
    // 11: title and tray.
    if (app.unread_inbox != app.shown_unread || app.settings.dnd != app.shown_dnd) {
        app.shown_unread = app.unread_inbox;
        app.shown_dnd = app.settings.dnd;
        out.title = window_title(app.unread_inbox);
    }
    // 12: resize edges.
    resize_window_edges(in.size, in.maximized);
    // 13-15: panels, with the agent run's events between the left panels and the right pane.
    MenuServices menu{state.save_dialog, std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())};
    PanelBodies bodies;
    bodies.top_bar = [&](ImVec2 min, ImVec2 max) {
        const TopBarResult r = show_top_bar(app, state.top_bar, menu, min, max, in.now);
        repaint_within(r.repaint_ms);
        // Exit: `exiting` is set; the next frame saves the compose drafts and closes.
        if (r.close) repaint_within(1);
    };
    bodies.toolbar = [&](ImVec2 min, ImVec2 max) { show_toolbar_panel(app, min, max); };
    bodies.sidebar = [&](ImVec2 min, ImVec2 max) { show_sidebar_panel(app, min, max); };
    bodies.toggles = [&](ImVec2 min, ImVec2 max) { repaint_within(show_pane_toggles(app, min, max)); };
    bodies.between = [&] { drain_ai_events(app); };
    draw_main_panels(app, state.widths, in.size, bodies);
    // 16: dropped files.
    take_dropped_files(app, in.dropped);
    // 17: a drag payload nobody took is dropped when the button is released.
    if (app.drag_payload_held && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) app.drag_payload_held = false;
    // 18: screenshot mode.
    if (in.shot.shot) {
        ShotView view;
        view.all_inboxes_shown = app.list_filter.kind == ListFilter::Kind::AllInboxes;
        view.ai_panel_open = app.ai_panel_open;
        view.message_selected = app.selected.has_value();
        view.list_empty = app.rows.empty();
        view.settings_open = app.dialogs.settings_open;
        view.account_editor_open = app.dialogs.editor.account.has_value();
        view.compose_open = !app.compose_windows.empty();
        const ShotActions a = shot_step(in.shot, state.shot, view, ms_of(in.now));
        out.maximize = a.maximize;
        out.log_position = a.log_position;
        out.embed_children = a.embed;
        if (a.open_ai) app.ai_panel_open = app.ai_focus_prompt = true;
        if (a.open_folder) app.open_list_view(ListFilter::folder(*a.open_folder));
        if (a.open_first_message) {
            app.selection = {app.rows.front().id};
            app.anchor = 0;
            app.select_message(app.rows.front().id);
        }
        if (a.open_settings) {
            open_settings_editor(app.dialogs, app.settings);
            app.dialogs.settings_tab = a.settings_tab;
        }
        if (a.open_account) open_account_editor(app.dialogs, std::nullopt);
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
    // 19: keyboard shortcuts, only while no widget holds the keyboard and no dialog is open.
    const bool widget_focus = ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive();
    if (shortcuts_allowed(app, widget_focus)) {
        const ShortcutOutcome s = run_shortcuts(app, read_keys(), in.now);
        // Hooks: reply, reply all, forward and printing belong to the reader.
        (void)s;
    }
    // 20: dialogs (hook: the dialogs host). 21: the help windows.
    show_help_windows(app);
    // 22: the outline.
    paint_window_outline(in.size, app.settings.dark, in.maximized);
    // 23-25: the HTML view, a mailto link clicked in it, its failure.
    const bool popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    place_html_view(app, html_view_may_show(app, popup_open), in.pixels_per_point);
    take_html_link(app);
    take_html_failure(app);
    // 26: compose windows.
    repaint_within(draw_compose_windows(app, state.children, in.shot.embed.has_value(), in.now));
    // 27: notices and the undo-send bar.
    expire_toasts(app, in.now);
    repaint_within(draw_overlays(app, in.size, std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())));
    return out;
}

}  // namespace corvid
