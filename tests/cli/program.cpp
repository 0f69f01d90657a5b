// Starting the companion with its output captured in files.
#include "cli/program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "support/temp_dir.h"

// Runs the command-line program as a child process with its three standard streams tied to files,
// then returns what it wrote and its exit code. Files instead of pipes mean that the child cannot
// block on a full pipe while the parent waits. The child's environment is built as a separate
// list, so the test process keeps its own unchanged.
extern char **environ;

namespace corvid::test {

std::vector<std::string> program_environment(const std::filesystem::path &data_dir,
                                             const std::vector<std::string> &extra) {
    // A name given in `extra` replaces the inherited entry (the first entry of a name is the one read).
    const auto named = [](std::string_view entry, std::string_view name) {
        // The size check comes first to keep the index in range, and the "=" check keeps "TZ" from
        // matching "TZDIR=...".
        return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
    };
    const auto overridden = [&](std::string_view entry) {
        if (named(entry, "CORVID_MAIL_DATA") || named(entry, "TZ")) return true;
        for (const auto &e : extra)
            if (named(entry, std::string_view(e).substr(0, e.find('=')))) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e)
        if (!overridden(*e)) env.emplace_back(*e);
    // These precede `extra`, so an entry there named CORVID_MAIL_DATA or TZ is not the one read.
    env.push_back("CORVID_MAIL_DATA=" + data_dir.string());
    env.push_back("TZ=UTC");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

ProgramRun run_cli_program(const std::filesystem::path &data_dir, const std::vector<std::string> &args,
                           const ProgramInput &input) {
    TempDir capture;
    const std::string out_path = (capture / "out").string();
    const std::string err_path = (capture / "err").string();
    const std::string in_path = (capture / "in").string();
    write_file(in_path, input.stdin_text);

    std::vector<std::string> env = program_environment(data_dir, input.env);

    std::vector<std::string> argv_text{CORVID_CLI_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char *> argv, envp;
    // The pointers lead into `argv_text` and `env`, which must not change before the spawn.
    for (auto &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, CORVID_CLI_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);

    ProgramRun run;
    // A failed start leaves status -1 and both texts empty.
    if (rc != 0) return run;
    int wstatus = 0;
    // A signal can interrupt the wait, which is then repeated.
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal keeps -1.
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

}  // namespace corvid::test
