// Building outgoing messages from drafts: headers and their order, parts, recipients, folding,
// forwarding and errors.
#include "outgoing/build_message.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <regex>

#include "base/text.h"
#include "mime/message_view.h"
#include "mime/extract_attachment.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

// Unfolded header lines of a raw message, in order, as (name, value).
std::vector<std::pair<std::string, std::string>> header_block(const std::string &raw) {
    // Walks the text from one CR LF to the next and stops at the first empty line, which ends the
    // headers, so body text is not taken for a header.
    std::vector<std::pair<std::string, std::string>> out;
    size_t pos = 0;
    while (pos < raw.size()) {
        const size_t end = raw.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        const std::string line = raw.substr(pos, end - pos);
        if (line[0] == ' ' || line[0] == '\t') {
            // A folded line loses only its CR LF and keeps its leading blank: "attachment;"
            // followed by " filename=x" reads "attachment; filename=x". It needs an earlier header
            // to attach to.
            out.back().second += line;
        } else {
            const size_t colon = line.find(':');
            // Skips the colon and the one space after it. An empty header must still be written
            // with that space, as "Subject: ": without it colon + 2 lies past the end and substr
            // throws.
            out.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        }
        pos = end + 2;
    }
    return out;
}

std::vector<std::string> header_names(const std::string &raw) {
    std::vector<std::string> names;
    for (const auto &h : header_block(raw)) names.push_back(h.first);
    return names;
}

// Returns the first match, with exact letter case. An absent header gives a marker text, so tests
// can tell it from a header that is present but empty.
std::string header_value(const std::string &raw, const std::string &name) {
    for (const auto &h : header_block(raw))
        if (h.first == name) return h.second;
    return "<none>";
}

// Every line ends in CR LF and none exceeds 998 characters.
void expect_wire_form(const std::string &raw) {
    // Offset where the current line begins, so i - 1 - start is its length without CR LF. For "ab"
    // plus CR LF the LF is at 3, giving 3 - 1 - 0 = 2.
    size_t start = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\n') continue;
        // Guards raw[i - 1] below. A fatal failure leaves only this helper; the calling test goes
        // on.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(raw[i - 1], '\r') << "bare LF at " << i;
        EXPECT_LE(i - 1 - start, 998u);
        start = i + 1;
    }
    EXPECT_EQ(start, raw.size()) << "message does not end with a line end";
}

// Parses raw text with GMime and owns the resulting message. Parts and address lists fetched from
// msg are borrowed, so they last only as long as this object. Callers check msg for null before
// using it.
struct Parsed {
    GMimeMessage *msg = nullptr;
    explicit Parsed(const std::string &raw) {
        g_mime_init();
        GMimeStream *stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
        GMimeParser *parser = g_mime_parser_new_with_stream(stream);
        msg = g_mime_parser_construct_message(parser, nullptr);
        // Parser and stream serve only the parse; once these references are dropped, msg is all
        // that the destructor has to release.
        g_object_unref(parser);
        g_object_unref(stream);
    }
    ~Parsed() {
        if (msg) g_object_unref(msg);
    }
};

// Writing the wrapper to a stream undoes the transfer encoding, so the result is the content as it
// was before base64 or the like. Takes leaf parts only, not multiparts.
std::string decoded_content(GMimeObject *part) {
    GMimeDataWrapper *w = g_mime_part_get_content(GMIME_PART(part));
    GMimeStream *out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(w, out);
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    // The byte array belongs to the stream, so it is copied before the unref. The explicit length
    // keeps zero bytes in binary content.
    std::string s(reinterpret_cast<const char *>(bytes->data), bytes->len);
    g_object_unref(out);
    return s;
}

std::string content_type(GMimeObject *obj) {
    char *t = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(obj));
    std::string s(t);
    g_free(t);
    return s;
}

// Drafts use bare LF while a message travels with CR LF, so text is compared after dropping CR.
// Attachments are compared without this step.
std::string without_cr(std::string s) {
    std::erase(s, '\r');
    return s;
}

Account sender() {
    Account a;
    a.email = "me@corvid.test";
    a.display_name = "\xD0\x90\xD0\xB7 \xD0\xA2\xD0\xB5\xD1\x81\xD1\x82\xD0\xBE\xD0\xB2";  // "Аз Тестов"
    return a;
}

