// The App's shared operations: compose windows, selection, deleting, views.
#include "ui/app/app.h"

#include <algorithm>

#include "base/text.h"
#include "outgoing/template.h"

namespace corvid {

// Builds the App and carries out the shared actions that change its state: composing, selecting,
// deleting and switching lists. Row clicks and deletion go through select_message once one message
// is to be shown; it empties the reader and asks the engine for that message. `selection` and
// `selected` hold message ids, while `anchor` is a row index and so has to be set anew when rows
// are removed.
std::vector<Account> sending_accounts(const std::vector<Account> &accounts) {
    std::vector<Account> out;
    for (const auto &a : accounts)
        if (a.kind != AccountKind::Local) out.push_back(a);
    return out;
}

App init_app(std::unique_ptr<EnginePort> engine, std::optional<std::string> mailto, bool tray,
             UiClock::time_point now) {
    App app;
    // Read before the move on the next line, which leaves `engine` null.
    app.settings = engine->settings();
    app.engine = std::move(engine);
    // Five seconds in the past, so the spacing of reloads does not hold back the first ones.
    app.list_requested_at = now - std::chrono::seconds(5);
    app.last_sidebar_reload = now - std::chrono::seconds(5);
    app.last_ipc_check = now;
    app.selected_at = now;
    app.pending_mailto = std::move(mailto);
    app.hide_at_start = tray || app.settings.start_hidden;
    return app;
}

std::string App::signature_for(int64_t account_id) const {
    // A template with this marker places the signature itself; adding it to the body too would
    // show it twice.
    if (html_template().find("<!--signature-->") != std::string::npos) return {};
    for (const auto &a : sidebar_accounts)
        if (a.id == account_id) return a.signature;
    // Also reached with id 0, which compose_new_message passes when no account can send.
    return {};
}

void App::compose_new_message() {
    std::optional<int64_t> candidate;
    if (list_filter.kind == ListFilter::Kind::Folder) {
        for (const auto &f : sidebar_folders)
            if (f.id == list_filter.folder_id) candidate = f.account_id;
    }
    int64_t account = 0;
    // The open folder's account wins unless it is local; a local folder, a folder not in the
    // sidebar or any other view falls back to the first sending account, and to 0 when there is
    // none.
    const auto it = std::find_if(sidebar_accounts.begin(), sidebar_accounts.end(), [&](const Account &a) {
        return candidate && a.id == *candidate && a.kind != AccountKind::Local;
    });
    if (it != sidebar_accounts.end()) {
        account = it->id;
    } else if (auto senders = sending_accounts(sidebar_accounts); !senders.empty()) {
        account = senders.front().id;
    }
    Draft draft;
    draft.account_id = account;
    if (const std::string sig = signature_for(account); !sig.empty()) draft.body = "\n\n-- \n" + sig;
    push_compose_window(std::move(draft));
}

void App::push_compose_window(Draft draft) {
    // Only a draft not stored yet takes the setting; a stored one keeps its own choice.
    if (draft.id == 0 && settings.always_read_receipt) draft.read_receipt = true;
    ComposeWindow w;
    // Either copy row shown when it holds text: a reply to all or a mailto
    // link never copies someone the user cannot see.
    w.show_cc_bcc = !draft.cc.empty() || !draft.bcc.empty();
    w.focus_body = !draft.to.empty();
    // Moved last, because the lines above still read its fields.
    w.draft = std::move(draft);
    w.last_save = UiClock::now();
    w.number = next_compose_number++;
    compose_windows.push_back(std::move(w));
}

void App::select_message(int64_t id, UiClock::time_point now) {
    // A message still loading is requested again; one already loaded keeps its reader contents.
    if (selected == id && reader_loaded) return;
    selected = id;
    reader_loaded = false;
    reader_error.reset();
    reader_view.reset();
    selected_at = now;
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const MessageRow &r) { return r.id == id; });
    // A message that is not in the list is never marked read by the timer.
    read_marked = row == rows.end() || row->seen;
    engine->open_message(id);
}

