// The HTML view in whole headless frames: when the page is rebuilt, laid
// out again or only moved; the content key; what a clicked address does;
// link clicks, selection and copy, the keyboard focus, scrolling and the
// page's own menu; a body too deep to lay out.
#include <SDL_scancode.h>

#include <chrono>
#include <future>
#include <thread>

#include "base/text.h"
#include "headless.h"
#include "html_sample_pages.h"
#include "test_pictures.h"
#include "base/utf8.h"
#include "engine/page_fetch.h"
#include "ui/kit/atlas_glyphs.h"
#include "ui/kit/fonts.h"
#include "ui/reader/html_view.h"
#include "ui/shell/overlays.h"

namespace corvid {
namespace {

std::unique_ptr<MessageView> html_message(int64_t id, std::string html) {
    auto v = std::make_unique<MessageView>();
    v->id = id;
    v->subject = "Subject " + std::to_string(id);
    v->from = "Ann <ann@x.org>";
    v->from_addr = "ann@x.org";
    v->to = "me@y.org";
    v->text = "plain " + std::to_string(id);
    v->has_html = true;
    v->html = std::move(html);
    v->date = 1781000000;
    return v;
}

// Textures as the window would make them, counted: an id per upload, the
// size and first pixel uploaded, and the ids released.
struct FakeTextures : HtmlTextures {
    struct Upload {
        int width = 0, height = 0;
        uint8_t r = 0, g = 0, b = 0;
    };
    std::vector<Upload> uploads;
    std::vector<intptr_t> released;
    bool fail = false;
    ImTextureID upload(const HtmlPicture &p) override {
        uploads.push_back({p.width, p.height, p.rgba.at(0), p.rgba.at(1), p.rgba.at(2)});
        return fail ? nullptr : reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1000 + uploads.size()));
    }
    void release(ImTextureID t) override { released.push_back(reinterpret_cast<intptr_t>(t)); }
};

// The screen rectangle covered by the last frame's triangles drawn with `texture`; none when nothing was.
std::optional<ImRect> drawn_with(ImTextureID texture) {
    const ImDrawData *data = ImGui::GetDrawData();
    std::optional<ImRect> area;
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
        const ImDrawList *list = data->CmdLists[l];
        for (const ImDrawCmd &cmd : list->CmdBuffer) {
            if (cmd.TextureId != texture || cmd.UserCallback) continue;
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const ImVec2 p = list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)])].pos;
                if (!area) area = ImRect(p, p);
                area->Add(p);
            }
        }
    }
    return area;
}

// Holds the layout thread until released (at the latest when it goes).
struct LayoutGate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    bool released = false;
    void release() {
        if (!released) open.set_value();
        released = true;
    }
    ~LayoutGate() { release(); }
};

struct HtmlViewTest : test::Headless {
    FakeTextures textures;
    bool was_english = false;
    std::vector<std::string> opened;
    int builds() const { return app.html_view.page ? app.html_view.page->builds : 0; }
    int creations() const { return app.html_view.page ? app.html_view.page->creations : 0; }

    void SetUp() override {
        Headless::SetUp();
        was_english = is_english();
        set_english(true);
        app.html_view.available = true;
        app.html_view.textures = &textures;
        app.open_url = [this](const std::string &url) { opened.push_back(url); };
        frame(t0);
    }
    void TearDown() override {
        set_english(was_english);
        app.html_view.page.reset();  // its pictures go back to the fake while it is there
        Headless::TearDown();
    }
    void show(int64_t id, std::string html) {
        app.select_message(id, clock);
        engine->queued.push_back(event::MessageOpened{html_message(id, std::move(html))});
        next_frame();
        next_frame();
    }
    // The centre of a word the page drew.
    ImVec2 word(std::string_view text) {
        const DrawnText *t = drawn.find(text);
        EXPECT_TRUE(t) << text;
        return t ? ImVec2((t->min.x + t->max.x) / 2, (t->min.y + t->max.y) / 2) : ImVec2();
    }
    // Draws frames until `done` holds (the layout thread's work arrives
    // between them); false after a generous bound.
    bool frames_until(const std::function<bool()> &done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            next_frame();
        }
        return true;
    }
    // Shows a large page whose whole layout waits at `whole` until it is
    // released; true once its leading part is drawn.
    bool show_leading_part(int64_t id, std::string html, LayoutGate &whole) {
        app.html_view.page->whole_gate = [f = whole.opened] { f.wait(); };
        show(id, std::move(html));
        if (!frames_until([&] { return app.html_view.page->lead_shown; })) return false;
        next_frame();
        return true;
    }
    void press_key(int scancode, bool ctrl = false) {
        set_keys(ctrl, false);
        set_key(scancode, true);
        next_frame();
        set_key(scancode, false);
        set_keys(false, false);
        next_frame();
    }
};

TEST(HtmlContentKey, HashesLengthLeadAndMark) {
    // SipHash-1-3 with zero keys, as an independent implementation computes it.
    EXPECT_EQ(html_content_key("abc"), 0x9ea4b1137c105194ULL);
    EXPECT_EQ(html_content_key(""), 0x8316b05a82fd61e3ULL);
    std::string cyrillic;
    for (int i = 0; i < 30; ++i) cyrillic += "Здравей";
    EXPECT_EQ(html_content_key(cyrillic), 0x663894bdf7232478ULL);

    struct Case {
        const char *name;
        std::string a, b;
        bool same;
    };
    const std::string ascii300(300, 'x');
    std::string split = std::string(199, 'x') + "й" + std::string(99, 'x');  // byte 200 continues "й"
    std::string split_b = split;
    split_b[250] = 'y';
    std::string b300 = ascii300;
    b300[250] = 'y';
    std::string b150(150, 'x');
    b150[149] = 'y';
    const Case cases[] = {
        {"150 bytes: every byte counts", std::string(150, 'x'), b150, false},
        {"300 bytes, byte 200 inside a character: every byte counts", split, split_b, false},
        {"300 bytes, byte 200 starts a character: the first 200 count", ascii300, b300, true},
        {"the length counts", std::string(300, 'x'), std::string(301, 'x'), false},
    };
    for (const Case &c : cases) EXPECT_EQ(html_content_key(c.a) == html_content_key(c.b), c.same) << c.name;
}

