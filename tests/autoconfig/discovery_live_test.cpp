// Discovery against real servers: each test runs in a network namespace of
// its own with dnsmasq for A and MX records, an HTTPS server (certificate of
// a test CA) for the autoconfiguration documents, and plain or TLS listeners
// for port probing. Nothing leaves the namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "autoconfig/discovery.h"
#include "autoconfig/port_probe.h"
#include "base/text.h"
#include "platform/dns.h"
#include "support/netns.h"
#include "support/process.h"
#include "support/test_certs.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char *const kDnsRecords = R"(no-resolv
no-hosts
listen-address=127.0.0.1
bind-interfaces
port=53
user=root
group=root
pid-file=
log-queries
local=/test/
local=/thunderbird.net/
host-record=autoconfig.thunderbird.net,127.0.0.2
host-record=autoconfig.docs.test,127.0.0.2
host-record=docs.test,127.0.0.2
host-record=autoconfig.smtpless.test,127.0.0.2
host-record=smtpless.test,127.0.0.2
host-record=autoconfig.notfound.test,127.0.0.2
host-record=notfound.test,127.0.0.2
host-record=autoconfig.nodocs.test,127.0.0.2
host-record=nodocs.test,127.0.0.2
mx-host=nodocs.test,mx1.mail.hoster.test,10
mx-host=nodocs.test,mx0.backup.test,20
mx-host=ties.test,b.ties-mx.test,10
mx-host=ties.test,a.ties-mx.test,10
mx-host=ties.test,c.ties-mx.test,5
host-record=imap.probe.test,127.0.0.20
host-record=smtp.probe.test,127.0.0.21
host-record=imap.selfsigned.test,127.0.0.22
host-record=imap.trusted.test,127.0.0.23
host-record=imap.slow.test,127.0.0.30
host-record=mail.slow.test,127.0.0.30
host-record=pop3.slow.test,127.0.0.30
host-record=pop.slow.test,127.0.0.30
)";

// Futures need a default-constructible value; Result has none.
asio::awaitable<std::optional<Result<ServerSettings>>> discover_boxed(Runtime &rt, std::string address) {
    // The awaited result converts to an engaged optional, so the box is never empty once the
    // coroutine has returned.
    co_return co_await discover_server_settings(rt, std::move(address));
}

// SetUp prepares certificates, documents and servers inside the namespace, and the tests then call
// discovery and compare its answer with what the servers logged. In the Outside role none of this
// exists, which is why each test begins by checking outside_ and returning.
class DiscoveryLive : public ::testing::Test {
protected:
    void SetUp() override {
        const auto role = test::enter_private_netns();
        if (role == test::NetnsRole::Unavailable) GTEST_SKIP() << "network namespaces are not available";
        // Returning from SetUp does not keep gtest from running the test body, whereas GTEST_SKIP
        // does. This flag tells the body to leave as well.
        outside_ = role == test::NetnsRole::Outside;
        if (outside_) return;
        set_english(true);
        // The order matters: the server command lines contain the certificate paths, and the web
        // root should be filled before requests can arrive.
        make_certificates();
        write_documents();
        start_servers();
        // Makes the HTTP client accept the test CA. This concerns the document requests; the trust
        // used in port probing is set separately, in the test that needs it.
        testing_hooks::set_http_ca_file(ca_->cert().string());
    }

    void TearDown() override {
        // These settings belong to the process and not to the fixture. TearDown also runs after a
        // failed ASSERT, so a shortened deadline or the test CA does not stay in force.
        testing_hooks::set_http_ca_file("");
        set_deadline_cap_for_tests(0ms);
        set_english(false);
    }

    void make_certificates() {
        ca_ = std::make_unique<test::TestCa>(dir_.path());
        ASSERT_TRUE(ca_->ok());
        std::string web_names;
        // One server answers for all these names, so a single certificate has to list them all, in
        // the form DNS:first,DNS:second. A name missing here would fail the host check before any
        // document was read.
        for (const char *n : {"autoconfig.thunderbird.net", "autoconfig.docs.test", "docs.test",
                              "autoconfig.smtpless.test", "smtpless.test", "autoconfig.notfound.test", "notfound.test",
                              "autoconfig.nodocs.test", "nodocs.test"}) {
            web_names += (web_names.empty() ? "DNS:" : ",DNS:") + std::string(n);
        }
        web_ = ca_->issue("web", "docs.test", web_names);
        imap_ = ca_->issue("imap", "imap.probe.test", "DNS:imap.probe.test");
        // Issued for mail.trusted.test but presented at imap.trusted.test. The difference is what
        // lets a test see the host move to the name in the certificate.
        trusted_ = ca_->issue("trusted", "mail.trusted.test", "DNS:mail.trusted.test");
        // Names another host too, but without an issuer to vouch for it; its counterpart test
        // expects the host to stay.
        other_ = test::make_self_signed(dir_.path(), "other", "/CN=mail.other.test", "subjectAltName=DNS:mail.other.test");
        // An empty path is the sign that a certificate could not be made.
        for (const auto *f : {&web_, &imap_, &trusted_, &other_}) ASSERT_FALSE(f->cert.empty());
    }

