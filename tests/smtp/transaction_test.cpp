// The two roads of sending one message against scripted SMTP servers (the
// DSN keyword variants, refused recipients, a 452 after the content, DATA
// not answered with 354, 8-bit content, a silent server), and dot-stuffing
// and the DSN test on bytes alone.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "smtp/transaction.h"
#include "support/peer_suite.h"
#include "support/smtp_script.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

// Checks the helpers that need no server first, then drives both roads of sending over a socket
// and compares their results with what the scripted server recorded. SmtpRoads builds the
// connection settings by hand and blocks until send_with_dsn or send_plain is done. Much turns on
// whether another attempt could deliver a message twice: failures before the content leave the
// plain road open, failures after it close it. A server object keeps its record over several
// sends, so the counts of contents and MAIL lines add up within a test.
TEST(DotStuffing, DoublesLeadingDotsAndPicksTheTerminator) {
    struct Case {
        std::string raw, content, terminator;
    };
    // A bare CR or LF starts a new line too, so in "a\n.b\r.c\r\n" both dots are doubled. The
    // terminator depends on the last bytes: content that is empty or ends in CRLF needs just
    // ".\r\n", while "a\n" ends in a bare LF and gets a CRLF before the dot.
    const Case cases[] = {
        {"", "", ".\r\n"},
        {".a\r\n", "..a\r\n", ".\r\n"},
        {"a\r\n.b", "a\r\n..b", "\r\n.\r\n"},
        {"a\n.b\r.c\r\n", "a\n..b\r..c\r\n", ".\r\n"},
        {"a.b\r\n..\r\n", "a.b\r\n...\r\n", ".\r\n"},
        {"a\n", "a\n", "\r\n.\r\n"},
    };
    for (const auto &c : cases) {
        const DotStuffed d = dot_stuff(c.raw);
        EXPECT_EQ(d.content, c.content) << c.raw;
        EXPECT_EQ(d.terminator, c.terminator) << c.raw;
    }
}

TEST(DsnKeyword, VariantsOfTheEhloLine) {
    struct Case {
        std::string line;
        bool dsn;
    };
    // The keyword must be the whole first word, in either case and with spaces around it ignored;
    // text after it does no harm, but DSNX and X-DSN are other keywords.
    const Case cases[] = {{"DSN", true},  {"dsn", true},        {"  DSN  ", true}, {"DSN with more", true},
                          {"DSNX", false}, {"X-DSN", false}, {"8BITMIME", false}};
    for (const auto &c : cases) {
        // The tested line comes second, so a search that looked at the first line alone would
        // fail.
        const std::vector<std::string> lines = {"PIPELINING", c.line};
        EXPECT_EQ(offers_dsn(lines), c.dsn) << c.line;
    }
}

TEST(NoDsnMemory, KeyIsLowerCaseHostAndPort) {
    Account a;
    a.out_host = "Mail.Example.TEST";
    a.out_port = 587;
    EXPECT_EQ(smtp_server_key(a), "mail.example.test:587");
    EXPECT_FALSE(is_no_dsn_server("memory.test:1"));
    // The memory outlives this call, so the test uses a made-up host that no scripted server here
    // shares. The port is part of the key: port 2 stays unknown after port 1 is remembered.
    remember_no_dsn_server("memory.test:1");
    EXPECT_TRUE(is_no_dsn_server("memory.test:1"));
    EXPECT_FALSE(is_no_dsn_server("memory.test:2"));
}

