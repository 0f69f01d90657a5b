// Fetching the HTML view's remote content on threads of its own.
#include "engine/page_fetch.h"

#include <pthread.h>

#include <optional>

#include "autoconfig/autoconfig.h"
#include "base/utf8.h"

namespace corvid {

bool is_web_address(std::string_view url) {
    return (url.size() > 7 && iequals_ascii(url.substr(0, 7), "http://")) ||
           (url.size() > 8 && iequals_ascii(url.substr(0, 8), "https://"));
}

PageFetcher::PageFetcher(std::shared_ptr<EngineShared> shared) : shared_(std::move(shared)) {}

PageFetcher::~PageFetcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread &t : threads_) t.join();
}

void PageFetcher::fetch(uint64_t page, std::string url) {
    if (!is_web_address(url)) return;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || page < page_) return;
        if (page > page_) {
            // The window moved on: what the older page still waits for is dropped.
            page_ = page;
            addresses_ = bytes_ = 0;
            queue_.clear();
        }
        if (addresses_ >= kMaxPageAddresses) return;
        ++addresses_;
        queue_.push_back({page, std::move(url)});
        // Threads start as work comes, up to the cap.
        if (threads_.size() < kPageFetchThreads && threads_.size() - busy_ < queue_.size())
            threads_.emplace_back([this] { run(); });
    }
    wake_.notify_one();
}

bool PageFetcher::current(uint64_t page) {
    std::lock_guard lock(mutex_);
    return !stopping_ && page == page_;
}

void PageFetcher::run() {
    ::pthread_setname_np(::pthread_self(), "corvidmail");
    std::optional<HttpClient> client;
    Job job;  // the client's budget check reads it
    while (true) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
        }
        if (!client) {
            HttpOptions options;
            options.plain_http = true;
            options.limit_ms = kPageFetchLimitMs;
            options.max_body = kMaxPageBytes;
            // The page's budget is shared by its fetches; a newer page or the
            // end of the engine ends the transfer at once.
            options.keep_going = [this, &job](size_t n) {
                std::lock_guard lock(mutex_);
                if (stopping_ || job.page != page_) return false;
                if (bytes_ + n > kMaxPageBytes) return false;
                bytes_ += n;
                return true;
            };
            if (auto made = HttpClient::create(std::move(options))) client.emplace(std::move(made).value());
        }
        std::optional<std::string> body = client ? client->get(job.url) : std::nullopt;
        {
            std::lock_guard lock(mutex_);
            --busy_;
        }
        // An answer for a page the window has left is not sent at all.
        if (current(job.page)) shared_->emit(event::PageResourceFetched{job.page, std::move(job.url), std::move(body)});
    }
}

}  // namespace corvid
