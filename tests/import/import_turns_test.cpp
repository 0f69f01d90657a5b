// Covers imports that share the store with other threads: between batches a
// waiting writer gets the store, and whatever it changed meanwhile (a message
// added to the import's folder, the folder removed) costs the import no
// message and leaves none outside a folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/text.h"
#include "import/mail_import.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/schema.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string eml(int n) {
    return "From: Sender <sender@x.bg>\r\nTo: me@x.bg\r\nSubject: m" + std::to_string(n) + "\r\nMessage-ID: <" +
           std::to_string(n) + "@x>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\ntext\r\n";
}

class ImportTurns : public ::testing::Test {
protected:
    void SetUp() override {
        set_english(true);
        auto c = open_store((dir / "store.db").string());
        ASSERT_TRUE(c.ok()) << c.error();
        db_ = std::make_unique<Db>(std::move(c).value());
        std::string mbox;
        for (int i = 0; i < kTotal; ++i) mbox += "From x\n" + eml(i) + "\n";
        test::write_file(dir / "Big.mbox", mbox);
    }
    void TearDown() override { set_english(false); }

    // Runs the MBOX import while another thread, once the import has stored
    // messages in its folder, runs `meanwhile` with the store's lock; the
    // import's summary. (The import lets waiting threads in from its start,
    // before it has stored anything.)
    ImportSummary import_while(const std::function<void(const DbLock &, int64_t folder)> &meanwhile) {
        std::atomic<bool> done{false};
        std::thread other([&] {
            while (!done) {
                std::this_thread::sleep_for(1ms);
                DbLock db = db_->lock();
                const auto folder = query_int(db, "SELECT id FROM folders f WHERE path='Big' AND "
                                                  "EXISTS(SELECT 1 FROM messages m WHERE m.folder_id=f.id)");
                if (!folder) continue;
                meanwhile(db, *folder);
                return;
            }
        });
        ImportSummary summary;
        {
            DbLock db = db_->lock();
            summary = import_mbox(db, dir / "Big.mbox").value();
        }
        done = true;
        other.join();
        return summary;
    }
    int64_t count(const char *q) { return query_int(db_->lock(), q).value_or(-1); }

    static constexpr int kTotal = 1500;
    test::TempDir dir;
    std::unique_ptr<Db> db_;
};

TEST_F(ImportTurns, AMessageAddedMeanwhileTakesNoUidFromTheImport) {
    int64_t added = 0;
    const auto summary = import_while([&](const DbLock &db, int64_t folder) {
        const auto local = ensure_local_account(db);
        ASSERT_TRUE(local.ok());
        auto id = import_message(db, *local, folder, eml(-1));
        ASSERT_TRUE(id.ok()) << id.error();
        added = *id;
    });
    EXPECT_TRUE(summary.errors.empty()) << summary.errors.front();
    EXPECT_EQ(summary.messages, kTotal);
    EXPECT_GT(added, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), kTotal + 1);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT uid) FROM messages"), kTotal + 1);
}

TEST_F(ImportTurns, AFolderRemovedMeanwhileIsMadeAgainAndNoMessageIsLeftOutside) {
    const auto summary = import_while([&](const DbLock &db, int64_t folder) {
        ASSERT_TRUE(exec_sql(db, "DELETE FROM messages WHERE folder_id=?", folder).ok());
        ASSERT_TRUE(exec_sql(db, "DELETE FROM folders WHERE id=?", folder).ok());
    });
    EXPECT_TRUE(summary.errors.empty()) << summary.errors.front();
    EXPECT_EQ(summary.folders, 2);  // made at the start, and again
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE folder_id NOT IN (SELECT id FROM folders)"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE path='Big'"), 1);
    EXPECT_GT(count("SELECT COUNT(*) FROM messages"), 0);
    EXPECT_LT(count("SELECT COUNT(*) FROM messages"), kTotal);
}

TEST_F(ImportTurns, MessageIdsChangedMeanwhileDecideWhatIsADuplicate) {
    // What another thread adds to or removes from the folder while it has
    // the store is what the rest of the file is checked against: a message
    // it added is not stored twice, one it removed is stored again when the
    // file holds it once more.
    const struct {
        const char *what;
        int again;  // a message of the file that comes once more at its end; -1 for none
        std::function<void(const DbLock &, int64_t folder)> meanwhile;
        int64_t stored;  // messages the import counts as added
    } cases[] = {
        {"added meanwhile, later in the file", -1,
         [](const DbLock &db, int64_t folder) {
             const auto local = ensure_local_account(db);
             ASSERT_TRUE(local.ok());
             ASSERT_TRUE(import_message(db, *local, folder, eml(kTotal - 1)).ok());
         },
         kTotal - 1},
        {"removed meanwhile, again at the end of the file", 0,
         [](const DbLock &db, int64_t folder) {
             ASSERT_TRUE(exec_sql(db, "DELETE FROM messages WHERE folder_id=? AND msgid='0@x'", folder).ok());
             ASSERT_EQ(db->changes(), 1);
         },
         kTotal + 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(exec_sql(db_->lock(), "DELETE FROM messages").ok());
        ASSERT_TRUE(exec_sql(db_->lock(), "DELETE FROM folders").ok());
        std::string mbox;
        for (int i = 0; i < kTotal; ++i) mbox += "From x\n" + eml(i) + "\n";
        if (c.again >= 0) mbox += "From x\n" + eml(c.again) + "\n";
        test::write_file(dir / "Big.mbox", mbox);
        const auto summary = import_while(c.meanwhile);
        EXPECT_TRUE(summary.errors.empty()) << summary.errors.front();
        EXPECT_EQ(summary.messages, c.stored);
        // Every Message-ID of the file once in the folder, none twice.
        EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), kTotal);
        EXPECT_EQ(count("SELECT COUNT(DISTINCT msgid) FROM messages"), kTotal);
    }
}

TEST_F(ImportTurns, TheStoreIsFreeWhileTheFileIsFirstRead) {
    // The MBOX is a pipe whose messages come only once another thread has
    // had the store: an import holding the store while it reads keeps that
    // thread out until the writer gives up waiting.
    const fs::path pipe = dir / "Pipe.mbox";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> import_has_store{false}, other_had_store{false};
    bool written_after_other = false;
    std::thread other([&] {
        while (!import_has_store) std::this_thread::sleep_for(1ms);
        const DbLock db = db_->lock();
        other_had_store = true;
    });
    std::thread writer([&] {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);  // once the import opens it
        ASSERT_GE(fd, 0);
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!other_had_store && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
        written_after_other = other_had_store;
        const std::string mbox = "From x\n" + eml(1) + "\nFrom x\n" + eml(2) + "\n";
        EXPECT_EQ(::write(fd, mbox.data(), mbox.size()), static_cast<ssize_t>(mbox.size()));
        ::close(fd);
    });
    ImportSummary summary;
    {
        const DbLock db = db_->lock();
        import_has_store = true;
        summary = import_mbox(db, pipe).value();
    }
    writer.join();
    other.join();
    EXPECT_TRUE(written_after_other);
    EXPECT_TRUE(summary.errors.empty()) << summary.errors.front();
    EXPECT_EQ(summary.messages, 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages m JOIN folders f ON f.id=m.folder_id WHERE f.path='Pipe'"), 2);
}

}  // namespace
}  // namespace corvid
