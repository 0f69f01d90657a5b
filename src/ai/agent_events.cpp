// The run's channel, the agent's JSON event shapes and the tool-call line.
#include "ai/agent_events.h"

#include <nlohmann/json.hpp>

#include "ai/agent_command.h"
#include "base/utf8.h"
#include "platform/data_dir.h"

namespace corvid {
namespace {

using nlohmann::json;

// Carries an agent's progress from the side that reads its output to the side that shows it.
// parse_agent_event turns one JSON object into events, in the order they stand in it, and puts a
// failure into final_text instead of an event. The channel's two ends share one queue, guarded by
// its mutex, and each end leaves a flag there when it closes so that the other can stop. Unknown
// object types and members of the wrong type are passed over without an error.
constexpr std::string_view kAiError = "AI error";
// Counted in characters, not bytes, and without the ellipsis, so a cut line has 161 characters.
constexpr size_t kToolLineChars = 160;

// A member of an object when it is a string; absent members and members of
// another type count alike.
const std::string *string_member(const json &object, const char *key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    // Points into the JSON value and copies nothing, so the result is good only while that value
    // lives unchanged.
    return it->get_ptr<const std::string *>();
}

const json *object_member(const json &object, const char *key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object()) return nullptr;
    return &*it;
}

bool type_is(const json &object, std::string_view type) {
    const std::string *t = string_member(object, "type");
    return t != nullptr && *t == type;
}

// A Text event of the trimmed text, when something is left.
void push_text(std::vector<AiEvent> &out, const std::string *text) {
    if (text == nullptr) return;
    const std::string_view trimmed = trim_unicode(*text);
    if (!trimmed.empty()) out.push_back({AiEvent::Kind::Text, std::string(trimmed)});
}

// The stock text stands in only for a missing string; an empty one stays empty.
std::string text_or_error(const std::string *text) { return text ? *text : std::string(kAiError); }

void parse_claude(const json &value, const std::string &type, std::vector<AiEvent> &out,
                  std::optional<std::string> &final_text) {
    if (type == "system") {
        const std::string *subtype = string_member(value, "subtype");
        const std::string *session = string_member(value, "session_id");
        // Both conditions are needed: another subtype, or an init without an id, gives no Session
        // event.
        if (subtype && *subtype == "init" && session) out.push_back({AiEvent::Kind::Session, *session});
    } else if (type == "assistant") {
        const json *message = object_member(value, "message");
        if (!message) return;
        const auto content = message->find("content");
        if (content == message->end() || !content->is_array()) return;
        for (const json &element : *content) {
            if (!element.is_object()) continue;
            if (type_is(element, "text")) {
                push_text(out, string_member(element, "text"));
            } else if (type_is(element, "tool_use")) {
                const std::string *command = nullptr;
                if (const json *input = object_member(element, "input")) command = string_member(*input, "command");
                // A tool without a command, such as one that writes a file, is shown by its name.
                // With neither, the event still goes out with an empty line.
                if (!command) command = string_member(element, "name");
                out.push_back({AiEvent::Kind::Tool, format_tool_call(command ? *command : std::string())});
            }
        }
    } else if (type == "result") {
        const auto is_error = value.find("is_error");
        // The type is tested before get<bool>(), which throws on anything but a boolean. A result
        // that is not an error leaves final_text as it was.
        if (is_error != value.end() && is_error->is_boolean() && is_error->get<bool>())
            final_text = text_or_error(string_member(value, "result"));
    }
}

void parse_codex(const json &value, const std::string &type, std::vector<AiEvent> &out,
                 std::optional<std::string> &final_text) {
    if (type == "thread.started") {
        if (const std::string *id = string_member(value, "thread_id")) out.push_back({AiEvent::Kind::Session, *id});
    } else if (type == "item.started" || type == "item.completed") {
        const json *item = object_member(value, "item");
        if (!item) return;
        // Tested first and for both item types, so an error counts whether it comes at the start
        // or at the end. Otherwise commands are shown when they start and messages when they are
        // complete, which keeps an item from showing twice.
        if (type_is(*item, "error")) {
            final_text = text_or_error(string_member(*item, "message"));
        } else if (type == "item.started" && type_is(*item, "command_execution")) {
            const std::string *command = string_member(*item, "command");
            out.push_back({AiEvent::Kind::Tool, format_tool_call(command ? *command : std::string())});
        } else if (type == "item.completed" && type_is(*item, "agent_message")) {
            push_text(out, string_member(*item, "text"));
        }
    } else if (type == "turn.failed") {
        const json *error = object_member(value, "error");
        // A missing error object takes the same path as a missing message and ends as "AI error".
        final_text = text_or_error(error ? string_member(*error, "message") : nullptr);
    } else if (type == "error") {
        final_text = text_or_error(string_member(value, "message"));
    }
}

// Takes `prefix` off the front of `text` as often as it is there.
void strip_repeated(std::string_view &text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
}

}  // namespace

