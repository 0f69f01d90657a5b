// Test certificates made with the openssl command-line tool.
#include "support/test_certs.h"

#include <cctype>
#include <cstdlib>

#include "support/process.h"

namespace corvid::test {

namespace {

// Builds openssl command lines, runs them and hands back the paths of the files they wrote. The
// TestCa constructor writes the key and certificate that issue() signs with, so issue() needs ok()
// to be true. File names come from the given name, so reusing a name in one folder replaces the
// earlier files. Keys are left unencrypted, so no command stops to ask for a passphrase.
const char *kKeyArgs = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

bool to_der(const CertFiles &f) {
    return run_command("openssl x509 -in " + shell_quote(f.cert.string()) + " -outform DER -out " +
                       shell_quote(f.der.string())) == 0;
}

}  // namespace

CertFiles make_self_signed(const std::filesystem::path &dir, const std::string &name,
                           const std::string &subject, const std::string &addext) {
    CertFiles f{dir / (name + ".crt"), dir / (name + ".key"), dir / (name + ".der")};
    std::string cmd = std::string("openssl req -x509 -utf8 ") + kKeyArgs + " -days 30 -keyout " +
                      shell_quote(f.key.string()) + " -out " + shell_quote(f.cert.string()) + " -subj " +
                      shell_quote(subject);
    if (!addext.empty()) cmd += " -addext " + shell_quote(addext);
    // Success requires the DER copy too, so a caller never gets paths when only the PEM files were
    // made.
    if (run_command(cmd) != 0 || !to_der(f)) return {};
    return f;
}

std::string openssl_fingerprint(const std::filesystem::path &cert_pem) {
    std::string out;
    if (run_command("openssl x509 -noout -fingerprint -sha256 -in " + shell_quote(cert_pem.string()), &out) != 0)
        return {};
    const size_t eq = out.find('=');
    if (eq == std::string::npos) return {};
    std::string fp;
    // Keeps the hex digits after the equals sign, so "AB:CD" becomes "ABCD" and the line end goes
    // as well.
    for (char c : out.substr(eq + 1)) {
        if (std::isxdigit(static_cast<unsigned char>(c))) fp += c;
    }
    return fp;
}

TestCa::TestCa(std::filesystem::path dir) : dir_(std::move(dir)) {
    cert_ = dir_ / "test-ca.crt";
    key_ = dir_ / "test-ca.key";
    ok_ = run_command(std::string("openssl req -x509 ") + kKeyArgs + " -days 30 -keyout " +
                      shell_quote(key_.string()) + " -out " + shell_quote(cert_.string()) +
                      " -subj '/CN=Corvid Test CA' -addext 'basicConstraints=critical,CA:TRUE'"
                      " -addext 'keyUsage=critical,keyCertSign,cRLSign'") == 0;
}

// Works in two steps: a new key with a signing request, then the CA's signature over that request.
// The .csr file stays in the folder.
CertFiles TestCa::issue(const std::string &name, const std::string &cn, const std::string &san) {
    CertFiles f{dir_ / (name + ".crt"), dir_ / (name + ".key"), dir_ / (name + ".der")};
    const auto csr = dir_ / (name + ".csr");
    std::string cmd = std::string("openssl req -new ") + kKeyArgs + " -keyout " + shell_quote(f.key.string()) +
                      " -out " + shell_quote(csr.string()) + " -subj " + shell_quote("/CN=" + cn) +
                      " -addext " + shell_quote("subjectAltName=" + san);
    if (run_command(cmd) != 0) return {};
    // Signing a request drops its extensions unless they are copied, and the certificate would
    // then lack its subjectAltName. The serial file is created when it does not exist yet.
    cmd = "openssl x509 -req -days 30 -in " + shell_quote(csr.string()) + " -CA " + shell_quote(cert_.string()) +
          " -CAkey " + shell_quote(key_.string()) + " -CAcreateserial -copy_extensions copy -out " +
          shell_quote(f.cert.string());
    if (run_command(cmd) != 0 || !to_der(f)) return {};
    return f;
}

// Changes the environment of the whole process and replaces an earlier value, so it has to run
// before the TLS context in question loads its default paths.
void trust_only(const std::filesystem::path &ca_file) { ::setenv("SSL_CERT_FILE", ca_file.c_str(), 1); }

}  // namespace corvid::test
