// The discovery procedure's order of sources and its texts, over scripted
// sources (the live test runs it against real servers in a namespace).
#include <gtest/gtest.h>

#include <map>

#include "autoconfig/discovery.h"
#include "base/text.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

struct FakeSources {
    std::map<std::string, std::string> documents;  // url -> body
    std::vector<std::string> mx;
    std::optional<ServerSettings> probed;
    std::string client_error;
    std::vector<std::string> log;
};

// The request is logged before the lookup, so a miss leaves a trace too. A URL absent from the map
// gives nullopt, which makes discovery go on to its next source. The string is taken by value
// because the coroutine frame must own it after the calling lambda has returned.
asio::awaitable<std::optional<std::string>> fake_fetch(FakeSources *f, std::string url) {
    f->log.push_back("get " + url);
    auto it = f->documents.find(url);
    if (it == f->documents.end()) co_return std::nullopt;
    co_return it->second;
}

asio::awaitable<std::vector<std::string>> fake_mx(FakeSources *f, std::string domain) {
    f->log.push_back("mx " + domain);
    co_return f->mx;
}

asio::awaitable<std::optional<ServerSettings>> fake_probe(FakeSources *f, std::string address, std::string domain,
                                                          std::vector<std::string> mx) {
    // Builds one line from the address, the domain and every MX host in the order received, so a
    // single comparison checks all three arguments. With no MX hosts the line ends at the domain.
    std::string line = "probe " + address + " " + domain;
    for (const auto &m : mx) line += " " + m;
    f->log.push_back(line);
    co_return f->probed;
}

// Futures need a default-constructible value; Result has none.
asio::awaitable<std::optional<Result<ServerSettings>>> discover_boxed(const DiscoveryNet &net, std::string address) {
    // The coroutine keeps only a reference to net, so the caller must hold it until the result is
    // there, as run() does with its local.
    co_return co_await discover_server_settings_with(net, std::move(address));
}

// The callbacks capture a pointer to f, not a copy: documents set later are still seen and log
// entries land where the test reads them. f must outlive the returned object.
DiscoveryNet net_of(FakeSources &f) {
    DiscoveryNet net;
    net.make_fetch = [p = &f]() -> Result<DiscoveryNet::Fetch> {
        // Logged ahead of the error check, so a client that fails to be made still counts as one
        // attempt. An empty client_error means success.
        p->log.push_back("client");
        if (!p->client_error.empty()) return fail(p->client_error);
        return DiscoveryNet::Fetch([p](std::string url) { return fake_fetch(p, std::move(url)); });
    };
    net.lookup_mx = [p = &f](std::string d) { return fake_mx(p, std::move(d)); };
    net.probe_ports = [p = &f](std::string a, std::string d, std::vector<std::string> mx) {
        return fake_probe(p, std::move(a), std::move(d), std::move(mx));
    };
    return net;
}

const std::string kAutoconfig =
    "https://autoconfig.example.test/mail/config-v1.1.xml?emailaddress=Ann%40Example.Test";
const std::string kWellKnown =
    "https://example.test/.well-known/autoconfig/mail/config-v1.1.xml?emailaddress=Ann%40Example.Test";
const std::string kIspdb = "https://autoconfig.thunderbird.net/v1.1/example.test";

class Discovery : public ::testing::Test {
protected:
    // The language switch lives outside the fixture, so it is set before each test and put back
    // afterwards. A test that switches it halfway therefore can't affect the next one.
    void SetUp() override { set_english(true); }
    void TearDown() override { set_english(false); }

    Result<ServerSettings> run(const std::string &address) {
        DiscoveryNet net = net_of(fake);
        // The star unwraps the optional added by discover_boxed; the Result inside may still hold
        // an error.
        return *rt.block_on(discover_boxed(net, address));
    }
    static std::string doc(const std::string &name) {
        return test::read_file(test::test_data("autoconfig/" + name));
    }

    Runtime rt;
    FakeSources fake;
};

TEST_F(Discovery, InvalidAddressesNeverReachTheNetwork) {
    // The cases cover a missing at sign, blank input, an empty domain and domains with a leading
    // dot or with characters that would alter a URL built from them. "a@b@" fails because the part
    // after the last at sign is empty.
    for (const char *bad : {"a@", "abc", "", "   ", "a@b@", "a@exa mple.test", "a@example.test/x", "a@ex:ample.test",
                            "a@example.test?q", "a@.example.test"}) {
        auto r = run(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error(), "Invalid email address") << bad;
    }
    set_english(false);
    EXPECT_EQ(run("a@").error(), "Невалиден имейл адрес");
    // Covers all eleven runs above: not even "client" was logged, so the address is checked before
    // a client is made.
    EXPECT_TRUE(fake.log.empty());
}

TEST_F(Discovery, BuiltInDomainNeedsNoNetwork) {
    // Making a client would now fail the run, so success shows that the built-in table answers
    // first.
    fake.client_error = "must not be asked";
    // Surrounding blanks are trimmed and the domain lower-cased before the lookup, which itself
    // matches only lower-case names.
    auto r = run("  Ann.Lee@GMail.COM \t");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->in_host, "imap.gmail.com");
    EXPECT_EQ(r->source, "Corvid");
    EXPECT_TRUE(fake.log.empty());
}

