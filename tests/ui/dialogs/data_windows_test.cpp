// The import and export, contacts and correspondence windows in headless
// frames: the dialogs each button opens and the job it hands over, contact
// matching and the editor, the Email and History buttons, and the
// correspondence rows with their clicks.
#include <gtest/gtest.h>

#include <map>

#include "base/text.h"
#include "dialog_fakes.h"
#include "headless.h"
#include "send_check.h"
#include "ui/dialogs/contacts_window.h"
#include "ui/dialogs/data_windows.h"

#include <fmt/format.h>
#include <imgui_internal.h>

namespace corvid {
namespace {

using test::FakeFolder;
using test::FakeOpen;
using test::FakeSave;
using test::Language;

using test::centre;

// Only the address is required. The other fields default to empty and unsaved, so a test writes
// down just what it relies on. The arguments go by position: a contact with only a phone number
// still needs empty strings for the name and the company before it.
Contact contact(std::string email, std::string name = {}, std::string company = {}, std::string phone = {},
                std::string note = {}, bool saved = false) {
    Contact c;
    c.email = std::move(email);
    c.name = std::move(name);
    c.company = std::move(company);
    c.phone = std::move(phone);
    c.note = std::move(note);
    c.saved = saved;
    return c;
}

// Sets the fields the draft tests depend on and leaves the others as Account makes them. The kind
// matters most: contact_draft passes over a Local account when it looks for a sender.
Account account(int64_t id, std::string email, AccountKind kind, std::string signature = {}) {
    Account a;
    a.id = id;
    a.email = std::move(email);
    a.kind = kind;
    a.signature = std::move(signature);
    return a;
}

// The three fake dialogs are members because the app and the frame state hold plain pointers to
// them while frames run. A test sets their answers, clicks drawn labels, and then reads which jobs
// and calls the recording engine was handed.
struct DataWindows : test::Headless {
    Language english{true};
    FakeSave save;
    FakeOpen open;
    FakeFolder folder;

