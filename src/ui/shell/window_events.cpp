// What the window does with each engine event: stale marks, kept answers of
// the current requests only, the account editor's discovery and test
// outcomes, notices, the undo-send state and correspondence.
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <variant>

#include "base/cert_detail.h"
#include "base/overload.h"
#include "base/text.h"
#include "base/utf8.h"
#include "ui/app/notices.h"
#include "ui/dialogs/account_editor.h"
#include "ui/kit/date_text.h"
#include "ui/reader/html_view.h"
#include "ui/shell/frame.h"

namespace corvid {
namespace {

// Applies one engine event to the App: take_event picks the branch by the event's type, and the
// longer cases have their own functions before it. Some events only mark the counts or the list as
// stale, others carry loaded data that is moved into the App. Answers that can come late are first
// compared with what the App waits for now, such as the list generation, the editor's request or
// the selected message, and are dropped when they no longer match. The handlers move out of the
// event, so its fields must be compared before they are handed on.
const char *const kAppPasswordHintBg =
    "Google не приема обикновената парола на акаунта. Нужна е „Парола за приложения“ (16 букви): натисни бутона "
    "„Създай парола за приложения“ по-горе, влез в Google, въведи име „Corvid Mail“ → Създай, копирай паролата и я "
    "постави в полето „Парола“ тук.";
const char *const kAppPasswordHintEn =
    "Google does not accept the account's normal password. An App Password (16 letters) is required: click \"Create "
    "an app password\" above, sign in to Google, enter the name \"Corvid Mail\" → Create, copy the password and "
    "paste it into the Password field here.";

bool contains(const std::string &hay, std::string_view needle) { return hay.find(needle) != std::string::npos; }

void sidebar_loaded(App &app, event::SidebarLoaded &e) {
    app.sidebar_accounts = std::move(e.accounts);
    app.sidebar_folders = std::move(e.folders);
    app.unread_inbox = e.unread_inbox;
    app.outbox_pending = e.outbox_pending;
    app.draft_count = e.drafts;
    using Kind = ListFilter::Kind;
    // Read before the filter can be replaced below, so both tests judge the view that was shown
    // when the counts arrived.
    const Kind kind = app.list_filter.kind;
    // The outbox and drafts views are rebuilt together with the counts.
    if (kind == Kind::Outbox || kind == Kind::LocalDrafts) app.list_dirty = true;
    // An empty folder list counts as "gone" too, since none_of is true for an empty range.
    if (kind == Kind::Folder && std::none_of(app.sidebar_folders.begin(), app.sidebar_folders.end(),
                                             [&](const Folder &f) { return f.id == app.list_filter.folder_id; })) {
        // The shown folder is gone: back to every inbox, the search text kept.
        app.list_filter = ListFilter::all_inboxes();
        app.list_dirty = true;
    }
}

void messages_loaded(App &app, event::MessagesLoaded &e) {
    // An answer to an older request would show a view the user has left.
    if (e.generation != app.list_generation) return;
    // The newest rows of a long list, sent ahead of the whole, fill an empty
    // list at once; a list already shown stays as it is until the whole
    // arrives, so that a reload never shortens it under the user.
    if (e.first_page && !app.rows.empty()) return;
    // The early first page and the whole list carry the same generation, so the whole passes the
    // tests above and replaces the page here.
    app.rows = std::move(e.rows);
    // Works on the rows just stored, so it has to follow the move; today's local day is passed in
    // with the sort setting.
    float_important_senders(app.rows, app.important_senders, app.settings.sort, local_day(wall_now()));
    if (app.selection.empty()) return;
    std::vector<int64_t> ids;
    ids.reserve(app.rows.size());
    for (const auto &r : app.rows) ids.push_back(r.id);
    // The rows stand in display order while binary_search needs ascending ids, hence the sorted
    // copy. With rows 7, 3, 5 and a selection of 3 and 9, the ids become 3, 5, 7 and only 3 stays
    // selected.
    std::sort(ids.begin(), ids.end());
    std::erase_if(app.selection, [&](int64_t id) { return !std::binary_search(ids.begin(), ids.end(), id); });
}

void settings_discovered(App &app, event::SettingsDiscovered &e) {
    AccountEditorState &ed = app.dialogs.editor;
    // The account is empty when nothing is being edited, and it is dereferenced below. An answer
    // to an older request must also leave the busy mark alone, because the newer request is still
    // running.
    if (!ed.account || e.request != ed.discovery_request) return;
    ed.busy = false;
    ed.details_shown = true;
    Account &a = *ed.account;
    if (!e.outcome) {
        // Without a discovery result the hosts are guessed from the text after the last @:
        // example.org gives imap.example.org and smtp.example.org. With no @ the whole text serves
        // as the domain. The kind, ports and security modes keep the values the editor already
        // had.
        const size_t at = a.email.rfind('@');
        const std::string domain = at == std::string::npos ? a.email : a.email.substr(at + 1);
        a.in_host = "imap." + domain;
        a.out_host = "smtp." + domain;
        a.username = a.email;
        ed.status_text = e.outcome.error();
        ed.status_is_error = true;
        return;
    }
    const ServerSettings &s = *e.outcome;
    a.kind = s.pop3 ? AccountKind::Pop3 : AccountKind::Imap;
    a.in_host = s.in_host, a.in_port = s.in_port, a.in_sec = s.in_sec;
    a.out_host = s.out_host, a.out_port = s.out_port, a.out_sec = s.out_sec;
    // A result without a user name means signing in with the full mail address.
    a.username = s.username.empty() ? a.email : s.username;
    ed.status_text = fmt::format("{} ({})", tr("Настройките са открити", "Settings found"), s.source);
    ed.status_is_error = false;
}

void connection_tested(App &app, event::ConnectionTested &e) {
    AccountEditorState &ed = app.dialogs.editor;
    // The same guard as for discovery, but against the test's own request, so the two kinds of
    // answer are matched separately.
    if (!ed.account || e.request != ed.test_request) return;
    ed.busy = false;
    if (!e.outcome) {
        auto [plain, cert] = split_cert_detail(e.outcome.error());
        // The failing side is told by the start of the error text alone: "SMTP" means the outgoing
        // server, anything else the incoming one. The text has to be tested before it is moved
        // into the status below.
        ed.certificate_incoming = !plain.starts_with("SMTP");
        ed.certificate = std::move(cert);
        // The signs are looked for in the server's words, not in the certificate's names.
        const std::string lower = ascii_lower(plain);
        // These signs lead to the App Password hint for every account; the needles are lower case
        // because the text was lowered.
        bool hint = contains(lower, "application-specific password") || contains(lower, "185833") ||
                    contains(lower, "apppasswords");
        // A plain "wrong password" answer is ambiguous, so it brings up the hint only when the
        // account's address is a Google one. Other accounts see the server's own words.
        if (!hint && is_google_address(ed.account->email))
            hint = contains(lower, "authenticationfailed") || contains(lower, "invalid credentials") ||
                   contains(lower, "5.7.8") || contains(lower, "username and password not accepted");
        ed.status_text = hint ? tr(kAppPasswordHintBg, kAppPasswordHintEn) : std::move(plain);
        ed.status_is_error = true;
        // A failed test also cancels the save that waited for it; otherwise a later successful
        // test would save without being asked to.
        ed.save_after_test = false;
        return;
    }
    // Drops the certificate kept from an earlier failed test, which no longer describes this
    // connection.
    ed.certificate.reset();
    ed.status_text = tr("Връзката е успешна — входящ и изходящ сървър работят.",
                        "Connection OK — incoming and outgoing servers work.");
    ed.status_is_error = false;
    // Runs last, after the editor's status is complete, and only when the test was started as part
    // of a save.
    if (ed.save_after_test) finish_tested_save(app);
}

}  // namespace

void take_event(App &app, EngineEvent event, UiClock::time_point now) {
    std::visit(
        Overload{
            [&](event::FoldersChanged &) { app.counts_dirty = true; },
            [&](event::MessagesChanged &) { app.list_dirty = true; },
            [&](event::AccountsChanged &) { app.counts_dirty = true; },
            [&](event::SidebarLoaded &e) { sidebar_loaded(app, e); },
            [&](event::MessagesLoaded &e) { messages_loaded(app, e); },
            [&](event::OutboxLoaded &e) { app.outbox_items = std::move(e.items); },
            [&](event::DraftsLoaded &e) { app.local_drafts = std::move(e.drafts); },
            [&](event::MessageOpened &e) {
                // Only the message still selected: a late answer for one the user left is dropped.
                if (!e.view || !app.selected || *app.selected != e.view->id) return;
                // The id was compared before this move, which empties the event's view.
                app.reader_view = std::move(e.view);
                app.reader_error.reset();
                app.reader_loaded = true;
            },
            [&](event::MessageOpenFailed &e) {
                if (!app.selected || *app.selected != e.message_id) return;
                // A failure sets the loaded mark as well: it says that the answer came, not that
                // there is a message to show.
                app.reader_error = std::move(e.error);
                app.reader_loaded = true;
            },
            [&](event::SyncRunning &e) {
                if (e.running) {
                    // This set drives the spinner on the account's row, which account_marker puts
                    // before the warning and "off" markers.
                    app.checking_accounts.insert(e.account_id);
                } else {
                    app.checking_accounts.erase(e.account_id);
                }
            },
            [&](event::NewMail &) { app.list_dirty = true; },
            [&](event::SettingsDiscovered &e) { settings_discovered(app, e); },
            [&](event::ConnectionTested &e) { connection_tested(app, e); },
            [&](event::Queued &e) {
                // A deadline below 1 means there is nothing to undo, so a notice is enough.
                // Otherwise the new message takes the place of an earlier one in the single undo
                // slot.
                if (e.undo_deadline < 1) {
                    push_toast_text(app, tr("Писмото е планирано.", "Message scheduled."), false, now);
                } else {
                    app.undo_send = UndoSend{e.outbox_id, e.undo_deadline};
                }
            },
            [&](event::OpenDraft &e) {
                // The undo offer ends once a draft is opened for editing.
                app.undo_send.reset();
                app.push_compose_window(std::move(e.draft));
            },
            [&](event::ContactsLoaded &e) {
                // Compose windows that hold the old list keep it.
                app.contacts = std::make_shared<const std::vector<Contact>>(std::move(e.contacts));
            },
            [&](event::CorrespondenceLoaded &e) {
                // One event serves two views: an address the sender history asked for goes there
                // and settles the request, any other opens the correspondence view. The address is
                // compared before either branch moves it.
                if (app.sender_history_request && *app.sender_history_request == e.address) {
                    app.sender_history_request.reset();
                    app.sender_history.emplace(std::move(e.address), std::move(e.entries));
                } else {
                    app.correspondence_view.emplace(std::move(e.address), std::move(e.entries));
                }
            },
            [&](event::Info &e) {
                // The end of the undo offer is recognised by the exact wording in the current
                // language, so this text must stay equal to the one the notice carries. It is
                // compared before the next line moves it.
                if (e.text == tr("Писмото е изпратено.", "Message sent.")) app.undo_send.reset();
                push_toast(app, std::move(e.text), false, now);
            },
            [&](event::Error &e) { push_toast(app, std::move(e.text), true, now); },
            [&](event::PageResourceFetched &e) { take_page_resource(app, std::move(e)); },
        },
        event);
}

}  // namespace corvid
