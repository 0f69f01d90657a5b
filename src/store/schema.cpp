// The store's file format: tables, indexes and additive migrations.
#include "store/schema.h"

#include <fcntl.h>
#include <unistd.h>

namespace corvid {

// The wait for a busy store comes first: the first statement already reads
// the store, and while another connection rebuilds the log's index (the
// first reader after every connection has closed does) a reader without it
// fails at once. The write-ahead log is cut back to 64 MiB after a
// checkpoint, and to nothing when the last connection closes (see
// open_store).
const char *const kConnectionSettingsSql =
    "PRAGMA busy_timeout=5000; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF; "
    "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-16000; PRAGMA journal_size_limit=67108864;";

// The full-text table's tokenizer and its arguments, in one place for the
// table's definition and for searches that split words as the table does.
#define CORVID_FTS_TOKENIZER "unicode61 remove_diacritics 2"
const char *const kFtsTokenizer = CORVID_FTS_TOKENIZER;

const char *const kSchemaSql = R"SQL(
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  display_name TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL DEFAULT 'imap',
  in_host TEXT NOT NULL DEFAULT '',
  in_port INTEGER NOT NULL DEFAULT 993,
  in_sec TEXT NOT NULL DEFAULT 'tls',
  out_host TEXT NOT NULL DEFAULT '',
  out_port INTEGER NOT NULL DEFAULT 465,
  out_sec TEXT NOT NULL DEFAULT 'tls',
  username TEXT NOT NULL DEFAULT '',
  secret BLOB,
  interval_min INTEGER NOT NULL DEFAULT 3,
  enabled INTEGER NOT NULL DEFAULT 1,
  signature TEXT NOT NULL DEFAULT '',
  pop_keep INTEGER NOT NULL DEFAULT 1,
  sent_copy INTEGER NOT NULL DEFAULT 1,
  sort INTEGER NOT NULL DEFAULT 0,
  last_sync INTEGER NOT NULL DEFAULT 0,
  last_error TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS folders (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL,
  path TEXT NOT NULL,
  name TEXT NOT NULL,
  delim TEXT NOT NULL DEFAULT '/',
  role TEXT NOT NULL DEFAULT '',
  uidvalidity INTEGER NOT NULL DEFAULT 0,
  noselect INTEGER NOT NULL DEFAULT 0,
  favorite INTEGER NOT NULL DEFAULT 0,
  oldest_seq INTEGER NOT NULL DEFAULT 0,
  UNIQUE(account_id, path)
);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL,
  folder_id INTEGER NOT NULL,
  uid INTEGER NOT NULL,
  msgid TEXT NOT NULL DEFAULT '',
  in_reply_to TEXT NOT NULL DEFAULT '',
  subject TEXT NOT NULL DEFAULT '',
  from_name TEXT NOT NULL DEFAULT '',
  from_addr TEXT NOT NULL DEFAULT '',
  to_list TEXT NOT NULL DEFAULT '',
  cc_list TEXT NOT NULL DEFAULT '',
  date INTEGER NOT NULL DEFAULT 0,
  size INTEGER NOT NULL DEFAULT 0,
  seen INTEGER NOT NULL DEFAULT 0,
  flagged INTEGER NOT NULL DEFAULT 0,
  answered INTEGER NOT NULL DEFAULT 0,
  has_att INTEGER NOT NULL DEFAULT 0,
  snippet TEXT NOT NULL DEFAULT '',
  priority INTEGER NOT NULL DEFAULT 3,
  category INTEGER NOT NULL DEFAULT 0,
  pinned INTEGER NOT NULL DEFAULT 0,
  snooze_until INTEGER NOT NULL DEFAULT 0,
  have_body INTEGER NOT NULL DEFAULT 0,
  UNIQUE(folder_id, uid)
);
CREATE INDEX IF NOT EXISTS ix_msg_folder_date ON messages(folder_id, date DESC);
CREATE INDEX IF NOT EXISTS ix_msg_account ON messages(account_id);
CREATE INDEX IF NOT EXISTS ix_msg_flagged ON messages(flagged) WHERE flagged=1;
CREATE INDEX IF NOT EXISTS ix_msg_unseen ON messages(seen) WHERE seen=0;
CREATE TABLE IF NOT EXISTS bodies (
  message_id INTEGER PRIMARY KEY,
  raw BLOB NOT NULL
);
CREATE VIRTUAL TABLE IF NOT EXISTS fts USING fts5(subject, sender, recipients, body, attachments, tokenize=')SQL" CORVID_FTS_TOKENIZER R"SQL(');
CREATE TABLE IF NOT EXISTS outbox (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL,
  raw BLOB NOT NULL,
  env_from TEXT NOT NULL,
  env_to TEXT NOT NULL,
  subject TEXT NOT NULL DEFAULT '',
  send_at INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'queued',
  error TEXT NOT NULL DEFAULT '',
  attempts INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL DEFAULT 0,
  sent_at INTEGER NOT NULL DEFAULT 0,
  draft TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS ops (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL,
  kind TEXT NOT NULL,
  folder_path TEXT NOT NULL,
  uid INTEGER NOT NULL,
  arg TEXT NOT NULL DEFAULT '',
  created INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS contacts (
  email TEXT PRIMARY KEY COLLATE NOCASE,
  name TEXT NOT NULL DEFAULT '',
  uses INTEGER NOT NULL DEFAULT 0,
  last INTEGER NOT NULL DEFAULT 0,
  phone TEXT NOT NULL DEFAULT '',
  company TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  saved INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS drafts (
  id INTEGER PRIMARY KEY,
  data TEXT NOT NULL,
  updated INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS pop_seen (
  account_id INTEGER NOT NULL,
  uidl TEXT NOT NULL,
  PRIMARY KEY(account_id, uidl)
);
CREATE TABLE IF NOT EXISTS trusted (
  email TEXT PRIMARY KEY COLLATE NOCASE
);
CREATE TABLE IF NOT EXISTS vip (
  addr TEXT PRIMARY KEY COLLATE NOCASE
);
CREATE TABLE IF NOT EXISTS blocked (
  addr TEXT PRIMARY KEY COLLATE NOCASE,
  added INTEGER NOT NULL DEFAULT 0
);
)SQL";

namespace {
// The schema's version: a store stamped with it (PRAGMA user_version) has
// every table, index and column below, and opening it skips the schema
// batch and the migrations. Raise it with every new migration.
constexpr int64_t kSchemaVersion = 5;

// Indexes added after the first schema, made when missing; they change no
// stored row.
const char *const kIndexMigrations[] = {
    // The order of a folder's list (pinned first, newest first), with the
    // snooze time that hides a row: the newest rows of a large folder are
    // read straight off this index, without sorting the whole folder.
    "CREATE INDEX IF NOT EXISTS ix_msg_folder_list ON messages(folder_id, pinned DESC, date DESC, snooze_until)",
    // A folder's messages without a stored body, newest first: the sync
    // pass asks every folder for them, and once every body is stored the
    // answer comes off this (then empty) index instead of a walk through
    // the whole folder.
    "CREATE INDEX IF NOT EXISTS ix_msg_body_missing ON messages(folder_id, date DESC) WHERE have_body=0",
    // Every message by pin and date: a search that hits most of the store
    // walks this newest first and stops at the page, instead of sorting
    // every hit (read backwards it also orders equal dates by id, newest
    // first).
    "CREATE INDEX IF NOT EXISTS ix_msg_pinned_date ON messages(pinned, date)",
    // Snoozed messages by the time they come back: the few hidden ones are
    // found without a walk through every message.
    "CREATE INDEX IF NOT EXISTS ix_msg_snoozed ON messages(snooze_until) WHERE snooze_until>0",
    // Outbox rows by state: the count of items still to send reads this
    // small index, not the rows with their raw messages.
    "CREATE INDEX IF NOT EXISTS ix_outbox_state ON outbox(state)",
    // A folder's uids with their flags: every sync pass compares the whole
    // folder's cached flags with the server's, and off this index that is a
    // walk of a few dozen pages instead of one table row (a page read each)
    // per message.
    "CREATE INDEX IF NOT EXISTS ix_msg_folder_uid_flags ON messages(folder_id, uid, seen, flagged, answered)",
};

// Each folder's count of messages and of unread ones (seen=0), kept exact by
// triggers that run inside the statement, and so the transaction, that
// inserts, deletes or changes a message; any writer of the file keeps them,
// whichever program it is. The counts are keyed by the messages' folder id
// alone, so a message whose folder row is gone is still counted.
// The table and its triggers are made together with a full recount in one
// transaction: counts exist only where they are exact.
const char *const kFolderCountsSql = R"SQL(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS folder_counts (
  folder_id INTEGER PRIMARY KEY,
  total INTEGER NOT NULL DEFAULT 0,
  unread INTEGER NOT NULL DEFAULT 0
);
CREATE TRIGGER IF NOT EXISTS tr_folder_counts_insert AFTER INSERT ON messages BEGIN
  INSERT INTO folder_counts(folder_id,total,unread) VALUES(NEW.folder_id,1,NEW.seen=0)
    ON CONFLICT(folder_id) DO UPDATE SET total=total+1, unread=unread+(NEW.seen=0);
END;
CREATE TRIGGER IF NOT EXISTS tr_folder_counts_delete AFTER DELETE ON messages BEGIN
  UPDATE folder_counts SET total=total-1, unread=unread-(OLD.seen=0) WHERE folder_id=OLD.folder_id;
END;
CREATE TRIGGER IF NOT EXISTS tr_folder_counts_update AFTER UPDATE OF folder_id,seen ON messages
WHEN OLD.folder_id IS NOT NEW.folder_id OR (OLD.seen=0) IS NOT (NEW.seen=0) BEGIN
  UPDATE folder_counts SET total=total-1, unread=unread-(OLD.seen=0) WHERE folder_id=OLD.folder_id;
  INSERT INTO folder_counts(folder_id,total,unread) VALUES(NEW.folder_id,1,NEW.seen=0)
    ON CONFLICT(folder_id) DO UPDATE SET total=total+1, unread=unread+(NEW.seen=0);
END;
DELETE FROM folder_counts;
INSERT INTO folder_counts(folder_id,total,unread)
  SELECT folder_id, COUNT(*), SUM(seen=0) FROM messages GROUP BY folder_id;
COMMIT;
)SQL";

// The row counts of the tables that grow with the mail (contacts and queued
// server operations), kept exact the same way as the folder counts above:
// triggers in the statement that adds or removes a row, created together
// with a full recount in one transaction. Contacts are only ever added by an
// upsert, whose update branch fires no insert trigger, and never replaced
// (a REPLACE would skip the delete trigger).
const char *const kRowCountsSql = R"SQL(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS row_counts (
  name TEXT PRIMARY KEY,
  total INTEGER NOT NULL DEFAULT 0
);
CREATE TRIGGER IF NOT EXISTS tr_row_counts_contacts_insert AFTER INSERT ON contacts BEGIN
  UPDATE row_counts SET total=total+1 WHERE name='contacts';
END;
CREATE TRIGGER IF NOT EXISTS tr_row_counts_contacts_delete AFTER DELETE ON contacts BEGIN
  UPDATE row_counts SET total=total-1 WHERE name='contacts';
END;
CREATE TRIGGER IF NOT EXISTS tr_row_counts_ops_insert AFTER INSERT ON ops BEGIN
  UPDATE row_counts SET total=total+1 WHERE name='ops';
END;
CREATE TRIGGER IF NOT EXISTS tr_row_counts_ops_delete AFTER DELETE ON ops BEGIN
  UPDATE row_counts SET total=total-1 WHERE name='ops';
END;
INSERT INTO row_counts(name,total) VALUES('contacts',(SELECT COUNT(*) FROM contacts)),('ops',(SELECT COUNT(*) FROM ops))
  ON CONFLICT(name) DO UPDATE SET total=excluded.total;
COMMIT;
)SQL";

