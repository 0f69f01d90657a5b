// Message pages laid out and recorded: what text the page shows and in which
// order, the canvas colour per theme, long words, attribute styles, the
// replay of only what is in view, links, titles and pictures.
#include <gtest/gtest.h>

#include <glib.h>

#include <functional>
#include <optional>
#include <string>

#include "ui/kit/drawn_text.h"
#include "ui/reader/html_render.h"
#include "ui/reader/message_page.h"

#include "test_pictures.h"

namespace corvid {
namespace {

// Gives each test a fresh ImGui context with a built font atlas, in which documents are laid out
// and asked directly, without starting a frame. Most tests go through page(); those that need
// exact control of the head, the arguments or the fills call HtmlDocument::create themselves.
struct HtmlRender : ::testing::Test {
    // ImGui makes a new context the current one only when no other is current. The GetIO() in
    // SetUp therefore reaches this context as long as the previous test destroyed its own, which
    // is what TearDown is for.
    ImGuiContext *ctx = ImGui::CreateContext();
    void SetUp() override {
        ImGuiIO &io = ImGui::GetIO();
        // With a null name ImGui neither reads nor writes its settings file, so no state passes
        // between runs through the working folder.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels makes ImGui build the font atlas. The pixels and their size are
        // not used here; the request is made for the build alone.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(ctx); }

    // Wraps the HTML with build_web_view_page, then lays it out at the given width. When creation
    // fails it records a test failure with the error text and returns null, so a caller must still
    // check the pointer with ASSERT_TRUE before using it.
    std::unique_ptr<HtmlDocument> page(const std::string &html, int width = 600, bool dark = false,
                                       HtmlDocumentHooks hooks = {}) {
        const std::string built = build_web_view_page(html, dark, false, 0);
        // The colour handed over is the view's own background, which is not necessarily the canvas
        // that results: with dark set, 0x1E1F22 goes in and the canvas test below still expects
        // white for a message's HTML.
        auto doc = HtmlDocument::create(built, html_fonts(), dark ? rgb(0x1E1F22) : rgb(0xFFFFFF), width, 400,
                                        std::move(hooks));
        EXPECT_TRUE(doc) << (doc ? "" : doc.error());
        return doc ? std::move(*doc) : nullptr;
    }
    // Compares the whole text of a run, and a run holds a single word or a blank, so look for
    // "cell" and not for a phrase. The first match wins. The result points into the document's
    // runs, so look it up again after a pointer move that may have recorded the page anew.
    static const HtmlRun *run_with(const HtmlDocument &doc, std::string_view text) {
        for (const HtmlRun &r : doc.runs())
            if (r.kind == HtmlRun::Kind::Text && doc.run_text(r) == text) return &r;
        return nullptr;
    }
};

// Pins the separators of the copied text: one newline between blocks and table rows, a tab between
// cells, one newline for each br. Two br in a row therefore leave an empty line, as in
// "two\n\nfour", and pre keeps its double blank.
TEST_F(HtmlRender, TheShownTextFollowsTheLayout) {
    struct Case {
        const char *html;
        const char *text;
    };
    const Case cases[] = {
        {"<p>Hello world</p><p>Second</p>", "Hello world\nSecond"},
        {"one<br>two<br><br>four", "one\ntwo\n\nfour"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>", "a\tb\nc\td"},
        {"<pre>x  y</pre>", "x  y"},
        {"<ul><li>first</li><li>second</li></ul>", "first\nsecond"},
        // What a page hides is neither drawn nor copied.
        {"<div style=\"display:none\">secret</div><p>seen</p>", "seen"},
        {"Привет, <b>свят</b>", "Привет, свят"},
    };
    for (const Case &c : cases) {
        auto doc = page(c.html);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->text(), c.text) << c.html;
    }
}

// In each case the canvas is compared with the page's outcome, not with the colour passed in. A
// body background written inside the message does not become the canvas either: #123456 still
// gives white.
TEST_F(HtmlRender, TheCanvasTakesThePagesThemeAndElseTheViews) {
    struct Case {
        const char *html;
        bool dark;
        Rgba canvas;
    };
    const Case cases[] = {
        {"<p>hi</p>", false, rgb(0xFFFFFF)},
        // A dark theme keeps a message's own HTML on white, plain text on the dark grey.
        {"<p>hi</p>", true, rgb(0xFFFFFF)},
        {"<html><body style=\"background:#123456\">x</body></html>", false, rgb(0xFFFFFF)},
    };
    for (const Case &c : cases) {
        auto doc = page(c.html, 600, c.dark);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->canvas(), c.canvas) << c.html;
    }
    // Built by hand because page() passes 0 as the last argument, where plain text passes no
    // value. Here the dark canvas 0x1E1F22 is expected, the same colour that create() receives.
    const std::string plain = build_web_view_page(plain_text_body_html("Hello"), true, false, std::nullopt);
    auto doc = HtmlDocument::create(plain, html_fonts(), rgb(0x1E1F22), 600, 400);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)->canvas(), rgb(0x1E1F22));
    EXPECT_EQ((*doc)->text(), "Hello");
}

