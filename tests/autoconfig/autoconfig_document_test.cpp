// Reading autoconfig documents: which incoming server wins, server fields, user-name placeholders and
// host-name checks.
#include <gtest/gtest.h>

#include "autoconfig/autoconfig.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

std::string fixture(const std::string &name) { return test::read_file(test::test_data("autoconfig/" + name)); }

// A document with one incoming server element written from the given inner XML.
std::string one_incoming(const std::string &inner, const std::string &attrs = R"( type="imap")") {
    // The attributes are pasted straight after the element name, so a non-empty value must begin
    // with a space, as the default does. An empty string gives an element without a type.
    return "<clientConfig><emailProvider><incomingServer" + attrs + ">" + inner +
           "</incomingServer></emailProvider></clientConfig>";
}

TEST(AutoconfigDocument, ImapWinsOverAnEarlierPop3Server) {
    // The address has mixed case on purpose: the user name taken from it must keep the spelling as
    // typed.
    auto s = parse_autoconfig_xml(fixture("pop3-then-imap.xml"), "Ann.Lee@Example.test", "Autoconfig");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->in_host, "imap.example.test");
    EXPECT_EQ(s->in_port, 993);
    EXPECT_EQ(s->in_sec, Security::Tls);
    // IMAP is chosen by its type and not by its place in the document, so the POP3 server listed
    // first is passed over.
    EXPECT_FALSE(s->pop3);
    EXPECT_EQ(s->out_host, "smtp.example.test");
    EXPECT_EQ(s->out_port, 587);
    EXPECT_EQ(s->out_sec, Security::StartTls);
    // The incoming username, placeholders filled with the address as typed.
    EXPECT_EQ(s->username, "Ann.Lee");
    // The label is the caller's third argument handed through unchanged; the parser does not work
    // out where a document came from.
    EXPECT_EQ(s->source, "Autoconfig");
}

TEST(AutoconfigDocument, Pop3IsTakenWhenThereIsNoImap) {
    std::string doc = fixture("pop3-then-imap.xml");
    // The replaced text type="imap" is 11 characters long. If the fixture no longer contained it,
    // find would give npos and replace would throw, so the test cannot quietly run on an unchanged
    // document. With the type unknown, POP3 is the only usable incoming server left.
    doc.replace(doc.find(R"(type="imap")"), 11, R"(type="ews")");
    auto s = parse_autoconfig_xml(doc, "a@example.test", "Mozilla ISPDB");
    ASSERT_TRUE(s.has_value());
    EXPECT_TRUE(s->pop3);
    EXPECT_EQ(s->in_host, "pop.example.test");
    EXPECT_EQ(s->in_port, 995);
    // The user name belongs to the chosen server: the POP3 entry yields the whole address, where
    // the IMAP entry above yields just the part before the at sign.
    EXPECT_EQ(s->username, "a@example.test");
}

TEST(AutoconfigDocument, MissingSideGivesNothing) {
    // Settings are given only with both an incoming and an outgoing server; a half-filled result
    // would keep discovery from trying its next source.
    EXPECT_FALSE(parse_autoconfig_xml(fixture("imap-without-smtp.xml"), "a@example.test", "x"));
    EXPECT_FALSE(parse_autoconfig_xml("<clientConfig/>", "a@example.test", "x"));
    EXPECT_FALSE(parse_autoconfig_xml("", "a@example.test", "x"));
    // The reverse case: a complete outgoing server and no incoming one.
    const std::string only_out =
        R"(<clientConfig><outgoingServer type="smtp"><hostname>s</hostname><port>25</port></outgoingServer></clientConfig>)";
    EXPECT_FALSE(parse_autoconfig_xml(only_out, "a@example.test", "x"));
}

