// The frame's steps, in their fixed order. Steps that later work fills in
// are marked as hooks where they stand.
#include "ui/shell/frame.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <variant>

#include <SDL_scancode.h>
#include <SDL_video.h>
#include <imgui_internal.h>

#include "base/local_time.h"
#include "platform/clipboard.h"
#include "platform/desktop_signals.h"
#include "platform/new_mail_alert.h"
#include "store/log.h"
#include "ui/ai/ai_panel.h"
#include "ui/ai/ai_run.h"
#include "ui/app/notices.h"
#include "ui/compose/body_editors.h"
#include "ui/compose/compose_drafts.h"
#include "ui/compose/compose_window.h"
#include "ui/dialogs/data_windows.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/fonts.h"
#include "ui/kit/menus.h"
#include "ui/kit/window_frame.h"
#include "ui/reader/html_view.h"
#include "ui/reader/reader.h"
#include "ui/reader/sender_pane.h"
#include "ui/shell/help_windows.h"
#include "ui/shell/outside.h"
#include "ui/shell/overlays.h"
#include "ui/shell/shortcuts.h"

namespace corvid {
namespace {

constexpr auto kReloadSpacing = std::chrono::milliseconds(250);

int64_t ms_of(UiClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Step 2: the start-up that waits for the first frame.
void first_frame(App &app, FrameOutput &out) {
    app.first_frame_pending = false;
    if (app.desktop) {
        // A tray the desktop can't show now: logged, and the program goes on without it.
        if (auto why = app.desktop->create_tray(app.settings.dnd)) write_log("tray: " + *why);
    }
    app.engine->start_background_work();
    app.engine->refresh_sidebar();
    app.engine->refresh_contacts();
    app.important_senders.clear();
    for (auto &a : app.engine->list_vips()) app.important_senders.insert(std::move(a));
    if (app.desktop && app.settings.autostart != app.desktop->autostart_enabled())
        app.desktop->set_autostart(app.settings.autostart);
    // A hidden window comes back only through the tray: without one shown, start-hidden is not honoured.
    if (app.hide_at_start && app.desktop && app.desktop->tray_shown() && MAIN_WINDOW.load() != 0) {
        out.hide = true;
        app.desktop->window_hidden(true);
    }
    app.hide_at_start = false;
    if (auto url = std::exchange(app.pending_mailto, std::nullopt)) {
        open_mailto(app, *url);
        out.raise = true;
        out.hide = false;
    }
}

// The main window's keys of this frame. The SDL back end of this toolkit
// version reports keys by their SDL scan codes. Only the list's Up and Down
// repeat while held: the toolkit times repeats by its frames, so a key
// released during one slow frame (opening a compose window, deleting) looks
// held, and every other shortcut would act twice for one press.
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
        if (ImGui::IsKeyPressed(code, key == Key::Down || key == Key::Up)) k.press(key);
    return k;
}

// The glyph cache and logo the compose windows share, made once in the
// window program (a GL context is current there, never in headless frames),
// and the clipboard's files for their paste shortcut.
void make_compose_assets(FrameState &state) {
    if (std::exchange(state.compose_assets_made, true) || !SDL_GL_GetCurrentContext()) return;
    state.emoji = std::make_unique<EmojiGlyphs>(system_fonts_dir(), upload_rgba_texture);
    state.compose.cells = state.emoji.get();
    state.compose.logo = upload_rgba_texture(company_logo_pixels().data(), kLogoWidth, kLogoHeight);
    if (!state.compose.paste_files) state.compose.paste_files = paste_clipboard_files;
}

// Step 26: the compose windows, each drawn in its own window, autosaved when due.
int draw_compose_windows(App &app, FrameState &state, bool embed, UiClock::time_point now) {
    int repaint = 0;
    const auto repaint_within = [&](int ms) {
        if (ms > 0 && (repaint == 0 || ms < repaint)) repaint = ms;
    };
    ChildWindows *children = state.children;
    if (!app.compose_windows.empty()) make_compose_assets(state);
    state.compose.open_files = state.open_dialog;
    const std::vector<Account> senders = sending_accounts(app.sidebar_accounts);
    // Held for the frame: an event that replaces the list cannot pull it away.
    // Folded only while a compose window can suggest from it.
    const std::shared_ptr<const FoldedContacts> contacts =
        app.compose_windows.empty() ? nullptr : app.folded_contacts();
    // Taken out while drawn, so that anything drawn now can push new windows.
    std::vector<ComposeWindow> windows = std::exchange(app.compose_windows, {});
    for (auto &w : windows) {
        const std::string title = compose_title(w.draft);
        const ChildKey key{ChildKind::Compose, w.number};
        ComposeFrameInput input;
        if (!embed && children && children->begin(key, title, ChildSize{ImVec2(940, 720), ImVec2(560, 420)})) {
            input.close_requested = children->take_close(key);
            input.dropped = children->take_dropped(key);
            input.drag_hover = children->drag_hover(key);
            repaint_within(show_compose_window(w, app, title, senders, *contacts, input, state.compose, now));
            children->end();
        } else {
            const std::string id = title + fmt::format("###compose{}", w.number);
            ImGui::SetNextWindowSize(ImVec2(940, 720), ImGuiCond_FirstUseEver);
            ImGui::SetNextWindowSizeConstraints(ImVec2(560, 420), ImVec2(FLT_MAX, FLT_MAX));
            bool open = true;
            if (ImGui::Begin(id.c_str(), &open, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse)) {
                input.close_requested = !open;
                input.embedded = true;
                repaint_within(show_compose_window(w, app, title, senders, *contacts, input, state.compose, now));
            } else if (!open) {
                input.close_requested = true;
                input.embedded = true;
                repaint_within(show_compose_window(w, app, title, senders, *contacts, input, state.compose, now));
            }
            ImGui::End();
        }
        if (autosave_compose(app, w, now)) repaint_within(5000);
    }
    for (auto &w : app.compose_windows) windows.push_back(std::move(w));
    app.compose_windows = std::move(windows);
    drop_closed_compose(app);
    if (children) {
        std::vector<uint64_t> alive;
        for (const auto &w : app.compose_windows) alive.push_back(w.number);
        children->keep_only(ChildKind::Compose, alive);
    }
    return repaint;
}

// Whether a menu, pop-up or hover text appeared in this frame: the toolkit
// sizes such a window in its first frame and shows it only from the next.
bool popup_appearing() {
    for (const ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && w->Hidden && (w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) != 0)
            return true;
    return false;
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
    // The look and the zoom follow the settings (the View menu changes them).
    if (app.settings.dark != state.theme.dark || theme_zoom(app.settings.font_scale) != state.theme.zoom)
        out.zoom_changed = apply_theme(ImGui::GetStyle(), state.theme, app.settings.dark, app.settings.font_scale);
    // The time-zone rules are read once per frame (the date groups convert every row).
    refresh_time_zone();
    // Escape closes the open menus before any is drawn, and then does nothing else.
    const bool escape_closed_menus = close_menus_on_escape();
    // 1: the HTML-view request is cleared; the reader sets it again when it wants the view.
    app.html_view_request.reset();
    // While the HTML view has failed, the reader shows every body as text.
    if (app.html_view_failed) app.show_as_text = true;
    // 2: first-frame start-up.
    if (app.first_frame_pending) first_frame(app, out);
    // 3: engine events.
    for (auto &event : app.engine->drain_events()) take_event(app, std::move(event), in.now);
    // 4: the tray's code; 5: the pop-up's choice.
    if (const uint8_t code = TRAY_ACTION.exchange(0)) {
        if (apply_tray_code(app, code, DO_NOT_DISTURB.load()).close) out.close = true;
    }
    if (const int64_t id = POPUP_OPEN_ID.exchange(0)) {
        apply_popup_choice(app, id);
        out.raise = true;  // the pop-up stands for a user who wants the window
    }
    // A tray handler or the pop-up asked for the window from another thread.
    if (take_bring_forward()) out.raise = true;
    // 6: ipc.txt, at most every 700 ms.
    if (in.ipc_woken) app.ipc_wake_pending = true;
    int ipc_wait = 0;
    if (look_at_ipc(app, in.now, ipc_wait)) out.raise = true;
    repaint_within(ipc_wait);
    // 7, 8: delayed reloads.
    if (serve_reloads(app, in.now)) repaint_within(260);
    // 9: close request: hidden to the tray while the tray is shown; without
    // one a hidden window could not come back, so the close exits.
    if (in.close_requested && !app.exiting) {
        if (app.settings.close_to_tray && app.desktop && app.desktop->tray_shown()) {
            out.hide = true;
            app.desktop->window_hidden(true);
        } else {
            app.exiting = true;
        }
    }
    // 10: exit: open compose drafts are saved first, then the tray icon goes.
    if (app.exiting) {
        save_all_compose(app, in.now);
        if (app.desktop) app.desktop->remove_tray();
        out.close = true;
    }
    // 11: title and tray.
    if (app.unread_inbox != app.shown_unread || app.settings.dnd != app.shown_dnd) {
        app.shown_unread = app.unread_inbox;
        app.shown_dnd = app.settings.dnd;
        out.title = window_title(app.unread_inbox);
        if (app.desktop) app.desktop->update_tray(app.unread_inbox, app.settings.dnd);
    }
    // 12: resize edges.
    resize_window_edges(in.size, in.maximized);
    // 13-15: panels, with the agent run's events between the left panels and the right pane.
    MenuServices menu{state.save_dialog, std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()),
                      state.open_dialog};
    PanelBodies bodies;
    bodies.top_bar = [&](ImVec2 min, ImVec2 max) {
        const TopBarResult r = show_top_bar(app, state.top_bar, menu, min, max, in.now);
        repaint_within(r.repaint_ms);
        // Exit: `exiting` is set; the next frame saves the compose drafts and closes.
        if (r.close) repaint_within(1);
    };
    ShortcutOutcome actions;  // what the toolbar and the keys ask of the reader
    bodies.toolbar = [&](ImVec2 min, ImVec2 max) {
        const ToolbarResult r = show_toolbar(app, state.toolbar, min, max);
        repaint_within(r.repaint_ms);
        actions = r.actions;
    };
    bodies.sidebar = [&](ImVec2 min, ImVec2 max) {
        const SidebarResult r = show_sidebar_panel(app, state.sidebar, menu, min, max, in.now);
        repaint_within(r.repaint_ms);
        out.grabbing = r.grabbing;
        // Exit from the rail's More menu, as from the top bar's.
        if (r.close) repaint_within(1);
    };
    bodies.toggles = [&](ImVec2 min, ImVec2 max) { repaint_within(show_pane_toggles(app, min, max)); };
    bodies.between = [&] { drain_ai_events(app); };
    bodies.list = [&](ImVec2, ImVec2) { repaint_within(show_list_panel(app, state.list_panel)); };
    bodies.reader = [&](ImVec2 min, ImVec2 max) { repaint_within(show_reader_panel(app, min, max, in.now)); };
    bodies.ai = [&](ImVec2 min, ImVec2 max) { repaint_within(ai_panel(app, min, max, in.now)); };
    bodies.sender = [&](ImVec2 min, ImVec2 max) { repaint_within(show_sender_panel(app, min, max, in.now)); };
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
        view.popup_window_exists = POPUP_WINDOW.load() != 0;
        const ShotActions a = shot_step(in.shot, state.shot, view, ms_of(in.now));
        out.maximize = a.maximize;
        out.log_position = a.log_position;
        if (a.show_popup)
            show_new_mail_alert(NewMailAlert{"demo@example.com", {{"Corvid Mail", "Тест на известието"}}, {*a.show_popup}, false});
        // The script's click; a failure to send it is not the script's concern.
        if (a.click_popup) (void)click_popup(POPUP_WINDOW.load());
        out.embed_children = a.embed;
        if (a.open_ai) {
            app.ai_panel_open = app.ai_focus_prompt = true;
            if (!a.ai_prompt.empty()) {
                app.ai_input = a.ai_prompt;
                start_ai_run(app);
            }
        }
        if (a.open_folder) app.open_list_view(ListFilter::folder(*a.open_folder));
        if (a.open_first_message) {
            app.selection = {app.rows.front().id};
            app.anchor = 0;
            app.select_message(app.rows.front().id, in.now);
        }
        if (a.open_settings) {
            open_settings(app);
            app.dialogs.settings_tab = settings_tab_from(a.settings_tab);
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
    // The HTML view's page holds the keyboard as a text field does.
    const bool widget_focus = ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive() || html_view_has_focus(app);
    if (shortcuts_allowed(app, widget_focus)) {
        KeyFrame keys = read_keys();
        if (escape_closed_menus) keys.pressed.reset(static_cast<size_t>(Key::Escape));
        const ShortcutOutcome s = run_shortcuts(app, keys, in.now);
        actions.reply |= s.reply, actions.reply_all |= s.reply_all, actions.forward |= s.forward;
        actions.print |= s.print;
    }
    if (actions.print && app.reader_view) print_message(*app.reader_view);
    if (actions.forward || actions.reply_all || actions.reply)
        open_reply_or_forward(app, !actions.forward && actions.reply_all, actions.forward);
    // 20: the dialogs.
    show_dialogs(app, data_window_bodies(FileDialogs{state.save_dialog, state.open_dialog}),
                 DialogWindows{state.children, in.shot.embed.has_value()});
    // 21: the help windows.
    show_help_windows(app);
    // 22: the outline.
    paint_window_outline(in.size, app.settings.dark, in.maximized);
    // 23-25: the HTML view, a mailto link clicked in it, its failure.
    // The page's own menu is no reason to hide the page.
    const bool popup_open = popup_open_besides_html_view();
    place_html_view(app, html_view_may_show(app, popup_open), in.pixels_per_point);
    take_html_link(app);
    take_html_failure(app);
    // 26: compose windows.
    repaint_within(draw_compose_windows(app, state, in.shot.embed.has_value(), in.now));
    // 27: notices and the undo-send bar.
    expire_toasts(app, in.now);
    repaint_within(draw_overlays(app, in.size, std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())));
    // An idle window would otherwise show a menu opened by a click only at
    // the next input (a pointer resting still never sends one).
    if (popup_appearing()) repaint_within(16);
    if (out.raise && app.desktop) app.desktop->window_hidden(false);
    return out;
}

}  // namespace corvid