void App::select_rows(size_t index, bool toggle, bool range) {
    if (index >= rows.size()) return;
    if (range) {
        // A kept anchor may lie past a shorter reloaded list: the range then ends at the last row.
        const size_t from = std::min(anchor.value_or(index), rows.size() - 1);
        const size_t lo = std::min(from, index), hi = std::max(from, index);
        selection.clear();
        // The anchor stays put, so later ranges start from the same row: with anchor 2, a click on
        // row 5 selects 2 to 5, and then one on row 0 selects 0 to 2.
        for (size_t i = lo; i <= hi; ++i) selection.push_back(rows[i].id);
        if (selection.size() == 1) select_message(selection.front());
        return;
    }
    const int64_t id = rows[index].id;
    if (toggle) {
        const auto it = std::find(selection.begin(), selection.end(), id);
        if (it != selection.end()) {
            selection.erase(it);
        } else {
            selection.push_back(id);
        }
        anchor = index;
        // With none or several chosen, the reader keeps the message it has.
        if (selection.size() == 1) select_message(selection.front());
        return;
    }
    selection = {id};
    anchor = index;
    select_message(id);
}

std::shared_ptr<const FoldedContacts> App::folded_contacts() {
    // The held folds are handed in and stored back, so an unchanged `contacts` pointer costs no
    // new folding.
    contact_folds = folds_of(std::move(contact_folds), contacts);
    return contact_folds;
}

std::vector<int64_t> App::selected_ids() const {
    if (!selection.empty()) return selection;
    if (selected) return {*selected};
    return {};
}

void App::delete_selected(bool permanently) {
    const std::vector<int64_t> ids = selected_ids();
    if (ids.empty()) return;
    const auto chosen = [&](int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    std::optional<int64_t> next;
    const auto first = std::find_if(rows.begin(), rows.end(), [&](const MessageRow &r) { return chosen(r.id); });
    if (first != rows.end()) {
        // The next message is the first unchosen row after the first chosen one: of rows 1 2 3 4 5
        // with 2 and 4 chosen, it is 3. When only chosen rows follow, nothing is selected
        // afterwards.
        const auto after = std::find_if(first, rows.end(), [&](const MessageRow &r) { return !chosen(r.id); });
        if (after != rows.end()) next = after->id;
    }
    std::erase_if(rows, [&](const MessageRow &r) { return chosen(r.id); });
    engine->delete_messages(ids, permanently);
    selection.clear();
    reader_loaded = false;
    reader_error.reset();
    reader_view.reset();
    selected.reset();
    if (next && !rows.empty()) {
        // Looked up after the removal, which shifts the rows: in that example message 3 moves from
        // index 2 to 1.
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const MessageRow &r) { return r.id == *next; });
        selection = {*next};
        anchor = static_cast<size_t>(it - rows.begin());
        select_message(*next);
    }
}

void App::request_list(UiClock::time_point now) {
    // Raised before the call, so each request carries a number of its own, the first one 1.
    ++list_generation;
    engine->refresh_list(list_generation, list_filter, active_search, settings.sort);
    list_requested_at = now;
    list_dirty = false;
}

void App::reload_important_senders() {
    important_senders.clear();
    for (auto &a : engine->list_vips()) important_senders.insert(std::move(a));
}

void App::open_list_view(ListFilter filter) {
    // The folder id counts only between two folder views.
    const bool same = filter.kind == list_filter.kind &&
                      (filter.kind != ListFilter::Kind::Folder || filter.folder_id == list_filter.folder_id);
    // Choosing the current view again during a search goes on, which ends the search.
    if (same && active_search.empty()) return;
    list_filter = filter;
    search_text.clear();
    active_search.clear();
    selection.clear();
    anchor.reset();
    rows.clear();
    request_list(UiClock::now());
}

}  // namespace corvid
