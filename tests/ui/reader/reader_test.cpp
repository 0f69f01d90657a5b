// The reading pane in whole headless frames on a fake clock: its states,
// the read mark, the header's texts, the image bar and the HTML view's
// request, the text view's links, selection, copy and scroll memory, and
// printing from the shortcut and the main menu.
#include <SDL_scancode.h>

#include <cstdlib>

#include "base/text.h"
#include "headless.h"
#include "platform/shell_open.h"
#include "support/temp_dir.h"
#include "ui/reader/message_page.h"
#include "ui/reader/reader.h"
#include "ui/reader/reader_body.h"
#include "ui/shell/main_menu.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

// Runs the reading pane as a user would meet it and checks three records: the texts drawn in the
// last frame, the app's state, and the calls a recording engine received. Most tests select a
// message, queue the engine's answer and run a frame, which takes the answer in and draws; nothing
// can be checked before that frame. Others put a view straight into `app.reader_view`, so no
// engine answer is involved. The drawn record belongs to the latest frame, so positions are looked
// up again or copied before more input is sent.
std::unique_ptr<MessageView> view_of(int64_t id, std::string text = "Hello") {
    auto v = std::make_unique<MessageView>();
    v->id = id;
    v->subject = "Subject " + std::to_string(id);
    v->from = "\"Ann Lee\" <ann@x.org>";
    v->from_addr = "ann@x.org";
    v->to = "me@y.org";
    v->text = std::move(text);
    v->date = 1781000000;
    return v;
}

// Fixture for a reader with English texts, because the tests find widgets by the words they show.
// Link clicks end up in `opened_urls` instead of leaving the process.
struct ReaderTest : test::Headless {
    bool was_english = false;
    std::vector<std::string> opened_urls;

    void SetUp() override {
        Headless::SetUp();
        // Language is a setting outside the fixture, so the value found here is put back in
        // TearDown; otherwise later tests in the same process would inherit English.
        was_english = is_english();
        set_english(true);
        app.open_url = [this](const std::string &url) { opened_urls.push_back(url); };
        frame(t0);  // the first frame's start-up
    }
    void TearDown() override {
        set_english(was_english);
        Headless::TearDown();
    }
    // The engine answers the open request with `view`.
    void arrive(std::unique_ptr<MessageView> view) { engine->queued.push_back(event::MessageOpened{std::move(view)}); }
    // Selects `id` at `at` and lets its body arrive in the frame at `at`.
    void open(int64_t id, UiClock::time_point at, std::string text = "Hello") {
        // The selection has to come first: an answer for a message that is not selected is
        // dropped, as the late-answer test below shows. The frame then takes in the queued body
        // and draws it at the same instant.
        app.select_message(id, at);
        arrive(view_of(id, std::move(text)));
        frame(at);
    }
    // Counts the engine's records instead of looking for one, so that a message marked twice gives
    // 2 and fails a comparison with 1.
    size_t seen_marks(int64_t id) const {
        return static_cast<size_t>(std::count(engine->flags.begin(), engine->flags.end(), "seen 1 " + std::to_string(id)));
    }
    static ImVec2 centre(const DrawnText &t) { return ImVec2((t.min.x + t.max.x) / 2, (t.min.y + t.max.y) / 2); }
    // Whether the reading pane (right of the list) drew `text`.
    bool in_reader(std::string_view text) const {
        // The same words can also be drawn left of the reader, so a match counts only when its
        // left edge is at or past the reader's start.
        for (const DrawnText *t : drawn.all(text))
            if (t->min.x >= app.reader_start_x) return true;
        return false;
    }
};