// The language is global state. Error texts are compared in English here, and TearDown switches it
// off again so that it does not carry over into other tests.
class BuildMessage : public ::testing::Test {
protected:
    void SetUp() override { set_english(true); }
    void TearDown() override { set_english(false); }
    test::TempDir dir;
};

TEST_F(BuildMessage, FullDraftBuildsOrderedHeadersAndPartsThatReadBack) {
    const std::string att_name = "\xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82 2024.PDF";  // "отчет 2024.PDF"
    std::string pdf = "%PDF-1.4\n";
    // 7 shares no factor with 256, so the first 256 steps give each byte value once, NUL, CR and
    // LF included. Any line end conversion of the attachment would show in the comparison below.
    for (int i = 0; i < 300; ++i) pdf.push_back(static_cast<char>(i * 7));
    test::write_file(dir / att_name, pdf);

    Draft d;
    // The comma inside the quoted name must not split the entry: the field holds two recipients,
    // not three.
    d.to = "\"\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2, \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\" <ivan@x.bg>, b@y.bg";
    d.cc = "Carl <c@z.bg>";
    d.bcc = "hidden@w.bg";
    d.subject = "\xD0\x9E\xD1\x82\xD1\x87\xD0\xB5\xD1\x82 \xD0\xB7\xD0\xB0 2024";  // "Отчет за 2024"
    d.body = "\xD0\x97\xD0\xB4\xD1\x80\xD0\xB0\xD0\xB2\xD0\xB5\xD0\xB9,\nsee https://x.bg\n";
    d.attachments = {(dir / att_name).string()};
    d.in_reply_to = "<orig@x.bg>";
    d.references = "<first@x.bg> <orig@x.bg>";
    d.read_receipt = true;
    d.priority = 1;

    auto built = build_message(sender(), d);
    ASSERT_TRUE(built.ok()) << built.error();
    const std::string &raw = built->raw;
    expect_wire_form(raw);

    // Compares the whole list, so an extra, missing or moved header fails. The draft has a Bcc,
    // yet no such header may appear.
    EXPECT_EQ(header_names(raw),
              (std::vector<std::string>{"From", "Subject", "Date", "User-Agent", "Message-ID", "To", "Cc",
                                        "In-Reply-To", "References", "Disposition-Notification-To", "X-Priority",
                                        "Importance", "MIME-Version", "Content-Type"}));
    EXPECT_EQ(header_value(raw, "User-Agent"), "Corvid Mail Rivorovorori 0.4.15");
    EXPECT_EQ(header_value(raw, "Disposition-Notification-To"), "<me@corvid.test>");
    EXPECT_EQ(header_value(raw, "X-Priority"), "1 (Highest)");
    EXPECT_EQ(header_value(raw, "Importance"), "high");
    EXPECT_EQ(header_value(raw, "MIME-Version"), "1.0");
    EXPECT_TRUE(std::regex_match(header_value(raw, "Message-ID"), std::regex("<[A-Za-z0-9]{36}@[^<>@ ]+>")));
    EXPECT_EQ(raw.find("hidden@w.bg"), std::string::npos);
    EXPECT_EQ(built->env_from, "me@corvid.test");
    // Bare addresses without names, in the order To, Cc, Bcc. The hidden recipient is reached
    // through this list alone.
    EXPECT_EQ(built->env_to, (std::vector<std::string>{"ivan@x.bg", "b@y.bg", "c@z.bg", "hidden@w.bg"}));

    Parsed p(raw);
    ASSERT_NE(p.msg, nullptr);
    EXPECT_EQ(std::string(g_mime_message_get_subject(p.msg)), d.subject);
    InternetAddressList *to = g_mime_message_get_to(p.msg);
    // Fatal, because the next check indexes into the list. The name comes back without its quotes
    // but with its comma.
    ASSERT_EQ(internet_address_list_length(to), 2);
    EXPECT_STREQ(internet_address_get_name(internet_address_list_get_address(to, 0)),
                 "\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2, \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");
    InternetAddressList *from = g_mime_message_get_from(p.msg);
    EXPECT_STREQ(internet_address_get_name(internet_address_list_get_address(from, 0)), sender().display_name.c_str());
    EXPECT_EQ(internet_address_list_length(g_mime_message_get_bcc(p.msg)), 0);

    GMimeObject *top = g_mime_message_get_mime_part(p.msg);
    // Expected nesting: mixed holds an alternative and then the attachment; the alternative holds
    // plain text first and HTML second, since readers prefer the last form they can show.
    ASSERT_EQ(content_type(top), "multipart/mixed");
    GMimeMultipart *mixed = GMIME_MULTIPART(top);
    ASSERT_EQ(g_mime_multipart_get_count(mixed), 2);
    GMimeObject *alt = g_mime_multipart_get_part(mixed, 0);
    ASSERT_EQ(content_type(alt), "multipart/alternative");
    ASSERT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(alt)), 2);
    GMimeObject *plain = g_mime_multipart_get_part(GMIME_MULTIPART(alt), 0);
    GMimeObject *html = g_mime_multipart_get_part(GMIME_MULTIPART(alt), 1);
    EXPECT_EQ(content_type(plain), "text/plain");
    EXPECT_EQ(content_type(html), "text/html");
    EXPECT_STREQ(g_mime_object_get_content_type_parameter(plain, "charset"), "utf-8");
    EXPECT_EQ(without_cr(decoded_content(plain)), d.body);
    EXPECT_NE(decoded_content(html).find("<a href=\"https://x.bg\">https://x.bg</a><br>"), std::string::npos);

    GMimeObject *att = g_mime_multipart_get_part(mixed, 1);
    EXPECT_EQ(content_type(att), "application/pdf");
    ASSERT_TRUE(GMIME_IS_PART(att));
    EXPECT_EQ(std::string(g_mime_part_get_filename(GMIME_PART(att))), att_name);
    EXPECT_STREQ(g_mime_object_get_disposition(att), "attachment");
    // Compared byte for byte, CR included, unlike the text parts.
    EXPECT_EQ(decoded_content(att), pdf);

    // The system's own reader sees the same message.
    const MessageView view = parse_message_view(raw, 0, 0, 0);
    EXPECT_EQ(view.subject, d.subject);
    EXPECT_EQ(without_cr(view.text), "\xD0\x97\xD0\xB4\xD1\x80\xD0\xB0\xD0\xB2\xD0\xB5\xD0\xB9,\nsee https://x.bg\n");
    EXPECT_TRUE(view.has_html);
    EXPECT_EQ(view.receipt_to, "<me@corvid.test>");
    ASSERT_EQ(view.attachments.size(), 1u);
    EXPECT_EQ(view.attachments[0].name, att_name);
    EXPECT_EQ(view.attachments[0].mime, "application/pdf");
    EXPECT_EQ(view.attachments[0].size, pdf.size());
    // The index reported by the view is the key for extraction, so both functions must number the
    // parts the same way.
    const auto extracted = extract_attachment(raw, view.attachments[0].index);
    ASSERT_TRUE(extracted);
    EXPECT_EQ(extracted->first, att_name);
    EXPECT_EQ(extracted->second, pdf);
}