    void put(const std::string &host, const std::string &path, const std::string &body) {
        // The web root has a folder for each host name, which lets one listener give different
        // answers to different names.
        const fs::path p = dir_ / "www" / host / path;
        fs::create_directories(p.parent_path());
        test::write_file(p, body);
    }

    void write_documents() {
        const std::string full = test::read_file(test::test_data("autoconfig/pop3-then-imap.xml"));
        const std::string no_smtp = test::read_file(test::test_data("autoconfig/imap-without-smtp.xml"));
        const std::string config = "mail/config-v1.1.xml";
        const std::string well_known = ".well-known/autoconfig/mail/config-v1.1.xml";
        put("autoconfig.docs.test", config, full);
        // The first source offers a document without an outgoing server and the second a full one,
        // so discovery has to reject the first to get any further.
        put("autoconfig.smtpless.test", config, no_smtp);
        put("smtpless.test", well_known, full);
        // Many sites answer unknown paths with an ordinary page, so a successful response alone
        // must not count as a document.
        put("notfound.test", well_known, "<html><body>Welcome</body></html>");
        put("autoconfig.thunderbird.net", "v1.1/notfound.test", full);
        // There is no entry for nodocs.test itself. Its mail servers lie under hoster.test, so
        // this entry can be reached only by way of the MX record.
        put("autoconfig.thunderbird.net", "v1.1/hoster.test", full);
        // Redirects and sizes for the client's limits.
        put("docs.test", "hop1.redirect", "https://docs.test/hop2");
        put("docs.test", "hop2.redirect", "https://docs.test/hop3");
        put("docs.test", "hop3.redirect", "https://docs.test/" + well_known);
        put("docs.test", "hop0.redirect", "https://docs.test/hop1");
        put("docs.test", "plain.redirect", "http://docs.test/" + well_known);
        put("docs.test", well_known, full);
        // The filling alone is exactly the cap; the two tags add 29 bytes and take the body just
        // over it.
        put("docs.test", "big.xml", "<clientConfig>" + std::string(kMaxAutoconfigBody, ' ') + "</clientConfig>");
    }

    void start_servers() {
        const std::string d = dir_.path().string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before dnsmasq is started to read it.
        std::ofstream(dir_ / "dnsmasq.conf") << kDnsRecords << "log-facility=" << d << "/dns.log\n";
        // Staying in the foreground keeps the server the process that was started here, rather
        // than a daemon that has detached from it.
        dns_ = test::ChildProcess({"dnsmasq", "--keep-in-foreground", "--conf-file=" + d + "/dnsmasq.conf"});
        https_ = test::ChildProcess({test::python3(), std::string(CORVID_TEST_SCRIPTS) + "/autoconfig_https_server.py",
                                     "--root", d + "/www", "--cert", web_.cert.string(), "--key", web_.key.string(),
                                     "--log", d + "/https.log"});
        auto tls = [](const char *where, const test::CertFiles &f) {
            return std::string(where) + ":" + f.cert.string() + ":" + f.key.string();
        };
        listeners_ = test::ChildProcess(
            {test::python3(), std::string(CORVID_TEST_SCRIPTS) + "/tcp_listeners.py", "--listen",
             tls("127.0.0.20:993", imap_), "--listen", "127.0.0.21:587", "--listen", tls("127.0.0.22:993", other_),
             "--listen", tls("127.0.0.23:993", trusted_),
             // Hosts that never answer.
             "--listen", "127.0.0.30:993:stall", "--listen", "127.0.0.30:995:stall"});
        // A started process is not yet a listening one. Without these waits an early test could
        // take a server that is still starting for a closed port or an unknown name.
        ASSERT_TRUE(test::wait_for_address("127.0.0.1", 53, 10s)) << "dnsmasq did not start";
        ASSERT_TRUE(test::wait_for_address("127.0.0.2", 443, 10s)) << "the HTTPS server did not start";
        ASSERT_TRUE(test::wait_for_address("127.0.0.23", 993, 10s)) << "the listeners did not start";
    }

