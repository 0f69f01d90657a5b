// A fresh in-memory store per test, with small builders for folders and
// messages.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "store/folders.h"
#include "store/messages.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "support/memory_store.h"

namespace corvid::test {

// Gives store tests builders that write through upsert_folder() and insert_message() and return
// the row's id. The id from folder() goes to add(), together with a summary from msg(). A failed
// write is reported but doesn't stop the test, which goes on with id 0.
class RecordsTest : public MemoryStoreTest {
protected:
    int64_t folder(int64_t account, std::string_view path, std::string_view role = "", bool noselect = false) {
        // The path also serves as the folder's name.
        auto id = upsert_folder(db(), account, path, path, "/", role, noselect);
        EXPECT_TRUE(id.ok()) << path << ": " << id.error();
        return id.value_or(0);
    }

    static MessageSummary msg(int64_t uid, std::string_view subject = "", std::string_view msgid = "") {
        MessageSummary s;
        s.uid = uid;
        s.subject = std::string(subject);
        s.msgid = std::string(msgid);
        // A fixed sender; a test that depends on the address overwrites it before add().
        s.from_addr = "someone@example.org";
        return s;
    }

    int64_t add(int64_t account, int64_t folder_id, const MessageSummary &s,
                std::optional<std::string_view> raw = std::nullopt) {
        auto id = insert_message(db(), account, folder_id, s, raw);
        EXPECT_TRUE(id.ok()) << "uid " << s.uid << ": " << id.error();
        return id.value_or(0);
    }
};

}  // namespace corvid::test

