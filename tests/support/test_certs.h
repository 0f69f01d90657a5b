// Certificates made at test time with the openssl tool: a test CA that only
// the tests trust, server certificates it signs, and self-signed ones.
#pragma once

#include <filesystem>
#include <string>

namespace corvid::test {

// Key and certificate files of one certificate.
struct CertFiles {
    std::filesystem::path cert;  // PEM
    std::filesystem::path key;   // PEM
    std::filesystem::path der;   // the certificate in DER
};

// Makes a self-signed certificate named `name` in `dir` with the subject
// `subject` ("/CN=...") and, when not empty, the extension `addext`
// ("subjectAltName=DNS:a,IP:127.0.0.1"). Empty paths on failure.
CertFiles make_self_signed(const std::filesystem::path &dir, const std::string &name,
                           const std::string &subject, const std::string &addext);

// The SHA-256 fingerprint as the openssl tool prints it, colons removed.
std::string openssl_fingerprint(const std::filesystem::path &cert_pem);

class TestCa {
public:
    // Makes the CA's key and certificate in `dir`.
    explicit TestCa(std::filesystem::path dir);
    bool ok() const { return ok_; }
    const std::filesystem::path &cert() const { return cert_; }
    // A server certificate signed by the CA, with subject CN `cn` and the
    // subjectAltName `san` ("DNS:localhost,IP:127.0.0.1").
    CertFiles issue(const std::string &name, const std::string &cn, const std::string &san);

private:
    std::filesystem::path dir_, cert_, key_;
    bool ok_ = false;
};

// Makes the test process trust `ca_file` instead of the system's store
// (OpenSSL reads SSL_CERT_FILE whenever a context loads the default paths).
void trust_only(const std::filesystem::path &ca_file);

}  // namespace corvid::test