TEST(AutoconfigDocument, ServerElementFields) {
    // Where kept is false the server is dropped, and port and sec are mere fillers that the loop
    // does not look at.
    struct Case {
        std::string inner;
        bool kept;
        uint16_t port;
        Security sec;
    } cases[] = {
        {"<hostname>h</hostname><port>993</port><socketType>ssl</socketType>", true, 993, Security::Tls},
        {"<hostname>h</hostname><port>993</port><socketType>TLS</socketType>", true, 993, Security::Tls},
        {"<hostname>h</hostname><port>143</port><socketType>StartTLS</socketType>", true, 143, Security::StartTls},
        {"<hostname>h</hostname><port>143</port><socketType>plain</socketType>", true, 143, Security::None},
        {"<hostname>h</hostname><port>143</port><socketType>bogus</socketType>", true, 143, Security::None},
        // No socket type never means plain: the port's usual security.
        {"<hostname>h</hostname><port>993</port>", true, 993, Security::Tls},
        {"<hostname>h</hostname><port>995</port><socketType> </socketType>", true, 995, Security::Tls},
        {"<hostname>h</hostname><port>465</port>", true, 465, Security::Tls},
        {"<hostname>h</hostname><port>143</port>", true, 143, Security::StartTls},
        {"<hostname>h</hostname><port>587</port><socketType></socketType>", true, 587, Security::StartTls},
        {"<hostname>h</hostname><port> +993 </port><socketType>SSL</socketType>", true, 993, Security::Tls},
        {"<hostname>h</hostname><port>65535</port><socketType>SSL</socketType>", true, 65535, Security::Tls},
        {"<hostname>h</hostname><port>0</port>", false, 0, Security::Tls},
        {"<hostname>h</hostname><port>70000</port>", false, 0, Security::Tls},
        {"<hostname>h</hostname><port>99x</port>", false, 0, Security::Tls},
        {"<hostname>h</hostname><port>+</port>", false, 0, Security::Tls},
        {"<hostname>h</hostname><port>++993</port>", false, 0, Security::Tls},
        {"<hostname>h</hostname><port>-993</port>", false, 0, Security::Tls},
        {"<hostname>h</hostname>", false, 0, Security::Tls},
        {"<port>993</port>", false, 0, Security::Tls},
        {"<hostname>  </hostname><port>993</port>", false, 0, Security::Tls},
    };
    // The table fixes these rules. A port is a whole number from 1 to 65535, with blanks around it
    // and a single plus sign allowed. Socket types ignore case, and an unknown one gives None. A
    // missing or blank one goes by port: 993, 995 and 465 give Tls, 143 and 587 give StartTls. A
    // blank host name drops the server.
    for (const Case &c : cases) {
        auto entries = parse_server_elements(one_incoming(c.inner), "incomingServer");
        // Fatal, because the lines below index the first entry.
        ASSERT_EQ(entries.size(), c.kept ? 1u : 0u) << c.inner;
        if (!c.kept) continue;
        EXPECT_EQ(entries[0].kind, "imap");
        EXPECT_EQ(entries[0].hostname, "h");
        EXPECT_EQ(entries[0].port, c.port) << c.inner;
        EXPECT_EQ(entries[0].security, c.sec) << c.inner;
        // No username element: no username.
        EXPECT_EQ(entries[0].username, "") << c.inner;
    }
}

TEST(AutoconfigDocument, ReadsAsXml) {
    // Entities and CDATA are text; the first element of each kind counts;
    // a host name keeps a placeholder as written.
    auto e = parse_server_elements(
        one_incoming("<hostname> %EMAILDOMAIN%.mail </hostname><hostname>second</hostname>"
                     "<port><![CDATA[993]]></port><username>a&amp;b&#x41;</username>"),
        "incomingServer");
    ASSERT_EQ(e.size(), 1u);
    // Blanks around the name are trimmed, the second hostname is ignored, and the placeholder
    // stays, since this function is not given an address to fill it with.
    EXPECT_EQ(e[0].hostname, "%EMAILDOMAIN%.mail");
    EXPECT_EQ(e[0].port, 993);
    // The entity &amp; becomes an ampersand and &#x41; becomes A, as hexadecimal 41 is the code of
    // that letter.
    EXPECT_EQ(e[0].username, "a&bA");

    // A missing type attribute leaves the kind empty: never chosen.
    auto untyped = one_incoming("<hostname>h</hostname><port>993</port>", "");
    // The server is still listed. Its empty kind matches neither imap nor pop3, so it drops out
    // when a server is chosen, not when the elements are read.
    ASSERT_EQ(parse_server_elements(untyped, "incomingServer").size(), 1u);
    EXPECT_EQ(parse_server_elements(untyped, "incomingServer")[0].kind, "");

    // A document broken half-way keeps the servers completed before the fault.
    const std::string broken =
        R"(<clientConfig><incomingServer type="imap"><hostname>a</hostname><port>993</port></incomingServer>)"
        R"(<incomingServer type="imap"><hostname>b</hostname><port>993</port>)";
    auto kept = parse_server_elements(broken, "incomingServer");
    // The second element is never closed, so it is not counted although its host name and port had
    // been read in full.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].hostname, "a");

    // External entities are not loaded and unknown ones stop the reading.
    const std::string external =
        R"(<!DOCTYPE c [<!ENTITY x SYSTEM "file:///etc/passwd">]><clientConfig><incomingServer type="imap">)"
        R"(<hostname>&x;</hostname><port>993</port></incomingServer></clientConfig>)";
    // If the entity were expanded, the host name would hold the contents of a local file. No
    // server at all must come out of such a document.
    EXPECT_TRUE(parse_server_elements(external, "incomingServer").empty());

    // A byte-order mark and invalid UTF-8 do not stop the reading.
    auto bom = parse_server_elements("\xEF\xBB\xBF" + one_incoming("<hostname>h\xFF</hostname><port>1</port>"),
                                     "incomingServer");
    ASSERT_EQ(bom.size(), 1u);
    // The byte 0xFF cannot occur in UTF-8 and is read as the replacement character U+FFFD, so the
    // server is kept with a visibly odd name.
    EXPECT_EQ(bom[0].hostname, "h\uFFFD");
}

