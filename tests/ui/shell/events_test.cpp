// The window's handling of engine events, as one table of cases: each sets
// up the App, hands it events in order and checks what changed.
#include <gtest/gtest.h>

#include <functional>

#include "base/cert_detail.h"
#include "base/text.h"
#include "recording_engine.h"
#include "ui/shell/frame.h"

namespace corvid {
namespace {

using test::RecordingEngine;

// Only the id is set: the list tests tell rows apart by id and count alone, so the other fields
// keep their defaults.
MessageRow row(int64_t id) {
    MessageRow r;
    r.id = id;
    return r;
}

// The view is built on the heap and moved into the event, since a unique_ptr cannot be copied.
// Only the id is filled in, because the handler compares it with the selected message to decide
// whether to keep the body.
EngineEvent opened(int64_t id) {
    auto v = std::make_unique<MessageView>();
    v->id = id;
    return event::MessageOpened{std::move(v)};
}

Folder folder(int64_t id) {
    Folder f;
    f.id = id;
    return f;
}

// One row of the table. The loop at the end of the test runs setup on a newly made App, feeds it
// what events returns, then calls check. A check may call take_event itself when it has to look at
// the state both before and after a further event. The initialisers below are positional, so the
// order of the fields matters.
struct Case {
    const char *name;
    std::function<void(App &)> setup;
    std::function<std::vector<EngineEvent>()> events;
    std::function<void(App &, RecordingEngine &)> check;
};

// The check compares the whole status text with this string, so it has to match the handler's
// English wording to the last character, including quotes, arrow and spaces. The adjacent literals
// join with nothing between them, which is why the first two pieces end in a space.
const std::string kHintEn =
    "Google does not accept the account's normal password. An App Password (16 letters) is required: click \"Create "
    "an app password\" above, sign in to Google, enter the name \"Corvid Mail\" → Create, copy the password and "
    "paste it into the Password field here.";

// An ASSERT that fails inside a check lambda returns from that lambda only, so the loop goes on to
// the next case and the language is still restored at the end.
TEST(WindowEvents, Table) {
    // The language is set by a free function and outlives each App, so the old value is kept here
    // and put back after the loop. The cases compare English texts and need it switched on first.
    const bool was_english = is_english();
    set_english(true);
    const Case cases[] = {
        {"change events only mark data stale", [](App &a) { a.list_dirty = a.counts_dirty = false; },
         [] {
             std::vector<EngineEvent> v;
             v.push_back(event::FoldersChanged{});
             v.push_back(event::NewMail{});
             return v;
         },
         [](App &a, RecordingEngine &e) {
             // Setup cleared both flags, so only the events can have set them. The empty e.lists
             // shows that handling an event asks the engine for no list; that is left to a later
             // serve_reloads.
             EXPECT_TRUE(a.counts_dirty && a.list_dirty);
             EXPECT_TRUE(e.lists.empty());
         }},
        {"generation 7 answered after 8 was asked is dropped", [](App &a) { a.list_generation = 8; },
         [] {
             std::vector<EngineEvent> v;
             // The answer carries 7 while the App waits for 8, so its single row must not reach
             // the list.
             v.push_back(event::MessagesLoaded{{row(1)}, 7});
             return v;
         },
         [](App &a, RecordingEngine &) {
             // recording_app starts with six rows, the first with id 10. Finding them unchanged
             // proves the late answer was ignored. ASSERT guards the indexing on the next line.
             ASSERT_EQ(a.rows.size(), 6u);
             EXPECT_EQ(a.rows[0].id, 10);
         }},
        {"the current answer replaces the rows and prunes the multi-selection",
         [](App &a) {
             a.list_generation = 8;
             // 99 is missing from the answer below. The ids are deliberately not in list order, so
             // the check can tell pruning from rebuilding the selection out of the rows.
             a.selection = {13, 99, 10};
             a.selected = 99;
         },
         [] {
             std::vector<EngineEvent> v;
             v.push_back(event::MessagesLoaded{{row(10), row(13)}, 8});
             return v;
         },
         [](App &a, RecordingEngine &) {
             EXPECT_EQ(a.rows.size(), 2u);
             // 99 is gone and 13 still precedes 10, although the rows arrive as 10, 13: pruning
             // keeps the order of selection.
             EXPECT_EQ(a.selection, (std::vector<int64_t>{13, 10}));
             // The single selected id is not pruned with the multi-selection: it stays 99 though
             // no row has that id now.
             EXPECT_EQ(a.selected, 99);
         }},
        {"a deleted folder falls back to All inboxes, search kept",
         [](App &a) {
             a.list_filter = ListFilter::folder(5);
             a.active_search = "q";
             // Cleared so that a true value in the check can only come from the event.
             a.list_dirty = false;
         },
         [] {
             std::vector<EngineEvent> v;
             // The list of folders holds 6 but not 5, which is how the App learns that the
             // filtered folder is gone. Of the numbers, 3 ends up in unread_inbox and 2 in
             // draft_count.
             v.push_back(event::SidebarLoaded{{}, {folder(6)}, 3, 1, 2});
             return v;
         },
         [](App &a, RecordingEngine &) {
             EXPECT_EQ(a.list_filter.kind, ListFilter::Kind::AllInboxes);
             EXPECT_TRUE(a.list_dirty);
             EXPECT_EQ(a.active_search, "q");
             EXPECT_EQ(a.unread_inbox, 3);
             EXPECT_EQ(a.draft_count, 2);
         }},
        {"the outbox view reloads with the counts",
         [](App &a) {
             a.list_filter = ListFilter::outbox();
             a.list_dirty = false;
         },
         [] {
             std::vector<EngineEvent> v;
             // Even an empty answer must mark the list stale while the outbox is shown. Setup
             // cleared the flag first.
             v.push_back(event::SidebarLoaded{});
             return v;
         },
         [](App &a, RecordingEngine &) { EXPECT_TRUE(a.list_dirty); }},
        {"a body for a message the user left is dropped",
         [](App &a) { a.selected = 6; },
         [] {
             std::vector<EngineEvent> v;
             // Both the body and the failure carry id 5 while 6 is selected, so each handler has
             // to compare ids by itself.
             v.push_back(opened(5));
             v.push_back(event::MessageOpenFailed{"gone", 5});
             return v;
         },
         [](App &a, RecordingEngine &) {
             EXPECT_FALSE(a.reader_view);
             EXPECT_FALSE(a.reader_error);
         }},
        {"the selected message's body and failure are kept",
         [](App &a) { a.selected = 6; },
         [] {
             std::vector<EngineEvent> v;
             // The failure has to come before the body, or there would be no error for the body to
             // clear.
             v.push_back(event::MessageOpenFailed{"gone", 6});
             v.push_back(opened(6));
             return v;
         },
         [](App &a, RecordingEngine &) {
             ASSERT_TRUE(a.reader_view);
             EXPECT_EQ(a.reader_view->id, 6);
             EXPECT_FALSE(a.reader_error);  // the body clears the earlier error
         }},
        {"sync running adds and removes the account", [](App &) {},
         [] {
             std::vector<EngineEvent> v;
             // Accounts are tracked by id: 3 and 4 start, then 3 finishes, which leaves {4}. One
             // account finishing must not end the mark of another.
             v.push_back(event::SyncRunning{3, true});
             v.push_back(event::SyncRunning{4, true});
             v.push_back(event::SyncRunning{3, false});
             return v;
         },
         [](App &a, RecordingEngine &) { EXPECT_EQ(a.checking_accounts, (std::set<int64_t>{4})); }},
        {"queued for later: a notice and no bar", [](App &) {},
         [] {
             std::vector<EngineEvent> v;
             // The zero in second place selects the path without an undo bar; the next case uses
             // 100 and 200 there and gets one.
             v.push_back(event::Queued{4, 0});
             return v;
         },
         [](App &a, RecordingEngine &) {
             EXPECT_FALSE(a.undo_send);
             ASSERT_EQ(a.toasts.size(), 1u);
             EXPECT_EQ(a.toasts[0].text, "Message scheduled.");
             EXPECT_FALSE(a.toasts[0].is_error);
         }},
        {"a second send replaces the bar; Message sent clears it", [](App &) {},
         [] {
             std::vector<EngineEvent> v;
             // There is a single undo_send slot, so the later message, 5, takes the place of 4.
             v.push_back(event::Queued{4, 100});
             v.push_back(event::Queued{5, 200});
             return v;
         },
         [](App &a, RecordingEngine &) {
             ASSERT_TRUE(a.undo_send);
             EXPECT_EQ(a.undo_send->outbox_id, 5);
             // Handed over here rather than in events, so that the bar can be seen standing first
             // and cleared afterwards.
             take_event(a, event::Info{"Message sent."});
             EXPECT_FALSE(a.undo_send);
             EXPECT_EQ(a.toasts.back().text, "Message sent.");
         }},
        {"in Bulgarian the English text does not clear the bar",
         [](App &a) { set_english(false), a.undo_send = UndoSend{1, 100}; },
         [] {
             std::vector<EngineEvent> v;
             // The bar is cleared by comparing the notice with the text in the current language.
             // Setup switched to Bulgarian, so the English wording is just another notice.
             v.push_back(event::Info{"Message sent."});
             return v;
         },
         [](App &a, RecordingEngine &) {
             EXPECT_TRUE(a.undo_send);
             take_event(a, event::Info{"Писмото е изпратено."});
             EXPECT_FALSE(a.undo_send);
             // The loop does not reset the language between cases, and later ones compare English
             // texts. The checks above are EXPECTs, so this line is reached even when they fail;
             // an ASSERT there could skip it.
             set_english(true);
         }},
        {"OpenDraft clears the bar and opens the draft",
         [](App &a) { a.undo_send = UndoSend{1, 100}; },
         [] {
             std::vector<EngineEvent> v;
             Draft d;
             d.id = 9;
             d.subject = "back";
             v.push_back(event::OpenDraft{d});
             v.push_back(event::Error{"boom"});
             return v;
         },
         [](App &a, RecordingEngine &) {
             EXPECT_FALSE(a.undo_send);
             ASSERT_EQ(a.compose_windows.size(), 1u);
             EXPECT_EQ(a.compose_windows[0].draft.subject, "back");
             // The single toast is the one from Error, so opening the draft adds none of its own.
             ASSERT_EQ(a.toasts.size(), 1u);
             EXPECT_TRUE(a.toasts[0].is_error);
         }},
        {"contacts: a new shared list, old holders keep theirs", [](App &) {},
         [] {
             std::vector<EngineEvent> v;
             Contact c;
             c.email = "a@b";
             v.push_back(event::ContactsLoaded{{c}});
             return v;
         },
         [](App &a, RecordingEngine &) {
             // Copies the pointer, not the list. If the next load changed the list in place, held
             // would become empty too; it keeps its one contact because a.contacts is pointed at a
             // new list.
             auto held = a.contacts;
             take_event(a, event::ContactsLoaded{});
             EXPECT_EQ(held->size(), 1u);
             EXPECT_TRUE(a.contacts->empty());
         }},
        {"correspondence: the pane's address goes to the pane, another opens the window",
         [](App &a) { a.sender_history_request = "a@x"; },
         [] {
             std::vector<EngineEvent> v;
             // b@x differs from the requested a@x, so it goes to the window. It comes first to
             // show that an unrelated answer leaves the pane's request pending for the one that
             // follows.
             v.push_back(event::CorrespondenceLoaded{"b@x", {}});
             v.push_back(event::CorrespondenceLoaded{"a@x", {HistoryEntry{1, 2, "s", "a@x"}}});
             return v;
         },
         [](App &a, RecordingEngine &) {
             ASSERT_TRUE(a.correspondence_view && a.sender_history);
             EXPECT_EQ(a.correspondence_view->first, "b@x");
             EXPECT_EQ(a.sender_history->first, "a@x");
             // The matching answer uses up the request.
             EXPECT_FALSE(a.sender_history_request);
         }},
        {"discovery failure fills the hosts from the part after the last @",
         [](App &a) {
             a.dialogs.editor.account = Account{};
             a.dialogs.editor.account->email = "odd@name@mail.example";
             a.dialogs.editor.discovery_request = 4;
             a.dialogs.editor.busy = true;
         },
         [] {
             std::vector<EngineEvent> v;
             // Numbered 3 while the editor waits for 4, so its text must not be what remains in
             // the status.
             v.push_back(event::SettingsDiscovered{3, fail("stale")});
             v.push_back(event::SettingsDiscovered{4, fail("not found")});
             return v;
         },
         [](App &a, RecordingEngine &) {
             const auto &ed = a.dialogs.editor;
             EXPECT_EQ(ed.account->in_host, "imap.mail.example");
             EXPECT_EQ(ed.account->out_host, "smtp.mail.example");
             EXPECT_EQ(ed.account->username, "odd@name@mail.example");
             EXPECT_EQ(ed.status_text, "not found");
             // Setup had busy on, so this shows the answer turned it off. The server fields are
             // opened as well, since the hosts in them are derived from the address and not
             // discovered.
             EXPECT_TRUE(ed.status_is_error && ed.details_shown && !ed.busy);
         }},
        {"discovery found settings",
         [](App &a) {
             a.dialogs.editor.account = Account{};
             a.dialogs.editor.account->email = "me@x.example";
             a.dialogs.editor.discovery_request = 1;
         },
         [] {
             ServerSettings s;
             // The pop3 flag is what turns the account's kind into Pop3, and source appears in
             // brackets in the status text.
             s.in_host = "pop.x.example", s.out_host = "smtp.x.example", s.source = "ISP", s.pop3 = true;
             s.in_port = 995, s.out_port = 465;
             std::vector<EngineEvent> v;
             v.push_back(event::SettingsDiscovered{1, s});
             return v;
         },
         [](App &a, RecordingEngine &) {
             const auto &ed = a.dialogs.editor;
             EXPECT_EQ(ed.account->kind, AccountKind::Pop3);
             EXPECT_EQ(ed.account->in_port, 995);
             EXPECT_EQ(ed.account->username, "me@x.example");
             EXPECT_EQ(ed.status_text, "Settings found (ISP)");
             EXPECT_FALSE(ed.status_is_error);
         }},
        {"a Google address with 5.7.8 gets the app-password hint",
         [](App &a) {
             a.dialogs.editor.account = Account{};
             // The capitals and the trailing space are deliberate: the domain must be recognised
             // as Google's despite both.
             a.dialogs.editor.account->email = "me@GMAIL.com ";
             a.dialogs.editor.test_request = 2;
             a.dialogs.editor.save_after_test = true;
         },
         [] {
             std::vector<EngineEvent> v;
             v.push_back(event::ConnectionTested{2, fail("SMTP: 535 5.7.8 rejected")});
             return v;
         },
         [](App &a, RecordingEngine &) {
             EXPECT_EQ(a.dialogs.editor.status_text, kHintEn);
             // A failed test also cancels the pending save, so a later test that passes does not
             // save unasked.
             EXPECT_FALSE(a.dialogs.editor.save_after_test);
         }},
        {"the same failure elsewhere shows the text without its certificate marker",
         [](App &a) {
             a.dialogs.editor.account = Account{};
             a.dialogs.editor.account->email = "me@other.example";
             a.dialogs.editor.test_request = 2;
         },
         [] {
             std::vector<EngineEvent> v;
             // The certificate details travel inside the error string. The handler has to take
             // them out again, leaving the plain text for the status and a CertInfo for the
             // editor.
             v.push_back(event::ConnectionTested{
                 2, fail("IMAP: 5.7.8 rejected" + append_cert_detail(CertInfo{std::string(64, 'A'), {"h"}}))});
             return v;
         },
         [](App &a, RecordingEngine &) {
             const auto &ed = a.dialogs.editor;
             EXPECT_EQ(ed.status_text, "IMAP: 5.7.8 rejected");
             ASSERT_TRUE(ed.certificate);
             EXPECT_EQ(ed.certificate->fingerprint, std::string(64, 'A'));
             EXPECT_TRUE(ed.certificate_incoming);
         }},
        {"a passed test saves the account when asked",
         [](App &a) {
             a.dialogs.editor.account = Account{};
             a.dialogs.editor.account->id = 12;
             a.dialogs.editor.test_request = 2;
             a.dialogs.editor.save_after_test = true;
             // 12 is the account being saved. Saving takes it out of the collapsed set, and 13
             // stays as it was.
             a.collapsed_accounts = {12, 13};
         },
         [] {
             std::vector<EngineEvent> v;
             // The empty second value stands for success, where the failing cases pass fail(...).
             v.push_back(event::ConnectionTested{2, {}});
             return v;
         },
         [](App &a, RecordingEngine &e) {
             // A successful save closes the editor by clearing its account.
             EXPECT_FALSE(a.dialogs.editor.account);
             ASSERT_EQ(e.updated_accounts.size(), 1u);
             EXPECT_EQ(a.collapsed_accounts, (std::set<int64_t>{13}));
             ASSERT_EQ(a.toasts.size(), 1u);
             EXPECT_EQ(a.toasts[0].text, "Account saved — syncing…");
         }},
        {"a save the store turned down keeps the editor and shows why",
         [](App &a) {
             a.dialogs.editor.account = Account{};
             a.dialogs.editor.account->email = "me@x.example";
             a.dialogs.editor.test_request = 2;
             a.dialogs.editor.save_after_test = true;
             // Setup receives only the App, so the recording engine is reached through a cast. It
             // holds because recording_app builds each App in this table.
             static_cast<RecordingEngine &>(*a.engine).account_save_fails = true;
         },
         [] {
             std::vector<EngineEvent> v;
             v.push_back(event::ConnectionTested{2, {}});
             return v;
         },
         [](App &a, RecordingEngine &e) {
             ASSERT_TRUE(a.dialogs.editor.account);
             EXPECT_EQ(a.dialogs.editor.account->email, "me@x.example");
             // The engine records the attempt even when it turns it down, so one entry here does
             // not mean the account was stored.
             EXPECT_EQ(e.updated_accounts.size(), 1u);
             EXPECT_EQ(a.dialogs.editor.status_text, "disk full");
             EXPECT_TRUE(a.dialogs.editor.status_is_error);
             ASSERT_EQ(a.toasts.size(), 1u);
             EXPECT_EQ(a.toasts[0].text, "disk full");
             EXPECT_TRUE(a.toasts[0].is_error);
         }},
        {"answers for a closed editor are dropped", [](App &) {},
         [] {
             std::vector<EngineEvent> v;
             // Setup leaves the editor without an account. A failed discovery normally derives
             // hosts from the account's email, so the handler has to check that there is one
             // before reading it.
             v.push_back(event::ConnectionTested{0, {}});
             v.push_back(event::SettingsDiscovered{0, fail("x")});
             return v;
         },
         [](App &a, RecordingEngine &e) {
             EXPECT_FALSE(a.dialogs.editor.account);
             EXPECT_TRUE(e.updated_accounts.empty());
             EXPECT_TRUE(a.toasts.empty());
         }},
    };
    // A new App and engine for each case, so nothing but the language carries over. The trace adds
    // the case's name to failures, which the shared line numbers of the loop would not reveal.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingEngine *engine = nullptr;
        App app = test::recording_app(engine);
        c.setup(app);
        // The temporary vector lives until the loop ends, so its events can be moved out one at a
        // time, in order.
        for (auto &e : c.events()) take_event(app, std::move(e));
        c.check(app, *engine);
    }
    set_english(was_english);
}

// Two requests are out at once and the older one is answered last. The newer answer must survive
// it.
TEST(WindowEvents, FoldedIntoTheFrameWhenTheAnswerForTheCurrentRequestArrives) {
    RecordingEngine *engine = nullptr;
    App app = test::recording_app(engine);
    const auto t0 = UiClock::now();
    serve_reloads(app, t0);  // generation 1
    app.list_dirty = true;
    // The time is an argument, so the test moves 300 ms ahead without waiting.
    serve_reloads(app, t0 + std::chrono::milliseconds(300));  // generation 2
    take_event(app, event::MessagesLoaded{{row(1)}, 2});
    // Two rows against the one already shown, so the row count alone would betray a late answer
    // being taken.
    take_event(app, event::MessagesLoaded{{row(7), row(8)}, 1});
    ASSERT_EQ(app.rows.size(), 1u);
    EXPECT_EQ(app.rows[0].id, 1);
}

// Rows with the ids from `first` to `last`, in that order.
std::vector<MessageRow> rows(int64_t first, int64_t last) {
    std::vector<MessageRow> out;
    // Both ends are included: rows(1, 200) gives 200 rows and rows(0, 1000) gives 1001. A last
    // below first gives none.
    for (int64_t id = first; id <= last; ++id) out.push_back(row(id));
    return out;
}

// Sets the flag that marks a partial answer. The whole list comes later as a plain MessagesLoaded
// with the same generation.
event::MessagesLoaded first_page(std::vector<MessageRow> r, uint64_t generation) {
    event::MessagesLoaded e{std::move(r), generation};
    e.first_page = true;
    return e;
}

TEST(WindowEvents, ALongListShowsItsFirstPageAtOnceAndKeepsTheSelectionWhenTheWholeArrives) {
    RecordingEngine *engine = nullptr;
    App app = test::recording_app(engine);
    app.open_list_view(ListFilter::folder(3));
    // Read after opening the view, because the answers must carry the number of the request that
    // opening made.
    const uint64_t g = app.list_generation;
    take_event(app, first_page(rows(1, 200), g));
    ASSERT_EQ(app.rows.size(), 200u) << "the empty list takes the first page";
    // The first argument is a position, not an id: ids start at 1 here, so row 5 has id 6.
    app.select_rows(5, false, false);
    // Carries the same generation as the first page, which therefore must not count as the final
    // answer to the request.
    take_event(app, event::MessagesLoaded{rows(1, 1000), g});
    ASSERT_EQ(app.rows.size(), 1000u);
    EXPECT_EQ(app.selection, std::vector<int64_t>{6});
    EXPECT_EQ(app.selected, 6);
    // A range from the first page to a row that came with the whole.
    app.select_rows(450, false, true);
    // The range starts at the earlier selected row, id 6, and ends at position 450, id 451: 451 -
    // 6 + 1 = 446 rows. The starting point has to survive the replacement of the rows.
    ASSERT_EQ(app.selection.size(), 446u);
    EXPECT_EQ(app.selection.front(), 6);
    EXPECT_EQ(app.selection.back(), 451);
}

TEST(WindowEvents, AMessageArrivingWhileTheFirstPageIsShownComesWithTheNextWholeList) {
    RecordingEngine *engine = nullptr;
    App app = test::recording_app(engine);
    const auto t0 = UiClock::now();
    app.open_list_view(ListFilter::folder(3));
    const uint64_t g = app.list_generation;
    take_event(app, first_page(rows(1, 200), g));
    // Marks the list stale; the request itself goes out in serve_reloads below, under the next
    // generation.
    take_event(app, event::NewMail{});
    serve_reloads(app, t0 + std::chrono::seconds(1));
    ASSERT_EQ(app.list_generation, g + 1);
    // The older request's whole list is dropped; the newer one's first page
    // does not replace a list already shown; its whole does.
    take_event(app, event::MessagesLoaded{rows(1, 1000), g});
    EXPECT_EQ(app.rows.size(), 200u);
    take_event(app, first_page(rows(0, 199), g + 1));
    ASSERT_EQ(app.rows.size(), 200u);
    // The refused page also has 200 rows, so the count proves nothing here. The first id does: 1
    // means the old list, 0 would mean the new page.
    EXPECT_EQ(app.rows.front().id, 1);
    take_event(app, event::MessagesLoaded{rows(0, 1000), g + 1});
    ASSERT_EQ(app.rows.size(), 1001u);
    EXPECT_EQ(app.rows.front().id, 0);
    // A reload of a shown list: its first page leaves the list whole.
    app.list_dirty = true;
    serve_reloads(app, t0 + std::chrono::seconds(2));
    // The number has to be the current one, or the page would be dropped as outdated and the rule
    // for first pages would go untested.
    take_event(app, first_page(rows(0, 199), g + 2));
    EXPECT_EQ(app.rows.size(), 1001u);
}

}  // namespace
}  // namespace corvid