TEST(HtmlLinks, WhatAClickedAddressDoes) {
    struct Case {
        const char *address;
        std::optional<std::string> slot, opened;
    };
    const Case cases[] = {
        {"https://example.com/A?b=C", std::nullopt, "https://example.com/A?b=C"},
        {"HTTPS://Example.com/Path", std::nullopt, "https://Example.com/Path"},
        {"Http://x.org", std::nullopt, "http://x.org"},
        {"MAILTO:Ann@X.org?subject=Hi", "MAILTO:Ann@X.org?subject=Hi", std::nullopt},
        {"mailto:", "mailto:", std::nullopt},
        {"data:text/html,<b>x</b>", std::nullopt, std::nullopt},
        {"about:blank", std::nullopt, std::nullopt},
        {"javascript:alert(1)", std::nullopt, std::nullopt},
        {"file:///etc/passwd", std::nullopt, std::nullopt},
        {"blocked:https://x", std::nullopt, std::nullopt},
        {"/relative/path", std::nullopt, std::nullopt},
        {"http:/", std::nullopt, std::nullopt},
        {"https:/", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        std::mutex m;
        std::optional<std::string> slot;
        std::optional<std::string> opened;
        handle_web_view_link(c.address, m, slot, [&](const std::string &u) { opened = u; });
        EXPECT_EQ(slot, c.slot) << c.address;
        EXPECT_EQ(opened, c.opened) << c.address;
    }
}

TEST_F(HtmlViewTest, BuildsOnlyWhatChanged) {
    show(30, "<p>first page</p>");
    EXPECT_TRUE(drawn.contains("first"));
    EXPECT_EQ(builds(), 1);
    EXPECT_EQ(creations(), 1);
    next_frame();
    next_frame();
    EXPECT_EQ(builds(), 1);  // the same request: nothing again
    EXPECT_EQ(creations(), 1);

    struct Step {
        const char *name;
        std::function<void()> change;
        int builds, creations;
    };
    const Step steps[] = {
        {"the other theme", [&] { app.settings.dark = !app.settings.dark; }, 2, 2},
        {"images allowed", [&] { app.show_images_for.insert(30); }, 3, 3},
        {"a narrower window: a new width", [&] { size.x -= 100; }, 3, 4},
        {"a lower window: only a new height", [&] { size.y -= 100; }, 3, 4},
        {"the headers shown: another body", [&] { app.show_headers = true; }, 4, 5},
    };
    for (const Step &s : steps) {
        s.change();
        next_frame();
        next_frame();
        EXPECT_EQ(builds(), s.builds) << s.name;
        EXPECT_EQ(creations(), s.creations) << s.name;
        EXPECT_TRUE(drawn.contains("first")) << s.name;
    }
    // The page's own menu, opened and closed, leaves it as it was and shown.
    click(word("page"), false, false, 1);
    EXPECT_TRUE(drawn.contains("Select all"));
    EXPECT_TRUE(app.html_view.visible);
    EXPECT_TRUE(drawn.contains("first"));
    press_key(SDL_SCANCODE_ESCAPE);
    move_to(ImVec2(5, 5));
    click(ImVec2(1000, 830));
    EXPECT_FALSE(drawn.contains("Select all"));
    EXPECT_EQ(builds(), 4);
    EXPECT_EQ(creations(), 5);
}

TEST_F(HtmlViewTest, LinksActOnAClickAndOnlyThen) {
    show(31,
         "<meta http-equiv=\"refresh\" content=\"0; url=https://refresh.example/\">"
         "<p><a href=\"https://example.com/a\" target=\"_blank\">web</a> "
         "<a href=\"HTTPS://Example.com/B\">caps</a> "
         "<a href=\"mailto:a@b.example?subject=x\">mail</a> "
         "<a href=\"data:text/html,boo\">data</a> "
         "<a href=\"relative.html\">rel</a></p>");
    next_frame();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(app.compose_windows.empty());
    for (const char *w : {"web", "caps", "data", "rel"}) click(word(w));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a", "https://Example.com/B"}));
    click(word("mail"));
    next_frame();
    ASSERT_EQ(app.compose_windows.size(), 1u);
    EXPECT_EQ(app.compose_windows[0].draft.subject, "x");
    // A press that drags off the word is a selection, not a click.
    const ImVec2 at = word("web");
    drag(at, ImVec2(at.x + 40, at.y));
    release();
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(HtmlViewTest, TwoMailtoClicksBeforeAFrameOpenOneWindowForTheLast) {
    show(32, "<p>x</p>");
    handle_web_view_link("mailto:first@x.example", *app.html_view.link_mutex, *app.html_view.link_slot, nullptr);
    handle_web_view_link("mailto:second@x.example", *app.html_view.link_mutex, *app.html_view.link_slot, nullptr);
    next_frame();
    ASSERT_EQ(app.compose_windows.size(), 1u);
    EXPECT_NE(app.compose_windows[0].draft.to.find("second@x.example"), std::string::npos);
}

TEST_F(HtmlViewTest, SelectionCopyAndTheKeyboard) {
    show(33, "<p>alpha beta gamma</p><p>delta</p>");
    const ImVec2 a = word("alpha"), g = word("gamma");
    const DrawnText *alpha = drawn.find("alpha");
    ASSERT_TRUE(alpha);
    drag(ImVec2(alpha->min.x + 1, a.y), ImVec2(g.x, g.y));
    release();
    press_key(SDL_SCANCODE_C, true);
    const std::string copied = ImGui::GetClipboardText();
    EXPECT_EQ(copied.rfind("alpha beta ga", 0), 0u) << copied;
    EXPECT_EQ(copied.find("delta"), std::string::npos);

    // Ctrl+A in the focused page selects the page, not the list's rows.
    const auto rows_before = app.selected_ids();
    press_key(SDL_SCANCODE_A, true);
    press_key(SDL_SCANCODE_C, true);
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), "alpha beta gamma\ndelta");
    EXPECT_EQ(app.selected_ids(), rows_before);

    // A double click takes a word; the menu copies it.
    double_click(word("beta"));
    click(word("beta"), false, false, 1);
    click(word("Copy"));
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), "beta");

    // The menu over a link copies its address.
    show(34, "<p><a href=\"https://example.com/deep?x=1\">link</a></p>");
    click(word("link"), false, false, 1);
    click(word("Copy link address"));
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), "https://example.com/deep?x=1");
    EXPECT_TRUE(opened.empty());
}