AiEventSender &AiEventSender::operator=(AiEventSender &&other) noexcept {
    if (this != &other) {
        // The old queue is closed before it is let go, so that its receiver does not wait for
        // events that cannot come. The self test keeps an assignment to itself from closing the
        // channel.
        close();
        q_ = std::move(other.q_);
    }
    return *this;
}

AiEventSender::~AiEventSender() { close(); }

void AiEventSender::close() {
    if (!q_) return;
    {
        std::lock_guard lock(q_->mutex);
        // Set under the lock so that a receiver between its test and its sleep cannot miss the
        // change. The queue is let go only after the notify, which still needs it.
        q_->sender_gone = true;
    }
    q_->ready.notify_all();
    q_.reset();
}

// Does not wait for room. False means the event was dropped because this end is closed or the
// receiver is gone, so the caller can stop producing.
bool AiEventSender::send(AiEvent event) {
    if (!q_) return false;
    {
        std::lock_guard lock(q_->mutex);
        if (q_->receiver_gone) return false;
        q_->events.push_back(std::move(event));
    }
    q_->ready.notify_all();
    return true;
}

AiEventReceiver &AiEventReceiver::operator=(AiEventReceiver &&other) noexcept {
    if (this != &other) {
        close();
        q_ = std::move(other.q_);
    }
    return *this;
}

AiEventReceiver::~AiEventReceiver() { close(); }

void AiEventReceiver::close() {
    if (!q_) return;
    std::lock_guard lock(q_->mutex);
    // q_ is kept here, unlike in the sender, because the lock still holds the queue's mutex;
    // letting the queue go now could destroy a locked mutex. send() tests this flag under the same
    // lock, so nothing is added after the clear.
    q_->receiver_gone = true;
    q_->events.clear();
    // The queue itself goes with its last holder.
}

// None means only that nothing is waiting now; it does not tell an idle sender from a finished
// one.
std::optional<AiEvent> AiEventReceiver::try_receive() {
    if (!q_) return std::nullopt;
    std::lock_guard lock(q_->mutex);
    if (q_->events.empty()) return std::nullopt;
    AiEvent e = std::move(q_->events.front());
    q_->events.pop_front();
    return e;
}

std::optional<AiEvent> AiEventReceiver::receive() {
    if (!q_) return std::nullopt;
    std::unique_lock lock(q_->mutex);
    // The predicate covers wakeups without cause and a sender that closed earlier. Events left in
    // the queue come first: with two waiting at the close, two calls return them and the third
    // returns none.
    q_->ready.wait(lock, [&] { return !q_->events.empty() || q_->sender_gone; });
    if (q_->events.empty()) return std::nullopt;
    AiEvent e = std::move(q_->events.front());
    q_->events.pop_front();
    return e;
}

std::pair<AiEventSender, AiEventReceiver> make_ai_channel() {
    auto q = std::make_shared<AiEventQueue>();
    return {AiEventSender(q), AiEventReceiver(q)};
}

// final_text is written only on a failure and never cleared, so one variable can serve a whole
// run; a later failure replaces an earlier one.
std::vector<AiEvent> parse_agent_event(bool codex, const json &value, std::optional<std::string> &final_text) {
    std::vector<AiEvent> out;
    const std::string *type = string_member(value, "type");
    if (type == nullptr) return out;
    if (codex) parse_codex(value, *type, out, final_text);
    else parse_claude(value, *type, out, final_text);
    return out;
}

std::string format_tool_call(std::string_view command, const std::filesystem::path &program_folder) {
    const std::string full_path = sanitize_utf8(companion_path(program_folder).string());
    std::string replaced;
    for (size_t pos = 0;;) {
        // An empty search text would match at every position without moving `pos`, and the loop
        // would not end.
        const size_t hit = full_path.empty() ? std::string_view::npos : command.find(full_path, pos);
        replaced.append(command.substr(pos, hit == std::string_view::npos ? std::string_view::npos : hit - pos));
        if (hit == std::string_view::npos) break;
        replaced += "corvidmail-cli";
        // Goes on behind the match, so inserted text is not searched again. With the program in
        // /opt/corvid, "/opt/corvid/corvidmail-cli stats" becomes "corvidmail-cli stats".
        pos = hit + full_path.size();
    }
    // A view into `replaced`, which must stay unchanged from here on; the returns make their own
    // copies.
    std::string_view rest = trim_unicode(replaced);
    strip_repeated(rest, "powershell.exe -Command ");
    strip_repeated(rest, "\"C:\\WINDOWS\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\" -Command ");
    if (utf8_length(rest) <= kToolLineChars) return std::string(rest);
    // The agent's text is valid UTF-8 (the reader stops at anything else); a
    // caller's broken text is made whole before it is cut.
    const std::string whole = sanitize_utf8(rest);
    return std::string(utf8_prefix(whole, kToolLineChars)) + "…";
}

std::string format_tool_call(std::string_view command) { return format_tool_call(command, exe_dir()); }

}  // namespace corvid
