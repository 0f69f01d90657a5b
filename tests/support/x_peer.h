// X clients of the tests' own, each speaking Xlib on a connection and thread
// of its own: a CLIPBOARD owner offering several types (large ones in INCR
// chunks, or never answering at all), and an XDND drop target.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace corvid::test {

// Owns CLIPBOARD on $DISPLAY from construction until it goes, answering
// TARGETS with its offers and each offered type with its bytes.
class XClipboardOwner {
public:
    struct Offer {
        std::string type;   // e.g. "image/png"
        std::string bytes;  // the data (format 8)
    };
    struct Options {
        size_t incr_chunk = 0;  // data above this size goes in chunks of it (INCR); 0: always whole
        bool silent = false;    // takes requests but never answers them
    };
    explicit XClipboardOwner(std::vector<Offer> offers, Options options);
    explicit XClipboardOwner(std::vector<Offer> offers) : XClipboardOwner(std::move(offers), Options{}) {}
    ~XClipboardOwner();
    XClipboardOwner(const XClipboardOwner &) = delete;
    XClipboardOwner &operator=(const XClipboardOwner &) = delete;
    // True once it owns the selection.
    bool owns() const { return owns_; }
    // The requests it has received so far (TARGETS included).
    int requests() const { return requests_.load(); }

private:
    void serve();

    std::vector<Offer> offers_;
    Options options_;
    std::atomic<bool> owns_{false}, stop_{false}, ready_{false};
    std::atomic<int> requests_{0};
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

// An XDND-aware window (version 5) at a place on the screen that accepts or
// refuses what is dragged over it; an accepted drop is fetched as
// "text/uri-list" and reported finished.
class XdndTarget {
public:
    struct Place {
        int x = 0, y = 0, width = 0, height = 0;
    };
    XdndTarget(bool accept, Place place);
    ~XdndTarget();
    XdndTarget(const XdndTarget &) = delete;
    XdndTarget &operator=(const XdndTarget &) = delete;
    // The connection the window was made on; null when none could be opened.
    ::_XDisplay *display() const { return display_; }
    // True once the window is on the screen.
    bool shown() const { return shown_; }
    int enters() const { return enters_.load(); }
    int positions() const { return positions_.load(); }
    int leaves() const { return leaves_.load(); }
    int drops() const { return drops_.load(); }
    // The types the last Enter offered.
    std::vector<std::string> offered();
    // The uri-list an accepted drop brought; empty before one.
    std::string dropped();

private:
    void serve();

    bool accept_;
    Place place_;
    ::_XDisplay *display_ = nullptr;
    std::atomic<bool> shown_{false}, stop_{false}, ready_{false};
    std::atomic<int> enters_{0}, positions_{0}, leaves_{0}, drops_{0};
    std::mutex mutex_;
    std::vector<std::string> offered_;
    std::string dropped_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace corvid::test
