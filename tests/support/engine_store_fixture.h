// An engine state on a private in-memory store, for engine operations that
// only touch the store and send events: accounts and folders to put mail in,
// and the events sent.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/schema.h"
#include "support/store_ids.h"

namespace corvid::test {

class EngineStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto conn = open_store(":memory:");
        ASSERT_TRUE(conn.ok()) << conn.error();
        channel_ = std::make_shared<EventChannel>();
        engine_.shared = std::make_shared<EngineShared>(channel_, std::function<void()>{});
        engine_.shared->db = std::make_shared<Db>(std::move(conn).value());
        engine_.shared->settings = std::make_shared<SharedSettings>();
        engine_.workers = std::make_shared<WorkerMap>();
    }

    Engine &engine() { return engine_; }
    EngineShared &shared() { return *engine_.shared; }
    DbLock db() { return engine_.shared->db->lock(); }
    std::vector<EngineEvent> events() { return channel_->drain(); }

    Account account(AccountKind kind, std::string email = "me@corvid.bg") {
        Account a;
        a.kind = kind;
        a.email = std::move(email);
        a.name = a.email;
        auto id = save_account(db(), a);
        EXPECT_TRUE(id.ok()) << id.error();
        a.id = id.value_or(0);
        return a;
    }

    int64_t folder(const Account &owner, std::string_view path, std::string_view role) {
        return id_or_zero(upsert_folder(db(), owner.id, path, path, "/", role, false));
    }

    void sql(const char *text) {
        DbLock lock = db();
        ASSERT_TRUE(lock->exec(text).ok()) << lock->error_text() << " in " << text;
    }

    // The first column of the first row of a query, -1 when there is none.
    template <class... Args>
    int64_t number(std::string_view query, const Args &...args) {
        return query_int(db(), query, args...).value_or(-1);
    }

private:
    std::shared_ptr<EventChannel> channel_;
    Engine engine_;
};

}  // namespace corvid::test