TEST_F(HtmlRender, ALongWordWrapsInsteadOfWideningThePage) {
    // Five Cyrillic letters and 115 times "a" make an unbroken word of 120 letters, far too long
    // for one line of 300 points. The two-byte letters also make a break in the middle of a
    // character show up as a difference in the joined text.
    const std::string word = "Очень" + std::string(115, 'a');
    auto doc = page("<p>see " + word + " now</p>", 300);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->width(), 300);
    // Its pieces sit on several lines, yet nothing is lost.
    int lines = 0;
    // Starts at a height no run is expected to have, so that the first text run counts as a line.
    // After that a line is counted whenever the top edge differs from that of the run before,
    // which relies on the runs coming line by line.
    float last_y = -1;
    for (const HtmlRun &r : doc->runs()) {
        if (r.kind != HtmlRun::Kind::Text) continue;
        EXPECT_LE(r.max.x, 300);
        if (r.min.y != last_y) ++lines, last_y = r.min.y;
    }
    EXPECT_GE(lines, 3);
    std::string joined;
    // Layout may break the word at any letter, so line breaks and blanks are dropped before
    // comparing. Going byte by byte is fine for UTF-8, where neither character occurs inside a
    // longer sequence.
    for (char c : doc->text())
        if (c != '\n' && c != ' ') joined += c;
    EXPECT_EQ(joined, "see" + word + "now") << doc->text();
}

TEST_F(HtmlRender, ThePageIsWiderThanTheViewOnlyWhereItDrawsSomethingThere) {
    // Words of many lengths, so that lines wrap at many places.
    std::string prose;
    // The lengths run 1, 8, 4, 11, 7, 3, 10, 6, 2, 9, 5 and then repeat, so each length from 1 to
    // 11 occurs. The 60 words come to 361 letters and 60 blanks, enough to fill many lines at a
    // width of 300.
    for (int i = 0; i < 60; ++i) prose += std::string(size_t(1 + (i * 7) % 11), char('a' + i % 26)) + " ";
    // A width of 0 means that the exact result depends on the font, so the page is compared with
    // its runs instead. The two boxes are equal in size and differ only in their background: the
    // empty one leaves the page at 300, the coloured one widens it to 702.
    struct Case {
        const char *name;
        std::string body;
        int width;
    };
    const Case cases[] = {
        {"plain text wrapping at blanks", plain_text_body_html(prose + "\n\n" + prose), 300},
        {"a pre-wrapped paragraph", "<p style=\"white-space:pre-wrap\">" + prose + "</p>", 300},
        {"a wide box that draws nothing", "<div style=\"width:700px;height:20px\"></div><p>x</p>", 300},
        {"a wide coloured box", "<div style=\"width:700px;height:20px;background:#ff0000\"></div>", 702},
        {"a line that cannot wrap", "<p style=\"white-space:nowrap\">" + prose + "</p>", 0},
    };
    for (const Case &c : cases) {
        auto doc = page(c.body, 300);
        ASSERT_TRUE(doc) << c.name;
        if (c.width) {
            EXPECT_EQ(doc->width(), c.width) << c.name;
        } else {
            float right = 0;
            // The furthest right edge of any run stands in for the width that cannot be written
            // down beforehand. The check then allows the page to end up to 8 points short of it.
            for (const HtmlRun &r : doc->runs()) right = std::max(right, r.max.x);
            EXPECT_GT(doc->width(), 1000) << c.name;
            EXPECT_GE(float(doc->width()), right - 8) << c.name;  // the last word is within reach
        }
    }
    // The first two cases hold blanks past the line's end: what the view must not scroll to.
    auto doc = page(plain_text_body_html(prose), 300);
    // Guards the cases above. If no blank run reached past 298, a page width of 300 would hold
    // trivially and would not show that hanging blanks are left out of the width.
    bool hanging = false;
    for (const HtmlRun &r : doc->runs())
        if (r.kind == HtmlRun::Kind::Text && r.max.x > 300 - 2 && doc->run_text(r) == " ") hanging = true;
    EXPECT_TRUE(hanging) << "no blank at a line's end to test with";
}