    Result<ServerSettings> discover(const std::string &address) {
        // Runs the coroutine to its end on the calling thread's behalf. The dereference relies on
        // discover_boxed always filling its optional.
        return *rt_.block_on(discover_boxed(rt_, address));
    }

    std::vector<std::string> https_requests() {
        std::vector<std::string> lines;
        std::istringstream in(test::read_file(dir_ / "https.log"));
        // Cuts the user agent off the end of each log line and leaves "host path". A line without
        // it stays whole, since substr with npos takes everything.
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.rfind(" Corvid")));
        return lines;
    }

    std::string dns_log() { return test::read_file(dir_ / "dns.log"); }

    bool outside_ = false;
    // Members are destroyed in reverse order, so the folder declared first goes last, after the
    // servers that read from it and log into it.
    test::TempDir dir_;
    std::unique_ptr<test::TestCa> ca_;
    test::CertFiles web_, imap_, trusted_, other_;
    test::ChildProcess dns_, https_, listeners_;
    Runtime rt_;
};

TEST_F(DiscoveryLive, BuiltInDomainAsksNobody) {
    if (outside_) return;
    // Blanks, a newline and capitals around a known domain must not keep it from matching the
    // built-in entry.
    auto r = discover("  Ann.Lee@GMAIL.COM \n");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->source, "Corvid");
    EXPECT_EQ(r->in_host, "imap.gmail.com");
    // A query made afterwards is the only one the DNS server sees (apart
    // from the servers' own look-ups of this machine's name at start-up).
    lookup_mx("marker.test");
    // The query log is written by another process, so its line may come late; this waits for up to
    // 100 times 20 ms, two seconds.
    for (int i = 0; i < 100 && dns_log().find("marker.test") == std::string::npos; ++i)
        std::this_thread::sleep_for(20ms);
    // The zeroed buffer and the length of one less keep the name terminated even if gethostname
    // has to cut it short.
    char self[256] = {};
    ::gethostname(self, sizeof self - 1);
    std::vector<std::string> queries;
    std::istringstream log(dns_log());
    for (std::string line; std::getline(log, line);) {
        const size_t q = line.find("query[");
        if (q == std::string::npos) continue;
        const std::string name = line.substr(line.find(' ', q) + 1, line.find(" from ") - line.find(' ', q) - 1);
        if (name != self) queries.push_back(name);
    }
    // Looking at what the servers received shows more than the result does: a needless request
    // with the right answer in the end would go unnoticed otherwise.
    EXPECT_EQ(queries, std::vector<std::string>{"marker.test"});
    EXPECT_TRUE(https_requests().empty());
}

TEST_F(DiscoveryLive, AutoconfigHostDocumentPrefersImap) {
    if (outside_) return;
    auto r = discover("Ann+x@Docs.Test");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->source, "Autoconfig");
    EXPECT_FALSE(r->pop3);
    EXPECT_EQ(r->in_host, "imap.example.test");
    EXPECT_EQ(r->out_sec, Security::StartTls);
    // The document asks for the part before the at sign; the plus suffix belongs to it and is
    // kept.
    EXPECT_EQ(r->username, "Ann+x");
    // Comparing the whole log shows that one request was enough. The domain is lower-cased for the
    // host name, while the address in the query keeps its capitals. The user agent is checked here
    // because https_requests cuts it off.
    ASSERT_EQ(test::read_file(dir_ / "https.log"),
              "autoconfig.docs.test /mail/config-v1.1.xml?emailaddress=Ann%2Bx%40Docs.Test Corvid Mail Rivorovorori\n");
}

TEST_F(DiscoveryLive, DocumentWithoutSmtpMovesOn) {
    if (outside_) return;
    auto r = discover("a@smtpless.test");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->source, "Autoconfig (.well-known)");
    // The order of the requests is part of the check: the autoconfig host first, then the
    // well-known path on the domain itself.
    EXPECT_EQ(https_requests(),
              (std::vector<std::string>{
                  "autoconfig.smtpless.test /mail/config-v1.1.xml?emailaddress=a%40smtpless.test",
                  "smtpless.test /.well-known/autoconfig/mail/config-v1.1.xml?emailaddress=a%40smtpless.test"}));
}

