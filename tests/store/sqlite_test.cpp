// The SQLite wrapper: empty values bind as their own class, never as NULL.
#include "store/sqlite.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/memory_store.h"

namespace corvid {
namespace {

class SqliteWrapper : public test::MemoryStoreTest {};

TEST_F(SqliteWrapper, EmptyValuesBindAsTheirClassNeverAsNull) {
    // A default string_view has no data pointer at all; SQLite would take
    // that for NULL.
    const struct {
        const char *what;
        std::function<bool(Statement &)> bind;
        const char *type;
    } cases[] = {
        {"empty view", [](Statement &st) { return st.bind(1, std::string_view()); }, "text"},
        {"empty string", [](Statement &st) { return st.bind(1, std::string()); }, "text"},
        {"empty blob", [](Statement &st) { return st.bind(1, Blob{std::string_view()}); }, "blob"},
        {"null", [](Statement &st) { return st.bind(1, Null{}); }, "null"},
    };
    for (const auto &c : cases) {
        auto st = Statement::prepare(db().conn(), "SELECT typeof(?), length(?1)");
        ASSERT_TRUE(st.ok());
        ASSERT_TRUE(c.bind(*st)) << c.what;
        ASSERT_EQ(st->step(), Statement::Step::Row);
        EXPECT_EQ(st->get_text(0), c.type) << c.what;
    }
    sql("CREATE TABLE t(v TEXT NOT NULL)");
    EXPECT_TRUE(exec_sql(db(), "INSERT INTO t(v) VALUES(?)", std::string_view()).ok());
    EXPECT_EQ(query_text(db(), "SELECT v FROM t"), "");
}

}  // namespace
}  // namespace corvid