// The media query does not match at a width of 600, so its red must not apply. What is tested is
// that the colours from bgcolor and font still reach the recording when the page has such a query.
TEST_F(HtmlRender, AttributeColoursSurviveAPageWithMediaQueries) {
    auto doc = page("<style>@media (max-width: 400px) { p { color: red } }</style>"
                    "<table><tr><td bgcolor=\"#00ff00\"><font color=\"#0000ff\">cell</font></td></tr></table>",
                    600);
    ASSERT_TRUE(doc);
    const HtmlRun *cell = run_with(*doc, "cell");
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->colour, rgb(0x0000FF));
    bool green = false;
    // The assignment binds weakest, so the whole chain of conditions is evaluated first. A fill
    // counts only if it has the cell's colour and encloses the word on all four sides; a green box
    // elsewhere would not do.
    for (const HtmlRun &r : doc->runs())
        green |= r.kind == HtmlRun::Kind::Fill && r.colour == rgb(0x00FF00) && r.min.x <= cell->min.x &&
                 r.max.x >= cell->max.x && r.min.y <= cell->min.y && r.max.y >= cell->max.y;
    EXPECT_TRUE(green);
}

TEST_F(HtmlRender, TheDarkThemesBodyStaysABlockUnderItsChildren) {
    // The dark theme's page makes the body a "flow-root", which litehtml does
    // not know: the body must still be a padded block painted before its children.
    auto doc = page("<div style=\"background:#FF0000\">x</div>", 600, true);
    ASSERT_TRUE(doc);
    const HtmlRun *x = run_with(*doc, "x");
    ASSERT_TRUE(x);
    EXPECT_GE(x->min.x, 10);
    const HtmlRun *top = nullptr;  // the last fill under the text
    // Runs are kept in painting order, so the last fill that encloses the text is the one seen
    // behind it. Were the body painted after its children, its own fill would end up here in place
    // of the red of the div.
    for (const HtmlRun &r : doc->runs())
        if (r.kind == HtmlRun::Kind::Fill && r.min.x <= x->min.x && r.max.x >= x->max.x && r.min.y <= x->min.y &&
            r.max.y >= x->max.y)
            top = &r;
    ASSERT_TRUE(top);
    EXPECT_EQ(top->colour, rgb(0xFF0000));
}