    void SetUp() override {
        Headless::SetUp();
        // The pointers must be in place before the first frame. The save and open dialogs hang on
        // the frame state, while the folder dialog hangs on the app itself.
        state.save_dialog = &save;
        state.open_dialog = &open;
        app.folder_dialog = &folder;
        frame(t0);
        next_frame();
    }
    // The window under test is drawn after the main panels, so when both show the same word the
    // last entry is the window's. The pointer leads into the current frame's entries, so use it
    // before another frame runs.
    const DrawnText *last(std::string_view label) const {
        const auto all = drawn.all(label);
        return all.empty() ? nullptr : all.back();
    }
    void click_text(std::string_view label) {
        const DrawnText *t = last(label);
        // A fatal assertion leaves only this helper, not the test that called it. A missing label
        // therefore shows first as this failure and then as failures of whatever the click should
        // have caused.
        ASSERT_NE(t, nullptr) << label;
        click(centre(*t));
    }
    // ImGui lays out a window partly from sizes measured in the frame before, so a window that was
    // just opened gets a second frame before its positions are used for clicks.
    void settle() {
        next_frame();
        next_frame();
    }
    // The entries with `label` (or `icon`) inside a dialog window at its first
    // place and size (60, 60, 640 x 520), in drawing order.
    std::vector<const DrawnText *> in_window(std::string_view label, char32_t icon = 0) const {
        std::vector<const DrawnText *> out;
        // A nonzero icon takes precedence over the label, so icon searches pass an empty label. An
        // entry must lie wholly inside: x from 60 to 60 + 640 = 700 and y from 60 to 60 + 520 =
        // 580. Words of the main panels beyond that area are left out, and so are rows reaching
        // past the edge.
        for (const DrawnText &e : drawn.entries)
            if ((icon ? e.icon == icon : e.text == label) && e.min.x >= 60 && e.max.x <= 700 && e.min.y >= 60 &&
                e.max.y <= 580)
                out.push_back(&e);
        return out;
    }
};

// [SECTION] import and export
TEST_F(DataWindows, EachImportAndExportButtonOpensItsDialogAndStartsOneJob) {
    app.dialogs.import_export_open = true;
    settle();
    EXPECT_FALSE(drawn.find_prefix("Found eM Client data in")) << "no eM Client data on Linux";
    // Cancelled dialogs start nothing.
    for (const char *button : {"Folder of EML files…", "Contacts (vCard)…", "MBOX file (Thunderbird, Gmail Takeout…)…",
                               "EML files…", "Contacts as vCard…"})
        click_text(button);
    EXPECT_TRUE(engine->data_jobs.empty());
    EXPECT_TRUE(app.toasts.empty());
    EXPECT_EQ(folder.asked, 1);
    // Three of the five buttons share the open dialog, so its requests are numbered by click
    // order: vCard first, MBOX second, EML files third. The folder and save dialogs keep their own
    // records.
    ASSERT_EQ(open.asked.size(), 3u);
    EXPECT_EQ(open.asked[0].filter_name, "vCard");
    EXPECT_EQ(open.asked[0].extensions, (std::vector<std::string>{"vcf", "vcard"}));
    EXPECT_FALSE(open.asked[0].multiple);
    EXPECT_TRUE(open.asked[1].filter_name.empty()) << "the MBOX dialog shows every file";
    EXPECT_FALSE(open.asked[1].multiple);
    EXPECT_EQ(open.asked[2].filter_name, "EML");
    EXPECT_EQ(open.asked[2].extensions, std::vector<std::string>{"eml"});
    EXPECT_TRUE(open.asked[2].multiple);
    ASSERT_EQ(save.asked.size(), 1u);
    EXPECT_EQ(save.asked[0].proposed_name, "contacts.vcf");
    EXPECT_TRUE(save.asked[0].filter_name.empty());

    // From here the dialogs return paths, so the same five buttons must now each hand over a job.
    folder.answer = "/tmp/em client";
    click_text("Folder of EML files…");
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].text, "Import started…");
    // One answer serves the next three clicks. It holds two paths on purpose: the vCard and MBOX
    // imports take only the first, /tmp/a.eml, while the EML import passes both on.
    open.answer = {"/tmp/a.eml", "/tmp/b.eml"};
    click_text("Contacts (vCard)…");
    click_text("MBOX file (Thunderbird, Gmail Takeout…)…");
    click_text("EML files…");
    save.answer = "/tmp/out/contacts.vcf";
    click_text("Contacts as vCard…");
    EXPECT_EQ(app.toasts.size(), 1u) << "only the EML folder says it started";
    // The jobs stand in click order, so the index tells which button made each one. std::get
    // throws if a button queued another kind of job, which fails the test as well.
    ASSERT_EQ(engine->data_jobs.size(), 5u);
    EXPECT_EQ(std::get<data_job::ImportEmlTree>(engine->data_jobs[0]).folder, "/tmp/em client");
    EXPECT_EQ(std::get<data_job::ImportVcards>(engine->data_jobs[1]).file, "/tmp/a.eml");
    EXPECT_EQ(std::get<data_job::ImportMbox>(engine->data_jobs[2]).file, "/tmp/a.eml");
    const auto &files = std::get<data_job::ImportMessageFiles>(engine->data_jobs[3]);
    EXPECT_EQ(files.files, (std::vector<std::filesystem::path>{"/tmp/a.eml", "/tmp/b.eml"}));
    EXPECT_FALSE(files.target_folder);
    EXPECT_EQ(std::get<data_job::ExportVcards>(engine->data_jobs[4]).file, "/tmp/out/contacts.vcf");
    EXPECT_TRUE(app.dialogs.import_export_open) << "the window stays open";
}

