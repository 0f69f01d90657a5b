// The log file: one stamped line per call, no forged lines, the size limit and concurrent writers.
#include "store/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>
#include <vector>

#include "platform/data_dir.h"
#include "support/file_rights.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;

fs::path log_path() { return data_dir() / "corvidmail.log"; }

// Text after the last newline counts as a line of its own, while a closing newline adds no empty
// one: "a\nb" and "a\nb\n" both give two lines, and empty text gives none. A '\r' stays in its
// line.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// The stamp is 20 characters wide: 10 for the date, a space, 8 for the time and a space. The tests
// therefore read the logged text from substr(20).
const std::regex kStamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )");

class Log : public ::testing::Test {
protected:
    void SetUp() override {
        // With the error code, a log that does not exist yet is no exception. Line counts and
        // sizes below rely on starting without a file.
        std::error_code ec;
        fs::remove(log_path(), ec);
    }
};

TEST_F(Log, OneStampedLinePerCallInAPrivateFile) {
    write_log("first");
    write_log("второ: ünïcode");
    const std::string text = test::read_file(log_path());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 2u);
    // match_continuous ties the match to the start of the line; without it a stamp further along
    // would pass too.
    EXPECT_TRUE(std::regex_search(lines[0], kStamp, std::regex_constants::match_continuous)) << lines[0];
    EXPECT_EQ(lines[0].substr(20), "first");
    EXPECT_EQ(lines[1].substr(20), "второ: ünïcode");

    struct stat st{};
    ASSERT_EQ(::stat(log_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(data_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Log, LineBreaksInTheTextCannotForgeALine) {
    write_log("user said\n2025-01-01 00:00:00 forged\r\nline");
    auto lines = lines_of(test::read_file(log_path()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(20), "user said\\n2025-01-01 00:00:00 forged\\r\\nline");
}

TEST_F(Log, SizeLimitDeletesOnlyAFileAboveOneMillionBytes) {
    struct Case {
        size_t size;
        bool kept;
    } cases[] = {{999'999, true}, {1'000'000, true}, {1'000'001, false}, {1'500'000, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const std::string old(c.size, 'x');
        test::write_file(log_path(), old);
        write_log("next");
        const std::string text = test::read_file(log_path());
        if (c.kept) {
            // The added line is 25 bytes: the 20 of the stamp, "next" and the newline.
            EXPECT_EQ(text.size(), c.size + 25);
            EXPECT_EQ(text.compare(0, c.size, old), 0);
        } else {
            EXPECT_EQ(text.size(), 25u);
            EXPECT_EQ(text.substr(20), "next\n");
        }
    }
}

TEST_F(Log, ReadOnlyFolderOrFileDoesNotTroubleTheCaller) {
    const auto old_perms = fs::status(data_dir()).permissions();
    {
        test::ScopedFileRights rights;
        // Execute permission stays so that exists() can still look inside the folder; without
        // write permission no file can be created there.
        fs::permissions(data_dir(), fs::perms::owner_read | fs::perms::owner_exec);
        write_log("lost");
        EXPECT_FALSE(fs::exists(log_path()));
        fs::permissions(data_dir(), old_perms);

        test::write_file(log_path(), "kept\n");
        fs::permissions(log_path(), fs::perms::owner_read);
        write_log("lost too");
        EXPECT_EQ(test::read_file(log_path()), "kept\n");
    }
    // The log is left read-only, but the next SetUp can remove it, since deleting needs write
    // permission on the folder, not on the file.
    fs::permissions(data_dir(), old_perms);
}

TEST_F(Log, ConcurrentWritersKeepLinesWhole) {
    // The 800 lines stay under 40 bytes each, far below the size limit, so no deletion can upset
    // the count. The pattern below takes one digit for the thread, which allows at most ten
    // threads.
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) write_log("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto &th : threads) th.join();
    auto lines = lines_of(test::read_file(log_path()));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    const std::regex whole(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} thread \d line \d+)");
    for (const auto &l : lines) EXPECT_TRUE(std::regex_match(l, whole)) << l;
}

}  // namespace
}  // namespace corvid
