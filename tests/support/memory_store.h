// A fresh in-memory store for each test.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "store/schema.h"
#include "store/sqlite.h"

namespace corvid::test {

class MemoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = open_store(":memory:");
        ASSERT_TRUE(c.ok()) << c.error();
        conn_ = std::move(c).value();
    }

    DbLock db() { return DbLock::unshared(conn_); }

    // Runs a statement of the test's own (setup or corruption).
    void sql(const char *text) { ASSERT_TRUE(conn_.exec(text).ok()) << conn_.error_text() << " in " << text; }

    // The first column of the first row of a query, -1 when there is none.
    int64_t count(std::string_view query) { return query_int(db(), query).value_or(-1); }

private:
    Connection conn_;
};

}  // namespace corvid::test