TEST_F(BuildMessage, RecipientHeadersAndPriorities) {
    Draft d;
    d.cc = "c@z.bg";
    auto only_cc = build_message(sender(), d);
    ASSERT_TRUE(only_cc.ok());
    EXPECT_EQ(header_value(only_cc->raw, "To"), "<none>");
    EXPECT_EQ(header_value(only_cc->raw, "Cc"), "c@z.bg");
    EXPECT_EQ(only_cc->env_to, std::vector<std::string>{"c@z.bg"});
    // Subject is written also when empty; nothing optional is set here.
    EXPECT_EQ(header_names(only_cc->raw),
              (std::vector<std::string>{"From", "Subject", "Date", "User-Agent", "Message-ID", "Cc", "MIME-Version",
                                        "Content-Type"}));

    d.cc.clear();
    // Semicolons separate recipients as commas do. With Bcc alone the message names no recipient
    // at all, and only the envelope knows them.
    d.bcc = "x@z.bg; y@z.bg";
    auto only_bcc = build_message(sender(), d);
    ASSERT_TRUE(only_bcc.ok());
    for (const char *h : {"To", "Cc", "Bcc"}) EXPECT_EQ(header_value(only_bcc->raw, h), "<none>") << h;
    EXPECT_EQ(only_bcc->env_to, (std::vector<std::string>{"x@z.bg", "y@z.bg"}));

    Account bare = sender();
    bare.display_name.clear();
    // Of these values only 5 writes priority headers; 0, 2, 3 and 4 write neither. Value 1 is
    // covered by the full draft above.
    for (uint8_t prio : {0, 2, 3, 4, 5}) {
        d.priority = prio;
        auto m = build_message(bare, d);
        ASSERT_TRUE(m.ok());
        // Without a display name the address stands bare, with no angle brackets.
        EXPECT_EQ(header_value(m->raw, "From"), "me@corvid.test");
        EXPECT_EQ(header_value(m->raw, "X-Priority"), prio == 5 ? "5 (Lowest)" : "<none>");
        EXPECT_EQ(header_value(m->raw, "Importance"), prio == 5 ? "low" : "<none>");
    }
    // Two messages never share a Message-ID.
    EXPECT_NE(header_value(build_message(bare, d)->raw, "Message-ID"),
              header_value(build_message(bare, d)->raw, "Message-ID"));
}

