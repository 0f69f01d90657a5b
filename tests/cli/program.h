// Running the built companion as a user would: its arguments, a data folder
// of the test's own and local time in UTC; what it wrote and how it ended.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvid::test {

struct ProgramRun {
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error, byte for byte
    int status = -1;  // the exit code; -1 when it did not exit normally
};

// What a run reads besides its arguments.
struct ProgramInput {
    std::string stdin_text;             // standard input (empty: nothing to read)
    std::vector<std::string> env;       // "NAME=value" entries added to the environment
};

// Runs corvidmail-cli with `args` and CORVID_MAIL_DATA set to `data_dir`.
ProgramRun run_cli_program(const std::filesystem::path &data_dir, const std::vector<std::string> &args,
                           const ProgramInput &input = {});

}  // namespace corvid::test
