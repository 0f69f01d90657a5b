// The reader's text decisions as tables: the header's sender name, the
// authentication colour rule, the chip outline, and how the text view cuts
// a text into lines and a link line into words and links.
#include <gtest/gtest.h>

#include "ui/reader/reader_text.h"

namespace corvid {
namespace {

TEST(ReaderText, SenderName) {
    const struct {
        const char *from, *name;
    } cases[] = {
        {"\"Ivan Petrov\" <ivan@x.org>", "Ivan Petrov"},
        {"  Ivan Petrov   <ivan@x.org>", "Ivan Petrov"},
        {"<ivan@x.org>", ""},  // the caller shows the bare address
        {"ivan@x.org", "ivan@x.org"},
        {"\"\"\"\" <a@b.c>", ""},
        {"Мария Петрова <m@x.bg>, Other <o@x.bg>", "Мария Петрова"},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(header_sender_name(c.from), c.name) << c.from;
}

TEST(ReaderText, AuthenticationPassesOnlyWithSpfAndDkimPassInThatCase) {
    EXPECT_TRUE(authentication_passes("SPF=pass  DKIM=pass  DMARC=fail"));
    EXPECT_FALSE(authentication_passes("SPF=pass  DMARC=pass"));
    EXPECT_FALSE(authentication_passes("SPF=PASS  DKIM=pass"));
    EXPECT_FALSE(authentication_passes(""));
}

TEST(ReaderText, ChipOutlineIsTheBaseTimesOnePointSixCapped) {
    EXPECT_EQ(chip_outline(rgb(0x2E3035)), rgb(0x4A4D55));
    EXPECT_EQ(chip_outline(rgb(0xDDDDE2)), rgb(0xFFFFFF));
}

TEST(ReaderText, Lines) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(text_view_lines(""), V{});
    EXPECT_EQ(text_view_lines("a\r\nb\n"), (V{"a", "b"}));
    EXPECT_EQ(text_view_lines("\n"), V{""});
    EXPECT_EQ(text_view_lines("a\n\nb"), (V{"a", "", "b"}));
    EXPECT_EQ(text_view_lines("a\rb\r"), V{"a\rb\r"});  // only a CR before an LF goes
    EXPECT_EQ(text_view_lines("a\r\r\n"), V{"a\r"});
}

TEST(ReaderText, LinkLines) {
    const struct {
        const char *line;
        bool link;
    } cases[] = {
        {"see www.x.org", true},   {"http://", true},         {"a\u00A0https://x", true},  // no-break space separates
        {"x\thttp://y", true},     {"httpx://a", false},      {"WWW.x.org", false},
        {"see: www", false},       {"mail me at a@b.c", false}, {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(is_link_line(c.line), c.link) << c.line;
}

TEST(ReaderText, LinkLinePieces) {
    using P = std::vector<LinkLinePiece>;
    const struct {
        const char *line;
        P pieces;
    } cases[] = {
        {"Visit www.x.org.", {{"Visit", ""}, {" ", ""}, {"www.x.org", "https://www.x.org"}, {".", ""}}},
        {"http://", {{"http://", "http://"}}},
        {"httpx http://a", {{"httpx", ""}, {" ", ""}, {"http://a", "http://a"}}},
        {"\"https://a.b/c\");", {{"\"https://a.b/c\");", ""}}},  // a leading quote keeps the word plain
        {"https://a.b/c\");>", {{"https://a.b/c", "https://a.b/c"}, {"\");>", ""}}},
        {"a  www.b.c", {{"a", ""}, {" ", ""}, {" ", ""}, {"www.b.c", "https://www.b.c"}}},
        {"x\thttp://y z", {{"x\thttp://y", ""}, {" ", ""}, {"z", ""}}},  // a tab does not cut a word
        {" http://a ", {{" ", ""}, {"http://a", "http://a"}, {" ", ""}}},
    };
    for (const auto &c : cases) EXPECT_EQ(link_line_pieces(c.line), c.pieces) << c.line;
}

}  // namespace
}  // namespace corvid
