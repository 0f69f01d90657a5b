/*
 * Runs the account store against a real SQLite file in a temporary directory: rows are written
 * through save_account, altered with raw SQL where a case needs it, and read back through
 * load_account, list_accounts or a direct query. The direct queries matter because a fault shared
 * by writer and reader would cancel out in a round trip. Passwords also depend on the seal key
 * file, which some tests remove or displace, so the order of saving, moving the key and loading is
 * part of those tests. A derived fixture adds rows in the tables an account owns, to check that
 * deletion is complete and atomic.
 */
#include "store/accounts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/cert_detail.h"
#include "base/text.h"
#include "base/time.h"
#include "platform/data_dir.h"
#include "platform/seal.h"
#include "store/schema.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;

// Leaves id, last_sync and last_error at their defaults, so saving the result inserts a new row.
// The two flags pop_keep and sent_copy get opposite values, which makes a mix-up between them show
// in a round trip. Passing an empty password yields an account whose secret is stored as NULL.
Account sample(std::string name, std::string password = "pw") {
    Account a;
    a.name = std::move(name);
    a.email = "ana@example.org";
    a.display_name = "Ana";
    a.kind = AccountKind::Imap;
    a.in_host = "imap.example.org";
    a.in_port = 993;
    a.in_sec = Security::Tls;
    a.out_host = "smtp.example.org";
    a.out_port = 587;
    a.out_sec = Security::StartTls;
    a.username = "ana";
    a.password = std::move(password);
    a.interval_min = 7;
    a.enabled = true;
    a.signature = "-- \nAna";
    a.pop_keep = true;
    a.sent_copy = false;
    a.cert_pin = "AB CD";
    return a;
}

// Each test gets its own instance, and with it a fresh directory and database, so row counts can
// be exact and an UPDATE without WHERE touches just the rows that test made.
class Accounts : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = open_store((dir_ / "mail.db").string());
        ASSERT_TRUE(c.ok()) << c.error();
        conn_ = std::move(c).value();
    }
    // The language is a setting outside the fixture, so a test that switches to English would
    // otherwise pass it on to the tests that run after it in the same process.
    void TearDown() override { set_english(false); }
    DbLock db() { return DbLock::unshared(conn_); }
    // A query that yields no value becomes -1, which no COUNT can return, so a failed query is not
    // mistaken for zero rows.
    int64_t count(const std::string &sql) { return query_int(db(), sql).value_or(-1); }
    // A failing ASSERT inside this helper returns from the helper alone; the test is marked as
    // failed but carries on with its next statement.
    void exec(const std::string &sql) { ASSERT_TRUE(conn_.exec(sql.c_str()).ok()) << sql << ": " << conn_.error_text(); }

    // Declared before conn_ because members are destroyed in reverse order: the connection goes
    // first, then the directory that holds its database file.
    test::TempDir dir_;
    Connection conn_;
};

