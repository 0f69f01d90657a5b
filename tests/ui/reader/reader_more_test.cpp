// The reader's More menu and the sender pane in headless frames over the
// recording engine: the menu's rows and their actions, the contact name of
// each From form, the correspondence asked once per shown address, the
// rows' direction marks and clicks, and the write button's draft.
#include "ui/reader/reader_more.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "headless.h"
#include "send_check.h"
#include "ui/reader/sender_pane.h"

namespace corvid {
namespace {

constexpr char32_t kIconMore = 0xE712;

// A message whose From header holds `from`, read as the reader reads it,
// with `from_addr` as its sender's address.
MessageView message(int64_t id, const std::string &from, std::string from_addr, bool html) {
    // Only the From header goes through the parser, which fills from_mailboxes. The fields below
    // are set by hand afterwards, so a test can pair a From header with an empty address.
    MessageView v = parse_message_view("From: " + from + "\r\n\r\n", id, 1, 1);
    v.subject = "Plans";
    v.from_addr = std::move(from_addr);
    v.text = "Hello";
    v.has_html = html;
    if (html) v.html = "<p>Hello</p>";
    return v;
}

// Drives the reader through whole frames: a test puts a message in place, runs a frame, and then
// looks up and clicks what that frame drew.
struct ReaderFrames : test::Headless {
    // Initialised when the fixture is built, before SetUp switches to English, so it holds the
    // setting that TearDown has to put back.
    bool was_english = is_english();
    void SetUp() override {
        Headless::SetUp();
        set_english(true);
    }
    void TearDown() override {
        set_english(was_english);
        Headless::TearDown();
    }
    // Puts the message in place as if the engine had delivered it. The frame is needed because
    // drawn holds only what has been drawn, and the sender pane asks for correspondence while
    // frames run.
    void show(const MessageView &v) {
        app.reader_view = std::make_unique<MessageView>(v);
        app.selected = v.id;
        next_frame();
    }
    ImVec2 centre(const DrawnText *t) const { return ImVec2((t->min.x + t->max.x) / 2, (t->min.y + t->max.y) / 2); }
    ImVec2 centre_of(std::string_view text) const {
        const DrawnText *t = drawn.find(text);
        EXPECT_NE(t, nullptr) << text;
        // A function that returns a value cannot use ASSERT, so a missing text is reported with
        // EXPECT and the click goes to a point outside the window, where it hits nothing.
        return t ? centre(t) : ImVec2(-100, -100);
    }
    // The extra frame after the click draws the open menu, so its rows can be found. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void open_more() {
        const DrawnText *more = drawn.find_icon(kIconMore);
        ASSERT_NE(more, nullptr);
        click(centre(more));
        next_frame();
    }
};

TEST_F(ReaderFrames, MoreMenuRowsFollowTheMessage) {
    frame(t0);
    show(message(1, "Ann <ann@x.org>", "ann@x.org", false));
    open_more();
    for (const char *row : {"Print…", "Save as EML…", "Show MIME headers", "All correspondence with sender",
                            "Add sender to contacts"})
        EXPECT_TRUE(drawn.contains(row)) << row;
    EXPECT_FALSE(drawn.contains("Open the HTML version in the browser")) << "a plain-text message has no browser row";

    // The header row flips its label; each row closes the menu.
    click(centre_of("Show MIME headers"));
    next_frame();
    EXPECT_TRUE(app.show_headers);
    EXPECT_FALSE(drawn.contains("Print…"));
    open_more();
    EXPECT_TRUE(drawn.contains("Hide headers"));
    click(centre_of("Hide headers"));
    // The row works as a switch on app.show_headers: the first click set it, and this one, under
    // the changed label, clears it.
    EXPECT_FALSE(app.show_headers);

    show(message(2, "Ann <ann@x.org>", "ann@x.org", true));
    open_more();
    EXPECT_TRUE(drawn.contains("Open the HTML version in the browser"));
    // A second click on the button closes the menu.
    click(centre(drawn.find_icon(kIconMore)));
    next_frame();
    EXPECT_FALSE(drawn.contains("Print…"));

    open_more();
    click(centre_of("All correspondence with sender"));
    // Exactly one request, made with the bare address and not the whole From header.
    EXPECT_EQ(engine->correspondence_requests, std::vector<std::string>{"ann@x.org"});
    open_more();
    click(centre_of("Add sender to contacts"));
    // The pair is address first, then the name taken from the From header.
    EXPECT_EQ(engine->contacts_saved, (std::vector<std::pair<std::string, std::string>>{{"ann@x.org", "Ann"}}));
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_EQ(app.toasts.back().text, "Added to contacts.");
}

// The function is called directly, without the menu. A quoted name is stored without its quotes, a
// bare address serves as its own name, and an address in angle brackets with no name before it
// gives an empty name.
TEST_F(ReaderFrames, ContactNameOfEachFromForm) {
    const struct {
        const char *from, *address, *name;
    } cases[] = {
        {"Ann Lee <ann@x.org>", "ann@x.org", "Ann Lee"},
        {"\"Doe, Jane\" <jane@x.org>", "jane@x.org", "Doe, Jane"},
        {"bob@x.org", "bob@x.org", "bob@x.org"},
        {"<eve@x.org>", "eve@x.org", ""},
    };
    for (const auto &c : cases) add_sender_to_contacts(app, c.from, c.address);
    // The loop below indexes contacts_saved by case, so a wrong count has to stop the test here.
    ASSERT_EQ(engine->contacts_saved.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(engine->contacts_saved[i].first, cases[i].address);
        EXPECT_EQ(engine->contacts_saved[i].second, cases[i].name) << cases[i].from;
    }
    // Nothing stored: the store's error, never "Added to contacts.".
    engine->contact_save_error = "database is locked";
    // The earlier saves may have left toasts of their own; clearing them makes the single toast
    // below the one for the failed save.
    app.toasts.clear();
    add_sender_to_contacts(app, "Ann <ann@x.org>", "ann@x.org");
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].text, "database is locked");
    EXPECT_TRUE(app.toasts[0].is_error);
}

