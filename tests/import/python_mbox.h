// What Python's mailbox module makes of an MBOX file, for the import tests
// to compare the program's reading and writing with.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvid::test {

// The count of messages, then their subjects, one per line.
inline std::vector<std::string> python_mbox(const std::filesystem::path &file) {
    const std::string cmd = std::string("python3 ") + CORVID_TEST_SCRIPTS + "/count_mbox.py '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    std::vector<std::string> lines;
    if (!pipe) return lines;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, pipe.get())) {
        std::string line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace corvid::test
