// A private Xvfb screen for tests of the desktop pieces: started on a free
// display number of its own choosing, stopped when the object goes.
#pragma once

#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace corvid::test {

class Xvfb {
public:
    // Starts Xvfb with one screen of `geometry` (e.g. "1920x1080x24") and
    // waits (generously) until it takes connections; display() is empty when
    // it did not start.
    explicit Xvfb(const std::string &geometry = "1920x1080x24");
    // ":N"
    const std::string &display() const { return display_; }
    // Runs a shell command with DISPLAY set to this screen.
    int run(const std::string &command, std::string *output = nullptr) const;

private:
    TempDir dir_;
    ChildProcess server_;
    std::string display_;
};

}  // namespace corvid::test
