// The message display model: header block, reply-to, attachments, inline pictures and their limits,
// unreadable input.
#include "mime/message_view.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "fixtures.h"

namespace corvid {
namespace {

// Filled by position, like the rows of the summary table. from is the display form of the whole
// header, while from_addr is the first address alone: in utf8_subject.eml the second sender
// appears only in from.
struct ViewCase {
    const char *file;
    std::string subject, from, from_addr, to, cc, text;
    bool has_html;
    uint64_t remote_images;
    int64_t date;
};

TEST(MessageView, FixtureTable) {
    test::LanguageGuard english(true);
    const ViewCase cases[] = {
        {"utf8_subject.eml", "Оферта — 2025", "Иван Петров <ivan@example.bg>, second@example.bg",
         "ivan@example.bg", "a@example.org, Bo <b@example.org>", "c@example.org",
         "Здравей,  a < b c &amp;\r\nвторо   изречение.\r\n", false, 0, 1751356800},
        {"cp1251_subject.eml", "Поръчка № 7", "Petar <petar@example.bg>", "petar@example.bg",
         "ivan@example.bg", "", "Благодаря за поръчката.\n", false, 0, 1751356800},
        {"quoted_names.eml", "Names with commas", "Shop, Support <support@shop.example>",
         "support@shop.example", "Doe, John <john@example.org>, ann@example.org, Lee, Bo <bo@example.org>",
         "empty@example.org", "Hi.\n", false, 0, 1751473800},
        {"alternative_blank_plain.eml", "Newsletter", "news@shop.example", "news@shop.example",
         "a@example.org", "", "Sale\u00A0today: 5\u00A0<\u00A07\n\nSee the offer", true, 2, 1751500800},
        {"html_only.eml", "Statement", "Bank <info@bank.example>", "info@bank.example", "a@example.org", "",
         "Здравейте\n\n- one\n- two & three", true, 0, 1751609700},
        {"koi8r.eml", "Привет", "k@example.org", "k@example.org", "", "", "Привет из KOI8-R.\n", false, 0, 0},
        {"utf16.eml", "UTF-16 body", "u@example.org", "u@example.org", "", "", "Текст в UTF-16.\n", false, 0, 0},
        {"header_only.eml", "Only headers", "Ann <ann@example.org>", "ann@example.org", "b@example.org", "", "",
         false, 0, 1751709600},
        {"attachments.eml", "Files", "sender@example.org", "sender@example.org", "a@example.org", "", "Logo:",
         true, 0, 1751796000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Three different numbers, so that an id, account or folder passed on in the wrong place
        // would fail the checks at the end of the loop.
        const MessageView v = parse_message_view(test::mime_fixture(c.file), 7, 2, 3);
        EXPECT_EQ(v.subject, c.subject);
        EXPECT_EQ(v.from, c.from);
        EXPECT_EQ(v.from_addr, c.from_addr);
        EXPECT_EQ(v.to, c.to);
        EXPECT_EQ(v.cc, c.cc);
        // The text keeps its layout, unlike the summary's snippet: CRLF, repeated blanks and
        // no-break spaces stay, and list items from HTML become lines starting with "- ".
        EXPECT_EQ(v.text, c.text);
        EXPECT_EQ(v.has_html, c.has_html);
        // html must be empty exactly when has_html is false, so callers can rely on either one.
        EXPECT_EQ(v.html.empty(), !c.has_html);
        EXPECT_EQ(v.remote_images, c.remote_images);
        EXPECT_EQ(v.date, c.date);
        EXPECT_EQ(v.id, 7);
        EXPECT_EQ(v.account_id, 2);
        EXPECT_EQ(v.folder_id, 3);
    }
}

TEST(MessageView, IdentifiersReplyToAndHeaderBlock) {
    const std::string raw = test::mime_fixture("utf8_subject.eml");
    const MessageView v = parse_message_view(raw, 1, 0, 0);
    EXPECT_EQ(v.message_id, "m1@example.bg");
    EXPECT_EQ(v.references, "<p0@example.bg> <p1@example.bg>");
    // The header block is the raw text up to the first blank line, without the line end that
    // closes the last header.
    EXPECT_EQ(v.headers, raw.substr(0, raw.find("\r\n\r\n")));
    const MessageView r = parse_message_view("From: A <a@x.org>\nReply-To: Bo <bo@y.org>, c@z.org\n\nhi\n", 1, 0, 0);
    // Only the first Reply-To address is kept, and without its display name.
    EXPECT_EQ(r.reply_to, "bo@y.org");
}

// The entries as parsed, names decoded and unquoted, groups flattened: what
// recipient fields are filled from.
TEST(MessageView, AddressEntriesAsParsed) {
    const MessageView q = parse_message_view(test::mime_fixture("quoted_names.eml"), 1, 0, 0);
    // The comma belongs to the quoted name, so this is one entry and not two.
    EXPECT_EQ(q.from_mailboxes, (AddressList{{"Shop, Support", "support@shop.example"}}));
    EXPECT_EQ(q.to_mailboxes, (AddressList{{"Doe, John", "john@example.org"},
                                           {"", "ann@example.org"},
                                           {"Lee, Bo", "bo@example.org"}}));
    EXPECT_EQ(q.cc_mailboxes, (AddressList{{"", "empty@example.org"}}));
    // The first name holds quotes escaped by backslashes, which parsing removes. The encoded word
    // in Cc decodes to a name with a comma in it, so the list must be split into entries before
    // names are decoded; the other order would cut this name in two.
    const MessageView e = parse_message_view(
        "From: \"Ana \\\"Annie\\\" Dimitrova\" <ana@x.org>\r\n"
        "Cc: =?utf-8?B?0J/QtdGC0YDQvtCyLCDQmNCy0LDQvQ==?= <ivan@x.org>, bo@y.org\r\n\r\nhi\r\n",
        1, 0, 0);
    EXPECT_EQ(e.from_mailboxes, (AddressList{{"Ana \"Annie\" Dimitrova", "ana@x.org"}}));
    // A header that is absent gives an empty list.
    EXPECT_TRUE(e.to_mailboxes.empty());
    EXPECT_EQ(e.cc_mailboxes, (AddressList{{"Петров, Иван", "ivan@x.org"}, {"", "bo@y.org"}}));
}

// An HTML part whose header names no charset is read in the one its
// document declares; a charset the header names wins over the document's.
TEST(MessageView, HtmlCharsetFromItsMetaWhenTheHeaderNamesNone) {
    // Both strings spell the same two words in different bytes. Reading either in the other's
    // charset gives other letters, so finding the expected words proves which charset was used.
    const std::string koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4 \xCD\xC9\xD2";  // "Привет мир"
    const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0";
    // An empty charset in the header counts as none, so the second row falls back to the meta
    // element. In the third row the body is windows-1251 although its meta says koi8-r, so it
    // reads correctly only if the header wins.
    const struct {
        std::string content_type, meta, body;
    } cases[] = {
        {"text/html", "<meta charset=\"koi8-r\">", koi8},
        {"text/html; charset=\"\"", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=KOI8-R\">", koi8},
        {"text/html; charset=windows-1251", "<meta charset=\"koi8-r\">", cp1251},
        {"text/html", "", cp1251},  // nothing declared: the guess
    };
    for (const auto &c : cases) {
        const std::string raw = "From: a@x.org\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: " + c.content_type +
                                "\r\n\r\n<html><head>" + c.meta + "</head><body><p>" + c.body + "</p></body></html>\r\n";
        const MessageView v = parse_message_view(raw, 1, 0, 0);
        // The HTML and the text taken from it are checked separately, as both have to come out in
        // UTF-8.
        EXPECT_NE(v.html.find("<p>Привет мир</p>"), std::string::npos) << c.content_type << " " << c.meta;
        EXPECT_EQ(v.text, "Привет мир") << c.content_type << " " << c.meta;
    }
}

TEST(MessageView, UnreadableInputKeepsItsText) {
    const std::string raw = test::mime_fixture("unreadable.eml");
    // The added byte can't occur in UTF-8, so it shows up in the text as one U+FFFD while the rest
    // stays as it was.
    const MessageView v = parse_message_view(raw + "\xFF", 9, 1, 1);
    EXPECT_EQ(v.text, raw + "\xEF\xBF\xBD");
    EXPECT_EQ(v.headers, v.text);  // no blank line: the whole (short) input
    EXPECT_EQ(v.id, 9);
    // The subject stays empty here, whereas summarize_message puts a placeholder in its place.
    EXPECT_TRUE(v.subject.empty() && v.from.empty() && v.html.empty() && v.attachments.empty());
    EXPECT_EQ(v.date, 0);
}

TEST(HeaderBlockText, EndsAtTheFirstBlankLine) {
    EXPECT_EQ(header_block_text("Subject: a\n\nbody\n\nmore"), "Subject: a");
    EXPECT_EQ(header_block_text("Subject: a\r\nTo: b\r\n\r\nbody"), "Subject: a\r\nTo: b");
    // With no blank line to stop at, the block is cut at 65536 of the 70000 characters.
    EXPECT_EQ(header_block_text(std::string(70000, 'h')), std::string(65536, 'h'));
    EXPECT_EQ(header_block_text("x"), "x");
    // \xC3 opens a two-byte sequence that "(" can't complete. Only the first byte is replaced, and
    // the "(" survives.
    EXPECT_EQ(header_block_text("\xC3(\n\n"), "\xEF\xBF\xBD(");
}

TEST(MessageView, AttachmentNamesPositionsAndSizes) {
    const std::string raw = test::mime_fixture("attachments.eml");
    // A size of 0 means that the size is not compared, as for the attached message; it does not
    // mean an empty attachment.
    struct Expected {
        std::string name, mime;
        uint64_t index, size;
    };
    // Parses the same message under the given language, so the two calls below differ only in the
    // generated names.
    auto check = [&](bool english, const std::vector<Expected> &want) {
        test::LanguageGuard language(english);
        const MessageView v = parse_message_view(raw, 1, 0, 0);
        // A wrong count has to leave the lambda here, because the loop indexes v.attachments by
        // the length of want.
        ASSERT_EQ(v.attachments.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(v.attachments[i].name, want[i].name);
            EXPECT_EQ(v.attachments[i].mime, want[i].mime);
            EXPECT_EQ(v.attachments[i].index, want[i].index);
            if (want[i].size) {
                EXPECT_EQ(v.attachments[i].size, want[i].size) << want[i].name;
            }
        }
    };
    // Position 0 is the unnamed inline logo: not listed, but counted.
    check(true, {{"report.pdf", "application/pdf", 1, 9},
                 {"attachment-3", "application/pdf", 2, 9},
                 {"message-4.eml", "message/rfc822", 3, 0},
                 {"отчет.txt", "application/octet-stream", 4, 4}});
    // Generated names change with the language, while stored names, types and positions do not.
    // The number is the position plus one: index 2 gives "прикачен-3".
    check(false, {{"report.pdf", "application/pdf", 1, 9},
                  {"прикачен-3", "application/pdf", 2, 9},
                  {"писмо-4.eml", "message/rfc822", 3, 0},
                  {"отчет.txt", "application/octet-stream", 4, 4}});
}

TEST(MessageView, GeneratedNamesFollowThePosition) {
    // The attached message comes first and the unnamed PDF second. One count runs over both kinds,
    // so the PDF becomes "attachment-2" although it is the first of its kind.
    const std::string raw =
        "Content-Type: multipart/mixed; boundary=m\n\n"
        "--m\nContent-Type: message/rfc822\n\nSubject: inner\n\nx\n"
        "--m\nContent-Type: application/pdf\nContent-Disposition: attachment\n\n%PDF\n"
        "--m\nContent-Type: image/gif\nContent-Disposition: inline; filename=pic.gif\n\nGIF\n--m--\n";
    test::LanguageGuard english(true);
    const MessageView v = parse_message_view(raw, 1, 0, 0);
    ASSERT_EQ(v.attachments.size(), 3u);
    EXPECT_EQ(v.attachments[0].name, "message-1.eml");
    EXPECT_EQ(v.attachments[1].name, "attachment-2");
    EXPECT_EQ(v.attachments[2].name, "pic.gif");  // a named inline picture is listed
}

// A related message whose HTML shows a picture of `size` bytes under
// cid:logo1 `uses` times.
std::string message_with_picture(size_t size, int uses, const std::string &ctype = "image/png") {
    // The HTML gets one more reference than uses says, written "CID:" in capitals, to show that it
    // is left alone.
    std::string html = "<p>";
    for (int i = 0; i < uses; ++i) html += "<img src=\"cid:logo1\">";
    html += "<img src=\"CID:logo1\"></p>";
    // With binary transfer encoding the size asked for is the decoded size, which lets the tests
    // hit the limits to the byte. Three P's encode to "UFBQ", the start looked for in the data
    // URL.
    std::string picture(size, 'P');
    return "Content-Type: multipart/related; boundary=r\n\n--r\nContent-Type: text/html\n\n" + html +
           "\n--r\nContent-Type: " + ctype + "\nContent-ID: <logo1>\nContent-Transfer-Encoding: binary\n\n" +
           picture + "\n--r--\n";
}

size_t count(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches would count too.
    // The strings searched for here can't overlap themselves.
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

TEST(MessageView, InlinePicturesEmbedUpToThePerPictureLimit) {
    // The line break before the boundary belongs to the boundary, so the
    // decoded size is exactly the picture's.
    const MessageView fits = parse_message_view(message_with_picture(3'000'000, 2), 1, 0, 0);
    EXPECT_EQ(count(fits.html, "cid:logo1"), 0u);
    EXPECT_EQ(count(fits.html, "src=\"data:image/png;base64,UFBQ"), 2u);
    EXPECT_EQ(count(fits.html, "CID:logo1"), 1u);  // the reference is case-sensitive
    EXPECT_TRUE(fits.attachments.empty());        // the unnamed inline picture is not listed

    // One byte over 3,000,000 is too much: both references stay as they were and no data URL is
    // written.
    const MessageView too_big = parse_message_view(message_with_picture(3'000'001, 2), 1, 0, 0);
    EXPECT_EQ(count(too_big.html, "cid:logo1"), 2u);
    EXPECT_EQ(too_big.html.find("data:"), std::string::npos);
}

TEST(MessageView, InlinePictureTotalPerViewIsCapped) {
    // 1 MB referenced 20 times fits the 20 MB total; 21 references do not.
    const MessageView within = parse_message_view(message_with_picture(1'000'000, 20), 1, 0, 0);
    EXPECT_EQ(count(within.html, "cid:logo1"), 0u);
    // The limit applies to all references of a picture together: 21 copies of 1,000,000 bytes
    // exceed it, and then none is embedded, rather than the first 20. It counts decoded bytes,
    // since the 20 copies that fit above take about 26.7 million base64 characters.
    const MessageView over = parse_message_view(message_with_picture(1'000'000, 21), 1, 0, 0);
    EXPECT_EQ(count(over.html, "cid:logo1"), 21u);
    // With no picture embedded, the HTML is just its 22 short img elements, under 500 bytes.
    EXPECT_LT(over.html.size(), 10'000u);
}

TEST(MessageView, OnlyTokenImageTypesGoIntoTheHtml) {
    // The type would be written into an attribute of the HTML, so one with a character outside the
    // token set, here a non-ASCII letter, is not embedded. The "+" in svg+xml is a token character
    // and passes.
    const MessageView odd = parse_message_view(message_with_picture(10, 1, "image/p\xC3\xA9"), 1, 0, 0);
    EXPECT_EQ(count(odd.html, "cid:logo1"), 1u);
    const MessageView svg = parse_message_view(message_with_picture(10, 1, "image/svg+xml"), 1, 0, 0);
    EXPECT_EQ(count(svg.html, "data:image/svg+xml;base64,"), 1u);
    // The content ID matches, but a part that is not an image is not embedded.
    const MessageView text = parse_message_view(message_with_picture(10, 1, "text/plain"), 1, 0, 0);
    EXPECT_EQ(count(text.html, "cid:logo1"), 1u);
}

// Tag and scheme match in either case, and the address may be quoted or bare. The link element and
// the cid: reference do not count.
TEST(MessageView, RemoteImageCount) {
    struct Case {
        std::string body;
        uint64_t want;
    } cases[] = {
        {"<IMG SRC=\"HTTP://a/x.png\"><img src='http://b/y.png'>", 2},
        {"<img src=http://a/1><img src=\"http://a/2\"><link src=\"http://a/3\">", 2},
        {"<img src=\"cid:x\">", 0},
    };
    for (const auto &c : cases) {
        const auto v = parse_message_view("Content-Type: text/html\n\n" + c.body + "\n", 1, 0, 0);
        EXPECT_EQ(v.remote_images, c.want) << c.body;
    }
    // In a plain part the markup is just text: nothing is counted and the tag stays in view, yet
    // the character reference is still decoded to "&".
    const auto plain = parse_message_view("Content-Type: text/plain\n\n<img src=\"http://a/x\"> &amp;\n", 1, 0, 0);
    EXPECT_EQ(plain.remote_images, 0u);
    EXPECT_FALSE(plain.has_html);
    EXPECT_EQ(plain.text, "<img src=\"http://a/x\"> &\n");
}

}  // namespace
}  // namespace corvid

namespace corvid {
namespace {

TEST(MessageView, SeveralPicturesReplaceTheirOwnReferences) {
    // Each picture has three bytes, which give four base64 characters without padding: AAA is
    // QUFB, BBB is QkJC and CCC is Q0ND. The result therefore shows which picture landed where.
    auto picture = [](const std::string &cid, const std::string &bytes) {
        return "--r\nContent-Type: image/gif\nContent-ID: <" + cid + ">\nContent-Transfer-Encoding: binary\n\n" +
               bytes + "\n";
    };
    // "a" is a prefix of "a1", so the outcome depends on the order in which the parts are
    // replaced. The repeated a1 shows that each occurrence is replaced.
    const std::string html = "<img src=\"cid:a1\"><img src=\"cid:a\"><img src=\"cid:b\"><img src=\"cid:a1\">";
    const std::string head = "Content-Type: multipart/related; boundary=r\n\n--r\nContent-Type: text/html\n\n" + html + "\n";
    // "a1" first: each reference gets its own picture.
    const MessageView v = parse_message_view(head + picture("a1", "AAA") + picture("a", "BBB") +
                                                 picture("b", "CCC") + "--r--\n", 1, 0, 0);
    EXPECT_EQ(v.html, "<img src=\"data:image/gif;base64,QUFB\"><img src=\"data:image/gif;base64,QkJC\">"
                      "<img src=\"data:image/gif;base64,Q0ND\"><img src=\"data:image/gif;base64,QUFB\">");
    // "a" first: a plain text replacement, so it also takes the start of "cid:a1".
    const MessageView w = parse_message_view(head + picture("a", "BBB") + picture("a1", "AAA") + "--r--\n", 1, 0, 0);
    // The 1 left over from "cid:a1" ends up after the data of "a", and the later part a1 finds no
    // reference of its own. "cid:b" stays because no part in this message carries that ID.
    EXPECT_EQ(w.html, "<img src=\"data:image/gif;base64,QkJC1\"><img src=\"data:image/gif;base64,QkJC\">"
                      "<img src=\"cid:b\"><img src=\"data:image/gif;base64,QkJC1\">");
}

}  // namespace
}  // namespace corvid