TEST_F(DiscoveryLive, NotFoundAndForeignBodiesMoveOn) {
    if (outside_) return;
    auto r = discover("a@notfound.test");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->source, "Mozilla ISPDB");
    // One request for each source: nothing at the autoconfig host, an HTML page at the well-known
    // path, then the entry in the database.
    EXPECT_EQ(https_requests().size(), 3u);
    EXPECT_EQ(https_requests().back(), "autoconfig.thunderbird.net /v1.1/notfound.test");
}

TEST_F(DiscoveryLive, MxLeadsToTheDatabaseEntryOfItsDomain) {
    if (outside_) return;
    auto r = discover("a@nodocs.test");
    ASSERT_TRUE(r.ok()) << r.error();
    // Of the two mail servers the one with preference 10 is used, as lower numbers come first. Its
    // name mx1.mail.hoster.test is shortened to hoster.test for the database.
    EXPECT_EQ(r->source, "MX mx1.mail.hoster.test → ISPDB");
    // The database is asked for the address's own domain before the MX record is used, so a direct
    // entry would win over that of the hosting company.
    EXPECT_EQ(https_requests(),
              (std::vector<std::string>{
                  "autoconfig.nodocs.test /mail/config-v1.1.xml?emailaddress=a%40nodocs.test",
                  "nodocs.test /.well-known/autoconfig/mail/config-v1.1.xml?emailaddress=a%40nodocs.test",
                  "autoconfig.thunderbird.net /v1.1/nodocs.test", "autoconfig.thunderbird.net /v1.1/hoster.test"}));
}

TEST_F(DiscoveryLive, MxLookupOrdersByPreference) {
    if (outside_) return;
    EXPECT_EQ(lookup_mx("nodocs.test"), (std::vector<std::string>{"mx1.mail.hoster.test", "mx0.backup.test"}));
    // Capitals and a final dot name the same domain and must not change the answer.
    EXPECT_EQ(lookup_mx("NoDocs.Test."), (std::vector<std::string>{"mx1.mail.hoster.test", "mx0.backup.test"}));
    const auto ties = lookup_mx("ties.test");
    // Fatal, since the three entries are indexed below.
    ASSERT_EQ(ties.size(), 3u);
    EXPECT_EQ(ties[0], "c.ties-mx.test");
    // Equal preferences keep the answer's order, whichever the server chose.
    std::vector<std::string> rest{ties[1], ties[2]};
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"a.ties-mx.test", "b.ties-mx.test"}));
    // Names in DNS answers end in the root dot. It has to be gone, because the names are used
    // further as host names and is_valid_host_name refuses one with a final dot.
    for (const auto &h : ties) EXPECT_FALSE(h.ends_with("."));
    // A domain without MX records and an empty name both give an empty list rather than an error,
    // so callers have one case to handle.
    EXPECT_TRUE(lookup_mx("nothing.test").empty());
    EXPECT_TRUE(lookup_mx("").empty());
}

TEST_F(DiscoveryLive, PortProbingWithOnlyImapsAndSubmissionOpen) {
    if (outside_) return;
    // There is no autoconfiguration host, no database entry and no MX record for this domain, so
    // every earlier source fails and the ports are tried.
    auto r = discover("Ann@Probe.Test");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->in_host, "imap.probe.test");
    EXPECT_EQ(r->in_port, 993);
    EXPECT_EQ(r->in_sec, Security::Tls);
    EXPECT_FALSE(r->pop3);
    EXPECT_EQ(r->out_host, "smtp.probe.test");
    EXPECT_EQ(r->out_port, 587);
    // The listener on 587 is a plain one; the security comes from the port's usual meaning and not
    // from anything negotiated.
    EXPECT_EQ(r->out_sec, Security::StartTls);
    // No document says what the user name looks like, so the whole address is used as typed.
    EXPECT_EQ(r->username, "Ann@Probe.Test");
    EXPECT_EQ(r->source, "port probing");
}

TEST_F(DiscoveryLive, SelfSignedCertificateForAnotherHostDoesNotMoveTheHost) {
    if (outside_) return;
    auto r = discover("a@selfsigned.test");
    ASSERT_TRUE(r.ok()) << r.error();
    // The name in an untrusted certificate is reported in the source text for the user to see, but
    // it does not decide where the password will be sent.
    EXPECT_EQ(r->in_host, "imap.selfsigned.test");
    // No smtp host exists for this domain, so the incoming host is taken for sending as well, with
    // 587 as the assumed port; the listeners do not offer that port there.
    EXPECT_EQ(r->out_host, "imap.selfsigned.test");
    EXPECT_EQ(r->out_port, 587);
    EXPECT_EQ(r->source, "port probing; the certificate is issued for mail.other.test");
}