// Checks secrecy on disk and a field-by-field round trip in one go, using a password with
// Cyrillic, Latin and Chinese characters so that multi-byte text is covered.
TEST_F(Accounts, PasswordIsStoredSealedAndLoadsBackEqual) {
    const std::string password = "пароля-ß-密码";
    Account a = sample("Work", password);
    auto id = save_account(db(), a);
    ASSERT_TRUE(id.ok()) << id.error();
    a.id = *id;

    EXPECT_EQ(query_text(db(), "SELECT typeof(secret) FROM accounts"), "blob");
    // Both files are searched because in write-ahead mode a committed row can sit in the -wal file
    // before it reaches the main one. The check for non-empty bytes keeps the searches below from
    // passing on nothing.
    std::string bytes = test::read_file(dir_ / "mail.db") + test::read_file(dir_ / "mail.db-wal");
    ASSERT_FALSE(bytes.empty());
    // Parts of the password are searched for as well as the whole, so a fragment left in clear
    // text is also caught.
    for (std::string_view piece : {std::string_view(password), std::string_view("пароля"), std::string_view("密码")})
        EXPECT_EQ(bytes.find(piece), std::string::npos) << piece;
    EXPECT_EQ(test::read_file(data_dir() / "corvidmail.log").find(password), std::string::npos);

    auto loaded = load_account(db(), a.id);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->password, password);
    EXPECT_EQ(loaded->name, a.name);
    EXPECT_EQ(loaded->email, a.email);
    EXPECT_EQ(loaded->display_name, a.display_name);
    EXPECT_EQ(loaded->kind, a.kind);
    EXPECT_EQ(loaded->in_host, a.in_host);
    EXPECT_EQ(loaded->in_port, a.in_port);
    EXPECT_EQ(loaded->in_sec, a.in_sec);
    EXPECT_EQ(loaded->out_host, a.out_host);
    EXPECT_EQ(loaded->out_port, a.out_port);
    EXPECT_EQ(loaded->out_sec, a.out_sec);
    EXPECT_EQ(loaded->username, a.username);
    EXPECT_EQ(loaded->interval_min, a.interval_min);
    EXPECT_EQ(loaded->enabled, a.enabled);
    EXPECT_EQ(loaded->signature, a.signature);
    EXPECT_EQ(loaded->pop_keep, a.pop_keep);
    EXPECT_EQ(loaded->sent_copy, a.sent_copy);
    // sample() does not set the sync fields, so these are the values a new row starts with.
    EXPECT_EQ(loaded->last_sync, 0);
    EXPECT_EQ(loaded->last_error, "");
    EXPECT_EQ(loaded->cert_pin, a.cert_pin);

    // Lists carry passwords only when asked.
    auto without = list_accounts(db(), false);
    ASSERT_EQ(without.size(), 1u);
    EXPECT_EQ(without[0].password, "");
    auto with = list_accounts(db(), true);
    ASSERT_EQ(with.size(), 1u);
    EXPECT_EQ(with[0].password, password);
}

// Losing the key costs the user the password and nothing else: the account still loads with its
// other fields. Loading must not create a replacement key, since a new key could not open secrets
// sealed with the old one.
TEST_F(Accounts, WithoutTheKeyThePasswordLoadsEmptyAndNoKeyIsMade) {
    auto id = save_account(db(), sample("Work", "secret"));
    ASSERT_TRUE(id.ok());
    fs::remove(seal_key_path());

    auto loaded = load_account(db(), *id);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->password, "");
    EXPECT_EQ(loaded->email, "ana@example.org");
    EXPECT_FALSE(fs::exists(seal_key_path()));

    // Sealed bytes that open to something other than UTF-8 read as empty too.
    EXPECT_EQ(unseal_account_password(std::nullopt), "");
    // Sealing has to work here although the key file was removed, so it comes after the check that
    // loading made no key. The byte 0xff cannot occur in UTF-8, so the empty result comes from the
    // text check and not from a failure to open the seal.
    auto raw = seal_bytes("\xff\xfe");
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(unseal_account_password(*raw), "");
    EXPECT_EQ(unseal_account_password(std::string("garbage")), "");
}

TEST_F(Accounts, RowWithAColumnOfTheWrongClassIsLeftOut) {
    // SQLite lets a single row hold a value of another storage class than its column declares, so
    // a plain UPDATE can build these rows. A blob stays a blob in a text column, 'abc' stays text
    // in an integer one and 1.5 stays a real. The username case has the right class, but its byte
    // 0xff is not valid UTF-8.
    struct Case {
        const char *column;
        const char *value;
    } cases[] = {
        {"secret", "'sealed-as-text'"}, {"secret", "42"},         {"name", "x'41'"},
        {"in_port", "'abc'"},           {"last_sync", "1.5"},      {"username", "CAST(x'ff' AS TEXT)"},
        {"kind", "x'696d6170'"},        {"last_error", "x'00'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.column) + "=" + c.value);
        // Starting each round from an empty table leaves exactly one good and one bad row, so a
        // list of size one proves that the bad row was dropped without taking the good one along.
        exec("DELETE FROM accounts");
        auto good = save_account(db(), sample("Good"));
        auto bad = save_account(db(), sample("Bad"));
        ASSERT_TRUE(good.ok() && bad.ok());
        exec("UPDATE accounts SET " + std::string(c.column) + "=" + c.value + " WHERE id=" + std::to_string(*bad));

        EXPECT_FALSE(load_account(db(), *bad).has_value());
        EXPECT_TRUE(load_account(db(), *good).has_value());
        auto list = list_accounts(db(), true);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].id, *good);
    }

    // An unreadable certificate pin list is only an empty one.
    exec("DELETE FROM accounts");
    auto id = save_account(db(), sample("Pinned"));
    ASSERT_TRUE(id.ok());
    exec("UPDATE accounts SET cert_pin=x'00'");
    auto loaded = load_account(db(), *id);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->cert_pin, "");
}