// Columns added after the first schema, in order; each is added when its
// table lacks it.
struct ColumnMigration {
    const char *table;
    const char *column;
    const char *definition;
};
const ColumnMigration kColumnMigrations[] = {
    {"accounts", "cert_pin", "TEXT NOT NULL DEFAULT ''"},
    {"outbox", "copied", "INTEGER NOT NULL DEFAULT 0"},
    {"folders", "sort_order", "INTEGER NOT NULL DEFAULT 0"},
    // The folder's UIDVALIDITY when the operation was queued (0: not known),
    // and how many replays could not carry it out.
    {"ops", "uidvalidity", "INTEGER NOT NULL DEFAULT 0"},
    {"ops", "attempts", "INTEGER NOT NULL DEFAULT 0"},
    // Which sending process claimed an outbox item (see claim_outbox_item).
    {"outbox", "claimed_by", "TEXT NOT NULL DEFAULT ''"},
};

Result<int64_t> schema_version(const Connection &conn) {
    CORVID_TRY(auto st, Statement::prepare(conn, "PRAGMA user_version"));
    if (st.step() != Statement::Step::Row) return conn.last_error();
    return st.get_int(0).value_or(0);
}

Result<bool> has_column(const Connection &conn, const ColumnMigration &m) {
    CORVID_TRY(auto st, Statement::prepare(conn, "SELECT 1 FROM pragma_table_info(?) WHERE name=?"));
    st.bind_all(m.table, m.column);
    switch (st.step()) {
    case Statement::Step::Row: return true;
    case Statement::Step::Done: return false;
    default: return conn.last_error();
    }
}