TEST_F(DiscoveryLive, TrustedCertificateMovesToItsName) {
    if (outside_) return;
    // The test CA stands in for the system trust store.
    test::trust_only(ca_->cert());
    auto r = discover("a@trusted.test");
    ::unsetenv("SSL_CERT_FILE");
    // Checked after the variable is removed, so that a failing ASSERT cannot leave the test CA
    // trusted for later tests.
    ASSERT_TRUE(r.ok()) << r.error();
    // Both hosts move to the certificate's name, whereas the source text has the same form as for
    // the self-signed one. The hosts are thus what tells the two cases apart.
    EXPECT_EQ(r->in_host, "mail.trusted.test");
    EXPECT_EQ(r->out_host, "mail.trusted.test");
    EXPECT_EQ(r->source, "port probing; the certificate is issued for mail.trusted.test");
}

TEST_F(DiscoveryLive, EverythingClosedEndsWithinTheLimits) {
    if (outside_) return;
    // The bound below is the sum of the limits, 3 times 8 and 2 times 4 seconds, 32 in all. It
    // holds only if the ports within a probing round are tried side by side.
    auto start = std::chrono::steady_clock::now();
    auto r = discover("a@closed.test");
    EXPECT_EQ(r.error(), "Settings not found — enter them manually.");
    // Three document requests of at most 8 s and two port probes of 4 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 32s);

    // Hosts that never answer: every probe ends at its (shortened) limit.
    set_deadline_cap_for_tests(300ms);
    // The clock starts again, so the time of the first search does not count against the second
    // bound. The shortened limit stays in force until TearDown.
    start = std::chrono::steady_clock::now();
    r = discover("a@slow.test");
    EXPECT_EQ(r.error(), "Settings not found — enter them manually.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    // An address with nothing after the at sign is refused with a message of its own and not
    // reported as a search without result.
    EXPECT_EQ(discover("a@").error(), "Invalid email address");
}

TEST_F(DiscoveryLive, PortProbeGivesUpAfterFourSeconds) {
    if (outside_) return;
    // No deadline cap is set here, so the real limit of the probe is measured.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(rt_.block_on(probe_port("imap.slow.test", 993)));
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound matters as much as the upper: a probe that failed at once, say because the
    // listener was missing, would also return false.
    EXPECT_GE(took, 3500ms);
    EXPECT_LT(took, 6s);
    // An unknown name is an ordinary false, the same as a closed port.
    EXPECT_FALSE(rt_.block_on(probe_port("unknown.slow.test", 993)));
    // The counter-check: the same function does report an open port, so the results above are not
    // simply false for everything.
    EXPECT_TRUE(rt_.block_on(probe_port("imap.probe.test", 993)));
}

TEST_F(DiscoveryLive, ClientLimits) {
    if (outside_) return;
    // Created while the test CA is set, so in the table below a refusal comes from the limit under
    // test and not from the certificate.
    auto client = HttpClient::create();
    ASSERT_TRUE(client.ok()) << client.error();
    // The flag says whether a document is expected. A failure of any kind gives an empty optional,
    // so the cases do not tell the reasons apart.
    struct Case {
        const char *url;
        bool document;
    } cases[] = {
        {"https://docs.test/hop1", true},    // three redirects
        {"https://docs.test/hop0", false},   // four
        {"https://docs.test/plain", false},  // to plain http
        {"http://docs.test/.well-known/autoconfig/mail/config-v1.1.xml", false},
        {"https://docs.test/big.xml", false},  // larger than the cap
        {"https://docs.test/missing.xml", false},
        {"https://unknown.test/x", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fetch_autoconfig_document(*client, c.url).has_value(), c.document) << c.url;
    }
    // The test CA is not trusted without the hook.
    testing_hooks::set_http_ca_file("");
    // A new client is needed, as the first was set up while the test CA was in place.
    auto plain_client = HttpClient::create();
    ASSERT_TRUE(plain_client.ok());
    // From hop3 a single redirect leads to a good document, and the three-redirect case above
    // passed through it. Trust is thus the one thing that has changed.
    EXPECT_FALSE(fetch_autoconfig_document(*plain_client, "https://docs.test/hop3").has_value());
}

}  // namespace
}  // namespace corvid