// The table holds its columns in reverse order and has no cert_pin, so reading by position would
// fill the wrong fields, and insisting on the pin column would lose the row.
TEST_F(Accounts, ColumnsAreFoundByNameAndAMissingPinColumnIsEmpty) {
    test::TempDir other;
    // Opened with Connection::open and not open_store, so that the table below is used exactly as
    // created here.
    auto c = Connection::open((other / "old.db").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c->exec("CREATE TABLE accounts(last_error TEXT, sort INTEGER, last_sync INTEGER, sent_copy INTEGER,"
                        " pop_keep INTEGER, signature TEXT, enabled INTEGER, interval_min INTEGER, secret BLOB,"
                        " username TEXT, out_sec TEXT, out_port INTEGER, out_host TEXT, in_sec TEXT, in_port INTEGER,"
                        " in_host TEXT, kind TEXT, display_name TEXT, email TEXT, name TEXT, id INTEGER PRIMARY KEY);"
                        "INSERT INTO accounts VALUES('boom', 0, 99, 1, 0, 'sig', 1, 15, NULL, 'u', 'none', 25,"
                        " 'smtp.x', 'starttls', 143, 'imap.x', 'pop3', 'D', 'e@x', 'N', 5);")
                    .ok());
    auto list = list_accounts(DbLock::unshared(*c), true);
    ASSERT_EQ(list.size(), 1u);
    const Account &a = list[0];
    EXPECT_EQ(a.id, 5);
    EXPECT_EQ(a.name, "N");
    EXPECT_EQ(a.email, "e@x");
    EXPECT_EQ(a.kind, AccountKind::Pop3);
    EXPECT_EQ(a.in_port, 143);
    EXPECT_EQ(a.in_sec, Security::StartTls);
    EXPECT_EQ(a.out_port, 25);
    EXPECT_EQ(a.out_sec, Security::None);
    EXPECT_EQ(a.interval_min, 15u);
    // The flags are neighbours in the table with values 0 and 1, so reading either from the
    // other's column would fail here.
    EXPECT_FALSE(a.pop_keep);
    EXPECT_TRUE(a.sent_copy);
    EXPECT_EQ(a.last_sync, 99);
    EXPECT_EQ(a.last_error, "boom");
    EXPECT_EQ(a.password, "");
    EXPECT_EQ(a.cert_pin, "");
}

// Out-of-range integers do not reject the row, unlike values of the wrong class; they wrap to the
// field's width.
TEST_F(Accounts, IntegersAreNarrowedToTheFieldWidths) {
    // Each case names the column to change, the stored number and the values expected in the
    // fields afterwards. Ports keep the low 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535.
    // The interval keeps 32 bits: -1 becomes 4294967295, and 4294967296 + 5 becomes 5. Flags are
    // true for any non-zero number, so -3 and 2 both count as set.
    struct Case {
        const char *column;
        int64_t stored;
        int64_t in_port, out_port, interval;
        bool enabled, pop_keep;
    } cases[] = {
        {"in_port", 70000, 4464, 587, 7, true, true},
        {"in_port", -1, 65535, 587, 7, true, true},
        {"out_port", 65536 + 25, 993, 25, 7, true, true},
        {"interval_min", -1, 993, 587, 4294967295, true, true},
        {"interval_min", 4294967296LL + 5, 993, 587, 5, true, true},
        {"enabled", 0, 993, 587, 7, false, true},
        {"enabled", -3, 993, 587, 7, true, true},
        {"pop_keep", 2, 993, 587, 7, true, true},
        {"pop_keep", 0, 993, 587, 7, true, false},
    };
    auto id = save_account(db(), sample("N"));
    ASSERT_TRUE(id.ok());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.column) + "=" + std::to_string(c.stored));
        // Resets the tested columns before each case, so a value from the previous round cannot
        // show up in the fields that should be unchanged.
        exec("UPDATE accounts SET in_port=993, out_port=587, interval_min=7, enabled=1, pop_keep=1");
        exec("UPDATE accounts SET " + std::string(c.column) + "=" + std::to_string(c.stored));
        auto a = load_account(db(), *id);
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->in_port, c.in_port);
        EXPECT_EQ(a->out_port, c.out_port);
        EXPECT_EQ(a->interval_min, c.interval);
        EXPECT_EQ(a->enabled, c.enabled);
        EXPECT_EQ(a->pop_keep, c.pop_keep);
    }
}

