// The agent's event shapes, the tool-call line and the run's channel.
#include "ai/agent_events.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace corvid {
namespace {

using Kind = AiEvent::Kind;
using nlohmann::json;

// Builds an event that carries a text. The text of an event is optional, so one without it, such
// as Finished in the channel test, is written out with nullopt instead.
AiEvent ev(Kind k, std::string t) { return {k, std::move(t)}; }

// In `final_text`, nullopt says that the line left the text unset. That is distinct from an empty
// string, which is a reported error whose text is empty.
struct ParseCase {
    const char *what;
    const char *line;
    std::vector<AiEvent> events;
    std::optional<std::string> final_text;  // after the line, starting from none
};

// Each case starts with its own empty final_text, so no error leaks from one row to the next. The
// lines must be valid JSON, since json::parse throws otherwise; the odd rows are wrong in shape,
// not in syntax.
void check(bool codex, const std::vector<ParseCase> &cases) {
    for (const auto &c : cases) {
        std::optional<std::string> final_text;
        const auto got = parse_agent_event(codex, json::parse(c.line), final_text);
        EXPECT_EQ(got, c.events) << c.what;
        EXPECT_EQ(final_text, c.final_text) << c.what;
    }
}

// The rows pin down where blank and missing differ. A text of blanks gives no event, but an empty
// command still gives a Tool event; a command that is absent or no string falls back to the tool's
// name. An error result gives no event at all: it goes to final_text, with "AI error" where the
// result is no string.
TEST(ParseAgentEvent, Claude) {
    check(false,
          {
              {"init gives the session", R"({"type":"system","subtype":"init","session_id":"S1"})",
               {ev(Kind::Session, "S1")}, std::nullopt},
              {"another subtype", R"({"type":"system","subtype":"other","session_id":"S1"})", {}, std::nullopt},
              {"a session id that is no string", R"({"type":"system","subtype":"init","session_id":7})", {},
               std::nullopt},
              {"two texts and a tool, in order; blank text gives nothing",
               R"({"type":"assistant","message":{"content":[{"type":"text","text":"  One  "},7,
                   {"type":"text","text":"   "},{"type":"text","text":"Two"},
                   {"type":"tool_use","name":"Bash","input":{"command":"corvidmail-cli list --json"}}]}})",
               {ev(Kind::Text, "One"), ev(Kind::Text, "Two"), ev(Kind::Tool, "corvidmail-cli list --json")},
               std::nullopt},
              {"a tool without a command shows its name",
               R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Write","input":{"file_path":"a"}}]}})",
               {ev(Kind::Tool, "Write")}, std::nullopt},
              {"a command of the wrong type falls back to the name",
               R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{"command":["ls"]}}]}})",
               {ev(Kind::Tool, "Bash")}, std::nullopt},
              {"an empty command is still the command",
               R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{"command":""}}]}})",
               {ev(Kind::Tool, "")}, std::nullopt},
              {"neither: the empty line", R"({"type":"assistant","message":{"content":[{"type":"tool_use"}]}})",
               {ev(Kind::Tool, "")}, std::nullopt},
              {"content that is no array", R"({"type":"assistant","message":{"content":"text"}})", {}, std::nullopt},
              {"message that is no object", R"({"type":"assistant","message":[1]})", {}, std::nullopt},
              {"error result with its text", R"({"type":"result","is_error":true,"result":"quota"})", {},
               std::string("quota")},
              {"error result with an empty text", R"({"type":"result","is_error":true,"result":""})", {},
               std::string("")},
              {"error result without a text", R"({"type":"result","is_error":true})", {}, std::string("AI error")},
              {"a result of another type", R"({"type":"result","is_error":true,"result":5})", {},
               std::string("AI error")},
              {"is_error as a string is no error", R"({"type":"result","is_error":"true","result":"x"})", {},
               std::nullopt},
              {"success result", R"({"type":"result","is_error":false,"result":"done"})", {}, std::nullopt},
              {"type that is no string", R"({"type":1,"subtype":"init","session_id":"S"})", {}, std::nullopt},
              {"no object", R"(["system"])", {}, std::nullopt},
              {"Codex shapes mean nothing here", R"({"type":"thread.started","thread_id":"T"})", {}, std::nullopt},
          });
}

// A command is shown when it starts and a message when it is completed, so neither appears twice.
// Error items count in both stages and go to final_text, not to the events. A command whose text
// is unusable gives an empty Tool line, as these items have no name to fall back on.
TEST(ParseAgentEvent, Codex) {
    check(true,
          {
              {"thread id", R"({"type":"thread.started","thread_id":"T1"})", {ev(Kind::Session, "T1")}, std::nullopt},
              {"a command starts", R"({"type":"item.started","item":{"type":"command_execution","command":"ls"}})",
               {ev(Kind::Tool, "ls")}, std::nullopt},
              {"a command without its text",
               R"({"type":"item.started","item":{"type":"command_execution","command":3}})", {ev(Kind::Tool, "")},
               std::nullopt},
              {"a finished command shows nothing",
               R"({"type":"item.completed","item":{"type":"command_execution","command":"ls"}})", {}, std::nullopt},
              {"the message", R"({"type":"item.completed","item":{"type":"agent_message","text":" Готово. "}})",
               {ev(Kind::Text, "Готово.")}, std::nullopt},
              {"a started message shows nothing",
               R"({"type":"item.started","item":{"type":"agent_message","text":"x"}})", {}, std::nullopt},
              {"an error item", R"({"type":"item.completed","item":{"type":"error","message":"denied"}})", {},
               std::string("denied")},
              {"an error item without text", R"({"type":"item.started","item":{"type":"error"}})", {},
               std::string("AI error")},
              {"turn failed", R"({"type":"turn.failed","error":{"message":"quota"}})", {}, std::string("quota")},
              {"turn failed, error no object", R"({"type":"turn.failed","error":"quota"})", {},
               std::string("AI error")},
              {"stream error", R"({"type":"error","message":"reconnecting"})", {}, std::string("reconnecting")},
              {"stream error without text", R"({"type":"error","message":null})", {}, std::string("AI error")},
              {"item that is no object", R"({"type":"item.started","item":"command_execution"})", {}, std::nullopt},
              {"Claude shapes mean nothing here", R"({"type":"system","subtype":"init","session_id":"S"})", {},
               std::nullopt},
          });
}

