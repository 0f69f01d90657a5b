// Desktop helpers started as programs: the save-file dialog (zenity) and
// opening a path with the desktop's handler (xdg-open). Every argument goes
// to the program as its own argv entry; no shell ever sees them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvid {

// What a save dialog proposes.
struct SaveFileRequest {
    std::string proposed_name;  // the file name offered
    std::string filter_name;    // the one file-type filter, e.g. "Corvid Mail backup"
    std::string extension;      // without the dot, e.g. "db"
};

// A modal save-file dialog; the window's code holds this seam so that tests
// answer it themselves.
class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    // The chosen path, or none when the user cancelled or no dialog could run.
    virtual std::optional<std::filesystem::path> ask(const SaveFileRequest &request) = 0;
};

// The dialog as `zenity --file-selection --save`; waits until it closes.
class ZenitySaveDialog : public SaveDialog {
public:
    std::optional<std::filesystem::path> ask(const SaveFileRequest &request) override;
};

// The argv that ZenitySaveDialog runs for a request.
std::vector<std::string> zenity_save_argv(const SaveFileRequest &request);

// Runs a program by name (looked up in PATH) with `argv` (argv[0] is the
// program) and returns its standard output when it exits with status 0; none
// when it could not start or failed. Waits for it.
std::optional<std::string> run_for_output(const std::vector<std::string> &argv);

// Asks the desktop to open `path` (`xdg-open PATH`) without waiting; the
// outcome is not reported.
void open_with_desktop(const std::filesystem::path &path);

}  // namespace corvid
