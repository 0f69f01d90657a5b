// An exclusive lock on a file in the data folder (flock), held while the
// object lives and given back when it goes, or when the holding process
// ends in any way, a crash included. Two opens of the file exclude each
// other even inside one process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.h"

namespace corvid {

class FileLock {
public:
    FileLock() = default;
    FileLock(FileLock &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock &operator=(FileLock &&other) noexcept;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock() { release(); }

    // Takes the lock on `path` (the file is made, mode 0600, when missing)
    // without waiting: none when another holder has it; an error (io) when
    // the file cannot be opened.
    static Result<std::optional<FileLock>> try_take(const std::filesystem::path &path);

    bool held() const { return fd_ >= 0; }
    // Gives the lock back now.
    void release();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The name of the data folder's sending lock, taken by whichever program
// (the window's sender or the companion's send) sends outbox mail.
inline constexpr const char *kSendingLockName = "sending.lock";

// The data folder's replay lock of one account ("replay-{id}.lock"), taken by
// whichever program (the window's flush or the companion's action) sends that
// account's queued operations to its server: two replays of one queue at once
// would carry some operations out twice (on a server without MOVE, a second
// COPY of the message).
std::filesystem::path replay_lock_path(const std::filesystem::path &folder, int64_t account_id);

}  // namespace corvid