// A height above 4,000 for 400 paragraphs means more than 10 points each on average. A view 400
// points high should therefore show fewer than about 40 of them, which is where the limit at the
// end comes from.
TEST_F(HtmlRender, OnlyWhatIsInViewIsDrawn) {
    std::string html;
    for (int i = 0; i < 400; ++i) html += "<p>line" + std::to_string(i) + "</p>";
    auto doc = page(html);
    ASSERT_TRUE(doc);
    ASSERT_GT(doc->height(), 4000);
    DrawnTextLog log;
    ScopedDrawnTextLog use(log);
    // A draw list made outside a window has to be reset and given a clip rectangle before anything
    // is added to it, since no frame does that for it.
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    // The view shows the page scrolled down by 2,000 points.
    const ImRect view(ImVec2(10, 50), ImVec2(610, 450));
    // The origin is where the page's top left corner falls on the screen. With y at 50 - 2000,
    // page height 2000 lands on the view's top edge at 50, and the band from 2000 to 2400 is what
    // shows.
    doc->draw(&list, ImVec2(10, 50 - 2000), view);
    ASSERT_FALSE(log.entries.empty());
    EXPECT_FALSE(log.contains("line0"));
    EXPECT_FALSE(log.contains("line399"));
    // Only an overlap with the view is required, so a line cut by the upper or lower edge may be
    // drawn whole.
    for (const DrawnText &t : log.entries) {
        EXPECT_LT(t.min.y, view.Max.y) << t.text;
        EXPECT_GT(t.max.y, view.Min.y) << t.text;
    }
    EXPECT_LT(log.entries.size(), 40u);
}

// The word sits in a b element inside the link, so address, title and cursor must come from an
// element above the one hit. The list of clicks is declared before the document, because the hook
// refers to it for as long as the document lives.
TEST_F(HtmlRender, AClickOnALinkReportsItsAddressAndTitle) {
    std::vector<std::string> clicked;
    HtmlDocumentHooks hooks;
    hooks.on_link = [&](const std::string &url) { clicked.push_back(url); };
    auto doc = page("<p>go <a href=\"https://example.com/x\" title=\"Example\" target=\"_blank\"><b>there</b></a></p>",
                    600, false, hooks);
    ASSERT_TRUE(doc);
    const HtmlRun *word = run_with(*doc, "there");
    ASSERT_TRUE(word);
    const ImVec2 at((word->min.x + word->max.x) / 2, (word->min.y + word->max.y) / 2);
    // The link, title and cursor answers describe the point given to the latest mouse_over, so it
    // has to come before they are read and before the press.
    doc->mouse_over(at);
    EXPECT_EQ(doc->link_at_pointer(), std::optional<std::string>("https://example.com/x"));
    EXPECT_EQ(doc->title_at_pointer(), std::optional<std::string>("Example"));
    EXPECT_EQ(doc->cursor(), "pointer");
    doc->mouse_down(at);
    doc->mouse_up(at);
    EXPECT_EQ(clicked, std::vector<std::string>{"https://example.com/x"});
    // Outside the link: nothing.
    const HtmlRun *go = run_with(*doc, "go");
    ASSERT_TRUE(go);
    const ImVec2 off((go->min.x + go->max.x) / 2, (go->min.y + go->max.y) / 2);
    // Moving onto plain text must drop the link remembered from the last point. The press and
    // release there leave the count at one.
    doc->mouse_over(off);
    EXPECT_FALSE(doc->link_at_pointer());
    doc->mouse_down(off);
    doc->mouse_up(off);
    EXPECT_EQ(clicked.size(), 1u);
}

using test::base64;
using test::png;