TEST_F(HtmlViewTest, ScrollingAndANewPageAtTheTop) {
    std::string html;
    for (int i = 0; i < 200; ++i) html += "<p>row" + std::to_string(i) + "</p>";
    show(35, html);
    EXPECT_TRUE(drawn.contains("row0"));
    move_to(word("row1"));
    ImGui::GetIO().MouseWheel = -10;
    next_frame();
    next_frame();
    ASSERT_TRUE(app.html_view.page);
    EXPECT_GT(app.html_view.page->scroll_y, 0);
    EXPECT_FALSE(drawn.contains("row0"));
    // End goes to the bottom while the page holds the keyboard.
    click(word(drawn.find_prefix("row") ? drawn.find_prefix("row")->text : "row1"));
    press_key(SDL_SCANCODE_END);
    EXPECT_TRUE(drawn.contains("row199"));
    show(36, "<p>short</p>");
    EXPECT_EQ(app.html_view.page->scroll_y, 0);
}

TEST_F(HtmlViewTest, PicturesAreUploadedWhenDrawnAndReleasedWithTheirPage) {
    // A red picture in view and a green one far below it, beyond the view.
    show(40, "<p>above</p><img src=\"" + test::png_address(40, 30, 255, 0, 0) +
                 "\"><div style=\"height:3000px\"></div><img src=\"" + test::png_address(20, 10, 0, 255, 0) + "\">");
    ASSERT_EQ(textures.uploads.size(), 1u);
    EXPECT_EQ(textures.uploads[0].width, 40);
    EXPECT_EQ(textures.uploads[0].r, 255);
    EXPECT_EQ(textures.uploads[0].g, 0);
    const auto first = reinterpret_cast<ImTextureID>(intptr_t{1001});
    const auto red = drawn_with(first);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->GetWidth(), 40);
    EXPECT_EQ(red->GetHeight(), 30);
    // Below the paragraph that the page drew above it, inside the page.
    const DrawnText *above = drawn.find("above");
    ASSERT_TRUE(above);
    EXPECT_GT(red->Min.y, above->max.y - 1);
    EXPECT_NEAR(red->Min.x, above->min.x, 1);
    next_frame();
    EXPECT_EQ(textures.uploads.size(), 1u);  // uploaded once

    click(word("above"));  // the page takes the keyboard
    press_key(SDL_SCANCODE_END);
    ASSERT_EQ(textures.uploads.size(), 2u);
    EXPECT_EQ(textures.uploads[1].g, 255);
    EXPECT_TRUE(drawn_with(reinterpret_cast<ImTextureID>(intptr_t{1002})));
    EXPECT_TRUE(textures.released.empty());

    // Another message: both textures go with the page they belonged to.
    show(41, "<p>no pictures</p>");
    std::sort(textures.released.begin(), textures.released.end());
    EXPECT_EQ(textures.released, (std::vector<intptr_t>{1001, 1002}));

    // A picture the textures refuse keeps its empty box and is not offered again.
    textures.fail = true;
    show(42, "<p>x</p><img src=\"" + test::png_address(8, 8, 0, 0, 255) + "\">");
    next_frame();
    next_frame();
    EXPECT_EQ(textures.uploads.size(), 3u);
    show(43, "<p>y</p>");
    EXPECT_EQ(textures.released.size(), 2u);
}

TEST_F(HtmlViewTest, ABodyTooDeepIsShownAsText) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<div>";
    deep += "bottom";
    show(37, deep);
    next_frame();
    EXPECT_EQ(app.html_view.too_deep_id, 37);
    EXPECT_EQ(creations(), 0);
    EXPECT_TRUE(drawn.contains("plain 37"));  // the text view
    // A body at the limit still gets the page.
    std::string ok;
    for (size_t i = 0; i < kMaxHtmlViewDepth - 10; ++i) ok += "<div>";
    ok += "bottom";
    show(38, ok);
    EXPECT_EQ(creations(), 1);
    EXPECT_TRUE(drawn.contains("bottom"));
}

// A page with every kind of remote address: a linked sheet, an imported
// one, a CSS background, a picture; and those never fetched (a font, srcset,
// a form's action, an onerror handler's address, a relative address).
const std::string kRemotePage =
    "<link rel=\"stylesheet\" href=\"http://h.test/sheet.css\">"
    "<style>@import url(http://h.test/imported.css);"
    "@font-face { font-family: F; src: url(http://h.test/font.woff) }"
    ".bg { background: url(http://h.test/bg.png); height: 20px }</style>"
    "<p>remote page</p><div class=\"bg\">b</div>"
    "<img src=\"http://h.test/picture.png\">"
    "<img srcset=\"http://h.test/srcset.png 2x\" src=\"relative.png\">"
    "<form action=\"http://h.test/form\"><input name=\"q\"></form>"
    "<img src=\"x\" onerror=\"this.src='http://h.test/onerror.png'\">";

