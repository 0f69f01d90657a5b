// The account editor: its form rules (ports, securities, provider notes,
// manual setup, app-password blanks), its requests and their answers (old
// and late answers dropped), saving, and the certificate box.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "dialog_fakes.h"
#include "headless.h"
#include "ui/dialogs/account_editor.h"
#include "ui/dialogs/dialogs.h"
#include "ui/shell/frame.h"

namespace corvid {
namespace {

using test::RecordingEngine;

using test::Language;

// The whole text must be a decimal number from 0 to 65535, with one optional plus in front.
// Leading zeros are skipped, so "00587" gives 587, and "0" is a number, not an absent port. A
// blank, a minus, a trailing letter or a lone plus gives no value, and 65536 is refused instead of
// wrapping round to 0.
TEST(AccountEditorRules, PortTexts) {
    const struct {
        const char *text;
        std::optional<uint16_t> port;
    } cases[] = {
        {"+993", 993}, {"0", 0}, {"65535", 65535}, {"00587", 587}, {"65536", std::nullopt}, {"99a", std::nullopt},
        {"", std::nullopt}, {" 993", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt},
        {"9999999999", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(parse_port(c.text), c.port) << c.text;
}

// The account kind matters for the incoming server only: both outgoing rows are the same, as mail
// leaves by SMTP in either case. Incoming STARTTLS shares its port with the unencrypted
// connection, because it begins as one and is then upgraded, while the outgoing ports differ, 587
// against 25.
TEST(AccountEditorRules, UsualPortPerServerAndSecurity) {
    const struct {
        bool incoming;
        AccountKind kind;
        uint16_t tls, starttls, none;
    } cases[] = {
        {true, AccountKind::Imap, 993, 143, 143},
        {true, AccountKind::Pop3, 995, 110, 110},
        {false, AccountKind::Imap, 465, 587, 25},
        {false, AccountKind::Pop3, 465, 587, 25},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(usual_port(c.incoming, c.kind, Security::Tls), c.tls);
        EXPECT_EQ(usual_port(c.incoming, c.kind, Security::StartTls), c.starttls);
        EXPECT_EQ(usual_port(c.incoming, c.kind, Security::None), c.none);
    }
}

TEST(AccountEditorRules, ProviderNotesAndGroupedPasswords) {
    // The notes are compared as English text, so the language is fixed here. The destructor puts
    // the former one back when the test ends, also after a failed ASSERT.
    Language en(true);
    const std::string apple = "This provider requires an app-specific password created in your account settings.";
    const struct {
        const char *email;
        std::string note_start;  // empty: no note
        bool grouped;
    } cases[] = {
        {"ana@gmail.com", "Gmail does not accept", true},
        {"ana@GoogleMail.COM", "Gmail does not accept", true},
        {"ana@yahoo.com", apple, true},
        {"ana@icloud.com", apple, true},
        {"ana@me.com", apple, true},
        {"ana@mac.com", apple, true},
        {"ana@hotmail.com", "Outlook.com requires Microsoft sign-in", false},
        {"ana@msn.com", "Outlook.com requires Microsoft sign-in", false},
        {"ana@outlook.com", "Outlook.com requires Microsoft sign-in", false},
        {"ana@live.com", "Outlook.com requires Microsoft sign-in", false},
        {"ana@work.example", "", false},
        {"a@b@yahoo.com", apple, true},
        // The note's domain is not trimmed; the password rule's is.
        {"ana@gmail.com ", "", true},
    };
    for (const auto &c : cases) {
        const std::string note = provider_note(c.email);
        // An empty expectation needs its own branch: each string starts with the empty string, so
        // the prefix check below would accept a note where none is wanted.
        if (c.note_start.empty()) {
            EXPECT_EQ(note, "") << c.email;
        } else {
            EXPECT_TRUE(note.starts_with(c.note_start)) << c.email << ": " << note;
        }
        EXPECT_EQ(app_password_in_groups(c.email), c.grouped) << c.email;
    }
}

// An address without an at sign is taken as the domain itself, so "ana" gives imap.ana, while
// "ana@" has an empty domain and gives no hosts. A typed incoming host stops both guesses: it is
// kept, and the outgoing host stays empty too.
TEST(AccountEditorRules, ManualSetupGuessesHostsFromTheDomain) {
    const struct {
        const char *email, *typed_host;
        const char *in_host, *out_host;
    } cases[] = {
        {"ana", "", "imap.ana", "smtp.ana"},
        {"ana@", "", "", ""},
        {"a@b.example", "", "imap.b.example", "smtp.b.example"},
        {"a@b.example", "mail.b.example", "mail.b.example", ""},
    };
    for (const auto &c : cases) {
        DialogState d;
        // Opening has to come first: it puts the account into the editor, and the lines below
        // write through that optional.
        open_account_editor(d, std::nullopt);
        d.editor.account->email = c.email;
        d.editor.account->in_host = c.typed_host;
        manual_setup(d.editor);
        EXPECT_TRUE(d.editor.details_shown);
        EXPECT_EQ(d.editor.account->in_host, c.in_host) << c.email;
        EXPECT_EQ(d.editor.account->out_host, c.out_host) << c.email;
    }
}

TEST(AccountEditorRules, OpeningStartsAfreshWithTheDefaults) {
    DialogState d;
    Account old;
    old.id = 4;
    old.email = "old@x.example";
    open_account_editor(d, old);
    // These values imitate an editor left in the middle of its requests. If they survived the next
    // opening, a late answer numbered 9 or 8 would be taken for one that the new editor awaits,
    // and busy would stay set with no request running.
    d.editor.test_request = 9;
    d.editor.discovery_request = 8;
    d.editor.busy = true;
    open_account_editor(d, std::nullopt);
    const AccountEditorState &ed = d.editor;
    ASSERT_TRUE(ed.account);
    EXPECT_TRUE(ed.is_new);
    EXPECT_FALSE(ed.details_shown || ed.busy || ed.save_after_test || ed.status_is_error || ed.certificate);
    EXPECT_EQ(ed.test_request, 0u);
    EXPECT_EQ(ed.discovery_request, 0u);
    const Account &a = *ed.account;
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(a.email, "");
    EXPECT_EQ(a.interval_min, 3u);
    // The default ports must agree with the default kind and securities checked below: usual_port
    // gives 993 for incoming IMAP over TLS and 465 for outgoing TLS.
    EXPECT_EQ(a.in_port, 993);
    EXPECT_EQ(a.out_port, 465);
    EXPECT_TRUE(a.enabled && a.pop_keep && a.sent_copy);
    EXPECT_EQ(a.kind, AccountKind::Imap);
    EXPECT_EQ(a.in_sec, Security::Tls);
    EXPECT_EQ(a.out_sec, Security::Tls);

    open_account_editor(d, old);
    EXPECT_FALSE(d.editor.is_new);
    EXPECT_TRUE(d.editor.details_shown) << "an existing account opens on the full form";
    EXPECT_EQ(d.editor.account->email, "old@x.example");
}

// [SECTION] requests, answers and saving
struct EditorFrames : test::Headless {
    // The status texts are compared in English. As a member, the setting holds for the whole test
    // and is undone with the fixture.
    Language english{true};
    // The reference is fetched anew at each call and leads to the app's one editor state. Its
    // account is empty while the editor is closed, so a test must open the editor before it
    // dereferences the account.
    AccountEditorState &ed() { return app.dialogs.editor; }
    void open_new(const char *email, const char *password) {
        open_account_editor(app.dialogs, std::nullopt);
        ed().account->email = email;
        ed().account->password = password;
    }
    // The request number is passed in, not read from the editor, so that a test can also deliver
    // an answer that the editor no longer awaits.
    void answer_test(uint64_t request, Result<void> outcome) {
        take_event(app, event::ConnectionTested{request, std::move(outcome)});
    }
};

TEST_F(EditorFrames, BlanksLeaveTheGroupedAppPasswordsOnlyWhenAnActionRuns) {
    const struct {
        const char *email;
        EditorAction action;
        const char *password;
    } cases[] = {
        {"ana@gmail.com", EditorAction::None, "abcd efgh ijkl mnop"},
        {"ana@gmail.com", EditorAction::Test, "abcdefghijklmnop"},
        {" ana@ICLOUD.com ", EditorAction::Discover, "abcdefghijklmnop"},
        {"ana@yahoo.com", EditorAction::TestAndSave, "abcdefghijklmnop"},
        {"ana@work.example", EditorAction::Test, "abcd efgh ijkl mnop"},
        {"ana@hotmail.com", EditorAction::Test, "abcd efgh ijkl mnop"},
    };
    for (const auto &c : cases) {
        open_new(c.email, "abcd efgh\u00A0ijkl\tmnop");
        ed().account->password = "abcd efgh ijkl mnop";
        run_editor_frame(app, c.action);
        EXPECT_EQ(ed().account->password, c.password) << c.email;
    }
}

TEST_F(EditorFrames, RequestsTakeNewNumbersAndOnlyTheAwaitedAnswerCounts) {
    open_new(" ana@work.example ", "secret");
    run_editor_frame(app, EditorAction::Discover);
    ASSERT_EQ(engine->discoveries.size(), 1u);
    // Discovery gets the trimmed address, but the account keeps the text as typed; the login check
    // further down still sees the blanks.
    EXPECT_EQ(engine->discoveries[0], (std::pair<uint64_t, std::string>{1, "ana@work.example"}));
    EXPECT_TRUE(ed().busy);
    EXPECT_EQ(ed().status_text, "Detecting settings…");
    // A second discovery replaces the first: the first answer is dropped.
    run_editor_frame(app, EditorAction::Discover);
    // By now the editor awaits number 2. Answer 1 must neither end the busy state, since request 2
    // is still running, nor open the full form.
    take_event(app, event::SettingsDiscovered{1, fail("first")});
    EXPECT_TRUE(ed().busy);
    EXPECT_FALSE(ed().details_shown);
    // A failed discovery ends the wait and opens the full form, so the user can go on by hand.
    take_event(app, event::SettingsDiscovered{2, fail("Settings not found — enter them manually.")});
    EXPECT_FALSE(ed().busy);
    EXPECT_TRUE(ed().details_shown);

    run_editor_frame(app, EditorAction::TestAndSave);
    ASSERT_EQ(engine->tests.size(), 1u);
    // Discoveries and tests draw on one counter: the two discoveries took 1 and 2, so the first
    // test is 3.
    EXPECT_EQ(engine->tests[0].first, 3u);
    EXPECT_EQ(engine->tests[0].second.username, " ana@work.example ") << "an empty login takes the address";
    EXPECT_TRUE(ed().save_after_test);
    // The editor is closed during the test and opened again: the late answer
    // of the first editor must not save or touch the new one.
    open_new("ivo@work.example", "other");
    // Number 3 belongs to the dropped editor, which had asked for a save after its test. Opening
    // the new editor cleared the awaited number, so nothing matches: the account, the status and
    // the engine's list of saves stay untouched.
    answer_test(3, {});
    ASSERT_TRUE(ed().account);
    EXPECT_EQ(ed().account->email, "ivo@work.example");
    EXPECT_EQ(ed().status_text, "");
    EXPECT_TRUE(engine->updated_accounts.empty());
    // The counter has to outlive the editor state that opening resets. If it started again at 1,
    // an old answer could carry the same number as a new request.
    run_editor_frame(app, EditorAction::Test);
    EXPECT_EQ(engine->tests.back().first, 4u) << "numbers never repeat in a run";
}

TEST_F(EditorFrames, ANewAccountIsNotTestedWithoutAPassword) {
    const struct {
        const char *email;
        const char *status_start;
    } cases[] = {
        {"ana@work.example", "The Password field is empty."},
        {"ana@gmail.com", "The Password field is empty. Copy the app password from Google's page"},
    };
    for (const auto &c : cases) {
        // Two blanks count as an empty password, also for the work address, whose blanks are
        // otherwise left in place.
        open_new(c.email, "  ");
        run_editor_frame(app, EditorAction::TestAndSave);
        EXPECT_TRUE(engine->tests.empty());
        EXPECT_FALSE(ed().busy);
        EXPECT_TRUE(ed().status_is_error);
        EXPECT_TRUE(ed().status_text.starts_with(c.status_start)) << ed().status_text;
    }
    // An existing account's empty password means the stored one.
    Account a;
    a.id = 3;
    a.email = "ana@work.example";
    open_account_editor(app.dialogs, a);
    run_editor_frame(app, EditorAction::Test);
    // The count of one also relies on the loop above: neither refused case may have reached the
    // engine.
    EXPECT_EQ(engine->tests.size(), 1u);
}

TEST_F(EditorFrames, LoginSignsShowTheGoogleTextOnlyWhereTheyApply) {
    const std::string google_text = "Google does not accept the account's normal password.";
    const struct {
        const char *email;
        std::string error;
        bool google_text;
    } cases[] = {
        {"ana@work.example", "IMAP: NO [ALERT] APPLICATION-SPECIFIC PASSWORD REQUIRED", true},
        {"ana@work.example", "IMAP: see support.google.com/mail/?p=185833", true},
        {"ana@work.example", "IMAP: NO Invalid Credentials", false},
        {"ana@gmail.com", "IMAP: NO Invalid Credentials", true},
        {"ana@gmail.com", "IMAP: NO [AUTHENTICATIONFAILED] nope", true},
        {"ana@gmail.com", "SMTP: 535 5.7.8 Username and Password not accepted", true},
        {"ana@work.example", "SMTP: 535 5.7.8 rejected", false},
        // The certificate's names are not the server's words.
        {"ana@work.example",
         "IMAP: certificate not trusted" + append_cert_detail(CertInfo{std::string(64, 'B'), {"apppasswords.test"}}),
         false},
    };
    for (const auto &c : cases) {
        open_new(c.email, "pw");
        // The test is started with a save to follow, so that the check of save_after_test below
        // shows the failure cancelling that save.
        run_editor_frame(app, EditorAction::TestAndSave);
        // The number is read from the editor because the counter runs on from case to case.
        answer_test(ed().test_request, fail(c.error));
        EXPECT_EQ(ed().status_text.starts_with(google_text), c.google_text) << c.error;
        EXPECT_TRUE(ed().status_is_error);
        EXPECT_FALSE(ed().save_after_test);
        EXPECT_FALSE(ed().busy);
        EXPECT_TRUE(ed().account) << "a failed test keeps the editor open";
    }
}

TEST_F(EditorFrames, SaveWithoutTestClosesOrKeepsTheEditorOnAStoreError) {
    Account a;
    a.id = 5;
    a.email = "ana@work.example";
    open_account_editor(app.dialogs, a);
    engine->account_save_fails = true;
    run_editor_frame(app, EditorAction::SaveWithoutTest);
    ASSERT_TRUE(ed().account);
    EXPECT_EQ(ed().status_text, "disk full");
    EXPECT_TRUE(ed().status_is_error);
    // A store error is reported twice, in the editor's status and as a toast, and the editor keeps
    // the account so that the save can be tried again.
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_TRUE(app.toasts[0].is_error);
    engine->account_save_fails = false;
    run_editor_frame(app, EditorAction::SaveWithoutTest);
    EXPECT_FALSE(ed().account);
    // The engine notes the failed attempt as well, hence two entries for one stored account.
    EXPECT_EQ(engine->updated_accounts.size(), 2u);
    EXPECT_EQ(app.toasts.back().text, "Account saved.");
    EXPECT_TRUE(engine->tests.empty());
}

// The name is filled with the address in an ordinary frame, without any action, but only once
// details_shown is set. A name the user empties on the full form therefore comes back.
TEST_F(EditorFrames, AnEmptiedAccountNameFillsItselfOnTheFullForm) {
    open_new("ana@work.example", "pw");
    run_editor_frame(app, EditorAction::None);
    EXPECT_EQ(ed().account->name, "") << "not on the first step";
    ed().details_shown = true;
    run_editor_frame(app, EditorAction::None);
    EXPECT_EQ(ed().account->name, "ana@work.example");
}

// Next asks only for an at sign and a password, so "@" with "x" is enough; whether the address
// works is left to the discovery. Manual setup stays enabled in each case, even with an incomplete
// address.
TEST_F(EditorFrames, NextNeedsAnAddressWithAtAndAPassword) {
    frame(t0);
    const struct {
        const char *email, *password;
        bool enabled;
    } cases[] = {
        {"ana", "pw", false}, {"ana@work.example", "", false}, {"ana@work.example", "pw", true}, {"@", "x", true},
    };
    for (const auto &c : cases) {
        open_new(c.email, c.password);
        // The drawn texts are those of the latest frame, so a newly opened editor must be drawn
        // once before its buttons can be looked up.
        next_frame();
        const DrawnText *next = drawn.find("Next — detect settings");
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->enabled, c.enabled) << c.email << " / " << c.password;
        const DrawnText *manual = drawn.find("Manual setup");
        ASSERT_NE(manual, nullptr);
        EXPECT_TRUE(manual->enabled);
    }
    // Busy: Next is off until the answer comes.
    open_new("ana@work.example", "pw");
    // Address and password are both filled in here, so only the running request can be what turns
    // Next off.
    run_editor_frame(app, EditorAction::Discover);
    next_frame();
    EXPECT_FALSE(drawn.find("Next — detect settings")->enabled);
}

TEST_F(EditorFrames, TheCloseButtonDropsTheEditor) {
    frame(t0);
    open_new("ana@work.example", "pw");
    next_frame();
    // The title bar's close button sits at its right end.
    ImGuiWindow *w = ImGui::FindWindowByName("New account###account_editor");
    ASSERT_NE(w, nullptr);
    const ImRect bar = w->TitleBarRect();
    // This aims at the middle of the button: in from the right edge by the frame padding, then by
    // half the button, which is as wide as the font is high. With an edge at 400, a padding of 4
    // and a font size of 13, x is 400 - 4 - 6.5 = 389.5.
    click(ImVec2(bar.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() / 2, (bar.Min.y + bar.Max.y) / 2));
    EXPECT_FALSE(ed().account);
    next_frame();
    EXPECT_FALSE(drawn.contains("Manual setup"));
}

// [SECTION] certificate trust
TEST(CertificateTrust, RecommendedHostAndFingerprintLine) {
    // A name is recommended only if it can serve as a host as it stands: a wildcard and a name
    // without a dot are passed over, even when they come first. With nothing left there is no
    // recommendation.
    EXPECT_EQ(recommended_host(CertInfo{"", {"*.x.test", "nodot", "mail.x.test"}}), "mail.x.test");
    EXPECT_EQ(recommended_host(CertInfo{"", {"*.x.test"}}), std::nullopt);
    EXPECT_EQ(recommended_host(CertInfo{"", {"nodot"}}), std::nullopt);
    EXPECT_EQ(recommended_host(CertInfo{"", {}}), std::nullopt);
    std::string fp;
    // The largest value is 31 * 7 = 217, or D9, so each byte gives exactly two digits and the text
    // has the 64 digits of a SHA-256. The differing pairs would also reveal a wrong order.
    for (int i = 0; i < 32; ++i) fp += fmt::format("{:02X}", i * 7);
    const std::string line = fingerprint_line(fp);
    ASSERT_TRUE(line.starts_with("SHA-256: 00:07:0E:15:"));
    // That is 9 characters of prefix, 64 digits and 31 colons, 104 in all.
    EXPECT_EQ(line.size(), std::string("SHA-256: ").size() + 32 * 2 + 31);
    EXPECT_EQ(std::count(line.begin(), line.end(), ':'), 32) << "31 between the pairs and one after SHA-256";
}

// Both hosts are compared with the host the box is about, ignoring case, and each match is
// renamed. One server name used for both directions is thus corrected in one go, while a different
// host on the other side stays as it was.
TEST(CertificateTrust, UseRenamesTheHostsThatAreTheBoxesHost) {
    const struct {
        bool incoming;
        const char *in_host, *out_host;
        const char *in_after, *out_after;
    } cases[] = {
        {true, "mail.x.test", "MAIL.X.test", "real.x.test", "real.x.test"},
        {true, "mail.x.test", "smtp.x.test", "real.x.test", "smtp.x.test"},
        {false, "Imap.x.test", "imap.X.TEST", "real.x.test", "real.x.test"},
        {false, "imap.x.test", "smtp.x.test", "imap.x.test", "real.x.test"},
    };
    for (const bool is_new : {true, false}) {
        for (const auto &c : cases) {
            DialogState d;
            open_account_editor(d, std::nullopt);
            // Set by hand, because the editor is opened without an account in both rounds.
            d.editor.is_new = is_new;
            d.editor.account->in_host = c.in_host;
            d.editor.account->out_host = c.out_host;
            d.editor.certificate = CertInfo{std::string(64, 'C'), {"real.x.test"}};
            d.editor.certificate_incoming = c.incoming;
            const std::string host = c.incoming ? c.in_host : c.out_host;
            const EditorAction action = use_certificate_host(d.editor, host, "real.x.test");
            EXPECT_EQ(d.editor.account->in_host, c.in_after);
            EXPECT_EQ(d.editor.account->out_host, c.out_after);
            EXPECT_FALSE(d.editor.certificate);
            // A new account goes on to be saved if the test passes; an existing one is only
            // tested, and its changes wait for the user to save.
            EXPECT_EQ(action, is_new ? EditorAction::TestAndSave : EditorAction::Test);
            EXPECT_EQ(d.editor.account->cert_pin, "") << "Use keeps full verification";
        }
    }
}

TEST(CertificateTrust, AcceptAddsTheFingerprintOnceAndAlwaysJustTests) {
    const std::string fp(64, 'D'), other(64, 'E');
    const struct {
        std::string pins_before, pins_after;
    } cases[] = {
        {"", fp},
        {other, other + " " + fp},
        {ascii_lower(fp), ascii_lower(fp)},
        {other + " " + fp, other + " " + fp},
    };
    for (const bool is_new : {true, false}) {
        for (const auto &c : cases) {
            DialogState d;
            open_account_editor(d, std::nullopt);
            d.editor.is_new = is_new;
            // The field holds a list of fingerprints parted by one blank. A new one is appended,
            // so earlier ones stay accepted, and the search for duplicates ignores case: a
            // fingerprint stored in lower case is found and left in lower case.
            d.editor.account->cert_pin = c.pins_before;
            d.editor.certificate = CertInfo{fp, {}};
            EXPECT_EQ(accept_certificate(d.editor), EditorAction::Test) << "never a save";
            EXPECT_EQ(d.editor.account->cert_pin, c.pins_after);
            EXPECT_FALSE(d.editor.certificate);
        }
    }
}

TEST_F(EditorFrames, TheCertificateBoxOffersItsChoicesAndRunsThem) {
    frame(t0);
    const struct {
        std::vector<std::string> names;
        const char *names_text;
        bool use_offered;
    } cases[] = {
        {{"*.x.test", "real.x.test"}, "*.x.test, real.x.test", true},
        {{"*.x.test"}, "*.x.test", false},
        {{"nodot"}, "nodot", false},
        {{}, "?", false},
    };
    for (const auto &c : cases) {
        RecordingEngine fresh;
        // The contents are swapped, not the object, so the app goes on using the same engine while
        // the requests of the previous case disappear. The count of two tests below depends on
        // this.
        std::swap(*engine, fresh);
        open_new("ana@x.test", "pw");
        ed().details_shown = true;
        ed().account->in_host = "127.0.0.1";
        ed().account->out_host = "127.0.0.1";
        run_editor_frame(app, EditorAction::TestAndSave);
        // The certificate travels inside the error text, where append_cert_detail put it. The
        // editor takes it out again to show the box.
        answer_test(ed().test_request, fail("IMAP: certificate verify failed" +
                                            append_cert_detail(CertInfo{std::string(64, 'F'), c.names})));
        next_frame();
        EXPECT_TRUE(drawn.contains(utf8_of(0xE83D) + "  The certificate is not for this server"));
        // A certificate without names shows a question mark in place of the list.
        EXPECT_TRUE(drawn.contains(std::string("The server 127.0.0.1 — presents a certificate issued for ") +
                                   c.names_text + "."));
        EXPECT_NE(drawn.find_prefix("SHA-256: FF:FF:"), nullptr);
        EXPECT_EQ(drawn.contains("Use real.x.test"), c.use_offered);
        const DrawnText *accept = drawn.find("Accept this certificate");
        ASSERT_NE(accept, nullptr);
        click(ImVec2((accept->min.x + accept->max.x) / 2, (accept->min.y + accept->max.y) / 2));
        EXPECT_FALSE(ed().certificate) << "the box goes";
        EXPECT_EQ(ed().account->cert_pin, std::string(64, 'F'));
        // The first test is the one that failed, the second was started by accepting.
        ASSERT_EQ(engine->tests.size(), 2u);
        EXPECT_EQ(engine->tests[1].second.cert_pin, std::string(64, 'F')) << "the test runs on the changed copy";
        EXPECT_FALSE(ed().save_after_test) << "accepting never saves";
    }
}

TEST_F(EditorFrames, RemoveEmptiesEveryAcceptedFingerprint) {
    frame(t0);
    Account a;
    a.id = 2;
    a.email = "ana@x.test";
    a.cert_pin = std::string(64, 'A') + " " + std::string(64, 'B');
    open_account_editor(app.dialogs, a);
    next_frame();
    ASSERT_TRUE(drawn.contains(utf8_of(0xE83D) + " An accepted certificate is stored for this account."));
    // Several drawn texts may read "Remove". The last one is clicked, and the emptied field below
    // confirms that it was the right one. The check for an empty list comes first because back()
    // needs an element.
    const auto removes = drawn.all("Remove");
    ASSERT_FALSE(removes.empty());
    const DrawnText *r = removes.back();
    click(ImVec2((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2));
    // One click removes both fingerprints, and only from the editor's copy of the account.
    EXPECT_EQ(ed().account->cert_pin, "");
    EXPECT_TRUE(engine->updated_accounts.empty()) << "nothing is stored before a save";
}

}  // namespace
}  // namespace corvid
