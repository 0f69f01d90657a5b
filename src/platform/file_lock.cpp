// flock-based file locks.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace corvid {

// Holds an exclusive flock for as long as an object owns its descriptor. try_take opens a
// descriptor of its own and locks it; moving passes it on and leaves -1 behind, so release, which
// the destructor also calls, gives a lock back once. Assignment first gives up the lock held
// before.
FileLock &FileLock::operator=(FileLock &&other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void FileLock::release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

Result<std::optional<FileLock>> FileLock::try_take(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(ErrorKind::io, std::string(path.string()) + ": " + std::strerror(errno));
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int err = errno;
        ::close(fd);
        // Held elsewhere is a normal answer, an empty optional, not an error.
        if (err == EWOULDBLOCK) return std::optional<FileLock>();
        return fail(ErrorKind::io, std::string(path.string()) + ": " + std::strerror(err));
    }
    return std::optional<FileLock>(FileLock(fd));
}

std::filesystem::path replay_lock_path(const std::filesystem::path &folder, int64_t account_id) {
    return folder / ("replay-" + std::to_string(account_id) + ".lock");
}

}  // namespace corvid
