// Desktop helpers started as programs: the save-file dialog (zenity) and
// opening a path with the desktop's handler (xdg-open). Every argument goes
// to the program as its own argv entry; no shell ever sees them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace corvid {

// What a save dialog proposes.
struct SaveFileRequest {
    std::string proposed_name;  // the file name offered
    std::string filter_name;    // the one file-type filter, e.g. "Corvid Mail backup"; empty: no filter
    std::string extension;      // without the dot, e.g. "db"
};

// A modal save-file dialog; the window's code holds this seam so that tests
// answer it themselves.
class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    // The chosen path, or none when the user cancelled; an error when no
    // dialog could be shown (the program is missing, could not start or
    // failed), which is not a cancel.
    virtual Result<std::optional<std::filesystem::path>> ask(const SaveFileRequest &request) = 0;
};

// The dialog as `zenity --file-selection --save --confirm-overwrite` (the
// dialog asks before an existing file is replaced); waits until it closes.
// zenity's exit status 1 is the user's cancel; any other failure is an error.
class ZenitySaveDialog : public SaveDialog {
public:
    Result<std::optional<std::filesystem::path>> ask(const SaveFileRequest &request) override;
};

// The argv that ZenitySaveDialog runs for a request.
std::vector<std::string> zenity_save_argv(const SaveFileRequest &request);

// How a program run for its output ended.
struct ProgramOutput {
    int status = -1;  // the exit status; -1 when a signal ended it
    std::string out;  // everything it wrote to standard output
};

// A modal dialog that picks one existing folder; a seam like SaveDialog.
class FolderDialog {
public:
    virtual ~FolderDialog() = default;
    // The chosen folder, none when the user cancelled, or an error when no
    // dialog could be shown.
    virtual Result<std::optional<std::filesystem::path>> ask() = 0;
};

// The dialog as `zenity --file-selection --directory`; waits until it closes.
class ZenityFolderDialog : public FolderDialog {
public:
    Result<std::optional<std::filesystem::path>> ask() override;
};

// The argv that ZenityFolderDialog runs.
std::vector<std::string> zenity_folder_argv();

// What an open dialog offers: one file-type filter of any number of
// extensions (none: every file shows), and one file or several.
struct OpenFilesRequest {
    std::string filter_name;              // e.g. "EML"; empty: no filter
    std::vector<std::string> extensions;  // without the dot, e.g. {"eml"}
    bool multiple = true;                 // several files may be chosen
};

// A modal dialog that picks one or more existing files (one when the
// request says so); a seam like SaveDialog.
class OpenFilesDialog {
public:
    virtual ~OpenFilesDialog() = default;
    // The chosen paths; empty when the user cancelled or no dialog could run.
    virtual std::vector<std::filesystem::path> ask(const OpenFilesRequest &request) = 0;
};

// The dialog as `zenity --file-selection` (with `--multiple` when asked);
// waits until it closes.
class ZenityOpenFilesDialog : public OpenFilesDialog {
public:
    std::vector<std::filesystem::path> ask(const OpenFilesRequest &request) override;
};

// The argv that ZenityOpenFilesDialog runs: the chosen paths come back
// separated by U+001F, which no file name holds in practice (unlike a blank
// or the "|" zenity uses by default).
std::vector<std::string> zenity_open_files_argv(const OpenFilesRequest &request);
// The paths in what that dialog printed: split at U+001F, the one closing
// line feed removed, empty pieces dropped.
std::vector<std::filesystem::path> chosen_files(std::string output);

// Runs a program by name (looked up in PATH) with `argv` (argv[0] is the
// program) and waits for it; an error, with the system's reason, when it
// could not be started.
Result<ProgramOutput> run_for_output(const std::vector<std::string> &argv);

// Asks the desktop to open `path` (`xdg-open PATH`) without waiting; the
// outcome is not reported.
void open_with_desktop(const std::filesystem::path &path);

}  // namespace corvid
