// Reading the message fixtures of the MIME tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace corvid::test {

inline std::string mime_fixture(const std::string &name) {
    std::ifstream in(std::string(CORVID_TEST_DATA) + "/mime/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Restores the language flag when a test switches it.
struct LanguageGuard {
    explicit LanguageGuard(bool english);
    ~LanguageGuard();
};

}  // namespace corvid::test