// [SECTION] contacts
TEST(ContactMatching, AddressNameAndCompanyInAnyCaseNothingElse) {
    const std::vector<Contact> list = {
        contact("info@acme.example"),                         // 0: address
        contact("a@x.example", "Ана", "Acme Ltd"),            // 1: company
        contact("b@x.example", "Бистра", "", "ACME-123"),     // 2: phone only
        contact("c@x.example", "", "", "", "acme client"),    // 3: note only
        contact("d@x.example", "Иван  Петров"),                // 4: two blanks
        contact("e@x.example", "ИВАН Петров", "Фирма ЕООД"),   // 5: Cyrillic capitals
    };
    // The search text is used as typed, without trimming: two blanks match only contact 4, whose
    // name has two in a row. "ACME" finds 0 by its address and 1 by its company, but neither the
    // phone of 2 nor the note of 3. An empty search matches all six.
    const struct {
        const char *search;
        std::vector<size_t> found;
    } cases[] = {
        {"ACME", {0, 1}},
        {"", {0, 1, 2, 3, 4, 5}},
        {"  ", {4}},
        {"иван", {4, 5}},
        {"ФИРМА", {5}},
        {"@X.EXAMPLE", {1, 2, 3, 4, 5}},
    };
    for (const auto &c : cases) {
        std::vector<size_t> found;
        // The matches point into the contacts that folded holds, not into list, so the index is
        // the distance from folded.contacts().data(). folded has to outlive the pointers.
        const FoldedContacts folded(list);
        for (const Contact *m : matching_contacts(folded, c.search))
            found.push_back(static_cast<size_t>(m - folded.contacts().data()));
        EXPECT_EQ(found, c.found) << c.search;
    }
    // The third argument caps the result: the empty search matches six contacts, and a cap of 2
    // returns two. The temporary lives until the end of the expression, long enough for size() to
    // be read.
    EXPECT_EQ(matching_contacts(FoldedContacts(list), "", 2).size(), 2u);
}

TEST(ContactDraft, AddressedByNameWithTheFirstSendingAccountsSignature) {
    test::RecordingEngine *engine = nullptr;
    App app = test::recording_app(engine);
    // With only a Local account there is nothing to send from, so the draft keeps account 0 and
    // gets no signature. Having no name either, the contact is addressed by the bare address,
    // without angle brackets.
    app.sidebar_accounts = {account(1, "local", AccountKind::Local)};
    Draft d = contact_draft(app, contact("bare@x.example"));
    EXPECT_EQ(d.account_id, 0) << "no account can send";
    EXPECT_EQ(d.to, "bare@x.example");
    EXPECT_TRUE(d.body.empty());
    // Accounts 7 and 8 can both send. The draft must skip Local account 1 and take 7, the first in
    // sidebar order, along with that account's signature and not the one of 8.
    app.sidebar_accounts.push_back(account(7, "ivan@work.example", AccountKind::Imap, "Иван\nФирма"));
    app.sidebar_accounts.push_back(account(8, "home@example.com", AccountKind::Imap, "Дом"));
    d = contact_draft(app, contact("m@x.example", "Мария Петрова"));
    EXPECT_EQ(d.account_id, 7);
    EXPECT_EQ(d.to, "Мария Петрова <m@x.example>");
    // The two leading newlines leave room to write above the signature. The blank after the two
    // dashes belongs to the usual signature delimiter, so trimming the body's lines would break
    // it.
    EXPECT_EQ(d.body, "\n\n-- \nИван\nФирма");
    EXPECT_TRUE(d.subject.empty() && d.cc.empty() && d.attachments.empty());
}

