// Everything before an outside AI agent runs: which agent, where its program
// is, the full command line it gets (arguments, working folder, PATH), the
// fixed system prompt that tells it to work only through corvidmail-cli, and
// the Codex rules file that lets Codex run the companion without asking.
// Plain functions without state; the file system is looked at on every call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvid {

// The `ai_backend` setting: 1 is Codex ("codex", shown as "ChatGPT"); any
// other value is Claude ("claude", shown as "Claude").
inline constexpr uint8_t kAiBackendClaude = 0, kAiBackendCodex = 1;
inline bool is_codex_backend(uint8_t backend) { return backend == kAiBackendCodex; }
// "ChatGPT" for Codex, else "Claude".
std::string_view agent_display_name(bool codex);
// "{name} не е инсталиран на този компютър" / "{name} is not installed on this computer".
std::string agent_missing_text(bool codex);

// What the agent search and the command line read from the environment;
// none where a variable is unset.
struct AgentEnvironment {
    std::optional<std::string> path;        // PATH
    std::optional<std::string> home;        // HOME
    std::optional<std::string> codex_home;  // CODEX_HOME
    // This process's environment.
    static AgentEnvironment current();
};

// The agent's program: the first PATH entry (split at ":") holding a regular
// file of that name (links followed) that the user may execute, else the
// agent's fixed places under HOME (Claude: ~/.local/bin/claude, then
// ~/.claude/local/claude; Codex: ~/.local/bin/codex, then ~/.codex/bin/codex);
// none when nothing is found. Empty and relative PATH entries, and the fixed
// places while HOME is unset or relative, are passed over: they would name a
// program in whatever folder this process happens to run in.
std::optional<std::filesystem::path> find_agent_exe(bool codex, const AgentEnvironment &env);
std::optional<std::filesystem::path> find_agent_exe(bool codex);

// The folders a command line is built from.
struct AgentPlaces {
    std::filesystem::path data_folder;     // the data folder; the agent works in its "ai" folder
    std::filesystem::path program_folder;  // where corvidmail-cli is
    std::optional<std::string> path;       // the inherited PATH; none when unset
    // This process's data folder, program folder and PATH.
    static AgentPlaces current();
};

// A child process, fully described and not yet started.
struct AgentCommand {
    std::filesystem::path exe;
    std::vector<std::string> args;       // after the program name, each passed unchanged
    std::filesystem::path working_folder;
    std::optional<std::string> path;     // the child's PATH; none: the inherited environment unchanged
};

// The agent's working folder: "ai" in the data folder.
std::filesystem::path agent_working_folder(const std::filesystem::path &data_folder);
// The companion's full path: the program folder joined with "corvidmail-cli".
std::filesystem::path companion_path(const std::filesystem::path &program_folder);

// The whole command for one run of the agent at `exe`: its argument table
// (Claude 21 arguments, 23 with "--resume" and the session; Codex 14, 16 with
// "resume", the thread id and the prompt alone), the working folder (created
// here with mode 0700; a failure shows when the child cannot start), and PATH
// with the program folder first. `session` continues an earlier conversation.
AgentCommand build_agent_command(bool codex, const std::filesystem::path &exe, std::string_view prompt,
                                 const std::optional<std::string> &session, const AgentPlaces &places);
AgentCommand build_agent_command(bool codex, const std::filesystem::path &exe, std::string_view prompt,
                                 const std::optional<std::string> &session);

// The fixed system prompt (Bulgarian, 22 lines) with the companion's full
// path in line 3.
std::string build_system_prompt(const std::filesystem::path &program_folder);
std::string build_system_prompt();

// The Codex rules file: "$CODEX_HOME/rules/corvidmail.rules" when CODEX_HOME is
// an absolute path, else "$HOME/.codex/rules/corvidmail.rules"; none without
// an absolute HOME.
std::optional<std::filesystem::path> codex_rules_path(const AgentEnvironment &env);
std::optional<std::filesystem::path> codex_rules_path();
// The rule that lets Codex run corvidmail-cli, byte for byte as written.
std::string_view codex_rules_text();
// Creates the rules folder and writes the rules file, replacing what was
// there. The error is the system's text for the failed step, or "Няма
// домашна папка (HOME)." / "No home folder (HOME)." without a home.
Result<void> write_codex_rules(const AgentEnvironment &env);
Result<void> write_codex_rules();

}  // namespace corvid
