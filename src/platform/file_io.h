// Reading and writing whole files, a file read in pieces, and a file written
// in pieces that replaces its final name only when complete; errors are texts
// that name the file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvid {

// The file's bytes; the error is "{path}: {system's description}".
Result<std::string> read_whole_file(const std::filesystem::path &path);

// A file read in pieces; errors as read_whole_file gives them.
class FileReader {
public:
    static Result<FileReader> open(const std::filesystem::path &path);
    FileReader(FileReader &&o) noexcept;
    FileReader &operator=(FileReader &&) = delete;
    FileReader(const FileReader &) = delete;
    ~FileReader();

    // Fills `buf` with up to its size in bytes; 0 at the end of the file.
    Result<size_t> read(std::span<char> buf);

private:
    FileReader() = default;
    std::filesystem::path path_;
    int fd_ = -1;
};

// Whether a ReplacingFile waits for its bytes to be on the disk before it
// takes the final name: always, but for a file whose loss in a crash costs
// nothing (a signal that only a running program reads).
enum class FileSync { ToDisk, None };

// A file written in pieces. The bytes go to a temporary file beside `path`,
// private to the user (mode 0600, whatever the umask); commit() puts it on
// the disk and in the place of `path`, so a write that fails or is given up
// leaves any earlier file untouched and no temporary file behind.
class ReplacingFile {
public:
    // Creates the temporary file; the error names `path`.
    static Result<ReplacingFile> create(const std::filesystem::path &path);
    ReplacingFile(ReplacingFile &&o) noexcept;
    ReplacingFile &operator=(ReplacingFile &&) = delete;
    ReplacingFile(const ReplacingFile &) = delete;
    ~ReplacingFile();  // removes the temporary file unless committed

    Result<void> write(std::string_view bytes);
    // Flushes the file to the disk (unless told not to) and renames it over `path`.
    Result<void> commit(FileSync sync = FileSync::ToDisk);

private:
    ReplacingFile() = default;
    void discard();
    std::filesystem::path path_;
    std::string tmp_;
    int fd_ = -1;
};

// Creates or replaces the file with `bytes` through a ReplacingFile.
Result<void> write_whole_file(const std::filesystem::path &path, std::string_view bytes,
                              FileSync sync = FileSync::ToDisk);

}  // namespace corvid