class SmtpRoads : public test::PeerSuite {
protected:
    SmtpTlsSettings settings(uint16_t port) const {
        SmtpTlsSettings s;
        s.out_host = "127.0.0.1";
        s.out_port = port;
        s.mode = SmtpTlsMode::None;
        s.username = "frank";
        s.password = "frank-pass";
        s.ehlo_name = "client.test";
        return s;
    }
    DsnSendResult dsn(const test::SmtpScript &server, SmtpEnvelope envelope, std::string raw) {
        return rt_.block_on(send_with_dsn(settings(server.port()), std::move(envelope), std::move(raw)));
    }
    PlainSendResult plain(const test::SmtpScript &server, SmtpEnvelope envelope, std::string raw) {
        return rt_.block_on(send_plain(settings(server.port()), std::move(envelope), std::move(raw)));
    }
    // Two recipients, so that one can be refused while the other is accepted. Their order matters
    // to the tests that set rcpt_replies: ann is 0 and bob is 1.
    static SmtpEnvelope two() { return SmtpEnvelope{"frank@corvid.test", {"ann@corvid.test", "bob@corvid.test"}}; }
    static inline const std::string kRaw = "Subject: hi\r\n\r\nHello\r\n";
};

TEST_F(SmtpRoads, DsnKeywordVariantsDecideTheRoad) {
    for (const std::string keyword : {"DSN", "dsn", "DSN extra"}) {
        test::SmtpScriptConfig cfg;
        cfg.extensions = {"PIPELINING", keyword, "AUTH PLAIN"};
        test::SmtpScript server(cfg);
        const DsnSendResult r = dsn(server, two(), kRaw);
        EXPECT_EQ(r.kind, DsnSendResult::Kind::Delivered) << keyword << ": " << r.error.message;
        EXPECT_EQ(server.lines_starting("MAIL"), std::vector<std::string>{"MAIL FROM:<frank@corvid.test> RET=HDRS"});
        EXPECT_EQ(server.lines_starting("RCPT"),
                  (std::vector<std::string>{"RCPT TO:<ann@corvid.test> NOTIFY=SUCCESS,FAILURE,DELAY",
                                            "RCPT TO:<bob@corvid.test> NOTIFY=SUCCESS,FAILURE,DELAY"}));
        // AUTH comes before the second EHLO, whose lines decide.
        const auto lines = server.lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_TRUE(lines[1].starts_with("AUTH PLAIN")) << lines[1];
        EXPECT_EQ(lines[2], "EHLO client.test");
        EXPECT_EQ(lines.back(), "QUIT");
    }
    test::SmtpScriptConfig cfg;
    // DSNX must not count as DSN. The road then ends with NoDsn, which is not a failure, before
    // MAIL is sent, so nothing has been handed over when the plain road takes its turn.
    cfg.extensions = {"DSNX", "AUTH PLAIN"};
    test::SmtpScript server(cfg);
    const DsnSendResult r = dsn(server, two(), kRaw);
    EXPECT_EQ(r.kind, DsnSendResult::Kind::NoDsn);
    EXPECT_TRUE(server.lines_starting("MAIL").empty());
    EXPECT_EQ(server.lines().back(), "QUIT");
}

