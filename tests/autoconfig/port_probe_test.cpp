// The order of port probing and its use of certificates, over scripted
// network answers (the live test runs it against real listeners).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "autoconfig/port_probe.h"
#include "base/text.h"
#include "net/runtime.h"

namespace corvid {
namespace {

// Port probing runs here against scripted answers: sets and maps keyed by "host:port" decide which
// ports accept, which certificate is shown and which names verify. The PortProbeNet callbacks all
// point at the fixture's one FakeNet and append each operation to its log before answering. Tests
// open ports, call run() and check the settings together with the log, which shows the order of
// candidates, that ports are settled before certificates are read, and which steps are skipped.
// The log is kept between runs unless a test clears it.
struct FakeNet {
    std::set<std::string> open;                      // "host:port" that accept connections
    std::map<std::string, CertInfo> certs;           // "host:port" -> certificate
    std::set<std::string> trusted;                   // "host:port>name" the trust store accepts
    std::vector<std::string> log;                    // every operation, in order
};

asio::awaitable<bool> fake_probe(FakeNet *n, std::string host, uint16_t port) {
    const std::string key = host + ":" + std::to_string(port);
    n->log.push_back("port " + key);
    co_return n->open.count(key) > 0;
}

// A host without a scripted certificate gives nullopt, so tests that set none keep the probed host
// names. The suffix records how the certificate was asked for: " smtp" for ProbeProtocol::Smtp, "
// direct" for other values.
asio::awaitable<std::optional<CertInfo>> fake_cert(FakeNet *n, std::string host, uint16_t port, ProbeProtocol p) {
    const std::string key = host + ":" + std::to_string(port);
    n->log.push_back("cert " + key + (p == ProbeProtocol::Smtp ? " smtp" : " direct"));
    auto it = n->certs.find(key);
    if (it == n->certs.end()) co_return std::nullopt;
    co_return it->second;
}

// The key joins the server connected to with the name to verify, as in
// "mail.example.test:993>box.hoster.test", so trust in one name says nothing about another. The
// protocol is left unnamed because it affects neither answer nor log.
asio::awaitable<bool> fake_verify(FakeNet *n, std::string host, uint16_t port, ProbeProtocol, std::string name) {
    const std::string key = host + ":" + std::to_string(port) + ">" + name;
    n->log.push_back("verify " + key);
    co_return n->trusted.count(key) > 0;
}

// Each callback holds a pointer to n, so a test can change ports or trust between runs and the
// next run sees it. n must outlive the returned object.
PortProbeNet net_of(FakeNet &n) {
    PortProbeNet net;
    net.probe_port = [p = &n](std::string h, uint16_t port) { return fake_probe(p, std::move(h), port); };
    net.probe_certificate = [p = &n](std::string h, uint16_t port, ProbeProtocol pr) {
        return fake_cert(p, std::move(h), port, pr);
    };
    net.verifies_for = [p = &n](std::string h, uint16_t port, ProbeProtocol pr, std::string name) {
        return fake_verify(p, std::move(h), port, pr, std::move(name));
    };
    return net;
}

class PortProbing : public ::testing::Test {
protected:
    void SetUp() override { set_english(true); }
    void TearDown() override { set_english(false); }

    // The address has mixed case so that a test can see it arrive unchanged as the username, while
    // the domain is passed separately. net stays alive in this frame until block_on returns.
    std::optional<ServerSettings> run(std::vector<std::string> mx = {}) {
        PortProbeNet net = net_of(fake);
        return rt.block_on(probe_mail_ports_with(net, "Ann@Example.test", "example.test", std::move(mx)));
    }

    Runtime rt;
    FakeNet fake;
};

TEST_F(PortProbing, NothingAnsweringTriesEveryCandidateInOrder) {
    EXPECT_FALSE(run().has_value());
    // With no incoming server found, no SMTP port is tried at all.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"port imap.example.test:993", "port mail.example.test:993",
                                                  "port pop3.example.test:995", "port pop.example.test:995"}));
    // Entries pile up over runs, so the exact comparison below needs an empty log.
    fake.log.clear();
    // Of the two MX hosts only the first becomes a candidate, placed after the domain's own IMAP
    // names and before the POP3 ones.
    EXPECT_FALSE(run({"mx1.hoster.test", "mx2.hoster.test"}).has_value());
    EXPECT_EQ(fake.log, (std::vector<std::string>{"port imap.example.test:993", "port mail.example.test:993",
                                                  "port mx1.hoster.test:993", "port pop3.example.test:995",
                                                  "port pop.example.test:995"}));
}