// Pins when a message becomes read. Times in the table are measured from the selection, not from
// the body's arrival: a body that comes 3 s late under a 1 s delay is marked in the very frame
// that brings it.
TEST_F(ReaderTest, ReadMarkCases) {
    struct Case {
        const char *name;
        uint32_t secs;
        int64_t id;          // rows 10..15 are shown, unread unless `row_seen`
        bool row_seen, popup;
        std::chrono::milliseconds body_at, look_at;
        bool marked;
    };
    const Case cases[] = {
        {"one second: not yet at 900 ms", 1, 10, false, false, 100ms, 900ms, false},
        {"one second: marked at 1 s", 1, 10, false, false, 100ms, 1000ms, true},
        {"a body after 3 s is marked on its first frame", 1, 10, false, false, 3000ms, 3000ms, true},
        {"zero: marked on the first frame with the body", 0, 10, false, false, 0ms, 0ms, true},
        {"a read row is never marked", 1, 10, true, false, 100ms, 5000ms, false},
        {"a message not in the list is never marked", 1, 99, false, false, 100ms, 5000ms, false},
        {"one from the pop-up is marked though not in the list", 1, 99, false, true, 100ms, 1100ms, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one app, so the records, the selection and the rows' flags are reset
        // each time. Without the cleared selection, choosing id 10 again would not start from the
        // same state as the first case.
        engine->flags.clear();
        app.selected.reset();
        for (auto &r : app.rows) r.seen = c.row_seen;
        app.settings.mark_read_secs = c.secs;
        const auto sel = clock + 1s;
        app.select_message(c.id, sel);
        if (c.popup) app.read_marked = false;  // what the pop-up's choice does after selecting
        arrive(view_of(c.id));
        // The first frame delivers the body and the second looks at the result. Where both times
        // are equal, as with 3000 ms, two frames run at one instant and must still give a single
        // mark.
        frame(sel + c.body_at);
        frame(sel + c.look_at);
        if (c.marked) frame(sel + c.look_at + 500ms);  // never a second time
        EXPECT_EQ(seen_marks(c.id), c.marked ? 1u : 0u);
        // Id 99 has no row, so the row check below is skipped for it and only the engine's record
        // counts.
        const auto row = std::find_if(app.rows.begin(), app.rows.end(), [&](const MessageRow &r) { return r.id == c.id; });
        if (row != app.rows.end()) {
            // The row's own flag must follow the mark: it ends up true either because it started
            // so or because this case marked it.
            EXPECT_EQ(row->seen, c.row_seen || c.marked);
        }
    }
}

// An idle window draws no frames by itself, so the reader has to ask for the one in which the mark
// falls due. The frame at 300 ms asks for 1020 - 300 = 720 ms, and once the mark is made it asks
// for nothing more.
TEST_F(ReaderTest, ReadMarkAsksForOneRepaintWhenDue) {
    const auto sel = clock + 1s;
    app.select_message(10, sel);
    arrive(view_of(10));
    EXPECT_EQ(frame(sel + 300ms).repaint_after_ms, 720);  // 1 s + 20 ms after the selection
    EXPECT_EQ(frame(sel + 1020ms).repaint_after_ms, 0);
    EXPECT_EQ(seen_marks(10), 1u);
}

// Each selection starts its own delay. Message 11 is chosen at 700 ms, so at 1500 ms it has been
// open for only 800 ms, and at 1800 ms for 1100 ms, which marks it. Message 10 had 700 ms and must
// stay unread although the clock has passed its full second.
TEST_F(ReaderTest, LeavingWithinTheDelayLeavesTheFirstUnread) {
    const auto sel = clock + 1s;
    open(10, sel);
    frame(sel + 600ms);
    open(11, sel + 700ms);
    frame(sel + 1500ms);
    frame(sel + 1800ms);
    EXPECT_EQ(seen_marks(10), 0u);
    EXPECT_EQ(seen_marks(11), 1u);
    EXPECT_FALSE(app.rows[0].seen);
}

TEST_F(ReaderTest, PlaceholdersAndALateAnswerForAnotherMessage) {
    next_frame();
    EXPECT_TRUE(drawn.contains("Select a message"));
    EXPECT_EQ(drawn.find("Select a message")->colour, palette(true).muted);

    // Two selections before any answer leave 11 as the current one, which turns the answer for 10
    // into a stale one.
    app.select_message(10, clock);
    app.select_message(11, clock);
    arrive(view_of(10));  // the answer for the message left behind
    const FrameOutput out = next_frame();
    EXPECT_TRUE(drawn.contains("Downloading message…"));
    EXPECT_GT(out.repaint_after_ms, 0);  // the spinner turns
    // The stale view was discarded, not stored, so the pane keeps waiting for message 11.
    EXPECT_FALSE(app.reader_view);

    arrive(view_of(11));
    next_frame();
    EXPECT_TRUE(drawn.contains("Subject 11"));
}

// The view stays in the app while the error is set; the test proves that neither its header nor
// its body is drawn next to the error.
TEST_F(ReaderTest, AnErrorWinsOverAHeldView) {
    open(10, clock);
    app.reader_error = "The message is gone from the server";
    next_frame();
    const DrawnText *error = drawn.find("The message is gone from the server");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->colour, kErrorRed);
    EXPECT_FALSE(drawn.contains("Subject 10"));
    EXPECT_FALSE(drawn.contains("Hello"));
}