TEST_F(DataWindows, TwentyThousandContactsBuildFiveHundredRowsAndCountAll) {
    // The argument says whether the language is English, so false switches the labels to Bulgarian
    // for this test.
    Language bulgarian(false);
    std::vector<Contact> many;
    for (int i = 0; i < 20000; ++i) many.push_back(contact("c" + std::to_string(i) + "@x.example", "Име " + std::to_string(i)));
    app.contacts = std::make_shared<const std::vector<Contact>>(std::move(many));
    app.dialogs.contacts_open = true;
    settle();
    // Names run from 0 to 19999 and the list stops after 500 rows, so 499 is the last one built
    // and 500 the first left out. Row 499 is recorded although it lies far below the visible part
    // of the window.
    EXPECT_TRUE(drawn.contains("20000 общо"));
    EXPECT_TRUE(drawn.contains("Име 499"));
    EXPECT_FALSE(drawn.contains("Име 500"));
    // The search runs over the whole list before the row limit applies: contact 1999 lies far past
    // the first 500 rows. It matches together with 19990 to 19999, eleven rows in all.
    app.contact_search = "име 1999";
    next_frame();
    EXPECT_TRUE(drawn.contains("Име 1999"));
    // The check relies on contains comparing whole entries. As a substring, "Име 199" would be
    // found inside "Име 1999".
    EXPECT_FALSE(drawn.contains("Име 199"));
    EXPECT_TRUE(drawn.contains("20000 общо")) << "the count is of every loaded contact";
}

// The searched texts are lower-cased once per delivered list: a list the
// engine delivers later is searched anew, never through the old one's texts.
TEST_F(DataWindows, AReloadedContactListIsSearchedAnew) {
    Language bulgarian(false);
    // The list arrives as an engine event, which the coming frames take up, instead of being put
    // into app.contacts directly. That path is the one a reload follows.
    engine->queued.push_back(event::ContactsLoaded{{contact("ivan@x.example", "Иван ПЕТРОВ"),
                                                    contact("ana@acme.example", "Ана", "ACME ЕООД")}});
    app.dialogs.contacts_open = true;
    app.contact_search = "петров";
    settle();
    EXPECT_TRUE(drawn.contains("Иван ПЕТРОВ"));
    EXPECT_FALSE(drawn.contains("Ана"));
    // The search text stays the same while the list changes under it. Ана is now first, where the
    // old match stood, so reusing the old lower-cased texts would show the wrong row.
    engine->queued.push_back(event::ContactsLoaded{{contact("ana@acme.example", "Ана", "ACME ЕООД"),
                                                    contact("petrova@y.example", "Мария Петрова")}});
    next_frame();
    next_frame();
    EXPECT_FALSE(drawn.contains("Иван ПЕТРОВ")) << "the old list's row";
    EXPECT_TRUE(drawn.contains("Мария Петрова"));
    EXPECT_TRUE(drawn.contains("2 общо"));
    // The company is stored as "ACME ЕООД" and searched with mixed capitals in both scripts, so
    // Latin and Cyrillic letters must both be folded. Мария has no company and drops out.
    app.contact_search = "Acme еоОД";
    next_frame();
    EXPECT_TRUE(drawn.contains("Ана"));
    EXPECT_FALSE(drawn.contains("Мария Петрова"));
}

// The contacts window at its default size with the system's fonts, in
// Bulgarian (the longer button labels), over enough contacts for a scroll bar.
struct ContactRows : test::Headless {
    Language bulgarian{false};