// The pointer's answers come from the boxes recorded with the layout; they
// are the ones litehtml's own hit test gives (compared point by point while
// this was built), padding, blocks, floats, clipping and pictures included.
TEST_F(HtmlRender, ThePointerFindsLinksTitlesAndCursorsAsLitehtmlDoes) {
    const auto centre = [](const HtmlRun &r) { return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2); };
    // Each case derives its point from a recorded run, so it does not depend on font metrics. An
    // empty link or title means that none may be found at that point.
    struct Case {
        std::string html;
        const char *word;  // the text run the point is placed by; empty: the page's picture
        std::function<ImVec2(const HtmlRun &)> where;
        std::optional<std::string> link, title;
        std::string cursor;
    };
    // The padding is 12 points above and below and 20 at the sides. The points tried, 6 above the
    // text and 14 to its left, lie outside the run's own box but inside that padding.
    const std::string button = "<p>para <a href=\"https://e.com/pad\" style=\"padding:12px 20px\">Button</a> after</p>";
    // The link is 400 wide inside a box that shows only 100. A point at x 250 is within the link's
    // own box yet cut off, so it finds nothing, while x 90 is in the visible part and finds the
    // link.
    const std::string clipped = "<div style=\"overflow:hidden;width:100px;height:30px\"><a href=\"https://e.com/clip\" "
                                "style=\"display:block;width:400px;height:100px\">clipped</a></div><p>after</p>";
    const std::string floated =
        "<div style=\"float:left;width:100px\"><a href=\"https://e.com/f\">float</a></div><p>beside</p>";
    const Case cases[] = {
        // An inline link's padding is part of it, above and beside its text.
        {button, "Button", [](const HtmlRun &r) { return ImVec2(r.min.x + 4, r.min.y - 6); }, "https://e.com/pad", {},
         "pointer"},
        {button, "Button", [](const HtmlRun &r) { return ImVec2(r.min.x - 14, r.min.y + 2); }, "https://e.com/pad", {},
         "pointer"},
        {button, "after", centre, {}, {}, "auto"},
        // A block link: all of its box.
        {"<a href=\"https://e.com/blk\" style=\"display:block;padding:20px\">block anchor</a>", "block",
         [](const HtmlRun &r) { return ImVec2(r.min.x, r.min.y - 10); }, "https://e.com/blk", {}, "pointer"},
        // A title from an element above, the nearest one; a cursor of the page's own.
        {"<div title=\"outer\"><p>plain <b>words</b></p></div>", "words", centre, {}, "outer", "auto"},
        {"<p><a href=\"https://e.com/t\" title=\"near\">x <span title=\"nearer\">inner</span></a></p>", "inner", centre,
         "https://e.com/t", "nearer", "pointer"},
        {"<h1 style=\"cursor:help\">Heading</h1>", "Heading", centre, {}, {}, "help"},
        // What an element hides of its overflow is not found there.
        {clipped, "clipped", [](const HtmlRun &r) { return ImVec2(250, (r.min.y + r.max.y) / 2); }, {}, {}, "auto"},
        {clipped, "clipped", [](const HtmlRun &r) { return ImVec2(90, (r.min.y + r.max.y) / 2); }, "https://e.com/clip",
         {}, "pointer"},
        // A link in a float and the text beside it; a picture in a link.
        {floated, "float", centre, "https://e.com/f", {}, "pointer"},
        {floated, "beside", centre, {}, {}, "auto"},
        {"<p><a href=\"https://e.com/img\"><img src=\"data:image/png;base64," + base64(png(50, 40)) +
             "\"></a> text</p>",
         "", centre, "https://e.com/img", {}, "pointer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.html + " / " + c.word);
        auto doc = page(c.html);
        ASSERT_TRUE(doc);
        const HtmlRun *run = nullptr;
        // An empty word selects the picture run, any other a text run with exactly that text. The
        // loop does not stop at a match, so the last one counts; keep the chosen word unique in a
        // new case.
        for (const HtmlRun &r : doc->runs())
            if (*c.word ? r.kind == HtmlRun::Kind::Text && doc->run_text(r) == c.word : r.kind == HtmlRun::Kind::Picture) run = &r;
        ASSERT_TRUE(run);
        doc->mouse_over(c.where(*run));
        EXPECT_EQ(doc->link_at_pointer(), c.link);
        EXPECT_EQ(doc->title_at_pointer(), c.title);
        EXPECT_EQ(doc->cursor(), c.cursor);
        // Leaving the page forgets it.
        doc->mouse_leave();
        EXPECT_FALSE(doc->link_at_pointer());
        // An empty cursor means that the pointer is not on the page, unlike "auto", which is the
        // answer for a point on the page where no cursor is set.
        EXPECT_EQ(doc->cursor(), "");
    }
}

