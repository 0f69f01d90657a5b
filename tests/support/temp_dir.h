// A temporary folder removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace corvid::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Reads a whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path &path);
// Writes bytes to a file, replacing it.
void write_file(const std::filesystem::path &path, std::string_view bytes);
// Path of a fixture under tests/data.
std::filesystem::path test_data(const std::string &relative);

}  // namespace corvid::test