// Brings an older (or new, empty) store up to the schema; an error when the
// schema batch fails. A later step that fails (on a read-only file, say)
// leaves the store unstamped, so the next open tries again; the store stays
// usable with what it has.
Result<void> migrate(Connection &conn) {
    CORVID_TRY_VOID(conn.exec(kSchemaSql));
    bool complete = true;
    for (const char *sql : kIndexMigrations) complete = conn.exec(sql).ok() && complete;
    for (const char *counts : {kFolderCountsSql, kRowCountsSql}) {
        if (!conn.exec(counts).ok()) {
            // Nothing of a failed step stays: no counts without their triggers.
            if (!sqlite3_get_autocommit(conn.raw())) (void)conn.exec("ROLLBACK");
            complete = false;
        }
    }
    for (const ColumnMigration &m : kColumnMigrations) {
        const Result<bool> present = has_column(conn, m);
        if (present.ok() && *present) continue;
        const std::string sql = std::string("ALTER TABLE ") + m.table + " ADD COLUMN " + m.column + " " + m.definition;
        complete = present.ok() && conn.exec(sql.c_str()).ok() && complete;
    }
    if (complete) (void)conn.exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    return ok();
}

}  // namespace

Result<Connection> open_store(const std::string &path) {
    // A new store file is made private to the user before SQLite opens it;
    // SQLite gives its -wal and -shm files the same mode.
    if (!path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    auto conn = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                           SQLITE_OPEN_NOMUTEX);
    if (!conn) return conn;
    // The -wal and -shm files stay (the log emptied) when the last connection
    // closes: each short run of the companion would otherwise create and
    // delete both files, which costs more than its whole search.
    int persist_wal = 1;
    (void)sqlite3_file_control(conn->raw(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist_wal);
    CORVID_TRY_VOID(conn->exec(kConnectionSettingsSql));
    CORVID_TRY(const int64_t version, schema_version(*conn));
    // A store stamped by a newer program has all of this already.
    if (version < kSchemaVersion) CORVID_TRY_VOID(migrate(*conn));
    return conn;
}

}  // namespace corvid