TEST_F(PortProbing, ImapAndSubmissionPort) {
    // Port 465 is left closed, so the search moves on to 587 on the same host, and the security
    // follows the port: StartTls here, Tls for 465.
    fake.open = {"imap.example.test:993", "smtp.example.test:587"};
    auto s = run();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->in_host, "imap.example.test");
    EXPECT_EQ(s->in_port, 993);
    EXPECT_EQ(s->in_sec, Security::Tls);
    EXPECT_FALSE(s->pop3);
    EXPECT_EQ(s->out_host, "smtp.example.test");
    EXPECT_EQ(s->out_port, 587);
    EXPECT_EQ(s->out_sec, Security::StartTls);
    EXPECT_EQ(s->username, "Ann@Example.test");
    EXPECT_EQ(s->source, "port probing");
    // Both certificates are read only after the two ports are chosen. Neither is scripted, so the
    // hosts stay as probed.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"port imap.example.test:993", "port smtp.example.test:465",
                                                  "port smtp.example.test:587", "cert imap.example.test:993 direct",
                                                  "cert smtp.example.test:587 smtp"}));
}

TEST_F(PortProbing, MxHostAndUnprobedSubmissionFallback) {
    // The domain's own names are closed, so the MX host supplies IMAP. SMTP is then sought on
    // smtp.example.test at 465 and 587, and next on the IMAP host at 465, before falling back.
    fake.open = {"mx.hoster.test:993"};
    auto s = run({"mx.hoster.test"});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->in_host, "mx.hoster.test");
    EXPECT_EQ(s->out_host, "mx.hoster.test");
    EXPECT_EQ(s->out_port, 587);
    EXPECT_EQ(s->out_sec, Security::StartTls);
    // 587 on the IMAP host is assumed, never probed.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"port imap.example.test:993", "port mail.example.test:993",
                                                  "port mx.hoster.test:993", "port smtp.example.test:465",
                                                  "port smtp.example.test:587", "port mx.hoster.test:465",
                                                  "cert mx.hoster.test:993 direct"}));
}

TEST_F(PortProbing, TrustedCertificateMovesBothHostsOnce) {
    // Nothing answers on smtp.example.test, so SMTP settles on the IMAP host at 465. Both roles
    // now share one server, which is why one certificate can move both.
    fake.open = {"mail.example.test:993", "mail.example.test:465"};
    // Neither name covers mail.example.test. The wildcard can't serve as a host to connect to, so
    // box.hoster.test is the one put to verification.
    fake.certs["mail.example.test:993"] = CertInfo{"FP", {"*.hoster.test", "box.hoster.test"}};
    fake.trusted = {"mail.example.test:993>box.hoster.test"};
    auto s = run();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->in_host, "box.hoster.test");
    EXPECT_EQ(s->out_host, "box.hoster.test");
    EXPECT_EQ(s->out_port, 465);
    EXPECT_EQ(s->source, "port probing; the certificate is issued for box.hoster.test");
    EXPECT_EQ(fake.log.back(), "verify mail.example.test:993>box.hoster.test");  // no SMTP certificate probe
}

TEST_F(PortProbing, UntrustedCertificateOnlyShowsTheName) {
    fake.open = {"imap.example.test:993", "imap.example.test:465"};
    // The name is plain but has no entry in trusted, so verification fails: both hosts stay as
    // they were and the name appears only in the source text.
    fake.certs["imap.example.test:993"] = CertInfo{"FP", {"mail.other.test"}};
    auto s = run();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->in_host, "imap.example.test");
    EXPECT_EQ(s->out_host, "imap.example.test");
    EXPECT_EQ(s->source, "port probing; the certificate is issued for mail.other.test");

    set_english(false);
    fake.log.clear();
    s = run();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->source, "проба на портовете; сертификатът е издаден за mail.other.test");
}