// The scheme and the base64 mark match in any letter case, and blanks and line breaks inside the
// payload are skipped. Without the mark the payload is percent-decoded. Bad base64, a missing
// comma or another scheme gives no value, not an empty string.
TEST_F(HtmlRender, DataAddressesDecode) {
    struct Case {
        const char *address;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"data:text/plain;base64,aGVsbG8=", "hello"},
        {"DATA:image/png;BASE64,aGVs\n bG8=", "hello"},
        {"data:,a%20b", "a b"},
        {"data:;base64,@@@", std::nullopt},
        {"data:text/plain", std::nullopt},
        {"http://example.com/x.png", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(data_address_bytes(c.address), c.bytes) << c.address;
}

TEST_F(HtmlRender, PicturesComeFromThePageAndHaveALimit) {
    EXPECT_FALSE(decode_picture("not a picture"));
    const auto small = decode_picture(png(3, 2));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 3);
    EXPECT_EQ(small->height, 2);
    // Four bytes per pixel without padding between rows: 3 by 2 pixels make 24 bytes.
    EXPECT_EQ(small->rgba.size(), 3u * 2 * 4);
    EXPECT_EQ(small->rgba[0], 255);
    // One pixel over the limit on a single side is enough to be refused, however small the picture
    // is otherwise.
    EXPECT_FALSE(decode_picture(png(kMaxPictureSide + 1, 1)));

    std::vector<std::string> asked;
    HtmlDocumentHooks hooks;
    // Refuses whatever it is asked for. The embedded picture still appears, so its bytes must come
    // from the data address itself, while the remote one leaves neither a picture nor a run, in
    // spite of its width and height attributes.
    hooks.picture_bytes = [&](const std::string &src) -> std::optional<std::string> {
        asked.push_back(src);
        return std::nullopt;
    };
    auto doc = page("<p><img src=\"data:image/png;base64," + base64(png(40, 30)) +
                        "\"><img src=\"https://tracker.example/p.png\" width=\"5\" height=\"5\"></p>",
                    600, false, hooks);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pictures().size(), 1u);
    int shown = 0;
    for (const HtmlRun &r : doc->runs()) {
        if (r.kind != HtmlRun::Kind::Picture) continue;
        ++shown;
        EXPECT_EQ(r.max.x - r.min.x, 40);
        EXPECT_EQ(r.max.y - r.min.y, 30);
    }
    EXPECT_EQ(shown, 1);
}

