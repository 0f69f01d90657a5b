// Accounts as records: reading rows, loading, saving, the local account,
// deleting an account's data and recording the outcome of a sync pass.
// Passwords are sealed (platform/seal.h) before they reach the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "store/sqlite.h"

namespace corvid {

enum class AccountKind { Imap, Pop3, Local };
enum class Security { Tls, StartTls, None };

// "local" -> Local, "pop3" -> Pop3, anything else -> Imap (exact bytes).
AccountKind account_kind_from_text(std::string_view text);
// "none" -> None, "starttls" -> StartTls, anything else -> Tls (exact bytes).
Security security_from_text(std::string_view text);
const char *account_kind_text(AccountKind kind);
const char *security_text(Security sec);

// One row of `accounts`. The password is held unsealed in memory only.
struct Account {
    int64_t id = 0;
    std::string name;
    std::string email;
    std::string display_name;
    AccountKind kind = AccountKind::Imap;
    std::string in_host;
    uint16_t in_port = 0;
    Security in_sec = Security::Tls;
    std::string out_host;
    uint16_t out_port = 0;
    Security out_sec = Security::Tls;
    std::string username;
    std::string password;
    uint32_t interval_min = 0;
    bool enabled = false;
    std::string signature;
    bool pop_keep = false;
    bool sent_copy = false;
    int64_t last_sync = 0;
    std::string last_error;
    std::string cert_pin;

    // The login name: `username`, or `email` when that is empty.
    const std::string &login() const { return username.empty() ? email : username; }
};

// Seals a password for the current user; empty input gives empty output.
// Fails when sealing is not possible (no key could be made or read).
Result<std::string> seal_secret(std::string_view password);
// Unseals; empty input gives empty bytes; none when unsealing fails.
std::optional<std::string> unseal_secret(std::string_view sealed);
// The password of a `secret` column value: empty for NULL, a failure or
// bytes that are not valid UTF-8.
std::string unseal_account_password(const std::optional<std::string> &sealed);

// Reads one row of "SELECT * FROM accounts" (columns looked up by name).
Result<Account> account_from_row(const Statement &row, bool with_password);
std::optional<Account> load_account(const DbLock &db, int64_t id);
// The account without its password (empty), and the password still
// sealed as stored (none when it has none), for a caller that unseals it
// later or on another thread.
std::optional<std::pair<Account, std::optional<std::string>>> load_account_sealed(const DbLock &db, int64_t id);
std::vector<Account> list_accounts(const DbLock &db, bool with_password);
// Inserts (id 0) or updates an account; the account's id, or an error when
// the row could not be written or the password could not be sealed (the
// stored secret then stays as it was).
Result<int64_t> save_account(const DbLock &db, const Account &account);
// The id of the local account, created on first use; the store's error when
// it can be neither read nor made.
Result<int64_t> ensure_local_account(const DbLock &db);
// Removes the account and everything it owns in one transaction; on failure
// nothing is removed.
Result<void> delete_account_data(const DbLock &db, int64_t account_id);
// Records a sync pass: an empty error stores the time as last_sync and clears
// last_error; otherwise the error, without its certificate detail.
void set_account_sync_result(const DbLock &db, int64_t account_id, std::string_view error);

}  // namespace corvid