std::vector<std::string> urls_of(const std::vector<std::pair<uint64_t, std::string>> &fetches) {
    std::vector<std::string> out;
    for (const auto &f : fetches) out.push_back(f.second);
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(HtmlViewTest, RemoteContentOnlyAfterConsentEachAddressOnce) {
    show(50, kRemotePage);
    next_frame();
    EXPECT_TRUE(drawn.contains("remote"));
    EXPECT_TRUE(engine->page_fetches.empty());  // a stranger's page asks nothing

    app.show_images_for.insert(50);  // "Show images"
    next_frame();
    next_frame();
    const uint64_t page = app.html_view.page->fetch_page;
    EXPECT_EQ(urls_of(engine->page_fetches),
              (std::vector<std::string>{"http://h.test/bg.png", "http://h.test/imported.css", "http://h.test/picture.png",
                                        "http://h.test/sheet.css"}));
    for (const auto &f : engine->page_fetches) EXPECT_EQ(f.first, page);

    // A sheet arrives: the page is made again with it, and what it imports is asked.
    const int made = creations();
    ASSERT_TRUE(drawn.find("remote"));
    const float left = drawn.find("remote")->min.x;
    engine->queued.push_back(event::PageResourceFetched{
        page, "http://h.test/sheet.css", "@import url(http://h.test/nested.css); p { margin-left: 100px }"});
    next_frame();
    EXPECT_EQ(creations(), made + 1);
    EXPECT_EQ(builds(), 2);  // built once for the stranger's policy, once after consent
    ASSERT_TRUE(drawn.find("remote"));
    EXPECT_GE(drawn.find("remote")->min.x, left + 90);
    EXPECT_EQ(engine->page_fetches.back().second, "http://h.test/nested.css");

    // The picture arrives: laid out again at its size and drawn.
    engine->queued.push_back(event::PageResourceFetched{page, "http://h.test/picture.png", test::png(40, 30)});
    next_frame();
    next_frame();
    ASSERT_FALSE(textures.uploads.empty());
    EXPECT_EQ(textures.uploads.back().width, 40);
    EXPECT_EQ(creations(), made + 1);

    // Answers for another page, for an address never asked, or a second time change nothing.
    const size_t asked = engine->page_fetches.size();
    const size_t uploads = textures.uploads.size();
    engine->queued.push_back(event::PageResourceFetched{page - 1, "http://h.test/sheet.css", "p { color: red }"});
    engine->queued.push_back(event::PageResourceFetched{page, "http://h.test/other.css", "p { color: red }"});
    engine->queued.push_back(event::PageResourceFetched{page, "http://h.test/sheet.css", "p { color: red }"});
    engine->queued.push_back(event::PageResourceFetched{page, "http://h.test/bg.png", std::nullopt});  // failed
    next_frame();
    next_frame();
    EXPECT_EQ(creations(), made + 1);
    EXPECT_EQ(engine->page_fetches.size(), asked);
    EXPECT_EQ(textures.uploads.size(), uploads);

    // Another message is another page: the old page's answers are dropped.
    show(51, "<p>next</p><img src=\"https://h.test/next.png\">");
    EXPECT_TRUE(engine->page_fetches.size() == asked);  // not allowed for this one
    const int before = creations();
    engine->queued.push_back(event::PageResourceFetched{page, "http://h.test/imported.css", "p { color: red }"});
    next_frame();
    EXPECT_EQ(creations(), before);
}

TEST_F(HtmlViewTest, RemoteContentHasLimits) {
    engine->trusted.insert("ann@x.org");  // a trusted sender's page asks at once
    std::string many = "<p>many</p>";
    for (int i = 0; i < 150; ++i) many += "<img src=\"https://h.test/" + std::to_string(i) + ".png\">";
    many += "<img src=\"ftp://h.test/a.png\"><img src=\"file:///etc/passwd\"><img src=\"//h.test/n.png\">";
    show(60, many);
    next_frame();
    EXPECT_EQ(engine->page_fetches.size(), kMaxPageAddresses);
    for (const auto &f : engine->page_fetches) EXPECT_EQ(f.second.rfind("https://h.test/", 0), 0u) << f.second;

    // A sheet that imports itself: litehtml reads an import inside the import, so only the cap ends it.
    show(61, "<link rel=\"stylesheet\" href=\"http://h.test/self.css\"><p>sheets</p>");
    next_frame();
    uint64_t page = app.html_view.page->fetch_page;
    engine->queued.push_back(
        event::PageResourceFetched{page, "http://h.test/self.css", "@import url(http://h.test/self.css); p { }"});
    next_frame();
    next_frame();
    EXPECT_TRUE(drawn.contains("sheets"));
    EXPECT_EQ(engine->page_fetches.back(), std::make_pair(page, std::string("http://h.test/self.css")));

    // A sheet that imports more sheets than a page may take.
    show(62, "<link rel=\"stylesheet\" href=\"http://h.test/fan.css\"><p>fan</p>");
    next_frame();
    page = app.html_view.page->fetch_page;
    std::string fan;
    for (int i = 0; i < 40; ++i) fan += "@import url(http://h.test/fan" + std::to_string(i) + ".css);";
    engine->queued.push_back(event::PageResourceFetched{page, "http://h.test/fan.css", fan});
    next_frame();
    next_frame();
    EXPECT_TRUE(drawn.contains("fan"));
    size_t sheets = 0;
    for (const auto &f : engine->page_fetches) sheets += f.first == page;
    EXPECT_EQ(sheets, size_t(kMaxPageSheets));
}

// A page over the layout thread's threshold: a little text and a long comment.
std::string large_page(const std::string &word) {
    return "<p>" + word + "</p><!--" + std::string(kLayoutThreadBytes + 1000, 'x') + "-->";
}

TEST_F(HtmlViewTest, ChineseTextIsLaidOutWithItsGlyphsInTheFrameOrOnceTheyCame) {
    load_real_fonts();
    struct Case {
        const char *name;
        std::string word;
        bool large;  // laid out on a thread, which adds no glyph: a second layout once they came
    };
    const Case cases[] = {{"laid out in the frame", "中文正文", false}, {"laid out on a thread", "日本語の本文", true}};
    int64_t id = 90;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = creations();
        show(id++, c.large ? large_page(c.word) : "<p>" + c.word + "</p>");
        ASSERT_TRUE(frames_until([&] {
            settle_atlas_glyphs();  // as the window's loop does between frames
            const HtmlViewPage &pg = *app.html_view.page;
            return !pg.layout && pg.document && !pg.document->lacks_glyphs() &&
                   pg.document->text().find(c.word) != std::string::npos;
        }));
        // Each letter is a run of its own (a line may break between any two),
        // as wide as its glyph, never as the box.
        const HtmlDocument &doc = *app.html_view.page->document;
        ImFont *font = font_family(FontFamily::Proportional);
        int letters = 0;
        for (const HtmlRun &r : doc.runs()) {
            const std::string_view letter = doc.run_text(r);
            if (r.kind != HtmlRun::Kind::Text || letter.empty() || c.word.find(letter) == std::string::npos) continue;
            size_t at = 0;
            const char32_t cp = utf8_next(letter, at);
            const ImFontGlyph *glyph = font->FindGlyphNoFallback(ImWchar(cp));
            ASSERT_TRUE(glyph) << letter;
            EXPECT_NE(glyph, font->FallbackGlyph);
            EXPECT_NEAR(r.max.x - r.min.x, std::ceil(glyph->AdvanceX * r.size / font->FontSize), 1.f)
                << letter << " laid out as wide as its glyph";
            EXPECT_TRUE(drawn.contains(letter)) << letter;
            ++letters;
        }
        EXPECT_EQ(size_t(letters), utf8_length(c.word));
        EXPECT_EQ(creations() - before, c.large ? 2 : 1);
    }
}