// 550 on the second RCPT: the DSN road ends after QUIT with a permanent
// error that still allows the plain road, which delivers to the first
// recipient and names the refused one.
TEST_F(SmtpRoads, RefusedSecondRecipient) {
    test::SmtpScriptConfig cfg;
    // The key counts recipients from 0, so this refuses the second RCPT, bob, and leaves ann
    // accepted.
    cfg.rcpt_replies = {{1, "550 5.1.1 no such user"}};
    test::SmtpScript server(cfg);
    const DsnSendResult r = dsn(server, two(), kRaw);
    ASSERT_EQ(r.kind, DsnSendResult::Kind::Failed);
    EXPECT_EQ(r.error.message, "SMTP: permanent error (550): 5.1.1 no such user");
    EXPECT_TRUE(r.error.permanent);
    EXPECT_FALSE(r.error.no_fallback);
    // The DSN road is all or nothing: one refusal ends it before DATA although ann was accepted.
    // That is why the fallback may follow without ann getting the message twice.
    EXPECT_TRUE(server.lines_starting("DATA").empty());
    EXPECT_EQ(server.lines().back(), "QUIT");

    const PlainSendResult p = plain(server, two(), kRaw);
    ASSERT_TRUE(p.sent) << p.error.message;
    EXPECT_EQ(p.refused,
              std::vector<std::string>{"bob@corvid.test (permanent error (550): 5.1.1 no such user)"});
    // One content in the record of both runs: the DSN road sent none, the plain road one.
    EXPECT_EQ(server.contents().size(), 1u);
    // The last MAIL line belongs to the plain road, which leaves out RET even though it talks to
    // the same server.
    EXPECT_EQ(server.lines_starting("MAIL").back(), "MAIL FROM:<frank@corvid.test>");

    // Every recipient refused: nothing is sent; permanent only when every refusal was.
    cfg.rcpt_replies = {{0, "550 no"}, {1, "550 no"}};
    server.set_config(cfg);
    PlainSendResult none = plain(server, two(), kRaw);
    EXPECT_FALSE(none.sent);
    EXPECT_EQ(none.error.message, "SMTP: no recipient was accepted by the server");
    EXPECT_TRUE(none.error.permanent);
    // One temporary refusal among permanent ones makes the whole failure temporary, since a later
    // try could still reach bob.
    cfg.rcpt_replies = {{0, "550 no"}, {1, "451 later"}};
    server.set_config(cfg);
    none = plain(server, two(), kRaw);
    EXPECT_FALSE(none.sent);
    EXPECT_FALSE(none.error.permanent);
    // Still the one content from the first plain send; neither run with every recipient refused
    // got as far as the content.
    EXPECT_EQ(server.contents().size(), 1u);
}

TEST_F(SmtpRoads, FailuresAfterAndAroundTheContent) {
    {  // 452 after the content: temporary, and never again on the plain road.
        test::SmtpScriptConfig cfg;
        cfg.final_reply = "452 4.3.1 out of space";
        test::SmtpScript server(cfg);
        const DsnSendResult r = dsn(server, two(), kRaw);
        ASSERT_EQ(r.kind, DsnSendResult::Kind::Failed);
        EXPECT_EQ(r.error.message, "SMTP: transient error (452): 4.3.1 out of space");
        EXPECT_FALSE(r.error.permanent);
        // The content has gone out once, so the other road is closed even though the server's
        // answer was a clear refusal.
        EXPECT_TRUE(r.error.no_fallback);
        EXPECT_FALSE(r.error.maybe_sent);  // the server said it did not take it
    }
    {  // The connection lost after the terminator, on either road: the
       // server may have taken the message.
        test::SmtpScriptConfig cfg;
        // The server takes the content and then closes without a reply, so the client can't tell
        // whether the message was accepted.
        cfg.drop_after_content = true;
        test::SmtpScript server(cfg);
        const DsnSendResult r = dsn(server, two(), kRaw);
        ASSERT_EQ(r.kind, DsnSendResult::Kind::Failed);
        EXPECT_FALSE(r.error.permanent);
        EXPECT_TRUE(r.error.no_fallback);
        EXPECT_TRUE(r.error.maybe_sent) << r.error.message;
        const PlainSendResult p = plain(server, two(), kRaw);
        ASSERT_FALSE(p.sent);
        EXPECT_FALSE(p.error.permanent);
        EXPECT_TRUE(p.error.maybe_sent) << p.error.message;
        // Both attempts reached the server in full, one for each road, which is the case
        // maybe_sent warns of.
        EXPECT_EQ(server.contents().size(), 2u);
    }
    {  // DATA answered positively but not with 354.
        test::SmtpScriptConfig cfg;
        cfg.data_reply = "250 fine";
        test::SmtpScript server(cfg);
        const DsnSendResult r = dsn(server, two(), kRaw);
        ASSERT_EQ(r.kind, DsnSendResult::Kind::Failed);
        // A 250 is no error reply, so the text names the step and the code instead of a permanent
        // or transient error.
        EXPECT_EQ(r.error.message, "SMTP DATA: 250");
        EXPECT_FALSE(r.error.permanent);
        // No content has been sent at this point, so the plain road may still try.
        EXPECT_FALSE(r.error.no_fallback);
        EXPECT_EQ(server.lines().back(), "QUIT");
    }
    {  // A refused MAIL FROM is permanent for 5xx and allows the fallback.
        test::SmtpScriptConfig cfg;
        cfg.mail_reply = "553 sender rejected";
        test::SmtpScript server(cfg);
        const DsnSendResult r = dsn(server, two(), kRaw);
        EXPECT_EQ(r.error.message, "SMTP: permanent error (553): sender rejected");
        EXPECT_TRUE(r.error.permanent);
        EXPECT_FALSE(r.error.no_fallback);
    }
}

