// Whole-file reads and replacing writes on POSIX calls.
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/utf8.h"

namespace corvid {
namespace {

// Reads files whole or in pieces and replaces files through a temporary one, turning failed calls
// into errors that name the file. A replacement goes through create, any number of write calls,
// then commit, which renames the temporary file over the final path. In both classes fd_ also
// marks the state: -1 means moved from, or for a writer also committed or discarded, and the
// destructor then has nothing left to do.
Error file_error(const std::filesystem::path &path, int err) {
    return fail(ErrorKind::io, sanitize_utf8(path.string()) + ": " + std::strerror(err));
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return file_error(path, errno);
    std::string data;
    struct stat st {};
    // The size is only a hint that saves reallocations; the loop reads until 0, so a file that
    // grows or reports size 0 is still read.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return file_error(path, err);
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

Result<FileReader> FileReader::open(const std::filesystem::path &path) {
    FileReader f;
    f.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd_ < 0) return file_error(path, errno);
    f.path_ = path;
    return f;
}

FileReader::FileReader(FileReader &&o) noexcept : path_(std::move(o.path_)), fd_(o.fd_) { o.fd_ = -1; }

FileReader::~FileReader() {
    if (fd_ >= 0) ::close(fd_);
}

Result<size_t> FileReader::read(std::span<char> buf) {
    for (;;) {
        const ssize_t n = ::read(fd_, buf.data(), buf.size());
        // A short count is passed on as it is; callers must read again until 0.
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return file_error(path_, errno);
    }
}

Result<ReplacingFile> ReplacingFile::create(const std::filesystem::path &path) {
    ReplacingFile f;
    f.path_ = path;
    // Same folder, so the rename in commit stays within one filesystem and replaces the old file
    // in one step. mkstemp writes the chosen name over the X's.
    f.tmp_ = path.string() + ".tmp-XXXXXX";
    f.fd_ = ::mkstemp(f.tmp_.data());  // mode 0600: exported mail and contacts stay the user's
    if (f.fd_ < 0) return file_error(path, errno);
    return f;
}

ReplacingFile::ReplacingFile(ReplacingFile &&o) noexcept
    : path_(std::move(o.path_)), tmp_(std::move(o.tmp_)), fd_(o.fd_) {
    o.fd_ = -1;
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(tmp_.c_str());
    fd_ = -1;
}

Result<void> ReplacingFile::write(std::string_view bytes) {
    if (fd_ < 0) return file_error(path_, EBADF);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            discard();
            return file_error(path_, err);
        }
        // write may take less than asked: of 10 bytes it may take 6, and the next turn offers the
        // remaining 4.
        done += static_cast<size_t>(n);
    }
    return ok();
}

Result<void> ReplacingFile::commit(FileSync sync) {
    if (fd_ < 0) return file_error(path_, EBADF);
    // On disk before it takes the old file's place, so a crash cannot leave
    // an empty file where the earlier one stood.
    if (sync == FileSync::ToDisk && ::fsync(fd_) != 0) {
        const int err = errno;
        discard();
        return file_error(path_, err);
    }
    // Given up before close, so the destructor neither closes the number again nor unlinks.
    const int fd = fd_;
    fd_ = -1;
    // A failed close skips the rename, leaving the earlier file in place.
    if (::close(fd) != 0 || ::rename(tmp_.c_str(), path_.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp_.c_str());
        return file_error(path_, err);
    }
    return ok();
}

Result<void> write_whole_file(const std::filesystem::path &path, std::string_view bytes, FileSync sync) {
    CORVID_TRY(ReplacingFile file, ReplacingFile::create(path));
    CORVID_TRY_VOID(file.write(bytes));
    return file.commit(sync);
}

}  // namespace corvid