// The texts match exactly: other letter case or a trailing space is not recognised. Unknown text
// falls back to Imap for the kind and to Tls for the security, so a damaged setting never reads as
// an unencrypted connection.
TEST_F(Accounts, KindAndSecurityTexts) {
    struct KindCase {
        const char *text;
        AccountKind kind;
    } kinds[] = {{"local", AccountKind::Local}, {"pop3", AccountKind::Pop3}, {"imap", AccountKind::Imap},
                 {"LOCAL", AccountKind::Imap},  {"Pop3", AccountKind::Imap}, {"", AccountKind::Imap},
                 {"local ", AccountKind::Imap}};
    for (const auto &c : kinds) EXPECT_EQ(account_kind_from_text(c.text), c.kind) << '"' << c.text << '"';
    struct SecCase {
        const char *text;
        Security sec;
    } secs[] = {{"none", Security::None}, {"starttls", Security::StartTls}, {"tls", Security::Tls},
                {"NONE", Security::Tls},  {"StartTLS", Security::Tls},      {"", Security::Tls},
                {"ssl", Security::Tls}};
    for (const auto &c : secs) EXPECT_EQ(security_from_text(c.text), c.sec) << '"' << c.text << '"';

    // What save_account writes is what the readers take back.
    for (AccountKind k : {AccountKind::Imap, AccountKind::Pop3, AccountKind::Local}) {
        // Every kind is paired with every security value, which gives nine rows with the same name
        // and address; repeated names are accepted. The stored texts are compared first, then the
        // loaded enums.
        for (Security s : {Security::Tls, Security::StartTls, Security::None}) {
            Account a = sample("K");
            a.kind = k;
            a.in_sec = s;
            a.out_sec = s;
            auto id = save_account(db(), a);
            ASSERT_TRUE(id.ok());
            EXPECT_EQ(query_text(db(), "SELECT kind FROM accounts WHERE id=?", *id), account_kind_text(k));
            EXPECT_EQ(query_text(db(), "SELECT in_sec||'/'||out_sec FROM accounts WHERE id=?", *id),
                      std::string(security_text(s)) + "/" + security_text(s));
            auto back = load_account(db(), *id);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(back->kind, k);
            EXPECT_EQ(back->in_sec, s);
            EXPECT_EQ(back->out_sec, s);
        }
    }
}

// An empty password in save_account means "not changed" for an existing row and "none" for a new
// one. This lets a caller save an account that was loaded without its password and not wipe the
// secret.
TEST_F(Accounts, EmptyPasswordKeepsTheSecretOnUpdateAndStoresNullOnInsert) {
    auto none = save_account(db(), sample("NoPw", ""));
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(query_text(db(), "SELECT typeof(secret) FROM accounts WHERE id=?", *none), "null");
    EXPECT_EQ(load_account(db(), *none)->password, "");

    auto id = save_account(db(), sample("Pw", "first"));
    ASSERT_TRUE(id.ok());
    // The loaded copy carries its row id, and that makes the next save an update, not an insert;
    // the same id comes back.
    Account a = *load_account(db(), *id);
    a.password.clear();
    a.name = "Renamed";
    a.in_port = 1993;
    auto again = save_account(db(), a);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *id);
    auto loaded = load_account(db(), *id);
    EXPECT_EQ(loaded->name, "Renamed");
    EXPECT_EQ(loaded->in_port, 1993);
    EXPECT_EQ(loaded->password, "first");

    a.password = "second";
    ASSERT_TRUE(save_account(db(), a).ok());
    EXPECT_EQ(load_account(db(), *id)->password, "second");
    // Two inserts and two updates ran, so a third row would mean an update had inserted.
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 2);
}

