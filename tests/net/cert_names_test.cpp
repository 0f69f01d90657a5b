// Reading certificate names and fingerprints from DER, including truncated input, and matching them to
// host names.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>

#include "net/cert.h"
#include "net/connect.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace corvid {
namespace {

using test::make_self_signed;
using test::read_file;

TEST(CertNames, TableOverCertificatesMadeByOpenssl) {
    test::TempDir dir;
    struct Case {
        std::string subject, addext;
        std::vector<std::string> names;
    } cases[] = {
        {"/CN=ignored.test", "subjectAltName=DNS:mail.example.com,DNS:imap.example.com",
         {"mail.example.com", "imap.example.com"}},
        {"/CN=fallback.test", "subjectAltName=IP:127.0.0.1,IP:::1", {"fallback.test"}},
        {"/CN=crit.test", "subjectAltName=critical,DNS:a.test,email:x@a.test,DNS:b.test", {"a.test", "b.test"}},
        {"/CN=*.wild.test", "", {"*.wild.test"}},
        {"/O=No Name", "", {}},
        {"/CN=\xD0\xBF\xD0\xBE\xD1\x89\xD0\xB0.test", "", {"\xD0\xBF\xD0\xBE\xD1\x89\xD0\xB0.test"}},
    };
    int i = 0;
    for (const auto &c : cases) {
        const std::string name = fmt::format("c{}", i++);
        auto files = make_self_signed(dir.path(), name, c.subject, c.addext);
        ASSERT_FALSE(files.der.empty()) << c.subject;
        const std::string der = read_file(files.der);
        EXPECT_EQ(read_cert_dns_names(der), c.names) << c.subject << " " << c.addext;
        const std::string fp = format_cert_fingerprint(der);
        EXPECT_EQ(fp, test::openssl_fingerprint(files.cert));
        EXPECT_EQ(fp.size(), 64u);
        EXPECT_EQ(fp.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
}

// Every prefix of a real certificate is read from a buffer of exactly that
// size, so AddressSanitizer sees any read past its end.
TEST(CertNames, TruncatedDerNeverReadsPastTheEnd) {
    test::TempDir dir;
    auto files = make_self_signed(dir.path(), "t", "/CN=cut.test",
                                  "subjectAltName=DNS:one.test,DNS:two.test,IP:10.0.0.1");
    const std::string der = read_file(files.der);
    ASSERT_GT(der.size(), 100u);
    for (size_t n = 0; n <= der.size(); ++n) {
        std::unique_ptr<char[]> exact(new char[n ? n : 1]);
        std::copy_n(der.data(), n, exact.get());
        const auto names = read_cert_dns_names(std::string_view(exact.get(), n));
        // Only whole values are ever taken: a value cut short ends the walk.
        for (const auto &name : names)
            EXPECT_TRUE(name == "one.test" || name == "two.test" || name == "cut.test") << n << ": " << name;
    }
    EXPECT_EQ(read_cert_dns_names(der), (std::vector<std::string>{"one.test", "two.test"}));
}

TEST(CertNames, HandMadeByteStrings) {
    using namespace std::string_literals;
    struct Case {
        std::string der;
        std::vector<std::string> names;
    } cases[] = {
        // subjectAltName, OCTET STRING with a long-form length, SEQUENCE, one dNSName.
        {"\x06\x03\x55\x1D\x11\x04\x81\x07\x30\x05\x82\x03"s "a.b", {"a.b"}},
        // A dNSName whose length runs past the data ends the walk; the CN is used.
        {"\x06\x03\x55\x04\x03\x0C\x02" "cn" "\x06\x03\x55\x1D\x11\x04\x05\x30\x05\x82\x09" "ab"s, {"cn"}},
        // Invalid UTF-8 in a name becomes U+FFFD.
        {"\x06\x03\x55\x1D\x11\x04\x05\x30\x05\x82\x03" "a\xFF" "b"s, {"a\xEF\xBF\xBD" "b"}},
        // A bad length form (0x85) in the SEQUENCE: fall back, no CN: nothing.
        {"\x06\x03\x55\x1D\x11\x04\x05\x30\x85\x82\x01" "a"s, {}},
        // Only the last common name counts.
        {"\x06\x03\x55\x04\x03\x13\x01" "x" "\x06\x03\x55\x04\x03\x13\x01" "y"s, {"y"}},
        {"\x06\x03\x55\x04\x03"s, {}},
        {"", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(read_cert_dns_names(c.der), c.names);
}

TEST(CertNames, ReadDerLength) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        std::optional<size_t> len;
        size_t pos_after;
    } cases[] = {
        {"\x05"s, 5, 1},
        {"\x7F"s, 127, 1},
        {"\x81\x80"s, 128, 2},
        {"\x82\x01\x00"s, 256, 3},
        {"\x84\xFF\xFF\xFF\xFF"s, 0xFFFFFFFFu, 5},
        {"\x80"s, std::nullopt, 1},
        {"\x85\x01\x01\x01\x01\x01"s, std::nullopt, 1},
        {"\x82\x01"s, std::nullopt, 1},
        {""s, std::nullopt, 0},
    };
    for (const auto &c : cases) {
        size_t pos = 0;
        EXPECT_EQ(read_der_length(c.bytes, pos), c.len);
        if (c.len) {
            EXPECT_EQ(pos, c.pos_after);
        }
    }
}

TEST(CertNames, HostMatching) {
    struct Case {
        std::vector<std::string> names;
        std::string host;
        bool match;
    } cases[] = {
        {{"mail.example.com"}, "mail.example.com", true},
        {{"mail.example.com"}, "MAIL.Example.COM", true},
        {{"*.example.com"}, "imap.example.com", true},
        {{"*.EXAMPLE.com"}, "Imap.example.COM", true},
        {{"*.example.com"}, "example.com", false},
        {{"*.example.com"}, ".example.com", false},
        {{"*.example.com"}, "a.b.example.com", false},
        {{"other.test", "*.example.com"}, "x.example.com", true},
        {{}, "example.com", false},
        {{"*."}, "a.", true},
        {{"\xD0\x9F\xD0\x9E\xD0\xA9\xD0\x90.test"}, "\xD0\xBF\xD0\xBE\xD1\x89\xD0\xB0.test", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cert_matches_host(CertInfo{"", c.names}, c.host), c.match) << c.host;
    }
}

}  // namespace
}  // namespace corvid
