// A stand-in agent for the tests of the AI assistant: the script
// tests/scripts/fake_agent.py copied into a folder of the test's own as
// `claude` or `codex`, the scenario it plays, and the log it leaves.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace corvid::test {

class FakeAgent {
public:
    // A folder "bin" in a new temporary folder holding the agent as `name`.
    explicit FakeAgent(const std::string &name = "claude");
    // The folder to put on PATH, and the program in it.
    std::filesystem::path bin() const { return dir_ / "bin"; }
    std::filesystem::path exe() const { return bin() / name_; }
    // A folder of the test's own beside bin (a home, a data folder).
    std::filesystem::path folder(const std::string &name) const;
    // The steps the agent plays (see fake_agent.py); none: it just ends.
    void play(const nlohmann::json &steps) const;
    // The log once the agent wrote it with "done" set, waiting for it up to
    // `limit`; none when it never came.
    std::optional<nlohmann::json> log(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // The log as it stands now (started, maybe not done); none before it exists.
    std::optional<nlohmann::json> log_now() const;

private:
    TempDir dir_;
    std::string name_;
};

// True while some process of the group is alive (zombies do not count).
bool process_group_alive(int pgid);

// Polls `done` until it holds or `limit` passes.
template <class Fn>
bool wait_until(Fn done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace corvid::test