TEST_F(PortProbing, CertificatesThatChangeNothing) {
    fake.open = {"imap.example.test:993", "smtp.example.test:465"};
    // None of these lists offers a usable replacement: a wildcard, a name without a dot, a
    // wildcard with an empty name, and no names at all. The hosts and the label must then stay as
    // they are.
    const std::vector<std::string> no_plain_name[] = {{"*.example.test"}, {"localhost"}, {"*.other.test", ""}, {}};
    for (const auto &names : no_plain_name) {
        fake.certs["imap.example.test:993"] = CertInfo{"FP", names};
        auto s = run();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->in_host, "imap.example.test");
        EXPECT_EQ(s->source, "port probing");
    }
    // A certificate that covers the host is not questioned.
    fake.certs["imap.example.test:993"] = CertInfo{"FP", {"other.test", "IMAP.example.test"}};
    // Leaves only the next run in the log. The certificate lists other.test first, but
    // IMAP.example.test covers the host despite its letter case, so no verification is attempted.
    fake.log.clear();
    auto s = run();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->source, "port probing");
    for (const auto &line : fake.log) EXPECT_FALSE(line.starts_with("verify")) << line;
}

TEST_F(PortProbing, SmtpHostMovesAloneWithoutChangingTheLabel) {
    fake.open = {"imap.example.test:993", "smtp.example.test:465"};
    // SMTP has its own host here, so its certificate is read separately and can move only
    // out_host; the IMAP host has no scripted certificate.
    fake.certs["smtp.example.test:465"] = CertInfo{"FP", {"smtp.hoster.test"}};
    fake.trusted = {"smtp.example.test:465>smtp.hoster.test"};
    auto s = run();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->in_host, "imap.example.test");
    EXPECT_EQ(s->out_host, "smtp.hoster.test");
    EXPECT_EQ(s->source, "port probing");

    // The same certificate without trust leaves the probed SMTP host in place, so verification
    // decides the move, not the name alone.
    fake.trusted.clear();
    s = run();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->out_host, "smtp.example.test");
}

TEST_F(PortProbing, Pop3AlwaysNamesTheSmtpHostOfTheDomain) {
    // No 993 candidate is open, so the search reaches pop.example.test:995. SMTP is probed only at
    // 465 on the domain's smtp host; when that is closed, 587 with StartTls is assumed without a
    // probe.
    fake.open = {"pop.example.test:995"};
    auto s = run();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->pop3);
    EXPECT_EQ(s->in_host, "pop.example.test");
    EXPECT_EQ(s->in_port, 995);
    EXPECT_EQ(s->out_host, "smtp.example.test");
    EXPECT_EQ(s->out_port, 587);
    EXPECT_EQ(s->out_sec, Security::StartTls);
    EXPECT_EQ(s->source, "port probing (POP3)");
    // The final entry is 465, which shows that the 587 in the result was never tested.
    EXPECT_EQ(fake.log.back(), "port smtp.example.test:465");

    fake.open.insert("smtp.example.test:465");
    s = run();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->out_port, 465);
    EXPECT_EQ(s->out_sec, Security::Tls);
    // The log still holds both runs, with 465 closed and then open, so this shows that the POP3
    // path reads no certificate in either case.
    for (const auto &line : fake.log) EXPECT_FALSE(line.starts_with("cert")) << line;

    set_english(false);
    s = run();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->source, "проба на портовете (POP3)");
}

TEST(FirstPlainHost, SkipsWildcardsDotlessAndEmptyNames) {
    // The first three names are passed over for being empty, a wildcard and dotless. b.test is
    // then returned, and c.test shows that the first match wins.
    EXPECT_EQ(first_plain_host(CertInfo{"", {"", "*.a.test", "local", "b.test", "c.test"}}), "b.test");
    // When no name qualifies the answer is nullopt, not an empty string, so callers must check
    // before using it.
    EXPECT_EQ(first_plain_host(CertInfo{"", {"*.a.test", "local"}}), std::nullopt);
}

}  // namespace
}  // namespace corvid
