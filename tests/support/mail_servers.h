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
#include <vector>

#include "store/accounts.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace corvid::test {

// The mail domain of the test servers.
inline constexpr const char *kTestDomain = "corvid.test";

// How a Dovecot differs from the usual one, for tests of servers that lack
// what the usual one has. Both may be set.
struct DovecotVariant {
    // Advertises neither MOVE, UIDPLUS nor IDLE (before or after login).
    bool limited = false;
    // "." as hierarchy separator and every mailbox but INBOX under "INBOX.".
    bool dotted = false;
};

class MailServers {
public:
    // Starts Dovecot, and Postfix too when `with_smtp` is set.
    explicit MailServers(bool with_smtp = true, DovecotVariant variant = {});
    ~MailServers();
    MailServers(const MailServers &) = delete;
    MailServers &operator=(const MailServers &) = delete;

    // False (with the reason in error()) when a server could not be started.
    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    bool has_smtp() const { return smtp_started_; }

    // Adds or replaces a mail user "login@corvid.test" (no ':' or line breaks)
    // and waits (up to 3 s) until Dovecot takes the new password.
    void add_user(const std::string &login, const std::string &password);
    // An account of a user on these servers; host 127.0.0.1 and the ports
    // that match the kind and the security modes.
    Account account(const std::string &login, const std::string &password, AccountKind kind,
                    Security in_sec, Security out_sec) const;

    // Stores a raw message straight into a user's mailbox (doveadm save).
    bool save_message(const std::string &login, const std::string &mailbox, const std::string &raw) const;
    // Submits a raw message to Postfix for `recipient` (its sendmail command).
    bool submit_message(const std::string &recipient, const std::string &raw) const;
    // Runs doveadm against this Dovecot; its exit status (output in `out`).
    int doveadm(const std::string &args, std::string *out = nullptr) const;

    // The server's name of a folder given "/"-separated and without prefix
    // ("Sent", "Archive/2024"), as this variant shows it ("INBOX.Sent",
    // "INBOX.Archive.2024"); "INBOX" stays as it is.
    std::string mailbox(const std::string &name) const;
    char separator() const { return variant_.dotted ? '.' : '/'; }

    // Changes made on the server side, as another client would make them;
    // each gives true on success. Mailbox names are the server's own (see
    // mailbox()), flags IMAP flags ("\\Seen", "$Label1").
    bool add_flags(const std::string &login, const std::string &mailbox, uint32_t uid, const std::string &flags) const;
    bool remove_flags(const std::string &login, const std::string &mailbox, uint32_t uid,
                      const std::string &flags) const;
    bool expunge(const std::string &login, const std::string &mailbox, uint32_t uid) const;
    bool move_message(const std::string &login, const std::string &from, uint32_t uid, const std::string &to) const;
    bool create_mailbox(const std::string &login, const std::string &mailbox) const;
    bool delete_mailbox(const std::string &login, const std::string &mailbox) const;
    bool rename_mailbox(const std::string &login, const std::string &from, const std::string &to) const;
    // The UIDs of a mailbox's messages in ascending order (empty on failure too).
    std::vector<uint32_t> uids(const std::string &login, const std::string &mailbox) const;
    // The mailbox's UIDVALIDITY; 0 when it can't be read.
    uint32_t uidvalidity(const std::string &login, const std::string &mailbox) const;
    // How many SMTP connections Postfix has logged so far (its log lags a
    // little behind the connections).
    int smtp_connections() const;
    std::string dovecot_log() const;
    std::string postfix_log() const;

    const std::filesystem::path &root() const { return dir_.path(); }
    const std::filesystem::path &ca_cert() const { return ca_cert_; }
    const CertFiles &server_cert() const { return server_; }

    uint16_t imap_port = 0, imaps_port = 0, pop3_port = 0, pop3s_port = 0;
    uint16_t lmtp_port = 0, auth_port = 0;
    uint16_t submission_port = 0, submissions_port = 0, smtp_plain_port = 0;
    // Submission (STARTTLS offered, AUTH also without it) that logs its
    // dialogue, and the same without DSN.
    uint16_t smtp_trace_port = 0, smtp_nodsn_port = 0;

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
    DovecotVariant variant_;
    std::string error_;
};

}  // namespace corvid::test
