// The events of one agent run: what the output reader turns the agent's JSON
// lines into, the channel that carries them to whoever waits for them (the
// window's frame, the companion's ai-test), and the display line of a tool call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace corvid {

// One event of an agent run. Text, Tool and Session always carry a text;
// Finished carries the error to show, or none when the agent ended normally,
// and is always the last event of a run.
struct AiEvent {
    enum class Kind : uint8_t { Text = 0, Tool = 1, Session = 2, Finished = 3 } kind = Kind::Text;
    std::optional<std::string> text;
    bool operator==(const AiEvent &) const = default;
};

// The shared state of one run's channel: unbounded, one sender, one receiver.
struct AiEventQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<AiEvent> events;
    bool sender_gone = false, receiver_gone = false;
};

// The output reader's end. Sending never blocks; an event whose receiver is
// gone is dropped. Dropping the sender closes the channel.
class AiEventSender {
public:
    explicit AiEventSender(std::shared_ptr<AiEventQueue> q) : q_(std::move(q)) {}
    AiEventSender(AiEventSender &&) noexcept = default;
    AiEventSender &operator=(AiEventSender &&other) noexcept;
    AiEventSender(const AiEventSender &) = delete;
    ~AiEventSender();
    // False when the receiver is gone (the event was dropped).
    bool send(AiEvent event);

private:
    void close();
    std::shared_ptr<AiEventQueue> q_;
};

// The waiting end, held by the window's run or by ai-test.
class AiEventReceiver {
public:
    explicit AiEventReceiver(std::shared_ptr<AiEventQueue> q) : q_(std::move(q)) {}
    AiEventReceiver(AiEventReceiver &&) noexcept = default;
    AiEventReceiver &operator=(AiEventReceiver &&other) noexcept;
    AiEventReceiver(const AiEventReceiver &) = delete;
    ~AiEventReceiver();
    // The next waiting event, without waiting; none when nothing waits.
    std::optional<AiEvent> try_receive();
    // The next event, waiting for it; none once the sender is gone and nothing waits.
    std::optional<AiEvent> receive();

private:
    void close();
    std::shared_ptr<AiEventQueue> q_;
};

// A new channel's two ends.
std::pair<AiEventSender, AiEventReceiver> make_ai_channel();

// The events of one JSON value of the agent's output, in order (often none).
// `codex` picks the Codex event shapes, else Claude's. An error the agent
// reports goes into `final_text` (the last one wins) instead of an event.
std::vector<AiEvent> parse_agent_event(bool codex, const nlohmann::json &value, std::optional<std::string> &final_text);

// The line shown for a tool call: the companion's full path shortened to
// "corvidmail-cli", trimmed, PowerShell wrappers taken off the front, and cut
// to 160 characters with "…".
std::string format_tool_call(std::string_view command, const std::filesystem::path &program_folder);
std::string format_tool_call(std::string_view command);

}  // namespace corvid
