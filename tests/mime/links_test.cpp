// Links gathered from a message, their visible texts, and the trust warnings.
#include "mime/links.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.h"
#include "mime/message_view.h"

namespace corvid {
namespace {

// Anchors come first in document order, then addresses found in the plain text. An anchor with no
// href or with a relative one is left out, and link text has its tags dropped and white space
// collapsed. URLs are compared exactly: the two Path targets differ only in the case of the host,
// so both are listed, while the repeat of the first one in the text adds nothing.
TEST(Links, AnchorsThenTextAddressesEachOnce) {
    const std::string html =
        "<p><A HREF=\"https://Shop.example/Path\">  Our\n <b>shop</b> </A>"
        "<a name=x>no target</a><a href='mailto:me@x.org'>mail</a><a href=http://bare.example/x>bare</a>"
        "<a href=\"/relative\">rel</a><a href=\"https://shop.example/Path\">dup</a></p>";
    const std::string text =
        "see (https://text.example/a), https://Shop.example/Path and http://dot.example/end. "
        "[http://br.example] \"http://q.example\" http:// ftp://x.example";
    const auto links = collect_links(html, true, text);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Our shop", "https://Shop.example/Path"},
        {"mail", "mailto:me@x.org"},
        {"bare", "http://bare.example/x"},
        {"dup", "https://shop.example/Path"},
        {"", "https://text.example/a"},
        {"", "http://dot.example/end."},
        {"", "http://br.example"},
        {"", "http://q.example"},
        {"", "http://"},
    };
    // The sizes must match before the loop, because it indexes links by the positions of want.
    ASSERT_EQ(links.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(links[i].text, want[i].first);
        EXPECT_EQ(links[i].url, want[i].second);
    }
    EXPECT_TRUE(collect_links(html, false, "").empty());  // no HTML body: anchors are not read
}

TEST(Links, CapOnHtmlAndTextLinks) {
    std::string html;
    for (int i = 0; i < 400; ++i) html += "<a href=\"http://h" + std::to_string(i) + ".example/\">link " + std::to_string(i) + "</a>\n";
    // The HTML cap stops the list at 301 entries, one past 300, out of 400 distinct anchors.
    EXPECT_EQ(collect_links(html, true, "").size(), 301u);
    // With 301 anchors already listed, h1 is a duplicate and new.example still gets in as number
    // 302; more.example is then refused. Text addresses therefore have room for one entry even
    // when anchors have filled the list.
    EXPECT_EQ(collect_links(html, true, "http://h1.example/ https://new.example/ https://more.example/").size(), 302u);

    const auto view = parse_message_view("Content-Type: text/html\n\n" + html, 1, 0, 0);
    EXPECT_EQ(view.links.size(), 301u);
    // Numbering starts at 0, so "link 300" is the 301st anchor: the cap keeps the first ones.
    EXPECT_EQ(view.links.back().text, "link 300");
}

TEST(Links, AnchorsWithoutEndTagStayCheap) {
    // Thousands of anchors that never close: each link text comes from a
    // bounded piece of the document, so this finishes quickly.
    std::string html;
    for (int i = 0; i < 20000; ++i) html += "<a href=\"http://x.example/\">text ";
    // The only end tag comes after two million further characters, so reading each anchor's text
    // up to its end tag would cost about 20000 passes over them.
    html += std::string(2'000'000, 'w') + "</a>";
    const auto links = collect_links(html, true, "");
    ASSERT_EQ(links.size(), 1u);
    // A new anchor does not end the text of an unclosed one: the first link's text runs on into
    // the second's. The shared target leaves one entry. Only the start is compared, since where
    // the text is cut off is not the point here.
    EXPECT_EQ(links[0].text.substr(0, 9), "text text");
}

// Checks both the collected text and the warning built from it: if the picture used up the bound,
// the text would be empty and the deceptive link would pass unnoticed.
TEST(Links, MarkupBeforeTheTextDoesNotHideIt) {
    // A large inline picture, a style block and a comment inside the anchor
    // come before its text; only the text counts against the link text's bound.
    const std::string picture = "<img alt=\"a > b\" src=\"data:image/png;base64," + std::string(300'000, 'A') + "\">";
    const std::string html = "<p><a href=\"https://evil.example/login\">" + picture +
                             "<style>p { color: red }</style><!-- <b>hidden</b> --><b>www.bank.example</b>/login</a>"
                             "<a href=\"https://shop.example/\"><span>\n" + picture + "</span>Click <i>here</i></a></p>";
    const auto links = collect_links(html, true, "");
    ASSERT_EQ(links.size(), 2u);
    // The end of the bold element adds no space, so the host and "/login" join into one address.
    EXPECT_EQ(links[0].text, "www.bank.example/login");
    EXPECT_EQ(links[1].text, "Click here");

    // Warnings are worded while the message is parsed, so the guard has to be in place before that
    // call.
    test::LanguageGuard english(true);
    const MessageView v = parse_message_view(
        "From: a@shop.example\nContent-Type: text/html\n\n" + html + "\n", 1, 0, 0);
    // One warning only: "Click here" shows no address that could be compared with its target.
    EXPECT_EQ(v.warnings, std::vector<std::string>{"Link looks like www.bank.example \u2192 evil.example"});
}

TEST(Links, UnclosedAnchorsBeforeOnePictureShareItsText) {
    // Hundreds of distinct anchors without end tags, then a picture of
    // megabytes and the text: every anchor's text is that text, and the
    // picture is read once, not once per anchor.
    std::string html;
    // The targets differ, so none is merged, and 300 of them still fit under the cap on links.
    for (int i = 0; i < 300; ++i) html += "<a href=\"https://h" + std::to_string(i) + ".example/\">";
    html += "<img src=\"data:image/png;base64," + std::string(4'000'000, 'A') + "\">Click here</a>";
    const auto links = collect_links(html, true, "");
    ASSERT_EQ(links.size(), 300u);
    // The single end tag after the picture closes the text for the whole run of anchors. Reading
    // four million characters afresh for 300 anchors would mean 1.2 billion.
    for (const MessageLink &link : links) EXPECT_EQ(link.text, "Click here") << link.url;
}

// The same raw message is parsed once per language. Warnings follow a fixed order: authentication
// results, sender name, reply address, then links. DKIM passed, so it appears in the summary but
// gives no warning.
TEST(Links, AuthenticationSummaryAndWarningsInOrder) {
    const std::string raw = test::mime_fixture("auth.eml");
    {
        // The inner block ends this guard before the Bulgarian half begins. Its destructor sets
        // the flag to false rather than to an earlier value, so guards should not be nested.
        test::LanguageGuard english(true);
        const MessageView v = parse_message_view(raw, 1, 0, 0);
        EXPECT_EQ(v.authentication, "SPF=softfail  DKIM=pass  DMARC=fail");
        const std::vector<std::string> want = {
            "SPF check failed (softfail)",
            "DMARC check failed (fail)",
            "Sender name shows address „support@bank.example“ different from the real help@mail.shop.example",
            "Replies go to a different domain: claims@other.example",
            "Link looks like www.bank.example → evil.example",
        };
        EXPECT_EQ(v.warnings, want);
        // The upper-case scheme and the script link are not collected; the
        // address shown as link text is also found in the rendered text.
        ASSERT_EQ(v.links.size(), 3u);
        EXPECT_EQ(v.links[1].url, "http://www.shop.example/help");
        // An address found in the rendered text has no anchor text of its own, so its text is
        // empty.
        EXPECT_EQ(v.links[2].text, "");
        EXPECT_EQ(v.links[2].url, "https://www.Bank.example/login");
    }
    test::LanguageGuard bulgarian(false);
    const MessageView v = parse_message_view(raw, 1, 0, 0);
    // Fewer than two warnings must stop the test here, before the entries are indexed.
    ASSERT_GE(v.warnings.size(), 2u);
    EXPECT_EQ(v.warnings[0], "SPF не мина проверката (softfail)");
    EXPECT_EQ(v.warnings[1], "DMARC не мина проверката (fail)");
}

TEST(Links, SameBaseDomainGivesNoWarning) {
    const std::string raw =
        "From: Shop <news@mail.shop.example>\nReply-To: help@www.shop.example\nContent-Type: text/html\n\n"
        "<a href=\"https://cdn.shop.example/x\">https://www.shop.example/x</a>"
        "<a href=\"https://evil.example/\">Click here</a><a href=\"https://evil.example/2\">shop.example</a>\n";
    const MessageView v = parse_message_view(raw, 1, 0, 0);
    EXPECT_TRUE(v.warnings.empty());
    // The message carries no authentication results, which gives an empty summary rather than a
    // row of unknowns.
    EXPECT_TRUE(v.authentication.empty());
}

// Link texts dressed so that they no longer start with the address they
// show (invisible characters, quotes, brackets, a scheme in capitals), and a
// target that is listed once but written under two texts: each anchor is
// checked as the reader sees it.
TEST(Links, WarningsSeeTheTextAsTheReaderDoes) {
    struct Case {
        const char *name;
        std::string anchors;
        // The whole list is compared, so a repeated warning fails the case too: the same deceptive
        // anchor twice gives one warning, two different texts for one target give two.
        std::vector<std::string> warnings;
    } cases[] = {
        {"zero-width space", "<a href=\"https://evil.example/\">&#8203;https://www.bank.example/login</a>",
         {"Link looks like www.bank.example \u2192 evil.example"}},
        {"zero-width space written as is", "<a href=\"https://evil.example/\">\u200Bwww.bank.example</a>",
         {"Link looks like www.bank.example \u2192 evil.example"}},
        {"byte-order mark", "<a href=\"https://evil.example/\">\uFEFFhttps://www.bank.example</a>",
         {"Link looks like www.bank.example \u2192 evil.example"}},
        {"invisible inside the host", "<a href=\"https://evil.example/\">www.ba&#8203;nk.example</a>",
         {"Link looks like www.bank.example \u2192 evil.example"}},
        {"double quotes", "<a href=\"https://evil.example/\">\"https://www.bank.example\"</a>",
         {"Link looks like www.bank.example \u2192 evil.example"}},
        {"angle quotes", "<a href=\"https://evil.example/\">\u2039https://www.bank.example\u203A</a>",
         {"Link looks like www.bank.example \u2192 evil.example"}},
        {"typographic quotes", "<a href=\"https://evil.example/\">\u201Cwww.bank.example\u201D</a>",
         {"Link looks like www.bank.example \u2192 evil.example"}},
        {"scheme in capitals", "<a href=\"https://evil.example/\">HTTPS://WWW.BANK.EXAMPLE/</a>",
         {"Link looks like www.bank.example \u2192 evil.example"}},
        {"honest first, deceptive second",
         "<a href=\"https://evil.example/\">www.evil.example</a> <a href=\"https://evil.example/\">www.bank.example</a>",
         {"Link looks like www.bank.example \u2192 evil.example"}},
        {"the same deceptive anchor twice",
         "<a href=\"https://evil.example/\">www.bank.example</a> <a href=\"https://evil.example/\">www.bank.example</a>",
         {"Link looks like www.bank.example \u2192 evil.example"}},
        {"two deceptive texts for one target",
         "<a href=\"https://evil.example/\">www.bank.example</a> <a href=\"https://evil.example/\">www.pay.example</a>",
         {"Link looks like www.bank.example \u2192 evil.example", "Link looks like www.pay.example \u2192 evil.example"}},
        {"dressed but honest", "<a href=\"https://cdn.shop.example/\">&#8203;\u2039HTTPS://www.shop.example\u203A</a>", {}},
        {"invisible text only", "<a href=\"https://evil.example/\">&#8203;&#65279;</a>", {}},
    };
    // One guard covers the loop and the long message after it, as both compare English wording.
    test::LanguageGuard english(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MessageView v = parse_message_view(
            "From: a@shop.example\nContent-Type: text/html; charset=utf-8\n\n<p>" + c.anchors + "</p>\n", 1, 0, 0);
        EXPECT_EQ(v.warnings, c.warnings);
        // The 6 is the length of href=" so the cut starts at the URL itself. Taking the target
        // from the first anchor is enough, because the anchors within a case share one target.
        const size_t href = c.anchors.find("href=\"") + 6;
        const std::string target = c.anchors.substr(href, c.anchors.find('"', href) - href);
        // Counts entries for the target instead of checking the size of the list, since a shown
        // text with a scheme can be collected as an address of its own.
        EXPECT_EQ(std::count_if(v.links.begin(), v.links.end(), [&](const MessageLink &l) { return l.url == target; }), 1)
            << "each target is listed once";
    }
    // A repeated target is checked on every anchor up to the bound, and the
    // list keeps one entry for it.
    std::string many;
    // The honest anchors number exactly kMaxCheckedAnchors and the deceptive one follows them, so
    // this pins the edge: that one more anchor is still checked.
    for (size_t i = 0; i < kMaxCheckedAnchors; ++i) many += "<a href=\"https://evil.example/\">www.evil.example</a>\n";
    const MessageView v = parse_message_view("From: a@shop.example\nContent-Type: text/html\n\n" + many +
                                                 "<a href=\"https://evil.example/\">www.bank.example</a>\n",
                                             1, 0, 0);
    EXPECT_EQ(v.warnings, std::vector<std::string>{"Link looks like www.bank.example \u2192 evil.example"});
    ASSERT_EQ(v.links.size(), 1u);
    // The entry keeps the text of the first anchor; later texts for the same target only feed the
    // warnings.
    EXPECT_EQ(v.links[0].text, "www.evil.example");
}

TEST(Links, DomainHelpers) {
    // Surrounding blanks and both closing brackets are stripped and the result is in lower case.
    // Without an at sign the whole text comes back, so a caller cannot take a non-empty result as
    // proof of an address.
    EXPECT_EQ(address_domain(" Ann <ann@Mail.Example.ORG>> "), "mail.example.org");
    EXPECT_EQ(address_domain("no-at-sign"), "no-at-sign");
    EXPECT_EQ(url_host("HTTPS://WWW.Example.com:443/path?q#f"), "www.example.com");
    EXPECT_EQ(url_host("www.example.com/x"), "www.example.com");
    // The host ends at the first slash after the scheme, so the second "://" in the query is not
    // mistaken for the start of the host.
    EXPECT_EQ(url_host("http://a.example/redirect?u=http://b.example"), "a.example");
}

}  // namespace
}  // namespace corvid
