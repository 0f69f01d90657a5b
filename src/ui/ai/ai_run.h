// Starting an agent run from the AI panel's input: the request entry, the
// context note about what the user is looking at, the agent and the
// conversation to continue. Draining the run's events is drain_ai_events
// (shell/overlays.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvid {

struct App;

// The most message ids the context note names.
inline constexpr size_t kAiContextIds = 50;

// The run's prompt: "[Контекст от програмата: " + the view, selection and
// date parts joined by "; " + "]", a blank line and the request. Bulgarian
// whatever the interface language, but for the folder's role name.
std::string ai_run_prompt(const App &app, std::string_view request, int64_t now_unix);

// Runs the AI input through the chosen agent: nothing when the trimmed input
// is empty or a run is going.
void start_ai_run(App &app);

}  // namespace corvid
