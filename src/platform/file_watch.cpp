// The inotify watch and its thread.
#include "platform/file_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvid {

// Calls on_change from a thread of its own when the named file in a folder is closed after writing
// or moved in. The constructor sets up the watch and the thread; run sleeps in poll on the inotify
// and stop descriptors, and the destructor writes to the eventfd, joins, then closes both. If
// setup fails, both stay -1 and no thread starts.
FileWatch::FileWatch(const std::filesystem::path &folder, std::string name, std::function<void()> on_change)
    : name_(std::move(name)), on_change_(std::move(on_change)) {
    inotify_fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (inotify_fd_ < 0 || stop_fd_ < 0 ||
        ::inotify_add_watch(inotify_fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        if (inotify_fd_ >= 0) ::close(inotify_fd_);
        if (stop_fd_ >= 0) ::close(stop_fd_);
        inotify_fd_ = stop_fd_ = -1;
        return;
    }
    thread_ = std::thread([this] { run(); });
}

FileWatch::~FileWatch() {
    if (inotify_fd_ < 0) return;
    const uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    thread_.join();
    ::close(inotify_fd_);
    ::close(stop_fd_);
}

void FileWatch::run() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
        pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        bool seen = false;
        // Reads until the queue is empty (the descriptor is non-blocking), so a burst of events
        // gives one callback.
        for (;;) {
            const ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
                if (e->len > 0 && name_ == e->name) seen = true;
                // Records vary in length: the header plus len bytes of padded name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        if (seen) on_change_();
    }
}

}  // namespace corvid
