// The stand-in agent's folder, scenario and log.
#include "support/fake_agent.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace corvid::test {

// Installs a script under the agent's name in a bin folder, passes it steps in scenario.json and
// reads its results from log.json beside it. A test calls play before starting the program, then
// log, which polls log_now until the log is marked done. The process group check stands apart and
// reads only /proc.
FakeAgent::FakeAgent(const std::string &name) : name_(name) {
    std::filesystem::create_directories(bin());
    std::filesystem::copy_file(std::filesystem::path(CORVID_TEST_SCRIPTS) / "fake_agent.py", exe());
    std::filesystem::permissions(exe(), std::filesystem::perms(0755));
}

std::filesystem::path FakeAgent::folder(const std::string &name) const {
    const auto p = dir_ / name;
    std::filesystem::create_directories(p);
    return p;
}

void FakeAgent::play(const nlohmann::json &steps) const { write_file(bin() / "scenario.json", steps.dump()); }

std::optional<nlohmann::json> FakeAgent::log_now() const {
    const std::string text = read_file(bin() / "log.json");
    if (text.empty()) return std::nullopt;
    // With exceptions turned off, a half-written log parses to a discarded value and counts as no
    // log yet, so a poller simply tries again.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<nlohmann::json> FakeAgent::log(std::chrono::milliseconds limit) const {
    std::optional<nlohmann::json> got;
    wait_until(
        [&] {
            got = log_now();
            return got && got->value("done", false);
        },
        limit);
    // Checked again because the wait may have timed out with a log that is present but not done.
    if (got && got->value("done", false)) return got;
    return std::nullopt;
}

bool process_group_alive(int pgid) {
    std::error_code ec;
    // If /proc cannot be opened, the error goes to ec, the loop has no entries and the answer is
    // false.
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // /proc/PID/stat: "pid (comm) state ppid pgrp ..."; comm may hold blanks and parentheses.
        std::string stat;
        try {
            stat = read_file(entry.path() / "stat");
        } catch (const std::ios_base::failure &) {
            continue;  // the process ended between the listing and the read (ESRCH)
        }
        // The last parenthesis ends the name: in "12 (a) b) S 1 12" the scan starts after "b)" and
        // reads S, 1 and 12.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0, pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
        if (pgrp == pgid && state != 'Z' && state != 'X') return true;
    }
    return false;
}

}  // namespace corvid::test
