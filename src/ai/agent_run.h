// Starting an agent and reading it: the child process in its own process
// group with its two output pipes, the output reader that turns its JSON lines
// into events and closes the run with Finished, the error collector that keeps
// the start of its error output, and Stop.
//
// Threads: the caller (start, stop), the output reader and the error
// collector; the readers are never joined and end when their pipes end. The
// child slot's lock is held only to send the kill or to reap the exited child,
// never across a wait, so Stop never waits for the agent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ai/agent_command.h"
#include "ai/agent_events.h"
#include "base/result.h"

namespace corvid {

// The running agent, shared by the run's holder (for Stop) and the output
// reader (for its exit status). The child leads its own process group.
class AgentChild {
public:
    explicit AgentChild(pid_t pid);
    AgentChild(const AgentChild &) = delete;
    AgentChild &operator=(const AgentChild &) = delete;
    pid_t pid() const { return pid_; }
    // Kills the whole process group (SIGKILL) while the child is not reaped;
    // nothing afterwards. Never waits for the child.
    void kill_group();
    // Waits until the child exits, then reaps it; true when it exited with
    // code 0. Called once, by the output reader.
    bool wait_for_exit();

private:
    const pid_t pid_;
    std::mutex mutex_;
    bool reaped_ = false;
};

// The text the error collector keeps, read by the output reader.
struct AgentErrorText {
    std::mutex mutex;
    std::string text;
    // Set by the collector when its pipe has ended.
    bool complete = false;
    std::condition_variable ended;
};

// One started run: its events and its child.
struct AgentRun {
    AiEventReceiver events;
    std::shared_ptr<AgentChild> child;
};

// Asks the window (or whoever) for a frame after each event; may be empty.
using RepaintFn = std::function<void()>;

// Starts `command` (stdin from /dev/null, stdout and stderr to pipes, its
// own process group, no other descriptor inherited, default signal
// handling) and the two reader threads. The error is the system's text for a
// start that failed.
Result<AgentRun> start_agent(const AgentCommand &command, bool codex, RepaintFn repaint = {});

// Finds the agent, builds its command for `prompt` (continuing `session` when
// given) and starts it. A missing agent gives agent_missing_text().
Result<AgentRun> spawn_agent(bool codex, std::string_view prompt, const std::optional<std::string> &session,
                             RepaintFn repaint = {});

// Stop: kills the run's process group; the run then ends through its
// Finished event (the agent's error output, or "AI спря без отговор.").
void stop_ai_run(const std::shared_ptr<AgentChild> &child);

// Kills the process group of every agent that has not been reaped yet. Safe
// in a signal handler; called when the program ends so that no agent
// outlives it.
void kill_all_agent_groups() noexcept;

// The reader bodies, on their own threads.
void run_agent_output(AiEventSender sender, RepaintFn repaint, std::shared_ptr<AgentChild> child,
                      std::shared_ptr<AgentErrorText> error_text, int stdout_fd, bool codex);
void collect_agent_stderr(std::shared_ptr<AgentErrorText> error_text, int stderr_fd);

// "AI спря без отговор." / "AI stopped without an answer."
std::string agent_stopped_text();

// The error text keeps whole lines while it holds at most this many bytes.
inline constexpr size_t kAgentErrorKeep = 3999;

// How long a failed run's end waits for the rest of the error output after
// the child has exited.
inline constexpr std::chrono::seconds kAgentErrorDrain{5};

}  // namespace corvid