// Every reply has a deadline: a server that stops answering fails the road
// (before the content: fallback allowed; after it: not).
TEST_F(SmtpRoads, SilentServerFailsWithinTheDeadline) {
    // Caps each deadline at 500 ms, so that a silent server costs the test a short wait.
    set_deadline_cap_for_tests(500ms);
    for (const std::string stall : {"MAIL", "RCPT", "."}) {
        test::SmtpScriptConfig cfg;
        // The dot stands for the end of the content, which is no command line and so has its own
        // switch.
        if (stall == ".")
            cfg.stall_after_content = true;
        else
            cfg.stall_at = stall;
        test::SmtpScript server(cfg);
        const auto started = std::chrono::steady_clock::now();
        const DsnSendResult r = dsn(server, two(), kRaw);
        // Leaves room for several capped waits in a row, for instance one more at the close, and
        // still catches a call that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        ASSERT_EQ(r.kind, DsnSendResult::Kind::Failed) << stall;
        EXPECT_FALSE(r.error.permanent) << stall;
        // Silence after MAIL or RCPT means that no content was sent, so fallback is allowed and
        // maybe_sent is false. After the final dot both flags turn true.
        EXPECT_EQ(r.error.no_fallback, stall == ".") << stall << ": " << r.error.message;
        EXPECT_EQ(r.error.maybe_sent, stall == ".") << stall;
    }
}

TEST_F(SmtpRoads, DotStuffingOnTheWire) {
    test::SmtpScript server;
    // Starts with a dot, holds a line of two dots and ends without a line end, so both the
    // stuffing at the very first byte and the longer terminator are needed.
    const std::string raw = ".first\r\nline\r\n.second\r\n..\r\nend";
    ASSERT_EQ(dsn(server, two(), raw).kind, DsnSendResult::Kind::Delivered);
    ASSERT_TRUE(plain(server, two(), raw).sent);
    const std::string wire = "..first\r\nline\r\n..second\r\n...\r\nend\r\n.\r\n";
    // The last line "end" gets its CRLF from the terminator, not from the stuffing. The record
    // holds the same bytes twice, once for each road.
    EXPECT_EQ(server.contents(), (std::vector<std::string>{wire, wire}));
}

