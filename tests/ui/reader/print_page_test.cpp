// The print page and the browser copy: their text, their policies, and the
// files they are written to.
#include "ui/reader/print_page.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/text.h"
#include "platform/safe_files.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

// The message used by most tests here. Its subject and sender need escaping, its HTML has a
// handler and a script to remove, and its five pictures cover each way a source is written:
// double-quoted, single-quoted, in capitals, unquoted and inline. The id becomes the name of the
// files written.
MessageView html_message() {
    MessageView v;
    v.id = 42;
    v.subject = "Q&A <1>";
    v.from = "Ана <ana@x.org>";
    v.to = "bo@y.org";
    v.has_html = true;
    v.html = "<p onclick=\"x()\">hi</p><script>alert(1)</script>"
             "<img src=\"http://t.org/a.png\"><img src='https://t.org/b.png'><IMG SRC=\"http://t.org/c.png\">"
             "<img src=http://t.org/d.png><img src=\"data:image/png;base64,AA\">";
    return v;
}

TEST(PrintPage, HtmlMessage) {
    // The labels in the header table follow the global language setting, so each test that
    // compares them sets it first.
    set_english(true);
    const std::string page = print_page_html(html_message(), "05.03.2024 10:07");
    const std::string head =
        "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "img-src data:; style-src 'unsafe-inline'; font-src data:; "
        "script-src 'sha256-8UIUAuIdPqhicaAtMhPXbnBNCGBLYwp9LdDkhrWt3K4='; base-uri 'none'; form-action 'none'\">"
        "<meta charset=\"utf-8\"><title>Q&amp;A &lt;1&gt;</title>";
    // Compared as a prefix, because a policy in a meta element governs only what comes after it;
    // nothing from the message may stand before it.
    EXPECT_EQ(page.substr(0, head.size()), head);
    EXPECT_NE(page.find("<h2>Q&amp;A &lt;1&gt;</h2><table class=\"h\"><tr><td>From:</td><td>Ана &lt;ana@x.org&gt;"
                        "</td></tr><tr><td>To:</td><td>bo@y.org</td></tr><tr><td>Date:</td><td>05.03.2024 10:07"
                        "</td></tr></table><hr>"),
              std::string::npos);
    // Quoted remote pictures are renamed away; the capital, unquoted and inline ones are left to the policy.
    const std::string body = "<p>hi</p><img data-src=\"http://t.org/a.png\"><img data-src='https://t.org/b.png'>"
                             "<IMG SRC=\"http://t.org/c.png\"><img src=http://t.org/d.png>"
                             "<img src=\"data:image/png;base64,AA\">";
    // The rule before and the print script after pin the body at both ends, so nothing can slip in
    // between. A data-src attribute loads nothing, and img-src data: stops the remote sources that
    // were not renamed.
    EXPECT_NE(page.find("<hr>" + body + "<script>window.onload=function(){window.print()}</script></body></html>"),
              std::string::npos);
    EXPECT_EQ(page.find("alert"), std::string::npos);
}

// With no HTML the page takes the text branch, which escapes the text and does not sanitize it:
// "javascript:x onload=1" must be printed as written. Empty fields keep their table rows, as the
// empty date cell shows.
TEST(PrintPage, TextMessageInBulgarian) {
    set_english(false);
    MessageView v;
    v.subject = "";
    v.text = "a < b & c > d\njavascript:x onload=1";
    const std::string page = print_page_html(v, "");
    EXPECT_NE(page.find("<title></title>"), std::string::npos);
    EXPECT_NE(page.find("<td>От:</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>До:</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>Дата:</td><td></td>"), std::string::npos);
    EXPECT_NE(page.find("<pre style=\"white-space:pre-wrap;font-family:Segoe UI,Arial\">a &lt; b &amp; c &gt; d\n"
                        "javascript:x onload=1</pre>"),
              std::string::npos);
    // Later tests in the same process expect English. The checks above are all EXPECT, which do
    // not leave the test, so this line is reached even after a failure.
    set_english(true);
}

// The hash is worked out from the script itself, so editing the script without its policy fails
// here instead of leaving a page whose script the browser refuses to run.
TEST(PrintPage, PolicyAllowsExactlyThePrintScript) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(kPrintScript.data()), kPrintScript.size(), digest);
    unsigned char b64[64] = {};
    // The 32 bytes of the digest become 44 characters and a closing zero, which fits the 64-byte
    // buffer and lets it be read as a C string.
    EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    const std::string source = "'sha256-" + std::string(reinterpret_cast<char *>(b64)) + "'";
    EXPECT_NE(kPrintPagePolicy.find("script-src " + source + ";"), std::string_view::npos);
    // The browser hashes exactly the bytes between the tags; one added space or line break would
    // no longer match.
    EXPECT_NE(print_page_html(MessageView{}, "").find("<script>" + std::string(kPrintScript) + "</script>"),
              std::string::npos);
}

// Unlike the print page, this one has no header table and keeps the picture sources as they are:
// its policy forbids scripts, objects, frames and forms but does not limit images. The message's
// HTML is sanitized all the same.
TEST(BrowserCopy, PolicyFirstThenTheSanitizedHtml) {
    const std::string page = browser_copy_html(html_message());
    EXPECT_EQ(page,
              "<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'; object-src "
              "'none'; frame-src 'none'; form-action 'none'; base-uri 'none'\"><meta charset=\"utf-8\">"
              "<title>Q&amp;A &lt;1&gt;</title><p>hi</p><img src=\"http://t.org/a.png\">"
              "<img src='https://t.org/b.png'><IMG SRC=\"http://t.org/c.png\"><img src=http://t.org/d.png>"
              "<img src=\"data:image/png;base64,AA\">");
}

TEST(PrintPage, FilesGoUnderTheCacheFolderPrivately) {
    test::TempDir tmp;
    const char *old = std::getenv("XDG_CACHE_HOME");
    // The value is copied before setenv, which may invalidate the text getenv pointed to.
    // Afterwards the old pointer only tells whether the variable was set at all.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CACHE_HOME", tmp.path().c_str(), 1);
    MessageView v = html_message();
    auto first = write_print_page(v, "");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, tmp.path() / "corvidmail" / "print" / "42.html");
    // A second print replaces the file.
    auto again = write_print_page(v, "x");
    ASSERT_TRUE(again);
    EXPECT_EQ(test::read_file(*again), print_page_html(v, "x"));
    // The file is checked with lstat, so a symbolic link would show up as a link and fail the
    // regular-file check. Printed mail is private, hence 0600 for the file and 0700 for its
    // folder.
    struct stat file {}, folder{};
    ASSERT_EQ(::lstat(again->c_str(), &file), 0);
    ASSERT_EQ(::stat(again->parent_path().c_str(), &folder), 0);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // The same id gives the same file name, but under "view" instead of "print", so the two kinds
    // of page do not overwrite each other.
    auto copy = write_browser_copy(v);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, tmp.path() / "corvidmail" / "view" / "42.html");
    EXPECT_EQ(test::read_file(*copy), browser_copy_html(v));
    // An unset variable has to be unset again; putting back an empty string would leave it
    // defined.
    if (old) {
        ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
}

}  // namespace
}  // namespace corvid