    void SetUp() override {
        Headless::SetUp();
        // Where a text is cut depends on its measured width, so the fonts are loaded before the
        // first frame lays anything out.
        load_real_fonts();
        std::vector<Contact> list = {
            contact("ivan.georgiev.ivanov@a-very-long-company-domain.example", "Иван Георгиев Иванов-Петров",
                    "Дълго име на една фирма АД", "", "", true),
            contact("maria@x.example", "Мария Петрова", "Корвид ООД"),
            contact("bare@x.example"),
            contact("x@y.example", "Име, което е толкова дълго, че само то би запълнило целия ред и още"),
        };
        // Thirty plain rows join the four above, giving the 34 in the count line that the test
        // looks for. They also make the list taller than its window.
        for (int i = 0; i < 30; ++i) list.push_back(contact(fmt::format("user{}@example.org", i), "Потребител", "Фирма"));
        app.contacts = std::make_shared<const std::vector<Contact>>(std::move(list));
        app.dialogs.contacts_open = true;
        frame(t0);
        // ImGui decides on a scroll bar from the content height measured earlier, so the list
        // needs some frames before the bar and the row widths are final.
        for (int i = 0; i < 3; ++i) next_frame();
    }
    // The contact list's window.
    const ImGuiWindow *list() const {
        // ImGui builds a child window's name from its parent's name, the given label and an id, so
        // the list is found by part of its name. The result is null until the list has been drawn
        // once.
        for (const ImGuiWindow *w : GImGui->Windows)
            if (std::string_view(w->Name).find("##contact-list") != std::string_view::npos) return w;
        return nullptr;
    }
};

TEST_F(ContactRows, ButtonsShowWholeLeftOfTheScrollBarAndTheTextsGiveWay) {
    const ImGuiWindow *w = list();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->ScrollbarY) << "enough rows for a scroll bar";
    // InnerRect leaves the scroll bar out, so right is the edge the last button should touch, not
    // the outer edge of the window.
    const float left = w->Pos.x, right = w->InnerRect.Max.x;
    // What the window drew (after the panels under it): from its count on.
    const auto from = std::find_if(drawn.entries.begin(), drawn.entries.end(),
                                   [](const DrawnText &e) { return e.text == "34 общо"; });
    ASSERT_NE(from, drawn.entries.end());
    // The rows on screen, each found by its Email button.
    std::vector<const DrawnText *> emails;
    // Rows scrolled out of view are recorded too, so only buttons lying wholly within the list's
    // height count as being on screen.
    for (auto e = from; e != drawn.entries.end(); ++e)
        if (e->icon == 0xE710 && e->min.y >= w->Pos.y && e->max.y <= w->Pos.y + w->Size.y) emails.push_back(&*e);
    // Without a lower bound the loop below could pass after checking few rows or none.
    ASSERT_GE(emails.size(), 8u);
    for (const DrawnText *email : emails) {
        // Entries belong to one row when their vertical centres differ by less than a pixel. Tops
        // would not do, because texts and buttons may differ in height.
        const float cy = centre(*email).y;
        std::vector<const DrawnText *> row;
        for (auto e = from; e != drawn.entries.end(); ++e)
            if (std::abs(centre(*e).y - cy) < 1 && e->min.x >= left) row.push_back(&*e);
        // Only widgets are looked up, so a contact's own text can never be taken for a button.
        const auto find = [&](std::string_view text) -> const DrawnText * {
            for (const DrawnText *e : row)
                if (e->widget && e->text == text) return e;
            return nullptr;
        };
        const DrawnText *history = find("История"), *edit = find("Редактирай"), *remove = find("✕");
        ASSERT_TRUE(history && edit && remove) << "a button missing beside " << email->min.y;
        // Left to right, whole, the last one against the scroll bar.
        EXPECT_LT(email->max.x, history->min.x);
        EXPECT_LT(history->max.x, edit->min.x);
        EXPECT_LT(edit->max.x, remove->min.x);
        EXPECT_NEAR(remove->max.x, right, 0.5f);
        // The texts end before the first button; none is left out entirely
        // but a company where there is no room.
        int texts = 0;
        for (const DrawnText *e : row) {
            if (e->widget) continue;
            ++texts;
            EXPECT_LE(e->max.x, email->min.x) << e->text;
        }
        EXPECT_GE(texts, 2) << "the title and the address";
    }
    // The long ones are cut with an ellipsis, the short ones whole.
    EXPECT_TRUE(drawn.find_prefix("Име, което е толкова") && drawn.find_prefix("Име, което е толкова")->text.ends_with("…"));
    EXPECT_TRUE(drawn.contains("Мария Петрова"));
    EXPECT_TRUE(drawn.contains("maria@x.example"));
    EXPECT_TRUE(drawn.contains("Корвид ООД"));
}