// Finding a :hover rule decides whether a pointer move may restyle the page. Missing one would
// leave the link unchanged under the pointer; seeing one where there is none would cost a new
// recording for nothing. The comment cases check that the search reads the sheet as the CSS parser
// does.
TEST_F(HtmlRender, HoverRulesAreFoundWhereverTheyAreAndDrawnUnderThePointer) {
    struct Case {
        const char *name;
        std::string head;
        std::optional<std::string> sheet;  // what an imported sheet holds
        bool may_hover;
    };
    const std::string import = "<style>@import url(https://sheets.example/s.css);</style>";
    const Case cases[] = {
        {"a rule in the page", "<style>a:hover{color:#ff0000}</style>", std::nullopt, true},
        {"a comment inside the word (read without it)", "<style>a:ho/* x */ver{color:#ff0000}</style>", std::nullopt,
         true},
        {"a rule in an imported sheet", import, "a:hover{color:#ff0000}", true},
        {"an imported sheet without", import, "a{color:#00ff00}", false},
        {"no rule", "<style>a{color:#00ff00}</style>", std::nullopt, false},
        {"a comment that never ends", "<style>a:ho/* ver{color:#ff0000}</style>", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HtmlDocumentHooks hooks;
        // The hook keeps a reference to the case, which lives in the array outside the loop and so
        // outlasts the document.
        hooks.style_sheet = [&c](const std::string &) { return c.sheet; };
        auto made = HtmlDocument::create("<html><head>" + c.head + "</head><body><p><a href=\"https://x.example/\">"
                                         "link</a> text</p></body></html>",
                                         html_fonts(), rgb(0xFFFFFF), 600, 400, std::move(hooks));
        ASSERT_TRUE(made);
        HtmlDocument &doc = **made;
        EXPECT_EQ(doc.hover_styles(), c.may_hover);
        const HtmlRun *link = run_with(doc, "link");
        ASSERT_TRUE(link);
        // Copied by value, because the run it comes from may be replaced when the pointer move
        // records the page again. For the same reason the link is looked up anew after each move.
        const Rgba before = link->colour;
        const int recorded = doc.recordings();
        doc.mouse_over(ImVec2((link->min.x + link->max.x) / 2, (link->min.y + link->max.y) / 2));
        const Rgba over = run_with(doc, "link")->colour;
        doc.mouse_leave();
        const Rgba after = run_with(doc, "link")->colour;
        if (c.may_hover) {
            EXPECT_EQ(over, (Rgba{0xFF, 0, 0, 0xFF}));
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(over, before);
            // Checked after both entering and leaving: on a page without hover rules neither may
            // lay down a new recording.
            EXPECT_EQ(doc.recordings(), recorded);
        }
    }
}

// Hovering makes the engine work out an element's style again from the sheets, where colours and
// alignment given as attributes could get lost. Each case compares the page before, under and
// after the pointer.
TEST_F(HtmlRender, AttributeStylesOutlastTheHoverThatRestylesTheirElements) {
    const Rgba red{0xFF, 0, 0, 0xFF}, green{0, 0xFF, 0, 0xFF}, blue{0, 0, 0xFF, 0xFF};
    struct Case {
        const char *name;
        std::string html;
        Rgba text;                          // the word's colour off the pointer
        std::optional<Rgba> hovered_text;   // and under it, when a rule changes it
        std::vector<Rgba> fills;            // the backgrounds drawn
    };
    const Case cases[] = {
        {"a font colour inside a hovered link",
         "<style>a:hover{text-decoration:none}</style><p><a href=\"https://x.example/\"><font color=\"#00ff00\">"
         "word</font></a></p>",
         green, std::nullopt, {}},
        {"a cell's bgcolor in a highlighted row",
         "<style>tr:hover td{color:#ff0000}</style><table><tr><td bgcolor=\"#0000ff\">word</td></tr></table>",
         rgb(0x000000), red, {blue}},
        {"a cell's bgcolor in a row highlighted by an imported sheet",
         "<style>@import url(https://sheets.example/hover.css);</style>"
         "<table><tr><td bgcolor=\"#0000ff\">word</td></tr></table>",
         rgb(0x000000), red, {blue}},
        {"a page rule still before an attribute",
         "<style>tr:hover td{color:#ff0000} td{background:#00ff00}</style>"
         "<table><tr><td bgcolor=\"#0000ff\" valign=\"top\">word</td><td>two<br>lines</td></tr></table>",
         rgb(0x000000), red, {green, green}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HtmlDocumentHooks hooks;
        hooks.style_sheet = [](const std::string &) { return std::optional<std::string>("tr:hover td{color:#ff0000}"); };
        // Built without the wrapping that page() adds, so that the fills listed in a case are all
        // the fills in the recording.
        auto made = HtmlDocument::create("<html><body>" + c.html + "</body></html>", html_fonts(), rgb(0xFFFFFF), 600,
                                         400, std::move(hooks));
        ASSERT_TRUE(made);
        HtmlDocument &doc = **made;
        struct Look {
            Rgba text;
            float y;
            std::vector<Rgba> fills;
            bool operator==(const Look &) const = default;
        };
        // Reads the runs afresh at each call and copies what it needs, so a look taken earlier can
        // still be compared after the page was recorded again.
        const auto look = [&doc] {
            Look l{};
            for (const HtmlRun &r : doc.runs()) {
                if (r.kind == HtmlRun::Kind::Fill) l.fills.push_back(r.colour);
                if (r.kind == HtmlRun::Kind::Text && doc.run_text(r) == "word") l.text = r.colour, l.y = r.min.y;
            }
            return l;
        };
        const Look before = look();
        EXPECT_EQ(before.text, c.text);
        EXPECT_EQ(before.fills, c.fills);
        const HtmlRun *word = run_with(doc, "word");
        ASSERT_TRUE(word);
        doc.mouse_over(ImVec2((word->min.x + word->max.x) / 2, (word->min.y + word->max.y) / 2));
        // The expected look starts as a copy and changes at most the text colour. Height and fills
        // must therefore stay exactly as they were while the pointer is on the word.
        Look over = before;
        if (c.hovered_text) over.text = *c.hovered_text;
        EXPECT_EQ(look(), over);
        doc.mouse_leave();
        EXPECT_EQ(look(), before);
    }
}

}  // namespace
}  // namespace corvid