TEST_F(ReaderTest, HeaderTexts) {
    Folder inbox;
    inbox.id = 3, inbox.name = "INBOX", inbox.role = "inbox";
    app.sidebar_folders = {inbox};
    struct Case {
        const char *name;
        std::string from, from_addr, subject;
        int64_t folder;
        std::string shown_name, shown_subject;
        bool chip;
    };
    // The last row's subject holds printf conversions and ImGui's "##" label separator; it must
    // come out letter for letter, neither formatted nor cut at the "##". Its folder id 77 matches
    // no sidebar folder, so there is no chip.
    const Case cases[] = {
        {"quoted name, inbox chip", "\"Ann Lee\" <ann@x.org>", "ann@x.org", "Hi", 3, "Ann Lee", "Hi", true},
        {"address in brackets only", "<bob@x.org>", "bob@x.org", "", 3, "bob@x.org", "(no subject)", true},
        {"unknown folder: no chip", "Cy <cy@x.org>", "cy@x.org", "%s%n ##x", 77, "Cy", "%s%n ##x", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto v = view_of(20);
        v->from = c.from, v->from_addr = c.from_addr, v->subject = c.subject, v->folder_id = c.folder;
        // Selection and view are set by hand with matching ids, so each case needs just one frame
        // and no engine answer.
        app.selected = 20;
        app.reader_view = std::move(v);
        next_frame();
        const DrawnText *name = drawn.find(c.shown_name);
        ASSERT_TRUE(name);
        EXPECT_EQ(name->colour, kAccent);
        EXPECT_TRUE(drawn.contains(c.shown_subject));
        // The sidebar holds the same folder, so only text inside the reader may count as the chip.
        EXPECT_EQ(in_reader("Inbox"), c.chip);
        EXPECT_FALSE(in_reader("INBOX"));  // the role's name, not the folder's
        EXPECT_TRUE(drawn.contains("to me@y.org"));
    }
}

// The authentication colour depends on SPF and DKIM: the first line is green although DMARC fails,
// and the second, which lacks DKIM, gets the accent colour although DMARC passes.
TEST_F(ReaderTest, AuthenticationWarningsAndReport) {
    auto v = view_of(20);
    v->authentication = "SPF=pass  DKIM=pass  DMARC=fail";
    v->warnings = {"First warning", "Second warning"};
    v->report = "The message was displayed";
    v->report_read = true;
    v->cc = "c@x.org";
    app.selected = 20;
    app.reader_view = std::move(v);
    next_frame();
    const DrawnText *auth = drawn.find("\uE83D  SPF=pass  DKIM=pass  DMARC=fail");
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->colour, rgb(0x3DB86B));
    const DrawnText *first = drawn.find("\uE7BA  First warning"), *second = drawn.find("\uE7BA  Second warning");
    const DrawnText *report = drawn.find("\u2714  The message was displayed");
    // Checks all three pointers at once, since the lines below dereference them.
    ASSERT_TRUE(first && second && report);
    EXPECT_LT(first->min.y, second->min.y);
    EXPECT_LT(second->min.y, report->min.y);
    EXPECT_EQ(first->colour, kErrorRed);
    EXPECT_EQ(report->colour, rgb(0x3DB86B));
    EXPECT_TRUE(drawn.contains("cc c@x.org"));

    // Changes the shown view in place. The next frame has to reflect it, so the icon, the colours
    // and the cc line are worked out from the view on every draw.
    app.reader_view->authentication = "SPF=pass  DMARC=pass";
    app.reader_view->report_read = false;
    app.reader_view->cc.clear();
    next_frame();
    EXPECT_EQ(drawn.find("\uE83D  SPF=pass  DMARC=pass")->colour, kAccent);
    EXPECT_TRUE(drawn.contains("\u2709  The message was displayed"));
    EXPECT_FALSE(drawn.find_prefix("cc "));
}