TEST_F(DataWindows, TheEditorSavesOnlyAnAddressAndTrimsIt) {
    // The first contact has its fields filled so that the editor has something to load. The second
    // has only an address, which also tests the title used for a nameless contact.
    app.contacts = std::make_shared<const std::vector<Contact>>(std::vector<Contact>{
        contact("ivan@x.example", "Иван", "Acme", "+359 1", "бележка", true), contact("plain@x.example")});
    app.dialogs.contacts_open = true;
    settle();
    EXPECT_EQ(drawn.all("plain@x.example").size(), 2u) << "no name: the address is the title too";
    click_text("New contact");
    ASSERT_TRUE(app.contact_edit);
    // The fields are set in the app's edit record directly instead of being typed, and the next
    // frame draws the editor from them before Save is clicked.
    app.contact_edit->email = "no address";
    app.contact_edit->name = "Someone";
    next_frame();
    click_text("Save");
    EXPECT_TRUE(engine->contact_updates.empty());
    ASSERT_TRUE(app.contact_edit) << "the editor stays with its texts";
    EXPECT_EQ(app.contact_edit->name, "Someone");
    app.contact_edit->email = " a@b.c ";
    app.contact_edit->note = " note ";
    next_frame();
    click_text("Save");
    ASSERT_EQ(engine->contact_updates.size(), 1u);
    EXPECT_EQ(engine->contact_updates[0], (test::RecordingEngine::ContactUpdate{"a@b.c", "Someone", "", "", " note "}));
    EXPECT_FALSE(app.contact_edit);
    next_frame();  // the rows move up once the editor is gone

    const auto edits = in_window("Edit");
    ASSERT_EQ(edits.size(), 2u);
    // Index 0 is the first contact, whose phone proves that the editor loaded that row. The
    // entries go stale once the click runs frames, so the later steps search the window anew.
    click(centre(*edits[0]));
    next_frame();
    ASSERT_TRUE(app.contact_edit);
    EXPECT_EQ(app.contact_edit->phone, "+359 1");
    click_text("Cancel");
    EXPECT_FALSE(app.contact_edit);
    next_frame();

    ASSERT_EQ(in_window("History").size(), 2u);
    click(centre(*in_window("History")[1]));
    EXPECT_EQ(engine->correspondence_requests, std::vector<std::string>{"plain@x.example"});
    ASSERT_EQ(in_window("✕").size(), 2u);
    // The recording engine only notes the deletion and the list stays as it was, so two Email
    // buttons are still expected below.
    click(centre(*in_window("✕")[0]));
    EXPECT_EQ(engine->contacts_deleted, std::vector<std::string>{"ivan@x.example"});
    ASSERT_EQ(in_window("", 0xE710).size(), 2u);
    click(centre(*in_window("", 0xE710)[0]));
    ASSERT_EQ(app.compose_windows.size(), 1u);
    EXPECT_EQ(app.compose_windows[0].draft.to, "Иван <ivan@x.example>");
    EXPECT_TRUE(app.dialogs.contacts_open);

    // Closing keeps the search and the editor.
    app.contact_search = "ivan";
    app.contact_edit = contact("half@typed");
    app.dialogs.contacts_open = false;
    next_frame();
    app.dialogs.contacts_open = true;
    settle();
    EXPECT_EQ(app.contact_search, "ivan");
    ASSERT_TRUE(app.contact_edit);
    EXPECT_EQ(app.contact_edit->email, "half@typed");
}