TEST_F(Discovery, DocumentsInOrderUntilOneIsComplete) {
    // The first document has no SMTP server, so the next source is asked.
    fake.documents[kAutoconfig] = doc("imap-without-smtp.xml");
    fake.documents[kWellKnown] = doc("pop3-then-imap.xml");
    auto r = run(" Ann@Example.Test ");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->source, "Autoconfig (.well-known)");
    EXPECT_EQ(r->in_host, "imap.example.test");
    EXPECT_EQ(r->username, "Ann");
    // One client serves both requests, and the complete second document ends the search before the
    // ISPDB or MX lookup.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"client", "get " + kAutoconfig, "get " + kWellKnown}));
}

TEST_F(Discovery, IspdbForTheDomain) {
    fake.documents[kIspdb] = doc("pop3-then-imap.xml");
    auto r = run("Ann@Example.Test");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->source, "Mozilla ISPDB");
}

TEST_F(Discovery, MxHostLeadsToItsDomainsDatabaseEntry) {
    // The database is asked for hoster.test, cut from mx1.mail.hoster.test, while the source label
    // keeps the full MX name.
    fake.mx = {"mx1.mail.hoster.test", "mx0.other.test"};
    fake.documents["https://autoconfig.thunderbird.net/v1.1/hoster.test"] = doc("pop3-then-imap.xml");
    auto r = run("Ann@Example.Test");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->source, "MX mx1.mail.hoster.test → ISPDB");
    EXPECT_EQ(fake.log, (std::vector<std::string>{"client", "get " + kAutoconfig, "get " + kWellKnown,
                                                  "get " + kIspdb, "mx example.test",
                                                  "get https://autoconfig.thunderbird.net/v1.1/hoster.test"}));
}

TEST_F(Discovery, UnusableMxDatabaseEntryLeadsToProbingWithTheMxHosts) {
    fake.mx = {"mx1.mail.hoster.test", "mx0.other.test"};
    fake.documents["https://autoconfig.thunderbird.net/v1.1/hoster.test"] = doc("imap-without-smtp.xml");
    auto r = run("Ann@Example.Test");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Settings not found — enter them manually.");
    // Guards the index below: size() is unsigned, so subtracting 2 from a shorter log would wrap
    // around.
    ASSERT_GE(fake.log.size(), 2u);
    EXPECT_EQ(fake.log[fake.log.size() - 2], "get https://autoconfig.thunderbird.net/v1.1/hoster.test");
    // The domain of the second MX host gets no database request, yet both hosts are handed to
    // probing in their original order.
    EXPECT_EQ(fake.log.back(), "probe Ann@Example.Test example.test mx1.mail.hoster.test mx0.other.test");
}

TEST_F(Discovery, MxHints) {
    fake.mx = {"ASPMX.L.GOOGLE.COM"};
    auto r = run("Ann@Example.Test");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->source, "MX → Google Workspace");
    // A recognised MX host settles the search at once, in any letter case, with no further
    // document request or probe.
    EXPECT_EQ(fake.log.back(), "mx example.test");
}

TEST_F(Discovery, MxOfTheDomainItselfGoesStraightToProbing) {
    fake.mx = {"mail.example.test", "backup.example.test"};
    ServerSettings probed;
    probed.in_host = "imap.example.test";
    probed.source = "port probing";
    fake.probed = probed;
    // The last at sign splits the address, so the domain is example.test and the probe still
    // receives the address unchanged.
    auto r = run("Ann@Mail.Example.Test@Example.Test");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->source, "port probing");
    EXPECT_EQ(fake.log.back(), "probe Ann@Mail.Example.Test@Example.Test example.test mail.example.test backup.example.test");
    // Both MX hosts lie in example.test, whose database entry was already tried, so no request
    // stands between the MX lookup and the probe.
    EXPECT_EQ(fake.log[fake.log.size() - 2], "mx example.test");
}

TEST_F(Discovery, NothingFound) {
    auto r = run("Ann@Example.Test");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Settings not found — enter them manually.");
    EXPECT_EQ(fake.log.back(), "probe Ann@Example.Test example.test");
    set_english(false);
    EXPECT_EQ(run("a@example.test").error(), "Настройките не бяха открити — въведи ги ръчно.");
}

TEST_F(Discovery, ClientThatCannotBeMadeEndsDiscovery) {
    fake.client_error = "Failed initialization";
    auto r = run("a@example.test");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed initialization");
    // Without a client the error is returned as it is; the MX lookup and port probing are not
    // tried as a fallback.
    EXPECT_EQ(fake.log, std::vector<std::string>{"client"});
}

TEST_F(Discovery, AtSignFirstIsAccepted) {
    auto r = run("@example.test");
    EXPECT_EQ(r.error(), "Settings not found — enter them manually.");
    // An empty local part passes, since discovery needs only the domain. Index 0 holds "client",
    // so the first request is at 1.
    EXPECT_EQ(fake.log[1], "get https://autoconfig.example.test/mail/config-v1.1.xml?emailaddress=%40example.test");
}

}  // namespace
}  // namespace corvid
