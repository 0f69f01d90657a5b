// What an MBOX import stores, row by row and body by body, compared against
// what the import stored when these expectations were written: the import may
// get faster, its results may not change.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fmt/format.h>

#include <fstream>

#include "import/mail_import.h"
#include "store/schema.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {
namespace fs = std::filesystem;

std::string sha256_hex(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 15];
    }
    return out;
}

// A value of a row as one line's field: line ends and the separator escaped.
std::string field(const Statement &st, int col) {
    switch (sqlite3_column_type(st.raw(), col)) {
        case SQLITE_NULL: return "NULL";
        case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(st.raw(), col));
        default: break;
    }
    const auto *p = static_cast<const char *>(sqlite3_column_blob(st.raw(), col));
    const std::string_view v(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st.raw(), col)));
    std::string out;
    for (char c : v) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '|') out += "\\|";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

// Every stored row that an import writes, as text: folders, messages with
// every column, full-text rows, bodies by size and digest, and contacts
// without the time of their last use (the clock of the run).
std::string dump_store(const DbLock &db) {
    const char *queries[] = {
        "SELECT 'folder',id,account_id,path,name,delim,role,uidvalidity,noselect,favorite,oldest_seq,sort_order "
        "FROM folders ORDER BY id",
        "SELECT 'message',* FROM messages ORDER BY id",
        "SELECT 'fts',rowid,subject,sender,recipients,body,attachments FROM fts ORDER BY rowid",
        "SELECT 'body',message_id,length(raw),raw FROM bodies ORDER BY message_id",
        "SELECT 'contact',email,name,uses,phone,company,note,saved FROM contacts ORDER BY email",
    };
    std::string out;
    for (const char *q : queries) {
        auto st = Statement::prepare(db.conn(), q);
        if (!st) return "query failed: " + st.error();
        const bool body = std::string_view(q).find("'body'") != std::string_view::npos;
        while (st->step() == Statement::Step::Row) {
            for (int c = 0; c < st->column_count(); ++c) {
                if (c) out += '|';
                if (body && c == 3) {
                    const auto *p = static_cast<const char *>(sqlite3_column_blob(st->raw(), c));
                    out += sha256_hex({p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st->raw(), c))});
                } else {
                    out += field(*st, c);
                }
            }
            out += '\n';
        }
    }
    return out;
}

// A larger mailbox made here: several hundred messages, some sharing a
// Message-ID with an earlier one, some with quoted "From " lines, CR LF and
// LF line ends, plain and multipart, so that every chunk and batch boundary
// of the import is crossed.
std::string generated_mbox(int count) {
    std::string out;
    std::string para;
    for (int i = 0; i < 6; ++i) para += "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    for (int i = 0; i < count; ++i) {
        const std::string eol = i % 3 == 1 ? "\r\n" : "\n";
        const int id = i % 50 == 49 ? i - 17 : i;  // every 50th repeats an earlier Message-ID
        out += "From sender" + std::to_string(i % 7) + " Mon Jan  1 00:00:00 2024\n";
        out += "From: Sender " + std::to_string(i % 7) + " <s" + std::to_string(i % 7) + "@example.org>" + eol;
        out += "To: r" + std::to_string(i % 11) + "@example.net" + eol;
        out += "Subject: Message " + std::to_string(i) + " \xD0\xBF\xD0\xB8\xD1\x81\xD0\xBC\xD0\xBE" + eol;
        out += "Date: Mon, " + std::to_string(1 + i % 28) + " Jan 2024 10:" + std::to_string(10 + i % 50) +
               ":00 +0100" + eol;
        if (i % 9 != 4) out += "Message-ID: <gen-" + std::to_string(id) + "@example.org>" + eol;
        if (i % 4 == 0) {
            out += "MIME-Version: 1.0" + eol + "Content-Type: multipart/alternative; boundary=\"b\"" + eol + eol;
            out += "--b" + eol + "Content-Type: text/plain" + eol + eol + para + eol;
            out += "--b" + eol + "Content-Type: text/html" + eol + eol + "<p>" + para + "</p>" + eol + "--b--" + eol;
        } else {
            out += eol;
            for (int p = 0; p <= i % 5; ++p) out += para + eol;
            if (i % 6 == 0) out += ">From the archive" + eol + ">>From deeper" + eol;
            if (i % 10 == 0) out += "From inside a paragraph" + eol;
        }
        out += "\n";
    }
    return out;
}

struct Case {
    const char *what;
    std::string mbox;      // the file's bytes
    int imports;           // how many times it is imported into the same store
    std::string expected;  // the dump, or "sha256:" and the dump's digest
};

TEST(ImportResults, StoredRowsAndBodiesAreUnchanged) {
    const Case cases[] = {
        {"hand-made mailbox, imported twice", test::read_file(test::test_data("import/mixed.mbox")), 2,
         test::read_file(test::test_data("import/mixed.expected"))},
        {"generated mailbox of 700 messages", generated_mbox(700), 1,
         "sha256:18b4f898b20101219f08c4210950917430eae8a58c98fd7a1acd004dfe5cc086"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        ASSERT_FALSE(c.mbox.empty());
        test::TempDir dir;
        test::write_file(dir / "Archive.mbox", c.mbox);
        auto conn = open_store((dir / "store.db").string());
        ASSERT_TRUE(conn.ok()) << conn.error();
        const DbLock db = DbLock::unshared(*conn);
        std::string dump;
        for (int i = 0; i < c.imports; ++i) {
            const ImportSummary s = import_mbox(db, dir / "Archive.mbox").value();
            EXPECT_TRUE(s.errors.empty());
            dump += fmt::format("import|{}|{}|{}\n", s.messages, s.folders, s.contacts);
        }
        dump += dump_store(db);
        const std::string got = c.expected.starts_with("sha256:") ? "sha256:" + sha256_hex(dump) : dump;
        if (got != c.expected) {
            // Left for a look at what changed.
            const fs::path actual = fs::temp_directory_path() / fmt::format("corvid-import-results-{}.actual", n);
            std::ofstream(actual, std::ios::binary) << dump;
            ADD_FAILURE() << "stored rows differ; this run's rows are in " << actual;
        }
    }
}

}  // namespace
}  // namespace corvid
