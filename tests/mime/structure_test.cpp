// The text-body, HTML-body and attachment lists the reader builds from a
// message's MIME tree.
#include "mime/gmime_seam.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

using List = std::vector<size_t>;

// The blank line ends the headers, and the final newline lets the boundary that follows start its
// own line.
std::string part(const std::string &headers, const std::string &body = "x") {
    return headers + "\n\n" + body + "\n";
}

// The result begins with its own header and ends with a newline, so it can serve as a part of
// another multipart. Nested calls need different boundaries, or the inner closing line would end
// the outer part as well.
std::string multipart(const std::string &subtype, const std::string &boundary, const std::vector<std::string> &parts) {
    std::string out = "Content-Type: multipart/" + subtype + "; boundary=" + boundary + "\n\n";
    for (const auto &p : parts) out += "--" + boundary + "\n" + p;
    return out + "--" + boundary + "--\n";
}

TEST(MessageStructure, BodyAndAttachmentLists) {
    const std::string plain = part("Content-Type: text/plain"), html = part("Content-Type: text/html", "<p>x</p>");
    const std::string pdf = part("Content-Type: application/pdf; name=a.pdf\nContent-Disposition: attachment");
    const std::string cid_image = part("Content-Type: image/png\nContent-ID: <i1>");
    const std::string named_image = part("Content-Type: image/jpeg\nContent-Disposition: inline; filename=p.jpg");
    // The lists hold part indexes, counted over the leaves in document order; a multipart gets no
    // number. In the alternative with related HTML, plain is 0, html 1 and the picture 2. When one
    // body form is absent, both lists name the other. An inline picture with a file name stands in
    // the body and among the attachments.
    struct Case {
        const char *what;
        std::string body;  // the message after its first header line
        List text, html, attachments;
    } cases[] = {
        {"plain only", "Content-Type: text/plain\n\nhi\n", {0}, {0}, {}},
        {"html only", "Content-Type: text/html\n\n<p>hi</p>\n", {0}, {0}, {}},
        {"alternative", multipart("alternative", "a", {plain, html}), {0}, {1}, {}},
        {"mixed with pdf", multipart("mixed", "m", {plain, pdf}), {0}, {0}, {1}},
        {"related picture", multipart("related", "r", {html, cid_image}), {0}, {0}, {1}},
        {"alternative with related html",
         multipart("alternative", "a", {plain, multipart("related", "r", {html, cid_image})}), {0}, {1}, {2}},
        {"photo shown inline", multipart("mixed", "m", {plain, named_image}), {0, 1}, {0, 1}, {1}},
        {"picture beside the plain alternative",
         multipart("alternative", "a", {multipart("mixed", "m", {plain, named_image}), html}), {0, 1}, {2}, {1}},
        {"picture beside the html alternative",
         multipart("alternative", "a", {plain, multipart("mixed", "m", {html, named_image})}), {0}, {1, 2}, {2}},
        {"named text is an attachment",
         multipart("mixed", "m", {plain, part("Content-Type: text/plain; name=notes.txt")}), {0}, {0}, {1}},
        {"attached message", multipart("mixed", "m", {plain, part("Content-Type: message/rfc822", "Subject: s\n\nb")}),
         {0}, {0}, {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto m = MimeMessage::parse("From: a@b.c\n" + c.body);
        // A failed parse must stop the test here, as m is dereferenced next.
        ASSERT_TRUE(m);
        EXPECT_EQ(m->text_body(), c.text);
        EXPECT_EQ(m->html_body(), c.html);
        EXPECT_EQ(m->attachments(), c.attachments);
    }
}

TEST(MessageStructure, PartDetails) {
    auto m = MimeMessage::parse(
        "Content-Type: multipart/mixed; boundary=m\n\n"
        "--m\nContent-Type: text/plain; charset=\"koi8-r\"\nContent-Transfer-Encoding: base64\n\n8NLJ18XU\n"
        "--m\nContent-Type: image/png\nContent-ID: <logo@x>\nContent-Disposition: inline\n\nPNG\n"
        "--m\nContent-Type: application/octet-stream; name=\"=?utf-8?b?0YTQsNC50Ls=?=\"\n\ndata\n"
        "--m\nContent-Type: message/rfc822\n\nSubject: =?utf-8?q?=D0=92=D1=8A=D1=82=D1=80=D0=B5?=\n\nbody\n--m--\n");
    ASSERT_TRUE(m);
    // The attached message counts as one part, and its own content adds none.
    ASSERT_EQ(m->parts().size(), 4u);
    // The base64 is undone first, then the bytes are read as KOI8-R.
    EXPECT_EQ(m->part_text(0), "Привет");
    EXPECT_EQ(m->part_html(0), "<pre>Привет</pre>");
    EXPECT_EQ(m->parts()[1].content_id, "logo@x");
    EXPECT_TRUE(m->parts()[1].inline_mark);
    // A picture gives no value, which differs from a text part that is empty.
    EXPECT_EQ(m->part_text(1), std::nullopt);
    EXPECT_EQ(m->parts()[2].name, "файл");
    // The newline before a boundary belongs to the boundary, so "data" counts 4 bytes, not 5.
    EXPECT_EQ(m->part_size(2), 4u);
    EXPECT_TRUE(m->parts()[3].embedded_message);
    EXPECT_EQ(m->embedded_subject(3), "Вътре");
    EXPECT_EQ(subject_of_bytes("Subject: only a header\r\n\r\n"), "only a header");
    // Without a subject header there is no value, rather than an empty subject.
    EXPECT_EQ(subject_of_bytes(""), std::nullopt);
}

}  // namespace
}  // namespace corvid