// The same frames with the sender pane open from the first one, so showing a message is enough to
// make the pane ask.
struct SenderPane : ReaderFrames {
    void SetUp() override {
        ReaderFrames::SetUp();
        app.sender_pane_open = true;
    }
    void answer(const std::string &address, std::vector<HistoryEntry> entries) {
        // The answer goes through the engine's event queue and is taken in by the next frame. It
        // carries the address it was asked for along with the entries.
        engine->queued.push_back(event::CorrespondenceLoaded{address, std::move(entries)});
        next_frame();
    }
};

TEST_F(SenderPane, AsksOncePerShownAddress) {
    frame(t0);
    EXPECT_TRUE(drawn.contains("Select a message to see the sender."));
    EXPECT_TRUE(engine->correspondence_requests.empty());

    show(message(1, "Ann <ann@x.org>", "ann@x.org", false));
    show(message(2, "Ann <ann@x.org>", "ann@x.org", false));  // the same sender again
    // Two messages with different ids but one address make a single request: the pane goes by the
    // address, not by the message.
    EXPECT_EQ(engine->correspondence_requests, std::vector<std::string>{"ann@x.org"});
    show(message(3, "Bob <bob@x.org>", "bob@x.org", false));
    answer("bob@x.org", {});
    next_frame();
    show(message(1, "Ann <ann@x.org>", "ann@x.org", false));
    // Frames after an answer, even an empty one, do not ask again. Going back to Ann does, because
    // the pane follows only the address it shows now and does not remember earlier ones.
    EXPECT_EQ(engine->correspondence_requests, (std::vector<std::string>{"ann@x.org", "bob@x.org", "ann@x.org"}));

    // No address: nothing is asked and the spinner stays.
    engine->correspondence_requests.clear();
    show(message(4, "Someone", "", false));
    next_frame();
    EXPECT_TRUE(engine->correspondence_requests.empty());
}

