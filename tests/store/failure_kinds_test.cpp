// Store failures carry the kind that callers decide by: a message the folder
// already holds (or any broken unique key) is a duplicate, a full disk or a
// read-only database is a store failure, and a document that does not read
// is invalid input.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "store/messages.h"
#include "store/schema.h"
#include "store/settings.h"
#include "store/sqlite.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

// A store file of its own in a temporary folder.
class FileStore {
public:
    FileStore() {
        auto c = open_store(path());
        EXPECT_TRUE(c.ok()) << c.error();
        if (c) conn_ = std::move(c).value();
    }
    std::string path() const { return (dir_ / "store.db").string(); }
    DbLock db() { return DbLock::unshared(conn_); }
    // Lets the database file grow no further than it is now.
    void fill_disk() { EXPECT_TRUE(conn_.exec("PRAGMA max_page_count=1").ok()) << conn_.error_text(); }

private:
    test::TempDir dir_;
    Connection conn_;
};

TEST(FailureKinds, StoreFailuresByKind) {
    const std::string big(256 * 1024, 'x');
    MessageSummary message;
    message.uid = 7;
    message.subject = "a message";
    const auto store = [&](const DbLock &db, std::string_view raw) -> Result<void> {
        auto id = insert_message(db, 1, 1, message, raw);
        return id ? ok() : std::move(id).take_error();
    };
    const auto add_folder = [](const DbLock &db) {
        return exec_sql(db, "INSERT INTO folders(account_id,path,name,delim,role,noselect) VALUES(1,'A','A','/','',0)");
    };
    const struct {
        const char *what;
        std::function<Result<void>(FileStore &)> run;
        ErrorKind kind;
    } cases[] = {
        {"duplicate message",
         [&](FileStore &s) {
             EXPECT_TRUE(store(s.db(), "raw").ok());
             return store(s.db(), "raw");
         },
         ErrorKind::duplicate},
        {"message on a full disk",
         [&](FileStore &s) {
             s.fill_disk();
             return store(s.db(), big);
         },
         ErrorKind::store},
        {"message into a read-only database",
         [&](FileStore &s) -> Result<void> {
             auto reader = Connection::open(s.path(), SQLITE_OPEN_READONLY);
             if (!reader) return std::move(reader).take_error();
             return store(DbLock::unshared(*reader), "raw");
         },
         ErrorKind::store},
        {"a second row under a unique key",
         [&](FileStore &s) {
             EXPECT_TRUE(add_folder(s.db()).ok());
             return add_folder(s.db());
         },
         ErrorKind::duplicate},
        {"settings document that is not JSON",
         [](FileStore &) {
             auto r = read_settings_json("{\"english\":");
             return r ? ok() : std::move(r).take_error();
         },
         ErrorKind::invalid_input},
    };
    for (const auto &c : cases) {
        FileStore fresh;
        const Result<void> r = c.run(fresh);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.kind(), c.kind) << c.what << ": " << r.error();
        EXPECT_FALSE(r.error().empty()) << c.what;
    }
}

}  // namespace
}  // namespace corvid
