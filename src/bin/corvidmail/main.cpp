// The window program corvidmail: hands its arguments to run_gui and turns the
// result into the exit status.
#include <cstdio>
#include <string>
#include <vector>

#include "ui/shell/run_gui.h"

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto result = corvid::run_gui(args);
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
