// TCP and TLS connections, pins and the certificate probe against
// `openssl s_server` and scripted loopback peers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/text.h"
#include "net/connect.h"
#include "net/probe.h"
#include "net/framing.h"
#include "net/runtime.h"
#include "support/process.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

// Checks connecting, certificate verification, pinning and probing over loopback. The suite starts
// two TLS servers once: one with a self-signed certificate that only a pin can make acceptable,
// and one with a certificate from the test authority, which verifies normally. Tests against them
// go through the helpers, which run the coroutines to completion on the fixture's runtime, while
// refusals, silence and odd preambles use unused ports or scripted peers. Language and deadline
// cap are global settings, so they are set back after each test.
class TlsConnect : public ::testing::Test {
protected:
    // The order matters: the certificates are written into the directory, so it comes first, and
    // the servers can start only once their certificate and key files exist. other_ is not issued
    // by ca_, so trusting ca_ leaves it untrusted.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        other_ = test::make_self_signed(dir_->path(), "other", "/CN=other.test",
                                        "subjectAltName=DNS:other.test,DNS:www.other.test");
        ASSERT_FALSE(other_.cert.empty());
        ca_ = new test::TestCa(dir_->path());
        ASSERT_TRUE(ca_->ok());
        local_ = ca_->issue("local", "localhost", "DNS:localhost,IP:127.0.0.1");
        ASSERT_FALSE(local_.cert.empty());
        test::trust_only(ca_->cert());
        other_port_ = start_s_server(other_, other_server_);
        local_port_ = start_s_server(local_, local_server_);
    }
    // The servers stop before the directory holding their certificate files goes away. If the
    // setup ended early, the pointers may still be null, and deleting null does nothing.
    static void TearDownTestSuite() {
        other_server_.stop();
        local_server_.stop();
        delete ca_;
        delete dir_;
    }
    static uint16_t start_s_server(const test::CertFiles &f, test::ChildProcess &proc) {
        const uint16_t port = test::free_port();
        proc = test::ChildProcess({"openssl", "s_server", "-accept", fmt::format("127.0.0.1:{}", port), "-cert",
                                   f.cert.string(), "-key", f.key.string(), "-www", "-quiet"});
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. Waiting here keeps the first test from connecting before the server
        // listens.
        EXPECT_TRUE(test::wait_for_port(port));
        return port;
    }
    void SetUp() override { set_english(true); }
    // Runs even when an ASSERT has left the test body early, so a shortened deadline or the
    // English texts can't leak into the next test.
    void TearDown() override {
        set_english(false);
        set_deadline_cap_for_tests(0ms);
    }

    Result<Stream> connect_tls(uint16_t port, const std::string &host, const std::string &pins,
                               ProbeProtocol probe = ProbeProtocol::Direct) {
        return rt_.block_on([](uint16_t p, std::string h, std::string pins,
                               ProbeProtocol pr) -> asio::awaitable<Result<Stream>> {
            auto tcp = co_await tcp_connect("127.0.0.1", p);
            if (!tcp) co_return std::move(tcp).take_error();
            co_return co_await tls_connect(std::move(*tcp), h, p, pins, pr);
        }(port, host, pins, probe));
    }
    std::optional<CertInfo> probe(uint16_t port, ProbeProtocol protocol) {
        return rt_.block_on(probe_certificate("127.0.0.1", port, protocol));
    }
    // Computed by the openssl tool from the file, so the code under test is compared with an
    // independent result.
    static std::string other_fp() { return test::openssl_fingerprint(other_.cert); }
    static CertInfo other_info() { return CertInfo{other_fp(), {"other.test", "www.other.test"}}; }

    Runtime rt_;
    static inline test::TempDir *dir_ = nullptr;
    static inline test::TestCa *ca_ = nullptr;
    static inline test::CertFiles other_, local_;
    static inline test::ChildProcess other_server_, local_server_;
    static inline uint16_t other_port_ = 0, local_port_ = 0;
};

TEST_F(TlsConnect, UntrustedCertificateFailsWithItsDetail) {
    auto r = connect_tls(other_port_, "127.0.0.1", "");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("TLS 127.0.0.1: ")) << r.error();
    EXPECT_TRUE(r.error().ends_with(append_cert_detail(other_info()))) << r.error();
    EXPECT_NE(r.error().find("self-signed"), std::string::npos) << r.error();  // the check's reason
    // The made-up pins below are also 64 characters long, so they fail by their value and not by
    // their length.
    EXPECT_EQ(other_fp().size(), 64u);
    auto [text, cert] = split_cert_detail(r.error());
    ASSERT_TRUE(cert.has_value());
    EXPECT_EQ(*cert, other_info());
}