TEST_F(ReaderTest, TheSenderNameOpensTheSenderPane) {
    open(10, clock);
    app.ai_panel_open = true;
    next_frame();
    const ImVec2 at = centre(*drawn.find("Ann Lee"));
    click(at);
    EXPECT_TRUE(app.sender_pane_open);
    EXPECT_FALSE(app.ai_panel_open);
    // Looks the name up again, because opening the pane may have moved it and the earlier frame's
    // record is gone.
    click(centre(*drawn.find("Ann Lee")));
    EXPECT_TRUE(app.sender_pane_open);  // set, not flipped
}

TEST_F(ReaderTest, TextViewLinksAndBlocks) {
    open(10, clock, "one\ntwo\n\nVisit www.x.org.\nsee httpx now\r\n");
    next_frame();
    EXPECT_TRUE(drawn.contains("one\ntwo\n"));  // one label, the blank line at its end kept
    const DrawnText *link = drawn.find("www.x.org");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->widget);
    EXPECT_EQ(link->colour, rgb(0x4DA3FF));
    EXPECT_TRUE(drawn.contains("."));
    EXPECT_TRUE(drawn.contains("see httpx now"));
    click(centre(*link));
    EXPECT_EQ(opened_urls, std::vector<std::string>{"https://www.x.org"});
    // Clicking plain text must add nothing to the URLs, so the count stays at the one from the
    // link.
    click(centre(*drawn.find("see httpx now")));
    EXPECT_EQ(opened_urls.size(), 1u);
}

TEST_F(ReaderTest, TextViewKeepsTheMessagesBlankLines) {
    // Each case: the text, a line of it, and how many rows below the first line that line is drawn.
    struct Case {
        const char *text, *line;
        int rows;
    };
    // Rows are counted from zero at the first line. In the second case Hello, second and two blank
    // lines fill rows 0 to 3, so the link is on row 4, which is 4 * 14.5 = 58 pixels down. In the
    // last case everything is one label, hence 0.
    const Case cases[] = {
        {"Hello,\n\nSee http://x.org/a for it.\n", "http://x.org/a", 2},
        {"Hello,\nsecond\n\n\nwww.x.org\n", "www.x.org", 4},
        {"http://x.org/a\n\nthen text\n", "\nthen text", 1},  // the blank line starts the label
        {"http://x.org/a\n\n\nhttp://x.org/b\n", "http://x.org/b", 3},
        {"Hello,\n\nplain after a blank line\n", "Hello,\n\nplain after a blank line", 0},
    };
    for (const Case &c : cases) {
        open(10, clock, c.text);
        next_frame();
        const DrawnText *line = drawn.find(c.line);
        // Five characters, "Hello" or "http:", are enough to find the label that starts the text,
        // whichever kind it is.
        const DrawnText *first = drawn.find_prefix(std::string_view(c.text).substr(0, 5));
        ASSERT_TRUE(line && first) << c.text;
        EXPECT_FLOAT_EQ(line->min.y - first->min.y, 14.5f * float(c.rows)) << c.text;
    }
    // A copy of the whole text keeps them too.
    open(11, clock, "Hello,\n\nSee http://x.org/a for it.");
    next_frame();
    // Copied by value, because the drag and the key frames below refill the drawn record.
    const DrawnText first = *drawn.find("Hello,\n");
    // Ends 200 pixels below the first label, past the last line, so the selection runs across the
    // link line's separate pieces too.
    drag(ImVec2(first.min.x + 1, first.min.y + 5), ImVec2(first.min.x + 5, first.max.y + 200));
    release();
    set_keys(true, false);
    set_key(SDL_SCANCODE_C, true);
    next_frame();
    set_key(SDL_SCANCODE_C, false);
    set_keys(false, false);
    next_frame();
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), "Hello,\n\nSee http://x.org/a for it.");
}

