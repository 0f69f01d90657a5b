// Starting zenity and xdg-open without a shell.
#include "platform/desktop_commands.h"

#include "platform/shell_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Builds argument lists for zenity, runs them and turns the printed text into paths. Each dialog
// class passes its argv to run_for_output, which blocks until the program ends, and then gives the
// output to chosen_path (one path, errors kept) or chosen_files (a list, errors become an empty
// one). The child gets this process's environment through environ.
extern char **environ;

namespace corvid {
namespace {

// The pointers lead into the strings of `argv`, which must stay alive and unchanged while the
// result is used. The closing null marks the end of the list for posix_spawnp.
std::vector<char *> c_argv(std::vector<std::string> &argv) {
    std::vector<char *> out;
    for (auto &a : argv) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

namespace {

// zenity's filter argument: the name, " |", and " *.ext" per extension.
std::string file_filter(const std::string &name, const std::vector<std::string> &extensions) {
    // For the name "EML" and the extensions "eml" and "txt" this gives "--file-filter=EML | *.eml
    // *.txt".
    std::string filter = "--file-filter=" + name + " |";
    for (const auto &e : extensions) filter += " *." + e;
    return filter;
}

}  // namespace

std::vector<std::string> zenity_save_argv(const SaveFileRequest &r) {
    // The name is joined to its option in one argument, so a proposed name that begins with "-"
    // cannot be read as another option.
    std::vector<std::string> argv{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                  "--filename=" + r.proposed_name};
    if (!r.filter_name.empty()) argv.push_back(file_filter(r.filter_name, {r.extension}));
    return argv;
}

std::vector<std::string> zenity_open_files_argv(const OpenFilesRequest &r) {
    std::vector<std::string> argv{"zenity", "--file-selection"};
    if (r.multiple) {
        argv.push_back("--multiple");
        argv.push_back("--separator=\x1f");
    }
    if (!r.filter_name.empty()) argv.push_back(file_filter(r.filter_name, r.extensions));
    return argv;
}

std::vector<std::filesystem::path> chosen_files(std::string output) {
    if (!output.empty() && output.back() == '\n') output.pop_back();
    // "/a\x1f/b" gives "/a" and "/b". Output without a separator is one path, so the single-file
    // dialog can use the same function.
    std::vector<std::filesystem::path> files;
    size_t start = 0;
    for (;;) {
        const size_t end = output.find('\x1f', start);
        const std::string piece = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) files.emplace_back(piece);
        if (end == std::string::npos) return files;
        start = end + 1;
    }
}

Result<ProgramOutput> run_for_output(const std::vector<std::string> &args) {
    if (args.empty()) return fail(ErrorKind::invalid_input, "no program");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(ErrorKind::io, args[0] + ": " + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on standard output does not inherit close-on-exec, while both original pipe ends
    // close when the program starts.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // posix_spawnp wants non-const char pointers, so they point into a local copy that lives until
    // the call is over.
    std::vector<std::string> argv = args;
    auto cargv = c_argv(argv);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawnp returns its error number instead of setting errno, so the message is made from
    // rc.
    if (rc != 0) {
        ::close(fds[0]);
        return fail(ErrorKind::io, args[0] + ": " + std::strerror(rc));
    }
    ProgramOutput result;
    std::string &out = result.out;
    char buf[4096];
    // The pipe reports its end only when no write end is open, so the parent has to close its own
    // before this loop. Reading comes before waitpid because a child that fills the pipe would
    // block and never exit.
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    // Collects the child's exit status, which also keeps it from staying behind as a zombie; a
    // wait interrupted by a signal is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::string> zenity_folder_argv() { return {"zenity", "--file-selection", "--directory"}; }

namespace {

// The one path a file-selection dialog printed; none when the user cancelled.
Result<std::optional<std::filesystem::path>> chosen_path(ProgramOutput ran) {
    if (ran.status == 1) return std::optional<std::filesystem::path>();  // the user cancelled
    if (ran.status != 0)
        return fail(ErrorKind::other, ran.status < 0 ? std::string("zenity: ended by a signal")
                                                     : "zenity: exit status " + std::to_string(ran.status));
    // zenity ends the path with one line feed; a path may itself hold other white space.
    std::string &out = ran.out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    // A successful exit without a path is treated like a cancel.
    if (out.empty()) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(std::filesystem::path(out));
}

}  // namespace

Result<std::optional<std::filesystem::path>> ZenitySaveDialog::ask(const SaveFileRequest &request) {
    CORVID_TRY(ProgramOutput ran, run_for_output(zenity_save_argv(request)));
    return chosen_path(std::move(ran));
}

Result<std::optional<std::filesystem::path>> ZenityFolderDialog::ask() {
    CORVID_TRY(ProgramOutput ran, run_for_output(zenity_folder_argv()));
    return chosen_path(std::move(ran));
}

std::vector<std::filesystem::path> ZenityOpenFilesDialog::ask(const OpenFilesRequest &request) {
    auto ran = run_for_output(zenity_open_files_argv(request));
    // A cancel, a failed start and any other non-zero status all end here as an empty list.
    if (!ran || ran->status != 0) return {};
    return chosen_files(std::move(ran->out));
}

void open_with_desktop(const std::filesystem::path &path) { (void)shell_open(path); }

}  // namespace corvid
