// A watch on one file name inside a folder: a thread of its own waits on
// inotify and calls back whenever a file of that name is written and closed
// or moved into place (an atomic replacement). The window uses it to wake up
// when another process leaves it a command.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace corvid {

class FileWatch {
public:
    // Starts watching `folder` for `name`; `on_change` runs on the watch's
    // thread. A watch that cannot be set up stays idle (callers still look at
    // the file on their own schedule).
    FileWatch(const std::filesystem::path &folder, std::string name, std::function<void()> on_change);
    ~FileWatch();
    FileWatch(const FileWatch &) = delete;
    FileWatch &operator=(const FileWatch &) = delete;
    // Whether the watch is running.
    bool active() const { return inotify_fd_ >= 0; }

private:
    void run();
    std::string name_;
    std::function<void()> on_change_;
    int inotify_fd_ = -1;
    int stop_fd_ = -1;  // an eventfd that ends the thread
    std::thread thread_;
};

}  // namespace corvid