// Selects by pixel, copies with the shortcut and compares the clipboard, covering part of a line,
// a drag past the end and a click without a drag.
TEST_F(ReaderTest, TextViewSelectionCopies) {
    open(10, clock, "alpha beta\ngamma");
    next_frame();
    const DrawnText block = *drawn.find("alpha beta\ngamma");
    ImFont *font = font_family(FontFamily::Proportional);
    // Gives the x just past `prefix`, measured with the font and size of the text view; the extra
    // pixel puts the pointer inside the next letter. A drag from after "al" to after "alpha be"
    // therefore takes "pha be".
    const auto x_after = [&](const char *prefix) { return block.min.x + measure_text(font, 14.5f, prefix).x + 1; };
    const float row = block.min.y + 5;
    // Holds the shortcut for one frame and releases it in another, so that the next call counts as
    // a new key press.
    const auto copy = [&] {
        set_keys(true, false);
        set_key(SDL_SCANCODE_C, true);
        next_frame();
        set_key(SDL_SCANCODE_C, false);
        set_keys(false, false);
        next_frame();
        // The clipboard call may return null, and building a std::string from null is undefined,
        // hence the fallback to an empty text.
        return std::string(ImGui::GetClipboardText() ? ImGui::GetClipboardText() : "");
    };
    drag(ImVec2(x_after("al"), row), ImVec2(x_after("alpha be"), row));
    release();
    EXPECT_EQ(copy(), "pha be");
    drag(ImVec2(block.min.x + 1, row), ImVec2(block.min.x + 5, block.max.y + 40));
    release();
    EXPECT_EQ(copy(), "alpha beta\ngamma");
    EXPECT_EQ(state.widths.list, 440);  // the list's edge handle reaches no further than its own strip
    click(ImVec2(x_after("al"), row));  // a click without a drag selects nothing
    // With nothing selected the shortcut must leave the clipboard alone; the known text put in
    // here shows whether it was overwritten.
    ImGui::SetClipboardText("kept");
    EXPECT_EQ(copy(), "kept");
}