TEST_F(HtmlViewTest, ALargePageIsLaidOutOffTheFrameWhileTheOldOneStays) {
    show(70, "<p>small first</p>");
    ASSERT_TRUE(drawn.contains("first"));
    LayoutGate gate;
    app.html_view.page->layout_gate = [f = gate.opened] { f.wait(); };
    // The large body is built into its page on that thread too, not in a frame.
    std::thread::id built_on;
    const auto builder = app.html_view.page->build_page;
    app.html_view.page->build_page = [&built_on, build = builder](std::string_view body, bool dark, bool images,
                                                                  std::optional<size_t> start) {
        built_on = std::this_thread::get_id();
        return build(body, dark, images, start);
    };
    show(71, large_page("largeword"));
    next_frame();
    EXPECT_TRUE(app.html_view.page->layout);  // being made
    EXPECT_TRUE(drawn.contains("first"));      // the page before stays drawn meanwhile
    EXPECT_FALSE(drawn.contains("largeword"));
    gate.release();
    ASSERT_TRUE(frames_until([&] { return drawn.contains("largeword"); }));
    EXPECT_FALSE(drawn.contains("first"));
    EXPECT_FALSE(app.html_view.page->layout);
    EXPECT_NE(built_on, std::thread::id());
    EXPECT_NE(built_on, std::this_thread::get_id());
    EXPECT_EQ(builds(), 2);  // the small page, then the large one once
    app.html_view.page->build_page = builder;

    // A new message while a large page is being made: that page is dropped and never shown.
    LayoutGate second;
    app.html_view.page->layout_gate = [f = second.opened] { f.wait(); };
    show(72, large_page("droppedword"));
    ASSERT_TRUE(app.html_view.page->layout);
    app.html_view.page->layout_gate = nullptr;
    show(73, "<p>third small</p>");
    EXPECT_TRUE(drawn.contains("third"));
    EXPECT_FALSE(app.html_view.page->layout);
    EXPECT_EQ(app.html_view.page->dropped_layouts.size(), 1u);
    second.release();
    ASSERT_TRUE(frames_until([&] { return app.html_view.page->dropped_layouts.empty(); }));
    next_frame();
    EXPECT_TRUE(drawn.contains("third"));
    EXPECT_FALSE(drawn.contains("droppedword"));

    // A new width of a large page is laid out on the thread too; the old layout stays meanwhile.
    show(74, large_page("wideword"));
    ASSERT_TRUE(frames_until([&] { return drawn.contains("wideword"); }));
    LayoutGate third;
    app.html_view.page->layout_gate = [f = third.opened] { f.wait(); };
    size.x -= 100;
    next_frame();
    next_frame();
    EXPECT_TRUE(app.html_view.page->layout);
    EXPECT_TRUE(drawn.contains("wideword"));
    third.release();
    ASSERT_TRUE(frames_until([&] { return !app.html_view.page->layout; }));
    EXPECT_TRUE(drawn.contains("wideword"));
}

TEST_F(HtmlViewTest, AResizeLaysALargePageOutOnceAtATime) {
    show(90, large_page("resizeword"));
    ASSERT_TRUE(frames_until([&] { return drawn.contains("resizeword"); }));
    HtmlViewPage &pg = *app.html_view.page;
    const int made = creations();
    LayoutGate gate;
    pg.layout_gate = [f = gate.opened] { f.wait(); };
    // Three frames of a resize while the first new width is laid out: one layout, none dropped.
    for (float step : {100.f, 30.f, 20.f}) {
        size.x -= step;
        next_frame();
    }
    EXPECT_EQ(creations(), made + 1);
    EXPECT_TRUE(pg.dropped_layouts.empty());
    EXPECT_TRUE(drawn.contains("resizeword"));  // the page before stays meanwhile
    pg.layout_gate = nullptr;
    gate.release();
    // Then the last width, once.
    ASSERT_TRUE(frames_until([&] { return !pg.layout && creations() == made + 2; }));
    ASSERT_TRUE(frames_until([&] { return !pg.layout; }));
    next_frame();
    EXPECT_EQ(creations(), made + 2);
    EXPECT_EQ(pg.laid_width, pg.document->laid_out_width());
    EXPECT_TRUE(drawn.contains("resizeword"));
}

TEST_F(HtmlViewTest, TheEndDoesNotWaitForALayoutStillRunning) {
    // Nothing running, a small page: the fonts may go at once.
    show(80, "<p>small page</p>");
    EXPECT_FALSE(html_view_abandon(app));
    EXPECT_FALSE(app.html_view.page->document);

    // A large page being laid out: the end does not wait for it.
    LayoutGate gate;
    app.html_view.page->layout_gate = [f = gate.opened] { f.wait(); };
    show(81, large_page("pendingword"));
    ASSERT_TRUE(app.html_view.page->layout);
    EXPECT_TRUE(html_view_abandon(app));  // returns while the layout is held
    EXPECT_FALSE(app.html_view.page->layout);
    ASSERT_EQ(app.html_view.page->dropped_layouts.size(), 1u);
    gate.release();
    ASSERT_TRUE(frames_until([&] { return app.html_view.page->dropped_layouts.empty(); }));

    // A large page shown, nothing running: taking it apart is not waited for either.
    app.html_view.page->layout_gate = nullptr;
    show(82, large_page("shownword"));
    ASSERT_TRUE(frames_until([&] { return drawn.contains("shownword"); }));
    EXPECT_TRUE(html_view_abandon(app));
    EXPECT_TRUE(app.html_view.page->document);
}