TEST_F(SenderPane, CardRowsAndClicks) {
    frame(t0);
    show(message(5, "\"Lee, Ann\" <ann@x.org>", "ann@x.org", false));
    answer("ann@x.org", {{5, wall - 60, "Plans", "ANN@X.org"}, {6, wall - 120, "Re: Plans", "me@y.org"},
                         {7, wall - 180, "", "ann@x.org"}});
    EXPECT_TRUE(drawn.contains("Lee, Ann"));
    EXPECT_TRUE(drawn.contains("3 messages"));
    EXPECT_TRUE(drawn.contains("\u2190 Plans")) << "the sender despite letter case";
    EXPECT_TRUE(drawn.contains("\u2192 Re: Plans"));
    EXPECT_TRUE(drawn.contains("\u2190 (no subject)"));

    // The row of the open message opens it again.
    engine->opened.clear();
    click(centre_of("\u2190 Plans"));
    EXPECT_EQ(engine->opened, std::vector<int64_t>{5});
    EXPECT_EQ(app.selected, 5);
    show(message(5, "\"Lee, Ann\" <ann@x.org>", "ann@x.org", false));  // the engine's answer
    click(centre_of("\u2192 Re: Plans"));
    EXPECT_EQ(engine->opened.back(), 6);

    // The write button: the sender as shown in To, nothing else.
    show(message(5, "\"Lee, Ann\" <ann@x.org>", "ann@x.org", false));
    // The icon, two spaces and the label are drawn as one text, so the search has to use the whole
    // string.
    click(centre_of("\uE715  Email"));
    ASSERT_EQ(app.compose_windows.size(), 1u);
    const Draft &d = app.compose_windows[0].draft;
    // The name keeps its quotes in To, since the bare comma in it would separate two recipients.
    // The contact saved below has the same name without quotes.
    EXPECT_EQ(d.to, "\"Lee, Ann\" <ann@x.org>");
    EXPECT_EQ(d.subject, "");
    EXPECT_EQ(d.body, "");
    EXPECT_TRUE(d.attachments.empty());

    click(centre_of("\uE77B  Add contact"));
    EXPECT_EQ(engine->contacts_saved, (std::vector<std::pair<std::string, std::string>>{{"ann@x.org", "Lee, Ann"}}));
}

// The write button of senders whose names need quoting: the draft passes the
// send check and goes to the sender alone.
TEST_F(SenderPane, WriteButtonSendsToTheSender) {
    // The draft needs an account to be sent from, so one is put in the sidebar before the first
    // frame.
    Account work;
    work.id = 1;
    work.email = "me@corvid.test";
    work.kind = AccountKind::Imap;
    app.sidebar_accounts = {work};
    frame(t0);
    // A comma forces the quotes, and quotes inside a name keep their backslashes. The third name
    // is plain ASCII in the header and shows its comma only once decoded, so quoting has to look
    // at the decoded name.
    const struct {
        const char *from, *to;
    } cases[] = {
        {"\"Doe, Jane\" <jane@x.org>", "\"Doe, Jane\" <jane@x.org>"},
        {"\"Ana \\\"Annie\\\" Dimitrova\" <ana@x.org>", "\"Ana \\\"Annie\\\" Dimitrova\" <ana@x.org>"},
        {"=?utf-8?B?0J/QtdGC0YDQvtCyLCDQmNCy0LDQvQ==?= <ivan@x.org>", "\"Петров, Иван\" <ivan@x.org>"},
    };
    for (const auto &c : cases) {
        MessageView v = message(20, c.from, "", false);
        // The address comes from the parsed header, so the header alone decides who the draft goes
        // to.
        v.from_addr = v.from_mailboxes.at(0).addr;
        show(v);
        // Each case opens its own window; without this the count below would grow with every case.
        app.compose_windows.clear();
        click(centre_of("\uE715  Email"));
        ASSERT_EQ(app.compose_windows.size(), 1u) << c.from;
        const Draft d = app.compose_windows[0].draft;
        EXPECT_EQ(d.to, c.to);
        const test::SentDraft sent = test::send_as_the_window_does(app, *engine, d);
        EXPECT_EQ(sent.error, "") << d.to;
        // The whole envelope is compared, so a name split at its comma would show up as an extra
        // or broken recipient.
        EXPECT_EQ(sent.envelope, std::vector<std::string>{v.from_addr}) << d.to;
    }
}

TEST(DirectionMark, LetterCaseOfTheSender) {
    EXPECT_EQ(direction_mark("Ann@X.org", "ann@x.org"), "\u2190");
    EXPECT_EQ(direction_mark("me@y.org", "ann@x.org"), "\u2192");
    EXPECT_EQ(direction_mark("ann@x.org.evil", "ann@x.org"), "\u2192");
}

}  // namespace
}  // namespace corvid
