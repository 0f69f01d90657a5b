// The entry of the window program: command line, single instance, data
// folder preparation, renderer choice, the window loop and its fallback.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace corvid {

// The command line as start-up reads it.
struct GuiArgs {
    std::optional<std::string> mailto;  // the first argument starting "mailto:" in any case
    bool tray = false;                  // an argument exactly "--tray"
};
GuiArgs parse_gui_args(const std::vector<std::string> &args);

enum class Renderer { OpenGL, Fallback };
// The renderer a CORVID_RENDERER value picks: "dx12" and "swgl" the fallback
// (OpenGL on the software rasteriser), anything else OpenGL.
Renderer renderer_from(const std::optional<std::string> &value);

// Runs the program; the result is the exit status's source (an error: 1).
Result<void> run_gui(const std::vector<std::string> &args);

}  // namespace corvid