TEST(HtmlLeadCut, WhereALargePageIsCutForItsFirstLook) {
    constexpr size_t lead = 1000;
    const auto paragraphs = [](int n) {
        std::string h;
        for (int i = 0; i < n; ++i) h += "<p>paragraph " + std::to_string(1000 + i) + "</p>";
        return h;
    };
    const auto cells = [](int n) {
        std::string h;
        for (int i = 0; i < n; ++i) h += "<tr><td>cell " + std::to_string(1000 + i) + "</td></tr>";
        return h;
    };
    const auto rows = [&](int n) { return "<table border=\"1\">" + cells(n) + "</table>"; };
    const std::string top = "<!DOCTYPE html><html><head><style>p{margin:0}</style></head><body>";
    const size_t target = top.size() + lead;
    // Just after the first closing tag from `lead` bytes into the body.
    const auto after_close = [&](const std::string &page) { return page.find('>', page.find("</", target)) + 1; };
    const auto at = [](std::string marker, size_t plus = 0) {
        return [marker, plus](const std::string &page) { return page.find(marker) + plus; };
    };
    // Inside a table: at the start of its last row begun before that closing tag.
    const auto row_start = [&](const std::string &page) { return page.rfind("<tr", after_close(page) - 1); };
    struct Case {
        const char *name;
        std::string body;
        std::function<size_t(const std::string &)> cut;  // none: no cut
    };
    const Case cases[] = {
        {"paragraphs: after the closing tag past the lead", paragraphs(300), after_close},
        {"a table still open there: at its row's start", paragraphs(40) + "<TABLE class=x>" + cells(200) + "</TABLE>",
         row_start},
        {"nested tables: at the outermost's row",
         paragraphs(40) + "<table><tr><td>" + rows(100) + "</td></tr><tr><td>" + rows(100) + "</td></tr></table>",
         at("<table><tr><td><table", 7)},
        {"a table without rows still open there: before it",
         paragraphs(40) + "<table><tbody>" + std::string(2000, ' ') + "</tbody></table>" + paragraphs(100),
         at("<table><tbody>")},
        {"a table closed before it does not count", rows(5) + paragraphs(300), after_close},
        {"a table in a comment does not count", "<!-- <table> -->" + paragraphs(300), after_close},
        {"a longer tag name is no table", "<tablex>" + paragraphs(300), after_close},
        {"the page is one table: at its row's start", rows(400), row_start},
        {"one table with its first row open there: too little before it",
         "<table><tr><td>" + std::string(2000, 'w') + "</td></tr></table>" + paragraphs(100), nullptr},
        {"too little would follow", paragraphs(60), nullptr},
        {"a style sheet further on", paragraphs(300) + "<STYLE>p{color:red}</STYLE>" + paragraphs(100), nullptr},
        {"a linked sheet further on", paragraphs(300) + "<link rel=\"stylesheet\" href=\"x.css\">", nullptr},
        {"a style attribute further on is no sheet", paragraphs(150) + "<p style=\"color:red\">x</p>" + paragraphs(150),
         after_close},
    };
    for (const Case &c : cases) {
        const std::string page = top + c.body + "</body></html>";
        const auto cut = html_lead_cut(page, lead);
        if (!c.cut) {
            EXPECT_FALSE(cut) << c.name << ": " << *cut;
            continue;
        }
        ASSERT_TRUE(cut) << c.name;
        EXPECT_EQ(*cut, c.cut(page)) << c.name;
    }
}

TEST_F(HtmlViewTest, ALargePageShowsItsStartFirstThenTheWholeInItsPlace) {
    struct Run {
        float x, y;
        std::string text;
        bool operator==(const Run &) const = default;
    };
    // What a document draws in its first 800 points.
    const auto first_page = [](const HtmlDocument &doc) {
        std::vector<Run> runs;
        for (const HtmlRun &r : doc.runs())
            if (r.min.y < 800) runs.push_back({r.min.x, r.min.y, std::string(doc.run_text(r))});
        return runs;
    };
    struct Case {
        const char *name;
        std::string top;       // what comes before the paragraphs
        bool keeps_selection;  // the whole page's text starts with the leading part's
    };
    const Case cases[] = {
        {"running text", "", true},
        {"a float on top", "<div style=\"float:right;width:100px\">floating box</div>", true},
        // A positioned box is drawn after the flow: the whole page's text puts
        // all its paragraphs before the box's words, the leading part fewer.
        {"a positioned box on top", "<div style=\"position:relative\">positioned box</div>", false},
    };
    show(90, "<p>small first</p>");
    int64_t id = 90;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string html = c.top;
        for (int i = 0; html.size() < kLayoutThreadBytes + kLeadBytes; ++i)
            html += "<p>Paragraph " + std::to_string(i) + " with a few words in it</p>";
        LayoutGate whole;
        ASSERT_TRUE(show_leading_part(++id, html, whole));
        HtmlViewPage &pg = *app.html_view.page;
        EXPECT_TRUE(drawn.contains("Paragraph"));
        EXPECT_TRUE(pg.layout);  // the whole page is still being laid out
        const HtmlDocument *lead = pg.document.get();
        const auto lead_page = first_page(*lead);

        // The reader scrolls a little and takes a word of the leading part.
        move_to(word("with"));
        ImGui::GetIO().MouseWheel = -1;
        next_frame();
        // A "with" wholly inside the view (the first may be cut by its top).
        const DrawnText *with = nullptr;
        for (const DrawnText &e : drawn.entries)
            if (e.text == "with" && e.min.y >= float(app.html_view.y) + 4 && (!with || e.min.y < with->min.y)) with = &e;
        ASSERT_TRUE(with);
        double_click(ImVec2((with->min.x + with->max.x) / 2, (with->min.y + with->max.y) / 2));
        const float scrolled = pg.scroll_y;
        const size_t anchor = pg.anchor, focus = pg.focus;
        EXPECT_GT(scrolled, 0);
        EXPECT_EQ(lead->text().substr(anchor, focus - anchor), "with");

        whole.release();
        ASSERT_TRUE(frames_until([&] { return !pg.layout; }));
        EXPECT_FALSE(pg.lead_shown);
        ASSERT_TRUE(pg.document);
        EXPECT_EQ(pg.scroll_y, scrolled);
        if (c.keeps_selection) {
            EXPECT_EQ(pg.anchor, anchor);
            EXPECT_EQ(pg.focus, focus);
        } else {
            EXPECT_EQ(pg.anchor, pg.focus);
        }
        // The whole page is what laying it out at once gives, and its top did not move.
        auto direct = HtmlDocument::create(pg.built, html_fonts(), rgb(0xFFFFFF), pg.laid_width, 600);
        ASSERT_TRUE(direct);
        EXPECT_EQ(pg.document->text(), (*direct)->text());
        EXPECT_EQ(pg.document->height(), (*direct)->height());
        EXPECT_EQ(first_page(*pg.document), first_page(**direct));
        EXPECT_EQ(first_page(*pg.document), lead_page);
        EXPECT_GT(pg.document->height(), 10 * 800);
        app.html_view.page->whole_gate = nullptr;
    }
}

