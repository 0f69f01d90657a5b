// The shortcut table.
#include "ui/shell/shortcuts.h"

#include <algorithm>

#include "ui/shell/top_bar.h"

namespace corvid {
namespace {

// The index of the selected message's row, if it is shown.
std::optional<size_t> selected_row(const App &app) {
    // With nothing selected there is no row to find, and the optional must not be read below.
    if (!app.selected) return std::nullopt;
    const auto it =
        std::find_if(app.rows.begin(), app.rows.end(), [&](const MessageRow &r) { return r.id == *app.selected; });
    // The selected id can be absent from the rows on show, so callers have to handle an empty
    // result as well as a found index.
    if (it == app.rows.end()) return std::nullopt;
    return static_cast<size_t>(it - app.rows.begin());
}

}  // namespace

// run_shortcuts does not repeat this test, so its caller has to ask first.
bool shortcuts_allowed(const App &app, bool widget_has_focus) {
    return !widget_has_focus && !app.dialogs.any_modal_open();
}

// Rows are tested one after another, so two keys pressed in one frame both act, in table order.
// Reply, forward and print are only reported in the outcome, and only while a reader view exists;
// the rest act on the app directly.
ShortcutOutcome run_shortcuts(App &app, const KeyFrame &k, UiClock::time_point now) {
    ShortcutOutcome out;
    if (k.ctrl) {
        if (k.was_pressed(Key::N)) app.compose_new_message();
        // Ctrl+Shift+R acts on the press like every other row, not while it is held.
        if (k.was_pressed(Key::R)) (k.shift ? out.reply_all : out.reply) = app.reader_view != nullptr;
        if (k.was_pressed(Key::F)) out.forward = app.reader_view != nullptr;
        if (k.was_pressed(Key::I)) toggle_ai_pane(app);
        if (k.was_pressed(Key::P)) out.print = app.reader_view != nullptr;
        if (k.was_pressed(Key::E)) app.focus_search = true;
        // An empty selection never reaches the engine; the same guard stands before the other
        // calls that take ids.
        if (k.was_pressed(Key::Q))
            if (auto ids = app.selected_ids(); !ids.empty()) app.engine->set_messages_flag(ids, "seen", true);
        if (k.was_pressed(Key::U))
            if (auto ids = app.selected_ids(); !ids.empty()) app.engine->set_messages_flag(ids, "seen", false);
    }
    if (k.was_pressed(Key::Insert)) {
        const auto row = selected_row(app);
        // The selected row decides for the whole selection: if it is unflagged, all ids get the
        // flag, and if it is flagged, all lose it. If its row is not shown, the flag is set.
        const bool on = row ? !app.rows[*row].flagged : true;
        if (auto ids = app.selected_ids(); !ids.empty()) app.engine->set_messages_flag(ids, "flag", on);
    }
    if (k.was_pressed(Key::Delete)) app.delete_selected(k.shift);
    if (k.was_pressed(Key::F5) || k.was_pressed(Key::F9)) app.engine->check_all_now();
    if (k.ctrl && k.was_pressed(Key::A)) {
        if (!k.shift) {
            app.selection.clear();
            for (const auto &r : app.rows) app.selection.push_back(r.id);
        } else if (auto ids = app.selected_ids(); !ids.empty()) {
            // Ctrl+Shift+A acts on the press, once, not every frame while it is held.
            app.engine->archive_messages(ids);
        }
    }
    // The empty check also protects size() - 1 below from wrapping round.
    if (!app.rows.empty() && (k.was_pressed(Key::Down) || k.was_pressed(Key::Up))) {
        const auto row = selected_row(app);
        // Without a selected row either arrow goes to row 0. Otherwise the target stops at the
        // ends: with 5 rows, Down on row 4 gives min(5, 4) = 4. If both arrows came in one frame,
        // Up would win, being worked out last.
        size_t target = 0;
        if (row && k.was_pressed(Key::Down)) target = std::min(*row + 1, app.rows.size() - 1);
        if (row && k.was_pressed(Key::Up)) target = *row == 0 ? 0 : *row - 1;
        app.select_rows(target, false, k.shift);
        app.scroll_to_selection = true;
    }
    // Text that was typed but not yet searched does not count; an active search is needed.
    if (k.was_pressed(Key::Escape) && !app.active_search.empty()) {
        app.search_text.clear();
        app.active_search.clear();
        // Dropping the edit time keeps search_step from treating an earlier edit as still waiting.
        app.search_edited_at.reset();
        app.request_list(now);
    }
    return out;
}

}  // namespace corvid
