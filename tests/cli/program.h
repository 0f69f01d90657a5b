// Running the built companion as a user would: its arguments, a data folder
// of the test's own and local time in UTC; what it wrote and how it ended.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/schema.h"
#include "store/sqlite.h"
#include "support/temp_dir.h"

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

// The environment a run gets: this process's, with CORVID_MAIL_DATA set to
// `data_dir`, TZ to UTC, and the "NAME=value" entries of `extra` in place of
// inherited entries of the same name.
std::vector<std::string> program_environment(const std::filesystem::path &data_dir,
                                             const std::vector<std::string> &extra);

// Runs corvidmail-cli with `args` and CORVID_MAIL_DATA set to `data_dir`.
ProgramRun run_cli_program(const std::filesystem::path &data_dir, const std::vector<std::string> &args,
                           const ProgramInput &input = {});

// A test's own folder: the companion's data folder in it (made by the first
// look at the store or by the companion itself), room for other files
// beside it, runs of the companion on it, and its store.
class CliDataFolder {
public:
    std::filesystem::path data() const { return dir_.path() / "data"; }
    // A path in the test's folder, outside the data folder.
    std::filesystem::path file(const std::string &name) const { return dir_.path() / name; }
    ProgramRun run(const std::vector<std::string> &args, const ProgramInput &input = {}) const {
        return run_cli_program(data(), args, input);
    }
    // Calls `fn` with the data folder's store (both made when missing) and
    // gives what it gives; a store that cannot be opened fails the test.
    template <class Fn>
    auto with_store(Fn fn) const {
        std::filesystem::create_directories(data());
        auto conn = open_store((data() / "mail.db").string());
        if (!conn) throw std::runtime_error("the store did not open: " + conn.error());
        return fn(DbLock::unshared(*conn));
    }

private:
    TempDir dir_;
};

// The exact outcome of one run.
inline void expect_run(const ProgramRun &r, const std::string &out, const std::string &err, int status) {
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, status);
}

}  // namespace corvid::test