TEST_F(HtmlViewTest, HoverStylesFollowThePointerAndCostNothingWithoutThem) {
    const std::string filler = "<!--" + std::string(kLayoutThreadBytes + 1000, 'x') + "-->";
    const std::string hover = "<style>a:hover{color:#ff0000}</style>";
    const std::string body = "<p><a href=\"https://example.com/\">pointedlink</a> plainword</p>";
    struct Case {
        const char *name;
        std::string html;
        bool hovers;  // the link turns red under the pointer
    };
    const Case cases[] = {
        {"a page with :hover", hover + body, true},
        {"a large page with :hover (its restyling off the window's thread)", hover + body + filler, true},
        {"a page without", body, false},
        {"a large page without", body + filler, false},
    };
    int64_t id = 200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show(++id, c.html);
        HtmlViewPage &pg = *app.html_view.page;
        ASSERT_TRUE(frames_until([&] { return !pg.layout && drawn.contains("pointedlink"); }));
        const bool large = c.html.size() > kLayoutThreadBytes;
        ASSERT_EQ(pg.document_large, large);
        const Rgba link = drawn.find("pointedlink")->colour, red{0xFF, 0, 0, 0xFF};
        ASSERT_NE(link, red);
        const int recorded = pg.document->recordings();
        const auto colour_is = [&](Rgba want) {
            return frames_until([&] {
                const DrawnText *t = drawn.find("pointedlink");
                return t && t->colour == want;
            });
        };

        const ImVec2 at = word("pointedlink");
        move_to(at);
        next_frame();
        if (c.hovers) {
            // A large page's restyling is on its way on the pointer thread.
            EXPECT_EQ(pg.pointer_job != nullptr, large);
            EXPECT_TRUE(colour_is(red));
            EXPECT_NE(drawn.find("plainword")->colour, red);
            const int over = pg.document->recordings();
            // Further moves within the same element ask nothing again.
            move_to(ImVec2(at.x + 2, at.y + 1));
            next_frame();
            next_frame();
            EXPECT_FALSE(pg.pointer_job);
            EXPECT_EQ(pg.document->recordings(), over);
            // Off the page: back to its colour.
            move_to(ImVec2(2, 2));
            next_frame();
            EXPECT_TRUE(colour_is(link));
        } else {
            move_to(ImVec2(at.x + 2, at.y + 1));
            next_frame();
            move_to(ImVec2(2, 2));
            next_frame();
            EXPECT_FALSE(pg.pointer_job);
            EXPECT_EQ(drawn.find("pointedlink")->colour, link);
            EXPECT_EQ(pg.document->recordings(), recorded);
        }
        // A click still follows the link, at once or once the pointer thread told the page.
        opened.clear();
        // Half a second of frames: the last case's click, in the same place, makes no double click with this one.
        for (int i = 0; i < 30; ++i) next_frame();
        click(at);
        EXPECT_TRUE(frames_until([&] { return opened.size() == 1; }));
        EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/"});
        move_to(ImVec2(2, 2));
        next_frame();
    }
}

