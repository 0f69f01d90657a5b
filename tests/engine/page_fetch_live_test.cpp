// The HTML view's fetcher against a real HTTP server on loopback (Python's
// http.server, its request log read back), and a listener that takes
// connections and never answers, for what a stalled server does to the
// pages that follow.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "engine/page_fetch.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

// Accepts connections, reads what they send and never answers; counts the
// connections taken and those the other side closed.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd_, 64);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        accepter_ = std::thread([this] {
            while (true) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                accepted_.fetch_add(1);
                std::lock_guard lock(mutex_);
                readers_.emplace_back([this, c] {
                    char buf[4096];
                    ssize_t n;
                    while ((n = ::read(c, buf, sizeof buf)) > 0) {
                        std::lock_guard l(mutex_);
                        seen_.append(buf, static_cast<size_t>(n));
                    }
                    closed_.fetch_add(1);
                    ::close(c);
                });
            }
        });
    }
    ~SilentServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        accepter_.join();
        // Every fetch that reached it was ended by the fetcher's owner by now.
        std::lock_guard lock(mutex_);
        for (std::thread &t : readers_) t.join();
    }
    uint16_t port() const { return port_; }
    int accepted() const { return accepted_.load(); }
    int closed() const { return closed_.load(); }
    std::string seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread accepter_;
    std::mutex mutex_;
    std::vector<std::thread> readers_;
    std::string seen_;
    std::atomic<int> accepted_{0}, closed_{0};
};

template <class F>
bool poll_until(F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class PageFetchLive : public ::testing::Test {
protected:
    void SetUp() override {
        test::write_file(dir_ / "sheet.css", "p { color: red }");
        port_ = test::free_port();
        server_ = test::ChildProcess({"python3", "-m", "http.server", std::to_string(port_), "--bind", "127.0.0.1",
                                      "--directory", dir_.path().string()},
                                     (log_dir_ / "requests.log").string());
        ASSERT_TRUE(test::wait_for_port(port_, 60s));  // python starts slowly on a busy machine
    }
    std::string url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // The next event, as a fetched resource.
    std::optional<event::PageResourceFetched> next(std::chrono::milliseconds limit = 30s) {
        auto e = channel_->wait_one(limit);
        if (!e) return std::nullopt;
        auto *fetched = std::get_if<event::PageResourceFetched>(&*e);
        if (!fetched) return std::nullopt;
        return std::move(*fetched);
    }
    std::string requests() { return test::read_file(log_dir_ / "requests.log"); }

    test::TempDir dir_, log_dir_;
    uint16_t port_ = 0;
    test::ChildProcess server_;
    std::shared_ptr<EventChannel> channel_ = std::make_shared<EventChannel>();
    std::shared_ptr<EngineShared> shared_ = std::make_shared<EngineShared>(channel_, std::function<void()>{});
};

TEST_F(PageFetchLive, AnswersWebAddressesAndAsksNothingForOthers) {
    PageFetcher fetcher(shared_);
    fetcher.fetch(1, "file:///etc/passwd");
    fetcher.fetch(1, "ftp://127.0.0.1/x");
    fetcher.fetch(1, "http://");
    fetcher.fetch(1, url("/sheet.css"));
    fetcher.fetch(1, url("/missing.png"));
    std::map<std::string, std::optional<std::string>> got;
    for (int i = 0; i < 2; ++i) {
        auto e = next();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->page, 1u);
        got[e->url] = e->bytes;
    }
    EXPECT_EQ(got[url("/sheet.css")], std::optional<std::string>("p { color: red }"));
    EXPECT_EQ(got[url("/missing.png")], std::nullopt);  // a 404 is a failure, not a body
    EXPECT_FALSE(channel_->wait_one(300ms));             // nothing for the other addresses
}

TEST_F(PageFetchLive, NewerPageDropsTheStalledOnesQueuedFetchesAndAnswers) {
    SilentServer silent;
    const std::string stalled = "http://127.0.0.1:" + std::to_string(silent.port()) + "/stall";
    PageFetcher fetcher(shared_);
    for (size_t i = 0; i < kPageFetchThreads + 2; ++i) fetcher.fetch(1, stalled + std::to_string(i));
    // Every thread has taken a stalled request before the next page is asked for.
    ASSERT_TRUE(poll_until([&] { return silent.accepted() == int(kPageFetchThreads); }, 30s));

    const auto asked = std::chrono::steady_clock::now();
    fetcher.fetch(2, url("/sheet.css"));
    auto e = next(60s);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->page, 2u);
    // The stalled transfers were ended by the newer page, not by their deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(kPageFetchLimitMs));
    EXPECT_EQ(e->bytes, std::optional<std::string>("p { color: red }"));
    // The stalled transfers were ended, the queued ones never started, and
    // no answer of the older page arrives.
    EXPECT_TRUE(poll_until([&] { return silent.closed() == int(kPageFetchThreads); }, 30s));
    EXPECT_EQ(silent.accepted(), int(kPageFetchThreads));
    EXPECT_EQ(silent.seen().find("/stall" + std::to_string(kPageFetchThreads)), std::string::npos);
    EXPECT_FALSE(channel_->wait_one(300ms));
    // An older page asked for later is ignored.
    fetcher.fetch(1, url("/sheet.css?old"));
    EXPECT_FALSE(channel_->wait_one(300ms));
    EXPECT_EQ(requests().find("old"), std::string::npos);
}

}  // namespace
}  // namespace corvid