TEST(AutoconfigDocument, UsernamePlaceholders) {
    struct Case {
        const char *username;
        const char *address;
        const char *want;
    } cases[] = {
        {"%EMAILADDRESS%", "Ann@Example.test", "Ann@Example.test"},
        {"%EMAILLOCALPART%", "Ann.Lee@Example.test", "Ann.Lee"},
        {"%EMAILDOMAIN%", "a@b.test@c.test", "b.test"},
        {"%EMAILLOCALPART%+%EMAILLOCALPART%@%EMAILDOMAIN%", "x@y.test", "x+x@y.test"},
        {"%EMAILDOMAIN%", "nodomain", ""},
        {"plain", "a@b.test", "plain"},
        {"", "a@b.test", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(replace_username_placeholders(c.username, c.address), c.want);
}

TEST(AutoconfigUrls, EncodeTheAddressAndDomain) {
    // The address is a query value, so characters with a meaning there are percent-encoded: a bare
    // & would begin another parameter and a bare + can be read as a space. Its upper and lower
    // case stay as typed.
    EXPECT_EQ(autoconfig_host_url("example.test", "Ann+x&y=z@Example.test"),
              "https://autoconfig.example.test/mail/config-v1.1.xml?emailaddress=Ann%2Bx%26y%3Dz%40Example.test");
    // A space becomes %20, and # becomes %23; left bare, it would cut off the rest of the address
    // as a fragment.
    EXPECT_EQ(well_known_url("example.test", "a b#c@example.test"),
              "https://example.test/.well-known/autoconfig/mail/config-v1.1.xml?emailaddress=a%20b%23c%40example.test");
    // The shared database is asked by domain alone, so the user's address is not part of this
    // request.
    EXPECT_EQ(ispdb_url("example.test"), "https://autoconfig.thunderbird.net/v1.1/example.test");
    // A domain in Cyrillic letters goes into the path as percent-encoded UTF-8, two bytes for each
    // letter, with the dot left as it is.
    EXPECT_EQ(ispdb_url("пример.бг"), "https://autoconfig.thunderbird.net/v1.1/%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D0%B1%D0%B3");
}

TEST(AutoconfigUrls, HostNameCheck) {
    // A single label is enough, and letters outside ASCII are accepted as they stand, without
    // being converted first.
    for (const char *ok : {"example.test", "a", "mail-1.example.test", "пример.бг", "EXAMPLE.test"}) {
        EXPECT_TRUE(is_valid_host_name(ok)) << ok;
    }
    // One more than the 63 characters DNS allows in a label.
    const std::string long_label(64, 'a');
    // Four labels of 63 and three dots make 255 characters, over the 253 a written host name may
    // have. Each label is within its own limit, so only the total can be the reason for refusal.
    const std::string long_name = std::string(63, 'a') + "." + std::string(63, 'a') + "." + std::string(63, 'a') +
                                  "." + std::string(63, 'a');
    // The name is placed in a URL, where characters such as / ? # : and @ would change the host or
    // the path. The string with the zero byte needs its explicit length: built from the literal
    // alone it would end at the zero and be the valid name "a".
    for (const std::string &bad :
         {std::string(""), std::string("exa mple.test"), std::string("example.test/x"), std::string("ex@mple.test"),
          std::string("example.test:443"), std::string("example.test?x"), std::string("example.test#"),
          std::string(".example.test"), std::string("example..test"), std::string("example.test."),
          std::string("-a.test"), std::string("a-.test"), std::string("a_b.test"), std::string("a%2f.test"),
          std::string("a\xFF.test"), std::string("a\u00A0b.test"), std::string("a\nb"), std::string("a\0b", 3),
          long_label + ".test", long_name}) {
        EXPECT_FALSE(is_valid_host_name(bad)) << bad;
    }
}

}  // namespace
}  // namespace corvid