TEST(ParseAgentEvent, TheLastReportedErrorWins) {
    // One variable passes through all three calls, unlike in check(), because the point is what a
    // later line does to an earlier error.
    std::optional<std::string> final_text;
    (void)parse_agent_event(true, json::parse(R"({"type":"error","message":"first"})"), final_text);
    (void)parse_agent_event(true, json::parse(R"({"type":"item.completed","item":{"type":"agent_message","text":"a"}})"),
                            final_text);
    // An ordinary message after the error leaves the stored text alone.
    EXPECT_EQ(final_text, "first");
    (void)parse_agent_event(true, json::parse(R"({"type":"turn.failed"})"), final_text);
    // The later failure has no message of its own, yet it still replaces "first", with the
    // fallback text.
    EXPECT_EQ(final_text, "AI error");
}

TEST(FormatToolCall, ShortensWrappersAndLongLines) {
    const std::string ps_path = "\"C:\\WINDOWS\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\" -Command ";
    // Guards the escapes above: the length counts both quotes, single backslashes and the blank at
    // the end, which belongs to the prefix.
    ASSERT_EQ(ps_path.size(), 69u);
    // Exactly at the limit, so one more character is the smallest input that gets cut.
    const std::string s160(160, 'a');
    struct Case {
        const char *what;
        std::string in, out;
    };
    // The prefix rows fix the order of removal: the plain prefix goes first, as often as it
    // repeats, then the quoted path, likewise. There is no second round, so a plain prefix behind
    // the quoted one stays. In the row with "Ж", replace(0, 0, ...) inserts, giving 201 characters
    // in 202 bytes; the result keeps "Ж" and 159 letters, 160 characters, before the ellipsis.
    const Case cases[] = {
        {"full path of the companion", "/opt/corvid/corvidmail-cli list --json", "corvidmail-cli list --json"},
        {"each occurrence", "/opt/corvid/corvidmail-cli a && /opt/corvid/corvidmail-cli b",
         "corvidmail-cli a && corvidmail-cli b"},
        {"trimmed", "  \t corvidmail-cli stats \n", "corvidmail-cli stats"},
        {"both prefixes, each repeated",
         "powershell.exe -Command powershell.exe -Command " + ps_path + ps_path + "corvidmail-cli read 4",
         "corvidmail-cli read 4"},
        {"the quoted path first, then the plain prefix stays", ps_path + "powershell.exe -Command x",
         "powershell.exe -Command x"},
        {"prefixes compare with letter case", "PowerShell.exe -Command x", "PowerShell.exe -Command x"},
        {"160 characters stay", s160, s160},
        {"161 are cut to 160 and an ellipsis", s160 + "b", s160 + "…"},
        {"characters, not bytes", std::string(200, 'y').replace(0, 0, "Ж"), "Ж" + std::string(159, 'y') + "…"},
        {"empty", "", ""},
    };
    // The second argument is the program's folder, whose path is taken off in front of
    // corvidmail-cli.
    for (const auto &c : cases) EXPECT_EQ(format_tool_call(c.in, "/opt/corvid"), c.out) << c.what;
}

TEST(AiChannel, InOrderThenClosedAndDroppedWithoutReceiver) {
    auto [tx, rx] = make_ai_channel();
    // With the sender still alive, nullopt from try_receive means that nothing is waiting yet; it
    // does not block.
    EXPECT_EQ(rx.try_receive(), std::nullopt);
    EXPECT_TRUE(tx.send(ev(Kind::Text, "a")));
    EXPECT_TRUE(tx.send(ev(Kind::Tool, "b")));
    EXPECT_EQ(rx.try_receive(), ev(Kind::Text, "a"));
    EXPECT_EQ(rx.receive(), ev(Kind::Tool, "b"));
    // A receiver waiting while the sender sends from another thread, then goes.
    std::thread t([sender = std::move(tx)]() mutable {
        // The lambda owns the sender, so the sender is destroyed with it when the thread ends, and
        // that closes the channel. `mutable` is there because the captured sender would otherwise
        // be const.
        sender.send({Kind::Finished, std::nullopt});
    });
    // Waits for the event if the thread has not sent it yet, so the outcome does not depend on
    // which side is quicker.
    EXPECT_EQ(rx.receive(), (AiEvent{Kind::Finished, std::nullopt}));
    t.join();
    // Once all events are taken and the sender is gone, receive returns nullopt instead of
    // waiting. The moved-from `tx` is still in scope and does not hold the channel open.
    EXPECT_EQ(rx.receive(), std::nullopt);  // the sender is gone

    auto [tx2, rx2] = make_ai_channel();
    { AiEventReceiver gone = std::move(rx2); }
    // The receiver was moved into the inner block and destroyed at its end, so the send reports
    // false: this is how a sender learns that nobody listens any more.
    EXPECT_FALSE(tx2.send(ev(Kind::Text, "nobody")));
}

}  // namespace
}  // namespace corvid