TEST_F(ReaderTest, TextViewKeepsOneScrollAreaAndEachMessagesOffset) {
    std::string long_text;
    // Three hundred lines are more than the pane can show, so there is something to scroll.
    for (int i = 0; i < 300; ++i) long_text += "line " + std::to_string(i) + "\n";
    open(10, clock, long_text);
    next_frame();
    const DrawnText *text = drawn.find_prefix("line 0");
    ASSERT_TRUE(text);
    // ImGui sends the wheel to the window under the pointer, so the pointer has to be over the
    // text first.
    move_to(ImVec2(text->min.x + 10, text->min.y + 10));
    ImGui::GetIO().MouseWheel = -10;
    next_frame();
    next_frame();
    const float scrolled = app.body_scroll[std::make_pair(int64_t{10}, false)];
    EXPECT_GT(scrolled, 0);
    // Counted after the first message has created its windows; reading 11, 12 and 10 again must
    // not add to it.
    const int windows = ImGui::GetCurrentContext()->Windows.Size;
    open(11, clock, long_text);
    next_frame();
    EXPECT_EQ(app.body_scroll[std::make_pair(int64_t{11}, false)], 0);
    open(12, clock, long_text);
    next_frame();
    open(10, clock, long_text);
    next_frame();
    // Two other messages were shown in between, so the offset has to come from the map kept per
    // message, not from the scroll area they share.
    EXPECT_EQ(app.body_scroll[std::make_pair(int64_t{10}, false)], scrolled);
    EXPECT_EQ(ImGui::GetCurrentContext()->Windows.Size, windows);  // no window per message read
}

// Follows one request through every switch that changes it: images blocked, sender trusted,
// headers shown, text instead of HTML. Each step builds on the state left by the one before, so
// their order matters.
TEST_F(ReaderTest, ImageBarTrustAndTheHtmlViewRequest) {
    app.html_view.available = true;
    auto html_view = [](int64_t id, const char *from_addr) {
        auto v = view_of(id);
        v->from_addr = from_addr;
        v->has_html = true;
        v->html = "<p>hi <img src=\"https://t.example/p.gif\"></p>";
        // Set by hand and larger than the single image in the markup: the bar shows this count and
        // does not count the tags itself.
        v->remote_images = 3;
        v->headers = "From: a <b>\r\n";
        return v;
    };
    app.select_message(30, clock);
    arrive(html_view(30, "Ann@X.org"));
    next_frame();
    next_frame();
    EXPECT_TRUE(drawn.contains("\uE83D  3 remote images blocked (tracking protection)"));
    EXPECT_TRUE(drawn.contains("Show as text"));
    ASSERT_TRUE(app.html_view.placed);
    // Refers into the request held by the app, so it describes the first placement only until
    // further frames run.
    const HtmlViewRequest &r = *app.html_view.placed;
    EXPECT_EQ(r.message_id, 30);
    EXPECT_EQ(r.body_html, app.reader_view->html);
    EXPECT_EQ(r.html_start, std::optional<size_t>(0));
    EXPECT_FALSE(r.images);
    EXPECT_EQ(r.left, 690 + 18);
    EXPECT_EQ(r.right, 1360 - 40 - 18);
    EXPECT_EQ(r.bottom, 840 - 12);  // the panel's content bottom
    EXPECT_GT(r.top, 76 + 12 + 44);
    EXPECT_EQ(engine->trust_reads, 1);  // once per shown message, not per frame

    click(centre(*drawn.find("Always from this sender")));
    next_frame();
    // The address is stored with the letter case of the message; the comparison for the next
    // message is what ignores case.
    EXPECT_EQ(engine->trusted_added, std::vector<std::string>{"Ann@X.org"});
    EXPECT_FALSE(drawn.contains("Show images"));
    EXPECT_TRUE(app.html_view.placed->images);

    // Another message of the same sender, letter case aside: images at once, no note.
    app.select_message(31, clock);
    arrive(html_view(31, "ann@x.org"));
    next_frame();
    EXPECT_FALSE(drawn.find_prefix("\uE83D  3"));
    EXPECT_TRUE(app.html_view.placed->images);

    // The header block in front: only what follows it is the message's markup.
    app.show_headers = true;
    next_frame();
    const std::string block = mime_headers_html("From: a <b>\r\n");
    EXPECT_EQ(app.html_view.placed->body_html, block + app.reader_view->html);
    // The offset marks where the message's own markup begins. It was 0 without headers and is now
    // the length of the block in front.
    EXPECT_EQ(app.html_view.placed->html_start, std::optional<size_t>(block.size()));

    // Shown as text: the text's markup, no message HTML at all; the switch holds for the next message.
    click(centre(*drawn.find("Show as text")));
    next_frame();
    EXPECT_TRUE(app.show_as_text);
    EXPECT_EQ(app.html_view.placed->body_html, block + plain_text_body_html("Hello"));
    // No part of the body is the message's HTML now, so there is no start offset at all, which
    // differs from an offset of 0.
    EXPECT_FALSE(app.html_view.placed->html_start);
    EXPECT_TRUE(drawn.contains("Show as HTML"));
    app.show_headers = false;
    app.select_message(32, clock);
    arrive(view_of(32));  // plain text, nothing remote: no bar at all
    next_frame();
    EXPECT_FALSE(drawn.contains("Show as HTML"));
    EXPECT_EQ(app.html_view.placed->body_html, plain_text_body_html("Hello"));
}