TEST_F(BuildMessage, ErrorsNameWhatIsWrong) {
    Draft d;
    d.to = "a@b.bg";
    Account bad = sender();
    bad.email = "nobody";
    EXPECT_EQ(build_message(bad, d).error(), "nobody: Missing domain or user");
    bad.email = "me@-x.bg";
    EXPECT_EQ(build_message(bad, d).error(), "me@-x.bg: Invalid email domain");

    Draft none;
    // Fields made only of blanks and separators hold no entries, so this counts as no recipient
    // rather than as a malformed address.
    none.to = " ,; ";
    none.cc = "";
    none.bcc = ";";
    EXPECT_EQ(build_message(sender(), none).error(), "No recipient");
    // The text is chosen when the error is made, so the same draft now fails in Bulgarian. English
    // is set again for the checks that follow.
    set_english(false);
    EXPECT_EQ(build_message(sender(), none).error(), "\xD0\x9D\xD1\x8F\xD0\xBC\xD0\xB0 \xD0\xBF\xD0\xBE\xD0\xBB\xD1\x83\xD1\x87\xD0\xB0\xD1\x82\xD0\xB5\xD0\xBB");
    set_english(true);

    // One bad entry among good ones is refused, not dropped.
    Draft one_bad;
    // Only the Cc entry is bad. The quoted comma in To is valid, so the error must name the broken
    // entry itself and not a piece of a good one.
    one_bad.to = "a@b.bg, \"Last, First\" <f@b.bg>";
    one_bad.cc = "c@b.bg; broken@";
    EXPECT_EQ(build_message(sender(), one_bad).error(), "broken@: Missing domain or user");

    Draft missing;
    missing.to = "a@b.bg";
    // The file is never created; the error is expected to be the full path followed by the
    // system's text.
    const std::string path = (dir / "gone.pdf").string();
    missing.attachments = {path};
    EXPECT_EQ(build_message(sender(), missing).error(), path + ": No such file or directory");
}

TEST_F(BuildMessage, OutsideTextCannotAddHeaders) {
    Account evil = sender();
    evil.display_name = "Evil\r\nX-Injected: from";
    Draft d;
    d.to = "a@b.bg";
    // The line breaks belong to the subject's value. They must survive in encoded form, as the
    // parsed subject is later compared with this exact string, yet start no new line in the raw
    // headers.
    d.subject = "Hi\r\nBcc: evil@x.bg\r\n\r\nbody";
    d.in_reply_to = "<a@b.bg>\r\nX-Injected: irt";
    // Unlike the subject, id lists have their breaks flattened: CR LF and tab become one space,
    // and the trailing LF disappears.
    d.references = "<r1@b.bg>\r\n\t<r2@b.bg>\n";
    auto m = build_message(evil, d);
    ASSERT_TRUE(m.ok()) << m.error();
    expect_wire_form(m->raw);
    for (const auto &name : header_names(m->raw)) {
        EXPECT_NE(name, "X-Injected");
        EXPECT_NE(name, "Bcc");
    }
    EXPECT_EQ(header_value(m->raw, "References"), "<r1@b.bg> <r2@b.bg>");
    // The added text stays inside the value, behind a space, so it is no header of its own.
    EXPECT_EQ(header_value(m->raw, "In-Reply-To"), "<a@b.bg> X-Injected: irt");
    EXPECT_EQ(m->env_to, std::vector<std::string>{"a@b.bg"});
    Parsed p(m->raw);
    ASSERT_NE(p.msg, nullptr);
    EXPECT_EQ(std::string(g_mime_message_get_subject(p.msg)), d.subject);
    // A recipient name with a line break is refused outright.
    d.to = "\"a\r\nBcc: x@y.bg\" <a@b.bg>";
    EXPECT_FALSE(build_message(sender(), d).ok());
}

