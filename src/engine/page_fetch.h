// The HTML view's remote content: the style sheets and pictures of a
// message page, fetched over http or https with our own client on a few
// threads of their own, once the user has allowed remote content for the
// message (the window asks only then). Each answer goes to the window as a
// PageResourceFetched event. Pages are numbered by the window, newer pages
// higher: asking for a newer page drops the queued fetches of older ones and
// ends their transfers, so a stalled server of one message never holds up
// the next.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/shared.h"

namespace corvid {

// Threads that fetch side by side.
inline constexpr size_t kPageFetchThreads = 4;
// What one page may take in all: addresses asked and bytes received.
inline constexpr size_t kMaxPageAddresses = 100;
inline constexpr size_t kMaxPageBytes = size_t{32} << 20;
// One fetch, connection to last byte.
inline constexpr long kPageFetchLimitMs = 15000;

// An address the fetcher takes: "http://" or "https://" (letter case ignored)
// with something after it.
bool is_web_address(std::string_view url);

class PageFetcher {
public:
    // Answers through `shared`'s events; starts its threads on the first fetch.
    explicit PageFetcher(std::shared_ptr<EngineShared> shared);
    // Ends every transfer and waits for the threads.
    ~PageFetcher();
    PageFetcher(const PageFetcher &) = delete;
    PageFetcher &operator=(const PageFetcher &) = delete;

    // Queues a fetch of `url` for page `page`. Ignored for a page older than
    // the newest asked for, for an address that is not a web address, and
    // past kMaxPageAddresses addresses of the page. A newer page drops what
    // older pages still had queued.
    void fetch(uint64_t page, std::string url);

private:
    struct Job {
        uint64_t page;
        std::string url;
    };
    void run();
    bool current(uint64_t page);

    std::shared_ptr<EngineShared> shared_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    uint64_t page_ = 0;      // the newest page asked for
    size_t addresses_ = 0;   // addresses of that page taken
    size_t bytes_ = 0;       // bytes of that page received
    size_t busy_ = 0;        // threads in a fetch
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace corvid