// Sync results have their own writer, set_account_sync_result. If saving settings wrote these
// fields too, a copy loaded before a sync would put back old values over the newer result.
TEST_F(Accounts, SaveNeverTouchesSyncStateOrSort) {
    auto id = save_account(db(), sample("A"));
    ASSERT_TRUE(id.ok());
    exec("UPDATE accounts SET last_sync=1234, last_error='down', sort=9");
    Account a = *load_account(db(), *id);
    a.last_sync = 1;
    a.last_error = "changed";
    ASSERT_TRUE(save_account(db(), a).ok());
    EXPECT_EQ(count("SELECT last_sync FROM accounts"), 1234);
    EXPECT_EQ(query_text(db(), "SELECT last_error FROM accounts"), "down");
    EXPECT_EQ(count("SELECT sort FROM accounts"), 9);
}

// Covers both paths, update and insert: the password must be sealed before anything is written, or
// a failure could leave a half-changed row.
TEST_F(Accounts, FailedSealReportsAnErrorAndWritesNothing) {
    auto id = save_account(db(), sample("Work", "old-secret"));
    ASSERT_TRUE(id.ok());
    // The sealed bytes are compared as hex, which works without the key while it is moved away.
    const auto secret_before = query_text(db(), "SELECT hex(secret) FROM accounts");

    // A key that cannot be read: sealing must fail, never make a new key.
    const fs::path key = seal_key_path();
    const fs::path aside = key.string() + ".aside";
    fs::rename(key, aside);
    // A directory in the key's place makes the path exist but be unreadable as a file, which
    // differs from the key being absent.
    fs::create_directory(key);

    Account a = *load_account(db(), *id);  // loads with an empty password now
    a.name = "Changed";
    a.password = "new-secret";
    auto r = save_account(db(), a);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
    EXPECT_EQ(query_text(db(), "SELECT hex(secret) FROM accounts"), secret_before);
    // The name was changed in the same save, so finding the old one shows that the other columns
    // were not written ahead of the failed seal.
    EXPECT_EQ(query_text(db(), "SELECT name FROM accounts"), "Work");

    Account fresh = sample("Fresh", "new-secret");
    auto inserted = save_account(db(), fresh);
    EXPECT_FALSE(inserted.ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 1);
    EXPECT_EQ(test::read_file(data_dir() / "corvidmail.log").find("new-secret"), std::string::npos);

    fs::remove(key);
    fs::rename(aside, key);
    // With the key back in place the original secret opens again, so neither the row nor the key
    // was replaced during the failure.
    EXPECT_EQ(load_account(db(), *id)->password, "old-secret");
}

// After a failed insert SQLite's last inserted row id still refers to the earlier row, so
// save_account has to check the statement's result before it returns an id.
TEST_F(Accounts, FailedWritesReportErrorsNotAnEarlierRowsId) {
    auto first = save_account(db(), sample("First"));
    ASSERT_TRUE(first.ok());
    // The triggers abort each write with a known message, which can then be looked for in the
    // returned error.
    exec("CREATE TRIGGER no_insert BEFORE INSERT ON accounts BEGIN SELECT RAISE(ABORT, 'read only'); END;"
         "CREATE TRIGGER no_update BEFORE UPDATE ON accounts BEGIN SELECT RAISE(ABORT, 'read only'); END;");
    auto second = save_account(db(), sample("Second"));
    ASSERT_FALSE(second.ok());
    EXPECT_NE(second.error().find("read only"), std::string::npos) << second.error();

    Account a = *load_account(db(), *first);
    a.name = "Renamed";
    auto updated = save_account(db(), a);
    EXPECT_FALSE(updated.ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 1);
}