// After a failure the reader turns `show_as_text` on by itself and places no request, even though
// the view still counts as available.
TEST_F(ReaderTest, AFailedHtmlViewLeavesTheTextView) {
    app.html_view.available = true;
    app.html_view_failed = true;
    auto v = view_of(40, "body text");
    v->has_html = true;
    v->html = "<b>x</b>";
    app.selected = 40;
    app.reader_view = std::move(v);
    next_frame();
    EXPECT_TRUE(app.show_as_text);
    EXPECT_FALSE(app.html_view.placed);
    EXPECT_TRUE(drawn.contains("body text"));
}

TEST_F(ReaderTest, TheStandaloneWindowShowsTextAndReplyButtons) {
    app.html_view.available = true;
    auto v = view_of(50, "standalone text");
    v->has_html = true;
    v->html = "<b>x</b>";
    // Calls show_reader directly in a window of its own, so the test has to open and render the
    // ImGui frame and clear the drawn record itself.
    ImGui::NewFrame();
    drawn.clear();
    ImGui::SetNextWindowSize(ImVec2(600, 500));
    ImGui::Begin("message window");
    show_reader(app, *v, true);
    ImGui::End();
    ImGui::Render();
    EXPECT_TRUE(drawn.contains("standalone text"));
    EXPECT_FALSE(drawn.contains("Show as text"));
    // A standalone reader asks for no HTML view, even for a message with HTML and with the view
    // available.
    EXPECT_FALSE(app.html_view_request);
    EXPECT_TRUE(drawn.find_icon(0xE97A) && drawn.find_icon(0xE8C2) && drawn.find_icon(0xE72D));
}

TEST_F(ReaderTest, PrintFromTheShortcutAndTheMenu) {
    test::TempDir tmp;
    const char *old = std::getenv("XDG_CACHE_HOME");
    // Copied before setenv runs, because changing the environment may invalidate the string getenv
    // returned. Later `old` is only compared with null.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CACHE_HOME", tmp.path().c_str(), 1);
    std::vector<std::filesystem::path> handed;
    // The observer stands in for opening the page and holds a reference to the local `handed`, so
    // it has to be removed before the test returns.
    set_shell_observer_for_tests([&](const std::filesystem::path &p, bool) { handed.push_back(p); });

    open(10, clock);
    set_keys(true, false);
    set_key(SDL_SCANCODE_P, true);
    next_frame();
    set_key(SDL_SCANCODE_P, false);
    set_keys(false, false);
    const std::filesystem::path page = tmp.path() / "corvidmail" / "print" / "10.html";
    EXPECT_EQ(handed, std::vector<std::filesystem::path>{page});
    EXPECT_TRUE(test::read_file(page).starts_with(
        "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\""));

    MenuServices services;
    run_menu_item(app, MenuItem::Print, services);
    // Printing the same message again hands the page over a second time; it is not skipped because
    // the file already exists.
    EXPECT_EQ(handed.size(), 2u);

    set_shell_observer_for_tests({});
    if (old) {
        ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
}

}  // namespace
}  // namespace corvid
