// The live-server test bed: a private Dovecot (IMAP and POP3, plain with
// STARTTLS and implicit TLS, Maildir with special-use folders, passwd-file
// users) and a private Postfix (submission with STARTTLS, implicit TLS and
// plain, AUTH through Dovecot, DSN, delivery into Dovecot over LMTP), both
// on free loopback ports under a temporary folder, with certificates from a
// test CA that only this test process trusts. Everything stops when the
// object goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "store/accounts.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace corvid::test {

// The mail domain of the test servers.
inline constexpr const char *kTestDomain = "corvid.test";

class MailServers {
public:
    // Starts Dovecot, and Postfix too when `with_smtp` is set.
    explicit MailServers(bool with_smtp = true);
    ~MailServers();
    MailServers(const MailServers &) = delete;
    MailServers &operator=(const MailServers &) = delete;

    // False (with the reason in error()) when a server could not be started.
    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    bool has_smtp() const { return smtp_started_; }

    // Adds or replaces a mail user "login@corvid.test" (no ':' or line breaks).
    void add_user(const std::string &login, const std::string &password);
    // An account of a user on these servers; host 127.0.0.1 and the ports
    // that match the kind and the security modes.
    Account account(const std::string &login, const std::string &password, AccountKind kind,
                    Security in_sec, Security out_sec) const;

    // Runs doveadm against this Dovecot; its exit status (output in `out`).
    int doveadm(const std::string &args, std::string *out = nullptr) const;
    // How many SMTP connections Postfix has accepted so far.
    int smtp_connections() const;
    std::string dovecot_log() const;
    std::string postfix_log() const;

    const std::filesystem::path &root() const { return dir_.path(); }
    const std::filesystem::path &ca_cert() const { return ca_cert_; }
    const CertFiles &server_cert() const { return server_; }

    uint16_t imap_port = 0, imaps_port = 0, pop3_port = 0, pop3s_port = 0;
    uint16_t lmtp_port = 0, auth_port = 0;
    uint16_t submission_port = 0, submissions_port = 0, smtp_plain_port = 0;

private:
    bool start_dovecot();
    bool start_postfix();
    void stop();

    TempDir dir_;
    std::filesystem::path ca_cert_;
    CertFiles server_;
    ChildProcess dovecot_;
    ChildProcess postfix_;
    bool smtp_started_ = false;
    std::string error_;
};

}  // namespace corvid::test