// The Email button of contacts whose names need quoting: each draft passes
// the send check and goes to that contact alone.
TEST_F(DataWindows, EmailButtonsOfNamesThatNeedQuotingSendToTheContact) {
    // The send check needs an account that can send, so each draft gets account 7.
    app.sidebar_accounts = {account(7, "ivan@work.example", AccountKind::Imap)};
    // Maps each address to the To text expected for it. A comma, semicolon, quote or angle bracket
    // in a name forces quotes around it, and inner quotes get a backslash. Unquoted, "Petrov,
    // Ivan" would be read as two recipients.
    const std::map<std::string, std::string> written = {
        {"petrov@x.example", "\"Petrov, Ivan\" <petrov@x.example>"},
        {"ana@x.example", "\"Ana \\\"Annie\\\" Dimitrova\" <ana@x.example>"},
        {"ivan@x.example", "\"Петров, Иван\" <ivan@x.example>"},
        {"semi@x.example", "\"Semi; Colon <x>\" <semi@x.example>"},
    };
    app.contacts = std::make_shared<const std::vector<Contact>>(
        std::vector<Contact>{contact("petrov@x.example", "Petrov, Ivan"), contact("ana@x.example", "Ana \"Annie\" Dimitrova"),
                             contact("ivan@x.example", "Петров, Иван"), contact("semi@x.example", "Semi; Colon <x>")});
    app.dialogs.contacts_open = true;
    settle();
    ASSERT_EQ(in_window("", 0xE710).size(), written.size());
    std::map<std::string, std::string> drafts;
    for (size_t i = 0; i < written.size(); ++i) {
        click(centre(*in_window("", 0xE710)[i]));
        ASSERT_EQ(app.compose_windows.size(), 1u) << i;
        // A copy, because the compose windows are cleared below while d is still needed.
        const Draft d = app.compose_windows[0].draft;
        const test::SentDraft sent = test::send_as_the_window_does(app, *engine, d);
        EXPECT_EQ(sent.error, "") << d.to;
        ASSERT_EQ(sent.envelope.size(), 1u) << d.to;
        // Results are keyed by the envelope address, since the map sorts by address while the rows
        // follow the contact list. The final comparison then checks both who receives each mail
        // and how it is written.
        drafts[sent.envelope[0]] = d.to;
        // Closing the compose window keeps the count at one for the next contact and uncovers the
        // rows before the next click.
        app.compose_windows.clear();
        settle();
    }
    EXPECT_EQ(drafts, written);
}

// [SECTION] correspondence
TEST_F(DataWindows, CorrespondenceArrowsAndAClickedSubject) {
    Language bulgarian(false);
    // Entry 41 comes from the correspondent's address in capitals and must count as received.
    // Entry 42 comes from someone else and has no subject, so it shows the other arrow and the
    // placeholder text.
    app.correspondence_view = {"ivan@x.example",
                               {HistoryEntry{41, wall - 3600, "Отговор", "IVAN@X.EXAMPLE"},
                                HistoryEntry{42, wall - 7200, "", "third@party.example"}}};
    settle();
    EXPECT_TRUE(drawn.contains("2 писма"));
    const DrawnText *received = drawn.find("←");
    const DrawnText *other = drawn.find("→");
    ASSERT_TRUE(received && other);
    EXPECT_LT(received->min.y, other->min.y) << "the capitals are the correspondent's own";
    EXPECT_TRUE(drawn.contains("(без тема)"));
    EXPECT_TRUE(drawn.contains(format_date_time(wall - 3600)));

    // Selecting 42 first makes the click on 41 a visible change. One click has to select the
    // message, have the engine open it and ask for the reader window.
    app.selected = 42;
    click_text("Отговор");
    EXPECT_EQ(app.selected, 41);
    EXPECT_EQ(engine->opened.back(), 41);
    EXPECT_EQ(app.reader_window_request, 41);
    EXPECT_TRUE(app.correspondence_view) << "the window stays open";

    // An empty history still draws the window with a count of 0.
    app.correspondence_view = {"nobody@x.example", {}};
    next_frame();
    EXPECT_TRUE(drawn.contains("0 писма"));
}

}  // namespace
}  // namespace corvid
