// Taking an attachment out of a stored message by its position in the display model, attached messages
// byte for byte.
#include "mime/extract_attachment.h"

#include <gtest/gtest.h>

#include "mime/message_view.h"

namespace corvid {
namespace {

const std::string kEmbedded =
    "From: inner@x.bg\r\nSubject: inner\r\nMessage-ID: <inner@x.bg>\r\n\r\nInner body\r\nsecond line\r\n";

const std::string kMessage =
    "From: a@x.bg\r\nTo: b@x.bg\r\nSubject: outer\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
    "--B\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nhello\r\n"
    "--B\r\nContent-Type: message/rfc822\r\n\r\n" +
    kEmbedded +
    "\r\n--B\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"r.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK/w==\r\n"
    "--B\r\nContent-Type: text/plain; charset=windows-1251\r\nContent-Disposition: attachment; filename=\"q.txt\"\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n\r\n=E0=E1 soft=\r\nbreak\r\n"
    "--B--\r\n";

TEST(ExtractAttachment, ByTheDisplayModelsIndex) {
    const auto view = parse_message_view(kMessage, 0, 0, 0);
    ASSERT_EQ(view.attachments.size(), 3u);

    const auto fwd = extract_attachment(kMessage, view.attachments[0].index);
    ASSERT_TRUE(fwd);
    EXPECT_EQ(fwd->first, "attachment-1");
    EXPECT_EQ(fwd->second, kEmbedded);

    const auto pdf = extract_attachment(kMessage, view.attachments[1].index);
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->first, "r.pdf");
    EXPECT_EQ(pdf->second, std::string("%PDF-1.4\n\xFF", 10));

    // Quoted-printable undone, the character set left alone.
    const auto txt = extract_attachment(kMessage, view.attachments[2].index);
    ASSERT_TRUE(txt);
    EXPECT_EQ(txt->first, "q.txt");
    EXPECT_EQ(txt->second, "\xE0\xE1 softbreak");

    // A message stored with bare LF line ends gives its attached message so.
    auto lf = [](std::string s) {
        for (size_t p; (p = s.find("\r\n")) != std::string::npos;) s.erase(p, 1);
        return s;
    };
    const auto fwd_lf = extract_attachment(lf(kMessage), 0);
    ASSERT_TRUE(fwd_lf);
    EXPECT_EQ(fwd_lf->second, lf(kEmbedded));

    EXPECT_FALSE(extract_attachment(kMessage, 3));
    EXPECT_FALSE(extract_attachment(kMessage, UINT64_MAX));
    EXPECT_FALSE(extract_attachment("", 0));
}

TEST(ExtractAttachment, AttachedMessagesComeBackByteForByte) {
    const std::string inners[] = {
        // Folded header, no blank after a colon, no final line end.
        "From: inner@x.bg\r\nSubject:x\r\nX-Long: a\r\n\tb  \r\n\r\nInner body\r\nno final",
        // A multipart of its own with preamble, epilogue and blanks after its closing boundary.
        "From: inner@x.bg\r\nContent-Type: multipart/alternative; boundary=\"C\"\r\n\r\npreamble\r\n--C\r\n"
        "Content-Type: text/plain\r\n\r\nhi\r\n--C--  \r\nepilogue\r\n",
        // Mixed line ends.
        "From: inner@x.bg\nSubject: lf in crlf\r\n\r\nbody\n",
    };
    for (const auto &inner : inners) {
        const std::string raw =
            "From: a@x.bg\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
            "--B\r\nContent-Type: text/plain\r\n\r\nhello\r\n--B\r\nContent-Type: message/rfc822\r\n\r\n" +
            inner + "\r\n--B--\r\n";
        const auto got = extract_attachment(raw, 0);
        ASSERT_TRUE(got) << inner;
        EXPECT_EQ(got->second, inner);
    }
}


}  // namespace
}  // namespace corvid