TEST_F(BuildMessage, LongHeadersAreFolded) {
    Draft d;
    // Each entry takes 29 characters, or 31 from number 10 on, so the field runs to 352 and has to
    // fold. The trailing comma adds no thirteenth recipient.
    for (int i = 0; i < 12; ++i) d.to += "Recipient Number " + std::to_string(i) + " <r" + std::to_string(i) + "@b.bg>,";
    for (int i = 0; i < 30; ++i) d.subject += "word" + std::to_string(i) + " ";
    d.subject += std::string(100, 'x');  // one word too long for a line: encoded
    auto m = build_message(sender(), d);
    ASSERT_TRUE(m.ok());
    // The + 2 keeps the CR LF of the last header, so the loop below measures that line too, while
    // the empty line after it stays out.
    const std::string head = m->raw.substr(0, m->raw.find("\r\n\r\n") + 2);
    size_t start = 0;
    for (size_t end; (end = head.find("\r\n", start)) != std::string::npos; start = end + 2) {
        EXPECT_LE(end - start, 78u) << head.substr(start, end - start);
        // Folding must not leave a line of blanks only, which a reader could take for the end of
        // the headers.
        EXPECT_NE(head.substr(start, end - start).find_first_not_of(" \t"), std::string::npos);
    }
    Parsed p(m->raw);
    ASSERT_NE(p.msg, nullptr);
    // Unfolding and decoding must give back every space between the words, also where plain words
    // meet the encoded one.
    EXPECT_EQ(std::string(g_mime_message_get_subject(p.msg)), d.subject);
    EXPECT_EQ(internet_address_list_length(g_mime_message_get_to(p.msg)), 12);
}

TEST_F(BuildMessage, ForwardedMessageTravelsAsLines) {
    // Bare LF and a two-byte Cyrillic letter: the file needs its line ends changed and cannot be
    // labelled 7bit.
    const std::string eml = "From: a@b.bg\nSubject: fwd\n\n\xD0\xB6 line\n";
    test::write_file(dir / "fwd.eml", eml);
    Draft d;
    d.to = "a@b.bg";
    d.attachments = {(dir / "fwd.eml").string(), (dir / "").string()};
    test::write_file(dir / "note", "x");
    // Replaces the second path, so the draft that is built attaches two regular files, the latter
    // without an extension.
    d.attachments[1] = (dir / "note").string();
    auto m = build_message(sender(), d);
    ASSERT_TRUE(m.ok());
    // A message/rfc822 part may not be base64 or quoted-printable, so the text goes as 8bit with
    // its LF turned into CR LF. The file name sits on a folded line of its own.
    EXPECT_NE(m->raw.find("Content-Type: message/rfc822\r\nContent-Disposition: attachment;\r\n filename=\"fwd.eml\"\r\n"
                          "Content-Transfer-Encoding: 8bit\r\n\r\nFrom: a@b.bg\r\nSubject: fwd\r\n"),
              std::string::npos);
    EXPECT_NE(m->raw.find("Content-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n filename=\"note\""),
              std::string::npos);
}

TEST(MimeType, ByExtension) {
    // The text after the last dot decides, in any letter case: "archive.tar.gz" is looked up as
    // gz, which is unknown here. A name without a dot is looked up whole, so "pdf" matches and
    // "notes" does not.
    const std::pair<const char *, const char *> cases[] = {
        {"report.PDF", "application/pdf"},
        {"photo.JPEG", "image/jpeg"},
        {"notes", "application/octet-stream"},
        {"pdf", "application/pdf"},
        {"archive.tar.gz", "application/octet-stream"},
        {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"m.eml", "message/rfc822"},
        {"c.VcF", "text/vcard"},
        {"x.", "application/octet-stream"},
    };
    for (const auto &[name, type] : cases) EXPECT_EQ(mime_type_for_file(name), type) << name;
}

}  // namespace
}  // namespace corvid