// White space alone holds no pin, so the ordinary check applies; treating it as a list without a
// match would report a changed certificate instead.
TEST_F(TlsConnect, BlankPinListBehavesLikeNone) {
    auto r = connect_tls(other_port_, "127.0.0.1", " \n\t ");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().ends_with(append_cert_detail(other_info()))) << r.error();
}

TEST_F(TlsConnect, PinnedFingerprintConnectsInAnyCase) {
    std::string lower = other_fp();
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The third list puts a wrong pin first and the right one, in lower case, after a line break
    // and spaces: one match anywhere in the list is enough.
    for (const std::string &pins : {other_fp(), lower, std::string(64, 'A') + "\n  " + lower + " "}) {
        auto r = connect_tls(other_port_, "127.0.0.1", pins);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(r->is_tls());
    }
}

TEST_F(TlsConnect, OtherPinSaysTheCertificateChanged) {
    auto r = connect_tls(other_port_, "127.0.0.1", std::string(64, 'A'));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "TLS 127.0.0.1: the server certificate changed since you accepted it" +
                             append_cert_detail(other_info()));
    set_english(false);
    // The right fingerprint is in this text, but the comma joins it to the 64 letters before it as
    // one entry of 129 characters, which matches nothing.
    r = connect_tls(other_port_, "127.0.0.1", std::string(64, 'A') + "," + other_fp());  // commas don't separate
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "TLS 127.0.0.1: сертификатът на сървъра е сменен, откакто го прие" +
                             append_cert_detail(other_info()));
}

TEST_F(TlsConnect, TrustedCertificateConnectsByNameAndAddress) {
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        auto r = connect_tls(local_port_, host, "");
        EXPECT_TRUE(r.ok()) << host << ": " << r.error();
    }
}

TEST_F(TlsConnect, TrustedCertificateForAnotherNameFails) {
    // The CA is trusted but "mail.example.test" is not among the certificate's names.
    auto r = rt_.block_on([](uint16_t p) -> asio::awaitable<Result<Stream>> {
        auto tcp = co_await tcp_connect("127.0.0.1", p);
        if (!tcp) co_return std::move(tcp).take_error();
        co_return co_await tls_connect(std::move(*tcp), "mail.example.test", p, "", ProbeProtocol::Direct);
    }(local_port_));
    ASSERT_FALSE(r.ok());
    // The same server passes the previous test, so its chain is good and only the name can be the
    // reason.
    EXPECT_NE(r.error().find("mismatch"), std::string::npos) << r.error();
}

TEST_F(TlsConnect, RefusedConnectionGivesTheSystemText) {
    const uint16_t port = test::free_port();
    auto r = rt_.block_on(tcp_connect("127.0.0.1", port));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), fmt::format("127.0.0.1:{} \u2014 Connection refused", port));
}

// A listener whose accept queue is full drops new connection attempts, so
// connecting hangs until the deadline.
TEST_F(TlsConnect, UnansweredConnectHitsTheDeadline) {
    test::UnansweredPort unanswered;
    const uint16_t port = unanswered.port();
    ASSERT_NE(port, 0);
    set_deadline_cap_for_tests(700ms);
    const auto start = Clock::now();
    auto r = rt_.block_on(tcp_connect("127.0.0.1", port));
    ASSERT_FALSE(r.ok());
    // The text gives the normal limit of 20 seconds although the cap ended the wait after 0.7; the
    // cap changes the waiting, not the message.
    EXPECT_EQ(r.error(), fmt::format("127.0.0.1:{} \u2014 timed out (20 s)", port));
    // Five seconds lies well between the capped 0.7 and the uncapped 20, so this shows that the
    // cap took effect even on a slow machine.
    EXPECT_LT(Clock::now() - start, 5s);
    set_english(false);
    r = rt_.block_on(tcp_connect("127.0.0.1", port));
    EXPECT_EQ(r.error(), fmt::format("127.0.0.1:{} \u2014 няма отговор (20 сек.)", port));
}

