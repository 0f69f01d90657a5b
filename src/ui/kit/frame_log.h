// The frames a run presented, for the window benchmarks: with the variable
// CORVID_FRAME_LOG naming a file, every buffer swap of the main window and
// of each child window is noted (the steady clock's time and the window's
// SDL id), and the list is written to that file when the window program
// ends. Without the variable nothing is kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace corvid {

class FrameLog {
public:
    // Keeping frames only when `file` is set.
    explicit FrameLog(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}
    // CORVID_FRAME_LOG's file, if it is set.
    static FrameLog from_environment();
    // One presented frame of window `window` (an SDL window id).
    void note(uint32_t window, std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now());
    // Writes one line per frame, "NANOSECONDS WINDOW", the time as the
    // system's monotonic clock counts it; nothing without a file. A run
    // keeps at most a million frames.
    void write() const;

private:
    struct Frame {
        int64_t ns;
        uint32_t window;
    };
    std::optional<std::filesystem::path> file_;
    std::vector<Frame> frames_;
};

}  // namespace corvid
