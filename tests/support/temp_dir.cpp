// Temporary folders and file helpers for tests.
#include "support/temp_dir.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>

namespace corvid::test {

// Gives a test a uniquely named folder that is deleted on destruction, with helpers to read, write
// and locate files. mkdtemp writes the chosen name into the string's own buffer; if it fails,
// path_ stays empty and the destructor removes nothing.
TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvid-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) {
        // Restore write rights that a test may have taken away, then remove.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        // The error_code overloads report failure without throwing, which matters in a destructor.
        std::filesystem::remove_all(path_, ec);
    }
}

std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path &path, std::string_view bytes) {
    // Binary mode keeps the bytes unchanged, and an existing file is emptied first.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path test_data(const std::string &relative) {
    return std::filesystem::path(CORVID_TEST_DATA) / relative;
}

}  // namespace corvid::test