TEST_F(TlsConnect, StalledHandshakeTimesOut) {
    set_deadline_cap_for_tests(700ms);
    // The peer accepts and then stays silent with the connection open, so TCP succeeds and the
    // handshake gets neither an answer nor an end of stream. No certificate arrives, hence no
    // detail in the error.
    test::ScriptedPeer peer([](test::PeerConnection &c) { c.wait_closed(); });
    auto r = connect_tls(peer.port(), "127.0.0.1", "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "TLS 127.0.0.1: timeout");
}

TEST_F(TlsConnect, ProbeGivesUpOnASilentServer) {
    set_deadline_cap_for_tests(700ms);
    test::ScriptedPeer peer([](test::PeerConnection &c) { c.wait_closed(); });
    // Imap is left waiting for the greeting and Direct for the handshake, so both stages are shown
    // to have a deadline.
    for (auto protocol : {ProbeProtocol::Imap, ProbeProtocol::Direct}) {
        const auto start = Clock::now();
        EXPECT_FALSE(probe(peer.port(), protocol).has_value());
        // Slightly under the 700 ms cap, to allow for timing; a probe that failed at once would
        // not pass.
        EXPECT_GE(Clock::now() - start, 600ms);
    }
}

TEST_F(TlsConnect, ProbeDirectReturnsAnUntrustedCertificate) {
    auto cert = probe(other_port_, ProbeProtocol::Direct);
    ASSERT_TRUE(cert.has_value());
    EXPECT_EQ(*cert, other_info());
}

// Each script answers the preamble its own way; `want` says whether the
// probe must reach TLS and return the certificate.
TEST_F(TlsConnect, ProbePreambles) {
    struct Case {
        const char *what;
        ProbeProtocol protocol;
        std::vector<std::string> replies;  // one per line the client sends, greeting first
        bool want;
    } cases[] = {
        {"imap ok lower case, untagged first", ProbeProtocol::Imap,
         {"* OK ready\r\n", "* CAPABILITY x\r\na1 ok begin\r\n"}, true},
        {"imap NO", ProbeProtocol::Imap, {"* OK ready\r\n", "a1 NO nope\r\n"}, false},
        {"imap BAD", ProbeProtocol::Imap, {"* OK ready\r\n", "a1 BAD nope\r\n"}, false},
        {"imap bytes after the answer", ProbeProtocol::Imap,
         {"* OK ready\r\n", "a1 OK go\r\n* injected before the handshake\r\n"}, true},
        {"pop3 +OK", ProbeProtocol::Pop3, {"+OK hi\r\n", "+OK go\r\n"}, true},
        {"pop3 -ERR", ProbeProtocol::Pop3, {"+OK hi\r\n", "-ERR no\r\n"}, false},
        {"pop3 bytes after the answer", ProbeProtocol::Pop3, {"+OK hi\r\n", "+OK go\r\nGARBAGE\r\n"}, true},
        {"smtp multi-line greeting and EHLO", ProbeProtocol::Smtp,
         {"220-a\r\n220-b\r\n220-c\r\n220 d\r\n", "250-x\r\n250-STARTTLS\r\n250 \xC3\xA9t\xC3\xA9\r\n",
          "220 go\r\n"},
         true},
        {"smtp without STARTTLS", ProbeProtocol::Smtp, {"220 hi\r\n", "250 x\r\n", "502 no\r\n"}, false},
        {"smtp bytes after the answer", ProbeProtocol::Smtp,
         {"220 hi\r\n", "250 x\r\n", "220 go\r\n250 injected\r\n"}, true},
        {"invalid UTF-8 greeting", ProbeProtocol::Pop3, {"+OK \xFF\r\n", "+OK go\r\n"}, false},
        {"greeting without end", ProbeProtocol::Imap, {std::string(2 * kMaxLineLength, 'x')}, false},
    };
    for (const auto &c : cases) {
        const auto files = other_;
        test::ScriptedPeer peer([&c, files](test::PeerConnection &conn) {
            for (size_t i = 0; i < c.replies.size(); ++i) {
                // The greeting goes out unprompted, and each later reply waits for one client
                // line. An empty read ends the script, as there is nothing left to answer.
                if (i > 0 && conn.read_line().empty()) return;
                if (!conn.send(c.replies[i])) return;
            }
            if (c.want && conn.start_tls(files.cert, files.key)) conn.wait_closed();
            else conn.wait_closed();
        });
        auto cert = probe(peer.port(), c.protocol);
        // In the rows with bytes after the answer, the extra text is sent together with it, ahead
        // of the handshake. Getting the certificate shows that the probe didn't hand that text to
        // TLS as part of the handshake.
        EXPECT_EQ(cert.has_value(), c.want) << c.what;
        if (cert) {
            EXPECT_EQ(*cert, other_info()) << c.what;
        }
    }
}

}  // namespace
}  // namespace corvid