TEST_F(SmtpRoads, EightBitContentAndNonAsciiAddresses) {
    // Both the subject and the body hold a two-byte UTF-8 letter, so the content is 8-bit in its
    // header as well.
    const std::string raw = "Subject: caf\xc3\xa9\r\n\r\ncaf\xc3\xa9\r\n";
    {  // Offered: BODY=8BITMIME after RET=HDRS, then SMTPUTF8 for a non-ASCII sender.
        test::SmtpScriptConfig cfg;
        cfg.extensions = {"DSN", "8BITMIME", "SMTPUTF8", "AUTH PLAIN"};
        test::SmtpScript server(cfg);
        ASSERT_EQ(dsn(server, two(), raw).kind, DsnSendResult::Kind::Delivered);
        // The content is the same as in the other sends; just the sender differs. SMTPUTF8 on this
        // MAIL line alone shows that the address asks for it, not the 8-bit subject.
        SmtpEnvelope utf8{"j\xc3\xb6rg@corvid.test", {"ann@corvid.test"}};
        ASSERT_EQ(dsn(server, utf8, raw).kind, DsnSendResult::Kind::Delivered);
        ASSERT_TRUE(plain(server, two(), raw).sent);
        // In the order of the three sends: the DSN road twice, then the plain road, which has BODY
        // but no RET.
        EXPECT_EQ(server.lines_starting("MAIL"),
                  (std::vector<std::string>{"MAIL FROM:<frank@corvid.test> RET=HDRS BODY=8BITMIME",
                                            "MAIL FROM:<j\xc3\xb6rg@corvid.test> RET=HDRS BODY=8BITMIME SMTPUTF8",
                                            "MAIL FROM:<frank@corvid.test> BODY=8BITMIME"}));
    }
    {  // Not offered: the DSN road drops the parameters and sends; the plain road refuses.
        test::SmtpScriptConfig cfg;
        cfg.extensions = {"DSN", "AUTH PLAIN"};
        test::SmtpScript server(cfg);
        ASSERT_EQ(dsn(server, two(), raw).kind, DsnSendResult::Kind::Delivered);
        EXPECT_EQ(server.lines_starting("MAIL"), std::vector<std::string>{"MAIL FROM:<frank@corvid.test> RET=HDRS"});
        EXPECT_EQ(server.contents().size(), 1u);
        PlainSendResult p = plain(server, two(), raw);
        EXPECT_FALSE(p.sent);
        EXPECT_EQ(p.error.message, "SMTP: Message contains non-ascii chars but server does not support 8BITMIME");
        // Uses the ASCII message, so the refusal can come from the address alone.
        p = plain(server, SmtpEnvelope{"j\xc3\xb6rg@corvid.test", {"ann@corvid.test"}}, kRaw);
        EXPECT_EQ(p.error.message, "SMTP: Envelope contains non-ascii chars but server does not support SMTPUTF8");
        // The single MAIL line is the one from the DSN road: both plain sends gave up before MAIL,
        // so the server never saw their envelopes.
        EXPECT_EQ(server.lines_starting("MAIL").size(), 1u);
    }
}

// A wrong password on the plain road is a permanent (5xx) refusal; on the
// DSN road the connection phases never are.
TEST_F(SmtpRoads, AuthRefusalPermanenceByRoad) {
    // Refuses every AUTH with 535 and answers other commands well, so the login is the one thing
    // that can fail. It keeps no state and can serve the two connections one after the other.
    struct Refuser {
        void operator()(test::PeerConnection &c) const {
            c.send("220 hi\r\n");
            for (std::string l = c.read_line(); !l.empty(); l = c.read_line()) {
                if (l.starts_with("EHLO")) c.send("250-x\r\n250-DSN\r\n250 AUTH PLAIN\r\n");
                else if (l.starts_with("AUTH")) c.send("535 bad credentials\r\n");
                else if (l.starts_with("QUIT")) return (void)c.send("221 bye\r\n");
                else c.send("250 ok\r\n");
            }
        }
    };
    test::ScriptedPeer peer{Refuser{}};
    const auto d = rt_.block_on(send_with_dsn(settings(peer.port()), two(), kRaw));
    EXPECT_EQ(d.error.message, "SMTP: permanent error (535): bad credentials");
    // The same 535 with the same text, yet not permanent here: a login failure on the DSN road
    // must not settle the fate of the message.
    EXPECT_FALSE(d.error.permanent);
    const auto p = rt_.block_on(send_plain(settings(peer.port()), two(), kRaw));
    EXPECT_EQ(p.error.message, "SMTP: permanent error (535): bad credentials");
    // On the plain road the 5xx class of the reply decides, so the refused login counts as
    // permanent.
    EXPECT_TRUE(p.error.permanent);
}

}  // namespace
}  // namespace corvid