// The local account has the lowest sort value and is added first, yet must come last. "pop-s1" and
// "imap-s1" tie on sort 1, so the lower id, that of the one added earlier, decides.
TEST_F(Accounts, ListPutsLocalLastThenSortThenId) {
    auto add = [&](const char *name, AccountKind kind, int sort) {
        Account a = sample(name, "");
        a.kind = kind;
        auto id = save_account(db(), a);
        EXPECT_TRUE(id.ok());
        exec("UPDATE accounts SET sort=" + std::to_string(sort) + " WHERE id=" + std::to_string(*id));
    };
    add("local", AccountKind::Local, 0);
    add("imap-s2", AccountKind::Imap, 2);
    add("pop-s1", AccountKind::Pop3, 1);
    add("imap-s1", AccountKind::Imap, 1);
    add("imap-s0", AccountKind::Imap, 0);
    std::vector<std::string> names;
    for (const auto &a : list_accounts(db(), false)) names.push_back(a.name);
    EXPECT_EQ(names, (std::vector<std::string>{"imap-s0", "pop-s1", "imap-s1", "imap-s2", "local"}));
}

// The name is chosen when the row is created and then stays: after the switch of language the
// second call finds the existing row and returns its id. Once that row is deleted, the next call
// makes one with the Bulgarian name.
TEST_F(Accounts, LocalAccountIsMadeOnceInTheLanguageOfTheMoment) {
    set_english(true);
    const int64_t id = ensure_local_account(db()).value_or(0);
    ASSERT_GT(id, 0);
    set_english(false);
    EXPECT_EQ(ensure_local_account(db()).value_or(0), id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 1);
    auto a = load_account(db(), id);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->name, "Local folders");
    EXPECT_EQ(a->kind, AccountKind::Local);
    EXPECT_EQ(a->in_port, 0);
    EXPECT_EQ(a->out_port, 0);
    EXPECT_EQ(a->interval_min, 0u);
    EXPECT_TRUE(a->enabled);
    EXPECT_FALSE(a->pop_keep);
    EXPECT_FALSE(a->sent_copy);
    EXPECT_EQ(query_text(db(), "SELECT typeof(secret) FROM accounts"), "null");

    exec("DELETE FROM accounts");
    const int64_t bg = ensure_local_account(db()).value_or(0);
    EXPECT_EQ(load_account(db(), bg)->name, "Локални папки");
}

TEST_F(Accounts, SyncResultStoresErrorsWithoutCertificateDetail) {
    auto id = save_account(db(), sample("A"));
    ASSERT_TRUE(id.ok());
    // The clock is read before and after the call, so the stored time can be checked by range
    // without a fake clock.
    const int64_t before = now_unix();
    // An empty error text means success: it stamps last_sync and clears last_error. A non-empty
    // one stores the text and leaves last_sync alone, so the time of the last good sync survives
    // failures.
    set_account_sync_result(db(), *id, "");
    auto a = load_account(db(), *id);
    EXPECT_GE(a->last_sync, before);
    EXPECT_LE(a->last_sync, now_unix());
    const int64_t synced = a->last_sync;

    CertInfo cert{std::string(64, 'A'), {"mail.example.org"}};
    // The certificate detail is appended to the message as a suffix, and the stored text must end
    // where that suffix begins.
    set_account_sync_result(db(), *id, "TLS failed: certificate is not trusted" + append_cert_detail(cert));
    a = load_account(db(), *id);
    EXPECT_EQ(a->last_error, "TLS failed: certificate is not trusted");
    EXPECT_EQ(a->last_sync, synced);

    set_account_sync_result(db(), *id, "");
    EXPECT_EQ(load_account(db(), *id)->last_error, "");
}

