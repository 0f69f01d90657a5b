// The command file, the tray's code and the pop-up's choice.
#include "ui/shell/outside.h"

#include <charconv>

#include "base/utf8.h"
#include "platform/ipc.h"
#include "platform/mailto.h"

namespace corvid {
namespace {

// Turns requests from outside the window into changes of App. A command file's text is first
// parsed into one IpcAction, which then alters the list, the selection or the compose windows.
// look_at_ipc paces that path with the last check time and wake flag kept in App, so looks stay
// more than 700 ms apart. Tray codes and pop-up choices arrive as numbers and skip the parser.
constexpr auto kIpcSpacing = std::chrono::milliseconds(700);

// One signed 64-bit decimal number: an optional sign, then digits only.
std::optional<int64_t> parse_one_id(std::string_view s) {
    // from_chars accepts a minus but no plus, so the plus is dropped first: "+42" gives 42, while
    // "12,13" or a lone sign gives nothing.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    const std::string_view digits = s.front() == '-' ? s.substr(1) : s;
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Digits alone can still overflow: 9223372036854775808 is one past the largest value and gives
    // nothing.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The searches and id lists of another process apply to a message list; the
// Outbox and Local drafts views show none, so those switch to every inbox.
void leave_views_without_search(App &app) {
    using Kind = ListFilter::Kind;
    if (app.list_filter.kind == Kind::Outbox || app.list_filter.kind == Kind::LocalDrafts) {
        app.list_filter = ListFilter::all_inboxes();
        // The open message, its reader state and the rows belong to the view being left.
        app.selected.reset();
        app.reader_view.reset();
        app.reader_error.reset();
        app.reader_loaded = false;
        app.rows.clear();
    }
}

}  // namespace

IpcAction parse_ipc_text(std::string_view text) {
    const std::string_view t = trim_unicode(text);
    if (t.size() >= 7 && ascii_lower(t.substr(0, 7)) == "mailto:") return ipc::Mailto{std::string(t)};
    if (t == "refresh") return ipc::Refresh{};
    if (t.size() >= 12 && t.starts_with("show-search\t"))
        return ipc::ShowSearch{std::string(trim_unicode(t.substr(12)))};
    if (t.size() >= 9 && t.starts_with("show-ids\t")) {
        const std::string_view rest = t.substr(9);
        // "show-ids\tBills\t42" gives the title "Bills", the ids "42" and open_id 42;
        // "show-ids\t5,6" has no second tab, so it gives ids only and no open_id.
        const size_t tab = rest.find('\t');
        ipc::ShowIds s;
        if (tab == std::string_view::npos) {
            s.ids = std::string(trim_unicode(rest));
        } else {
            s.title = std::string(trim_unicode(rest.substr(0, tab)));
            s.ids = std::string(trim_unicode(rest.substr(tab + 1)));
        }
        s.open_id = parse_one_id(s.ids);
        return s;
    }
    // Empty or unknown text is not an error; it just brings the window forward.
    return ipc::Raise{};
}

bool apply_ipc_action(App &app, const IpcAction &action, UiClock::time_point now) {
    if (const auto *m = std::get_if<ipc::Mailto>(&action)) {
        open_mailto(app, m->url);
        return true;
    }
    if (std::holds_alternative<ipc::Refresh>(action)) {
        // Only marks the list and counts as out of date, and leaves the window where it is.
        app.list_dirty = app.counts_dirty = true;
        return false;
    }
    if (const auto *s = std::get_if<ipc::ShowSearch>(&action)) {
        leave_views_without_search(app);
        app.search_text = s->query;
        app.active_search = s->query;
        app.search_edited_at.reset();
        app.selection.clear();
        app.request_list(now);
        return true;
    }
    if (const auto *s = std::get_if<ipc::ShowIds>(&action)) {
        leave_views_without_search(app);
        app.search_text.clear();
        // The ids travel as a special search text, such as "ids:42|Bills", while the visible
        // search text is emptied.
        app.active_search = "ids:" + s->ids + "|" + s->title;
        app.search_edited_at.reset();
        app.selection.clear();
        app.request_list(now);
        if (s->open_id) app.select_message(*s->open_id);
        return true;
    }
    return true;
}

bool look_at_ipc(App &app, UiClock::time_point now, int &repaint_ms) {
    const auto since = now - app.last_ipc_check;
    if (since <= kIpcSpacing) {
        if (app.ipc_wake_pending) {
            // The look needs strictly more than 700 ms, and the cast drops fractions, hence the
            // extra millisecond: 250 ms after the last look the wait is 451. The pending flag
            // stays set for that later frame.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kIpcSpacing - since).count() + 1;
            repaint_ms = static_cast<int>(wait);
        }
        return false;
    }
    // The time is noted before the file is tried, so a look that finds nothing also starts a new
    // interval.
    app.last_ipc_check = now;
    app.ipc_wake_pending = false;
    if (app.data_folder.empty()) return false;
    const auto text = take_ipc_command(app.data_folder, app.unclaimed_ipc);
    if (!text) return false;
    return apply_ipc_action(app, parse_ipc_text(*text), now);
}

TrayOutcome apply_tray_code(App &app, uint8_t code, bool dnd) {
    TrayOutcome out;
    switch (code) {
        case 1: app.compose_new_message(); break;
        case 2: app.engine->check_all_now(); break;
        case 3:
            app.settings.dnd = dnd;
            app.engine->apply_settings(app.settings);
            break;
        case 4:
            // Exit sets both the lasting flag in App and the one-time outcome that closes the
            // window.
            app.exiting = true;
            out.close = true;
            break;
        default: break;
    }
    return out;
}

void apply_popup_choice(App &app, int64_t id) {
    if (id == 0) return;
    if (id == -1) {
        app.open_list_view(ListFilter::unread());
        return;
    }
    // The list view is opened before the message is selected, so the selection is made in the new
    // view.
    app.open_list_view(ListFilter::all_inboxes());
    app.select_message(id);
    // Its row may not be in the freshly requested list yet; the reader's timer still marks it read.
    app.read_marked = false;
}

void open_mailto(App &app, std::string_view url) {
    const MailtoRequest m = parse_mailto(url);
    Draft d;
    const auto senders = sending_accounts(app.sidebar_accounts);
    // With no account able to send, the draft still opens, with account 0.
    d.account_id = senders.empty() ? 0 : senders.front().id;
    d.to = m.to, d.cc = m.cc, d.bcc = m.bcc, d.subject = m.subject, d.body = m.body;
    app.push_compose_window(std::move(d));
}

}  // namespace corvid