TEST_F(HtmlViewTest, APressOnTheLeadingPartReleasedOnTheWholePageIsAClick) {
    std::string html = "<p><a href=\"https://example.com/top\">toplink</a></p>";
    for (int i = 0; html.size() < kLayoutThreadBytes + kLeadBytes; ++i)
        html += "<p>Paragraph " + std::to_string(i) + " with a few words in it</p>";
    show(300, "<p>small first</p>");
    LayoutGate whole;
    ASSERT_TRUE(show_leading_part(301, html, whole));
    HtmlViewPage &pg = *app.html_view.page;
    const ImVec2 at = word("toplink");
    move_to(at);
    next_frame();
    set_button(0, true);
    next_frame();
    whole.release();
    ASSERT_TRUE(frames_until([&] { return !pg.layout; }));
    EXPECT_FALSE(pg.lead_shown);
    EXPECT_TRUE(opened.empty());
    set_button(0, false);
    next_frame();
    EXPECT_TRUE(frames_until([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/top"});
    app.html_view.page->whole_gate = nullptr;
}

TEST_F(HtmlViewTest, ALargeTableShowsItsFirstRowsFirstAndKeepsThemInPlace) {
    const std::string html = test::table_page(0, kLayoutThreadBytes + 2 * kLeadBytes);
    show(400, "<p>small first</p>");
    LayoutGate whole;
    ASSERT_TRUE(show_leading_part(401, html, whole));
    HtmlViewPage &pg = *app.html_view.page;
    EXPECT_TRUE(drawn.contains("Ред"));
    const HtmlDocument &lead = *pg.document;
    // The rows of the top, by their text and height (the columns may widen once the whole table is measured).
    const auto rows_at_top = [](const HtmlDocument &doc) {
        std::vector<std::pair<std::string, float>> rows;
        for (const HtmlRun &r : doc.runs())
            if (r.kind == HtmlRun::Kind::Text && r.min.y < 800) rows.emplace_back(doc.run_text(r), r.min.y);
        return rows;
    };
    const auto top = rows_at_top(lead);
    ASSERT_FALSE(top.empty());
    const int lead_height = lead.height();
    whole.release();
    ASSERT_TRUE(frames_until([&] { return !pg.layout; }));
    EXPECT_EQ(rows_at_top(*pg.document), top);
    EXPECT_GT(pg.document->height(), 4 * lead_height);
    app.html_view.page->whole_gate = nullptr;
}

// A drawn box and what it draws, in page coordinates.
struct Box {
    HtmlRun::Kind kind;
    float x0, y0, x1, y1;
    std::string text;
    bool operator==(const Box &) const = default;
    auto operator<=>(const Box &) const = default;
};
void PrintTo(const Box &b, std::ostream *os) {
    *os << (b.kind == HtmlRun::Kind::Text ? "text" : "fill") << " (" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", "
        << b.y1 << ") \"" << b.text << '"';
}
// The runs of `kind` a document draws, in order; fills only those shorter
// than `tallest` (a table's outer sides run its whole height).
std::vector<Box> boxes(const HtmlDocument &doc, HtmlRun::Kind kind, float tallest = 1e9f) {
    std::vector<Box> out;
    for (const HtmlRun &r : doc.runs())
        if (r.kind == kind && r.max.y - r.min.y < tallest)
            out.push_back({r.kind, r.min.x, r.min.y, r.max.x, r.max.y, std::string(doc.run_text(r))});
    return out;
}

TEST_F(HtmlViewTest, ATableCutForItsLeadingPartContinuesItsGridInTheWholePage) {
    // Rows no wider than the leading part's (from `narrow_from` on their
    // text is shorter): one table, or the leading part's table and a second
    // one holding the rest, must draw every row in the same place.
    const auto page = [](std::string table, std::string first_cell = "td", int narrow_from = 80) {
        std::string h = "<!DOCTYPE html><html><head><style>.x{border-spacing:5px 7px}</style></head><body>"
                        "<p>Above</p>" + table;
        for (int i = 0; i < 80; ++i)
            h += "<tr><" + first_cell + ">r" + std::to_string(1000 + i) + "</" + first_cell + "><td>" +
                 (i < narrow_from ? "the same text" : "short") + "</td><td><table><tr><td>in</td></tr></table></td></tr>";
        return h + "</table><p>Below</p></body></html>";
    };
    struct Case {
        const char *name;
        std::string page;
        bool joined;  // else the page stays one table
    };
    const Case cases[] = {
        {"a bordered table", page("<table border=\"1\" cellpadding=\"2\">"), true},
        {"no spacing, a border and padding of its own, centred",
         page("<table cellspacing=\"0\" align=\"center\" style=\"border:3px solid red;padding:4px;margin:9px\">"),
         true},
        {"spacing from a style sheet, header cells", page("<table class=\"x\" border=\"1\">", "th"), true},
        {"later rows narrower", page("<table border=\"1\">", "td", 5), true},
        {"rows in a body of their own, half the width",
         page("<TABLE width=\"50%\" border=\"1\"><tbody>"), true},
        {"collapsed borders", page("<table style=\"border-collapse:collapse\" border=\"1\">"), false},
        {"a caption", page("<table border=\"1\"><caption>Caption</caption>"), false},
        {"columns of its own", page("<table border=\"1\"><colgroup><col width=\"80\"></colgroup>"), false},
        {"a cell spanning rows", page("<table border=\"1\"><tr><td rowspan=\"3\">tall</td></tr>"), false},
        {"cells spanning columns", page("<table border=\"1\">", "td colspan=\"2\""), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto cut = html_lead_cut(c.page, 1000);
        ASSERT_TRUE(cut);
        ASSERT_TRUE(c.page.compare(*cut, 3, "<tr") == 0);
        auto lead = HtmlDocument::create(std::string_view(c.page).substr(0, *cut), html_fonts(), rgb(0xFFFFFF), 600, 600);
        auto one = HtmlDocument::create(c.page, html_fonts(), rgb(0xFFFFFF), 600, 600);
        ASSERT_TRUE(lead && one);
        const auto grid = (*lead)->last_table_grid();
        const auto whole = grid ? html_join_rest(c.page, *cut, *grid) : std::nullopt;
        ASSERT_EQ(whole.has_value(), c.joined);
        if (!whole) continue;
        auto joined = HtmlDocument::create(*whole, html_fonts(), rgb(0xFFFFFF), 600, 600);
        ASSERT_TRUE(joined);
        // The same text, every row once, each character where one table draws it.
        EXPECT_EQ((*joined)->text(), (*one)->text());
        EXPECT_EQ(boxes(**joined, HtmlRun::Kind::Text), boxes(**one, HtmlRun::Kind::Text));
        // The same borders, none doubled or missing at the cut (the outer
        // sides, drawn by each table along its own height, left aside).
        auto fills = boxes(**joined, HtmlRun::Kind::Fill, 100), single = boxes(**one, HtmlRun::Kind::Fill, 100);
        std::sort(fills.begin(), fills.end());
        std::sort(single.begin(), single.end());
        EXPECT_EQ(fills, single);
        EXPECT_EQ((*joined)->height(), (*one)->height());
    }
}

TEST_F(HtmlViewTest, ALargeTableKeepsItsShownRowsInPlaceWhenTheWholeArrives) {
    // A table whose later rows hold longer numbers and text that wraps:
    // measured over all its rows, its columns would be wider.
    const auto widening = [](size_t min_bytes) {
        std::string h = "<table border=\"1\" cellpadding=\"2\" style=\"margin:6px\">";
        for (int i = 0; h.size() < min_bytes; ++i) {
            const bool late = h.size() > 3 * kLeadBytes / 2;
            h += "<tr><td>" + std::to_string(late ? 1000000 + i : i) + "</td><td>Ред номер " + std::to_string(i) +
                 (late ? " с доста повече текст, който се пренася на следващ ред в тясна колона" : " с текст") +
                 "</td><td style=\"color:#884400\">2026-06-09</td></tr>";
        }
        return h + "</table><p>after the table</p>";
    };
    struct Case {
        const char *name;
        std::string html;
    };
    const Case cases[] = {
        {"rows of links", test::table_page(0, kLayoutThreadBytes + 2 * kLeadBytes)},
        {"later rows wider, a wrapping column", widening(kLayoutThreadBytes + 2 * kLeadBytes)},
    };
    show(410, "<p>small first</p>");
    int64_t id = 410;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LayoutGate whole;
        ASSERT_TRUE(show_leading_part(++id, c.html, whole));
        HtmlViewPage &pg = *app.html_view.page;
        const auto shown = boxes(*pg.document, HtmlRun::Kind::Text);
        ASSERT_GT(shown.size(), 100u);
        const std::string shown_text = pg.document->text();
        const int lead_height = pg.document->height();
        whole.release();
        ASSERT_TRUE(frames_until([&] { return !pg.layout; }));
        const HtmlDocument &doc = *pg.document;
        EXPECT_GT(doc.height(), 4 * lead_height);
        // Every text box the leading part showed is where it was, and drawn first.
        const auto all = boxes(doc, HtmlRun::Kind::Text);
        ASSERT_GT(all.size(), shown.size());
        for (size_t i = 0; i < shown.size(); ++i) ASSERT_EQ(all[i], shown[i]) << i;
        EXPECT_TRUE(doc.text().starts_with(shown_text));
        // Every row once, in order.
        int rows = 0;
        for (size_t at = 0;; ++rows) {
            const size_t next = doc.text().find("Ред номер " + std::to_string(rows) + " ", at);
            if (next == std::string::npos) break;
            at = next;
        }
        EXPECT_GT(rows, 1000);
        int written = 0;
        for (size_t at = doc.text().find("Ред номер "); at != std::string::npos; at = doc.text().find("Ред номер ", at + 1))
            ++written;
        EXPECT_EQ(written, rows);
        // The first row after the leading part's last follows it as that one follows the row before.
        const float first_column = shown.front().x0;
        std::vector<float> row_tops;
        for (const Box &b : all)
            if (b.x0 == first_column && (row_tops.empty() || b.y0 > row_tops.back())) row_tops.push_back(b.y0);
        const auto last = std::find(row_tops.begin(), row_tops.end(), shown.back().y0);
        ASSERT_TRUE(last != row_tops.end() && last != row_tops.begin() && last + 1 != row_tops.end());
        EXPECT_EQ(last[1] - last[0], last[0] - last[-1]);
        // The table's own top and bottom border (thin lines from its left
        // edge, where its cells' do not reach): none where the leading part ended.
        std::vector<Box> lines;
        for (const Box &f : boxes(doc, HtmlRun::Kind::Fill))
            if (f.y1 - f.y0 <= 2) lines.push_back(f);
        ASSERT_FALSE(lines.empty());
        float left = lines.front().x0;
        for (const Box &f : lines) left = std::min(left, f.x0);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const Box &f) { return f.x0 == left; }), 2);
        app.html_view.page->whole_gate = nullptr;
    }
}

}  // namespace
}  // namespace corvid
