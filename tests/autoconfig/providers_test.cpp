// The built-in provider table: each domain selects its row, and only whole lower-case domains match.
#include <gtest/gtest.h>

#include "autoconfig/providers.h"

namespace corvid {
namespace {

// Table-driven checks pin the two ways to a ready-made preset: by the mail domain itself, and by
// the name of the domain's MX host. The domain lookup is exact and expects lower-case input,
// whereas the MX lookup ignores case and accepts subdomains, provided the match starts at a label
// boundary. In both, no match is an empty optional, and each failure message carries the input
// that caused it.
TEST(BuiltinProviders, EveryTableDomainSelectsItsRow) {
    struct Case {
        const char *domain;
        const char *in_host;
        const char *out_host;
        uint16_t out_port;
        Security out_sec;
    } cases[] = {
        {"gmail.com", "imap.gmail.com", "smtp.gmail.com", 465, Security::Tls},
        {"googlemail.com", "imap.gmail.com", "smtp.gmail.com", 465, Security::Tls},
        {"yahoo.com", "imap.mail.yahoo.com", "smtp.mail.yahoo.com", 465, Security::Tls},
        {"ymail.com", "imap.mail.yahoo.com", "smtp.mail.yahoo.com", 465, Security::Tls},
        {"rocketmail.com", "imap.mail.yahoo.com", "smtp.mail.yahoo.com", 465, Security::Tls},
        {"outlook.com", "outlook.office365.com", "smtp-mail.outlook.com", 587, Security::StartTls},
        {"hotmail.com", "outlook.office365.com", "smtp-mail.outlook.com", 587, Security::StartTls},
        {"live.com", "outlook.office365.com", "smtp-mail.outlook.com", 587, Security::StartTls},
        {"msn.com", "outlook.office365.com", "smtp-mail.outlook.com", 587, Security::StartTls},
        {"outlook.bg", "outlook.office365.com", "smtp-mail.outlook.com", 587, Security::StartTls},
        {"hotmail.bg", "outlook.office365.com", "smtp-mail.outlook.com", 587, Security::StartTls},
        {"icloud.com", "imap.mail.me.com", "smtp.mail.me.com", 587, Security::StartTls},
        {"me.com", "imap.mail.me.com", "smtp.mail.me.com", 587, Security::StartTls},
        {"mac.com", "imap.mail.me.com", "smtp.mail.me.com", 587, Security::StartTls},
    };
    for (const Case &c : cases) {
        auto s = builtin_provider_preset(c.domain);
        // ASSERT is needed because the lines below dereference s, which would be undefined on an
        // empty optional.
        ASSERT_TRUE(s.has_value()) << c.domain;
        ServerSettings want = preset_settings(c.in_host, c.out_host, c.out_port, c.out_sec);
        EXPECT_EQ(*s, want) << c.domain;
        // The expected value comes from preset_settings, so a wrong shared default would appear on
        // both sides of the comparison above. These literal checks catch that.
        EXPECT_EQ(s->in_port, 993);
        EXPECT_EQ(s->in_sec, Security::Tls);
        EXPECT_FALSE(s->pop3);
        // A preset can't know the user, so the username is left empty.
        EXPECT_EQ(s->username, "");
        EXPECT_EQ(s->source, "Corvid");
    }
}

TEST(BuiltinProviders, OnlyWholeLowerCaseDomainsMatch) {
    // Each near miss breaks one shortcut: ignoring case, matching a suffix ("mail.gmail.com",
    // "xgmail.com"), dropping a trailing dot, or matching a prefix ("gmail.co"). Callers must
    // normalise the domain first.
    for (const char *d : {"Gmail.com", "mail.gmail.com", "gmail.com.", "xgmail.com", "gmail.co", "", "example.com"}) {
        EXPECT_FALSE(builtin_provider_preset(d).has_value()) << d;
    }
}

TEST(MxHints, GoogleAndMicrosoftOnALabelBoundary) {
    // A null source marks a row where no hint is expected; its out_host is then never read.
    struct Case {
        const char *mx;
        const char *source;  // nullptr: no hint
        const char *out_host;
    } cases[] = {
        {"aspmx.l.google.com", "MX → Google Workspace", "smtp.gmail.com"},
        {"ALT1.ASPMX.L.GOOGLE.COM", "MX → Google Workspace", "smtp.gmail.com"},
        {"gmail-smtp-in.l.googlemail.com", "MX → Google Workspace", "smtp.gmail.com"},
        {"google.com", "MX → Google Workspace", "smtp.gmail.com"},
        {"example-com.mail.protection.outlook.com", "MX → Microsoft 365", "smtp.office365.com"},
        {"Example-Com.Mail.Protection.Outlook.Com", "MX → Microsoft 365", "smtp.office365.com"},
        // Names that only end in the same letters are somebody else's.
        {"mx.notgoogle.com", nullptr, nullptr},
        {"xgoogle.com", nullptr, nullptr},
        {"mx.myoutlook.com", nullptr, nullptr},
        {"mx.example.com", nullptr, nullptr},
        {"google.com.evil.test", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        auto s = preset_for_mx(c.mx);
        // Compares presence with expectation in both directions, so a missing hint and an unwanted
        // one both fail.
        ASSERT_EQ(s.has_value(), c.source != nullptr) << c.mx;
        // Rows without a hint stop here, before s is dereferenced and the null strings are
        // compared.
        if (!s) continue;
        EXPECT_EQ(s->source, c.source) << c.mx;
        EXPECT_EQ(s->out_host, c.out_host) << c.mx;
    }
    // Checks the fields that the table leaves out. The incoming host equals that of the
    // outlook.com preset, but the outgoing host in the rows above is smtp.office365.com, not
    // smtp-mail.outlook.com.
    auto ms = preset_for_mx("x.mail.protection.outlook.com");
    ASSERT_TRUE(ms);
    EXPECT_EQ(ms->in_host, "outlook.office365.com");
    EXPECT_EQ(ms->out_port, 587);
    EXPECT_EQ(ms->out_sec, Security::StartTls);
}

}  // namespace
}  // namespace corvid
