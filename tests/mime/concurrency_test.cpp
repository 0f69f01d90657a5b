// Several threads read messages at the same time, as the engine's blocking
// workers and the sync tasks do.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fixtures.h"
#include "mime/header_summary.h"
#include "mime/message_view.h"

namespace corvid {
namespace {

TEST(ParallelReading, ThreadsGetTheSameResults) {
    const char *files[] = {"utf8_subject.eml", "cp1251_subject.eml", "koi8r.eml", "utf16.eml",
                           "attachments.eml", "dsn_failed_delivered.eml", "auth.eml", "html_only.eml"};
    std::vector<std::string> raws;
    for (const char *f : files) raws.push_back(test::mime_fixture(f));
    std::vector<std::string> expected;
    // Results worked out on one thread, before the others start, are the reference. The texts of
    // both readers are joined so that one comparison covers them.
    for (const auto &r : raws) expected.push_back(summarize_message(r).snippet + parse_message_view(r, 1, 0, 0).text);

    std::vector<std::thread> threads;
    // One counter per thread: each thread writes only its own element, so no lock is needed.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it; the rest is shared by reference and
        // outlives the threads.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 25; ++round)
                for (size_t i = 0; i < raws.size(); ++i)
                    if (summarize_message(raws[i]).snippet + parse_message_view(raws[i], 1, 0, 0).text != expected[i])
                        ++mismatches[static_cast<size_t>(t)];
        });
    }
    // The counters may be read only after every thread has ended.
    for (auto &th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace corvid