class AccountData : public Accounts {
protected:
    // Two accounts with a row in every table that an account owns.
    void fill(int64_t acc) {
        const std::string a = std::to_string(acc);
        // The folder takes the account's id and the message that id times 100, so account 2 gets
        // folder 2 and message 200, and the two accounts' rows do not collide.
        const std::string m = std::to_string(acc * 100);
        exec("INSERT INTO folders(id,account_id,path,name) VALUES(" + a + "," + a + ",'INBOX','Inbox');"
             "INSERT INTO messages(id,account_id,folder_id,uid,subject) VALUES(" + m + "," + a + "," + a + ",1,'s');"
             "INSERT INTO bodies(message_id,raw) VALUES(" + m + ",x'41');"
             "INSERT INTO fts(rowid,subject,sender,recipients,body,attachments) VALUES(" + m + ",'s','f','t','b','');"
             "INSERT INTO ops(account_id,kind,folder_path,uid) VALUES(" + a + ",'seen','INBOX',1);"
             "INSERT INTO outbox(account_id,raw,env_from,env_to,send_at) VALUES(" + a + ",x'41','f','t',0);"
             "INSERT INTO pop_seen(account_id,uidl) VALUES(" + a + ",'u1');");
    }
    // Counts the account's rows table by table. bodies and fts have no account column and are
    // looked up by message id, so they are still counted after the message row is gone.
    std::vector<int64_t> owned(int64_t acc) {
        const std::string a = std::to_string(acc);
        const std::string m = std::to_string(acc * 100);
        return {count("SELECT COUNT(*) FROM accounts WHERE id=" + a),
                count("SELECT COUNT(*) FROM folders WHERE account_id=" + a),
                count("SELECT COUNT(*) FROM messages WHERE account_id=" + a),
                count("SELECT COUNT(*) FROM bodies WHERE message_id=" + m),
                count("SELECT COUNT(*) FROM fts WHERE rowid=" + m),
                count("SELECT COUNT(*) FROM ops WHERE account_id=" + a),
                count("SELECT COUNT(*) FROM outbox WHERE account_id=" + a),
                count("SELECT COUNT(*) FROM pop_seen WHERE account_id=" + a)};
    }
    void SetUp() override {
        // The base SetUp has to run first because it opens the connection that the saves below
        // use; GoogleTest does not call it for an overriding method.
        Accounts::SetUp();
        a1_ = *save_account(db(), sample("One"));
        a2_ = *save_account(db(), sample("Two"));
        fill(a1_);
        fill(a2_);
        // Proves that each table really holds a row beforehand; without this, the zero counts
        // after a delete could come from a failed insert.
        ASSERT_EQ(owned(a1_), all_one_);
        ASSERT_EQ(owned(a2_), all_one_);
    }
    int64_t a1_ = 0, a2_ = 0;
    // One entry for each count in owned(); a table added there needs a longer vector here and in
    // the tests that expect zeros.
    const std::vector<int64_t> all_one_ = std::vector<int64_t>(8, 1);
};

TEST_F(AccountData, DeleteRemovesEverythingTheAccountOwnsAndNothingElse) {
    ASSERT_TRUE(delete_account_data(db(), a1_).ok());
    EXPECT_EQ(owned(a1_), std::vector<int64_t>(8, 0));
    EXPECT_EQ(owned(a2_), all_one_);
    // Both accounts indexed the word "s", so one hit means the search index has dropped the
    // deleted message's entry too.
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts WHERE fts MATCH 's'"), 1);
}

TEST_F(AccountData, AFailingStepRollsBackTheWholeBatch) {
    // RAISE(ABORT) undoes just the failing statement and keeps the transaction open, so undoing
    // the other deletes is left to delete_account_data.
    exec("CREATE TRIGGER keep_seen BEFORE DELETE ON pop_seen BEGIN SELECT RAISE(ABORT, 'pop_seen is locked'); END;");
    auto r = delete_account_data(db(), a1_);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("pop_seen is locked"), std::string::npos) << r.error();
    EXPECT_EQ(owned(a1_), all_one_);
    EXPECT_EQ(owned(a2_), all_one_);
    // Autocommit is off inside a transaction, so a non-zero value shows that the rollback has
    // closed it; otherwise later writes on this connection would silently join it.
    EXPECT_TRUE(sqlite3_get_autocommit(conn_.raw())) << "transaction left open";

    exec("DROP TRIGGER keep_seen");
    // The same delete succeeds once the obstacle is gone, so a failed attempt can simply be
    // repeated.
    ASSERT_TRUE(delete_account_data(db(), a1_).ok());
    EXPECT_EQ(owned(a1_), std::vector<int64_t>(8, 0));
}

}  // namespace
}  // namespace corvid
