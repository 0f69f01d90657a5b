// The presented frames of a run, kept for the window benchmarks.
#include "ui/kit/frame_log.h"

#include <cstdio>
#include <cstdlib>

namespace corvid {
namespace {

constexpr size_t kMostFrames = 1'000'000;

}  // namespace

FrameLog FrameLog::from_environment() {
    const char *file = std::getenv("CORVID_FRAME_LOG");
    if (!file || !*file) return FrameLog(std::nullopt);
    return FrameLog(std::filesystem::path(file));
}

void FrameLog::note(uint32_t window, std::chrono::steady_clock::time_point at) {
    if (!file_ || frames_.size() >= kMostFrames) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    frames_.push_back(Frame{static_cast<int64_t>(ns), window});
}

void FrameLog::write() const {
    if (!file_) return;
    // A benchmark's file: one that cannot be written is left out.
    FILE *f = std::fopen(file_->c_str(), "w");
    if (!f) return;
    for (const Frame &frame : frames_)
        std::fprintf(f, "%lld %u\n", static_cast<long long>(frame.ns), static_cast<unsigned>(frame.window));
    std::fclose(f);
}

}  // namespace corvid
