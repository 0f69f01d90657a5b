// The folder watch: a file of the watched name written in place or moved
// into place wakes it; other names do not.
#include "platform/file_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/temp_dir.h"

namespace corvid {
namespace {

bool wait_for(const std::atomic<int> &count, int at_least) {
    for (int i = 0; i < 200 && count.load() < at_least; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return count.load() >= at_least;
}

TEST(FileWatch, WakesOnTheWatchedNameOnly) {
    test::TempDir dir;
    std::atomic<int> seen{0};
    {
        FileWatch watch(dir.path(), "ipc.txt", [&] { ++seen; });
        ASSERT_TRUE(watch.active());
        test::write_file(dir / "other.txt", "x");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(seen.load(), 0);
        test::write_file(dir / "ipc.txt", "refresh");
        EXPECT_TRUE(wait_for(seen, 1));
        test::write_file(dir / "tmp", "show");
        std::filesystem::rename(dir / "tmp", dir / "ipc.txt");
        EXPECT_TRUE(wait_for(seen, 2));
    }
    // Stopped with its owner: later writes call nothing.
    const int after = seen.load();
    test::write_file(dir / "ipc.txt", "refresh");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(seen.load(), after);
}

TEST(FileWatch, AMissingFolderLeavesItIdle) {
    FileWatch watch("/nonexistent/folder", "ipc.txt", [] {});
    EXPECT_FALSE(watch.active());
}

}  // namespace
}  // namespace corvid
