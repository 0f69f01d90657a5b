// The agent as a child process: how it is started, what the readers make of
// its two streams, how a run ends, and Stop. The agent is the stand-in script
// (tests/scripts/fake_agent.py) playing a scenario.
#include "ai/agent_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/text.h"
#include "support/fake_agent.h"

namespace corvid {
namespace {

using Kind = AiEvent::Kind;
using nlohmann::json;
using test::FakeAgent;

// Every event up to and including Finished; the run must end within the bound.
std::vector<AiEvent> collect(AiEventReceiver &rx, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    // An AiEvent is moved out of the receiver once, so events drained here are gone for a later
    // collect on the same receiver; a test that reads some events itself gets only the rest from
    // this.
    std::vector<AiEvent> got;
    test::wait_until(
        [&] {
            while (auto e = rx.try_receive()) got.push_back(std::move(*e));
            // Looks at the last event only. Each poll first drains what has arrived, so Finished
            // ends the wait when nothing came in behind it.
            return !got.empty() && got.back().kind == Kind::Finished;
        },
        limit);
    // Running into the limit is not reported here: the events so far are returned, and
    // finished_text turns a list without a closing Finished into "<not finished>".
    return got;
}

std::vector<std::string> texts_of(const std::vector<AiEvent> &events, Kind kind) {
    std::vector<std::string> out;
    for (const auto &e : events)
        if (e.kind == kind) out.push_back(e.text.value_or("<none>"));
    return out;
}

// Three outcomes share one optional: nullopt is a Finished without error text, a string is the
// error shown to the user, and "<not finished>" marks a run that gave no Finished in time, so a
// timeout cannot pass for a clean end.
std::optional<std::string> finished_text(const std::vector<AiEvent> &events) {
    if (events.empty() || events.back().kind != Kind::Finished) return std::string("<not finished>");
    return events.back().text;
}

// Keeps the command next to the run it started, so a test can compare the arguments that were
// built with the argv the child recorded.
struct Started {
    AgentCommand command;
    AgentRun run;
};

// Sets the scenario before starting the child that plays it, then builds the command and runs it
// as the application would. A start that fails throws, which gtest reports as a failure of the
// calling test; the tests therefore use the result without checking it.
Started start(const FakeAgent &fake, bool codex, const json &steps, std::function<void()> repaint = {}) {
    fake.play(steps);
    const char *path = std::getenv("PATH");
    // The PATH handed on is this process's own; an unset variable becomes nullopt, because a
    // std::string cannot be built from a null pointer.
    const AgentPlaces places{fake.folder("data"), fake.folder("prog"),
                             path ? std::optional<std::string>(path) : std::nullopt};
    AgentCommand command = build_agent_command(codex, fake.exe(), "задача", std::nullopt, places);
    auto run = start_agent(command, codex, std::move(repaint));
    if (!run) throw std::runtime_error("start failed: " + run.error());
    // The command is moved only now, after start_agent has finished reading it.
    return {std::move(command), std::move(run).value()};
}

class AgentRunTest : public ::testing::Test {
protected:
    // The expected messages below are Bulgarian, such as "AI спря без отговор.", so the language
    // is fixed before each test rather than left to whatever ran earlier.
    void SetUp() override { set_english(false); }
};

TEST_F(AgentRunTest, ChildGetsItsCommandFolderPathAndNothingElse) {
    FakeAgent fake;
    // A descriptor this process leaves open across exec must not reach the agent.
    const int opened = ::open("/dev/null", O_RDONLY);
    // dup2 gives a copy without the close-on-exec flag, so descriptor 100 would survive exec
    // unless the start code deals with it. A high fixed number also keeps it apart from the few
    // low ones the child opens itself.
    const int leaked = ::dup2(opened, 100);
    ::close(opened);
    ASSERT_EQ(leaked, 100);
    // Atomic because the callback may run on another thread than this one. It is declared before
    // the run, so it outlives the callback that holds a reference to it.
    std::atomic<int> repaints{0};
    auto s = start(fake, false, json::array(), [&] { ++repaints; });
    const auto events = collect(s.run.events);
    ::close(leaked);
    // An empty scenario is the plainest successful run: no output, no error output and no error
    // text at the end.
    EXPECT_EQ(finished_text(events), std::nullopt);
    EXPECT_GE(repaints.load(), 1);

    // The record is read after Finished has been collected, so the child has had its whole run to
    // write it.
    const auto log = fake.log();
    ASSERT_TRUE(log);
    EXPECT_EQ((*log)["argv"].get<std::vector<std::string>>(), s.command.args);
    EXPECT_EQ((*log)["cwd"], (fake.folder("data") / "ai").string());
    // The program folder goes in front of the inherited PATH, so a tool that lies there is found
    // before one of the same name elsewhere.
    EXPECT_TRUE((*log)["env"]["PATH"].get<std::string>().starts_with(fake.folder("prog").string() + ":"));
    EXPECT_EQ((*log)["stdin"], "");  // end of file at once
    // 0, 1, 2 and the one the listing itself opens.
    const auto fds = (*log)["fds"].get<std::vector<int>>();
    EXPECT_LE(fds.size(), 4u);
    // The count above would not show the leak by itself: a child holding 0, 1, 2 and 100 also has
    // four entries or fewer.
    EXPECT_EQ(std::count(fds.begin(), fds.end(), leaked), 0);
    // A process whose group id equals its own id leads that group. The Stop tests below rely on
    // this, as they expect the agent's own children to end with it.
    EXPECT_EQ((*log)["pgid"], (*log)["pid"]);  // its own process group
}

TEST_F(AgentRunTest, StreamLinesAsTheReaderTakesThem) {
    FakeAgent fake;
    // 1 << 20 is 1,048,576 bytes; with the "big:" prefix the text is four bytes longer. It has to
    // arrive whole, as one event, however many reads the line takes.
    const std::string big(1 << 20, 'x');
    auto s = start(fake, false,
                   json::array({
                       json::array({"out", "progress: not JSON"}),
                       json::array({"out_hex", "7b2274797065223a2273797374656d222c2273756274797065223a22696e6974222c"
                                               "2273657373696f6e5f6964223a225331227d0d0a"}),  // CRLF
                       json::array({"out", R"({"type":"assistant","message":{"content":[{"type":"text","text":"a"}]}} trailing)"}),
                       json::array({"out", R"({"type":"assistant","message":{"content":[{"type":"text","text":"b"}]}}   )"}),
                       json::array({"big_out", 1 << 20, "big:"}),
                       json::array({"out", ""}),
                       json::array({"out", R"({"type":"assistant","message":{"content":[{"type":"text","text":"end"}]}})"}),
                   }));
    const auto events = collect(s.run.events);
    EXPECT_EQ(texts_of(events, Kind::Session), std::vector<std::string>{"S1"});
    const auto texts = texts_of(events, Kind::Text);
    // Of the lines sent, the one that is not JSON, the one with a word after its object ("a") and
    // the empty one give no event. Blanks after the object do no harm, so "b" comes first.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "b");
    EXPECT_EQ(texts[1], "big:" + big);
    EXPECT_EQ(texts[2], "end");
    // Skipped lines do not count as errors: the run still ends without a text.
    EXPECT_EQ(finished_text(events), std::nullopt);
}

TEST_F(AgentRunTest, InvalidUtf8EndsTheReading) {
    FakeAgent fake;
    // The broken line stands between two good ones, so the result shows whether the reader skips
    // it or stops there.
    auto s = start(fake, false,
                   json::array({
                       json::array({"out", R"({"type":"assistant","message":{"content":[{"type":"text","text":"before"}]}})"}),
                       json::array({"out_hex", "7b2274797065223a22ff227d0a"}),
                       json::array({"out", R"({"type":"assistant","message":{"content":[{"type":"text","text":"after"}]}})"}),
                   }));
    const auto events = collect(s.run.events);
    // A line that is merely not JSON is passed over, but a line that is not UTF-8 ends the
    // reading: "after" is sent by the agent and yet gives no event.
    EXPECT_EQ(texts_of(events, Kind::Text), std::vector<std::string>{"before"});
    ASSERT_FALSE(events.empty());
    // Even when reading stops early the run must close with Finished, or a caller waiting for it
    // would wait for good. Its text is left open here.
    EXPECT_EQ(events.back().kind, Kind::Finished);
}

TEST_F(AgentRunTest, HowARunEnds) {
    std::vector<std::string> forty;
    // Three digits and 96 letters make the 99 bytes a line that the err_lines step asks for, and
    // the number shows which lines were kept.
    for (int i = 0; i < 40; ++i) forty.push_back(fmt::format("{:03d}", i) + std::string(96, 'x'));
    std::string forty_lines;
    // Newlines go between lines, not after the last: 40 lines of 99 bytes and 39 newlines make
    // 3,999 bytes, where a 41st line would bring it to 4,099.
    for (const auto &l : forty) forty_lines += (forty_lines.empty() ? "" : "\n") + l;
    // A finished of nullopt means no error text is shown; a string is the exact text expected.
    struct Case {
        const char *what;
        json steps;
        std::optional<std::string> finished;
    };
    // Together the cases fix an order of precedence: an error reported in the stream comes first,
    // whatever the exit code; then, for a failed exit or a signal, the trimmed error output; then
    // a stock sentence. Error output with exit code 0 is dropped. A reported error that carries no
    // result text becomes "AI error".
    const Case cases[] = {
        {"clean exit: no red line", json::array({json::array({"err", "a warning"}), json::array({"exit", 0})}),
         std::nullopt},
        {"100 error lines of 99 bytes and exit 2: the first 40",
         json::array({json::array({"err_lines", 100, 99}), json::array({"exit", 2})}), forty_lines},
        {"a stream error with exit 0 is shown",
         json::array({json::array({"out", R"({"type":"result","is_error":true,"result":"quota"})"}),
                      json::array({"exit", 0})}),
         std::string("quota")},
        {"the reported error beats the error output",
         json::array({json::array({"out", R"({"type":"result","is_error":true})"}), json::array({"err", "noise"}),
                      json::array({"exit", 1})}),
         std::string("AI error")},
        {"failure without a word", json::array({json::array({"exit", 3})}), std::string("AI спря без отговор.")},
        {"a signal: its error output, trimmed",
         json::array({json::array({"err", "  killed by quota  "}), json::array({"signal", "KILL"})}),
         std::string("killed by quota")},
        {"a signal and nothing said", json::array({json::array({"signal", "TERM"})}),
         std::string("AI спря без отговор.")},
    };
    for (const auto &c : cases) {
        FakeAgent fake;
        auto s = start(fake, false, c.steps);
        const auto events = collect(s.run.events);
        // The comparison is between optionals, so an empty error text would not pass for a missing
        // one.
        EXPECT_EQ(finished_text(events), c.finished) << c.what;
        // Finished is the one last event.
        EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const AiEvent &e) { return e.kind == Kind::Finished; }), 1)
            << c.what;
    }
}

TEST_F(AgentRunTest, CodexStream) {
    FakeAgent fake("codex");
    auto s = start(fake, true,
                   json::array({
                       json::array({"out", R"({"type":"thread.started","thread_id":"T1"})"}),
                       json::array({"out", R"({"type":"item.started","item":{"type":"command_execution","command":"corvidmail-cli stats --json"}})"}),
                       json::array({"out", R"({"type":"item.completed","item":{"type":"command_execution","command":"corvidmail-cli stats --json"}})"}),
                       json::array({"out", R"({"type":"item.completed","item":{"type":"agent_message","text":"Готово."}})"}),
                   }));
    const auto events = collect(s.run.events);
    // The same command is reported when it starts and again when it completes, yet it may give
    // only one Tool event. Comparing the whole list also catches doubled events and a wrong order.
    const std::vector<AiEvent> expected = {{Kind::Session, "T1"},
                                           {Kind::Tool, "corvidmail-cli stats --json"},
                                           {Kind::Text, "Готово."},
                                           {Kind::Finished, std::nullopt}};
    EXPECT_EQ(events, expected);
}

TEST_F(AgentRunTest, StopEndsAnAgentWhoseChildHoldsItsOutput) {
    FakeAgent fake;
    // The steps run in order, and the background child comes before the session line. It keeps the
    // agent's output open for up to 300 seconds, longer than the 60 that collect allows, so ending
    // the agent alone would leave the readers waiting for end of file.
    auto s = start(fake, false,
                   json::array({json::array({"err", "working"}), json::array({"bg", 300}),
                                json::array({"out", R"({"type":"system","subtype":"init","session_id":"S1"})"}),
                                json::array({"sleep", 300})}));
    // Wait until the agent is under way (its session came and its child runs).
    std::vector<AiEvent> events;
    ASSERT_TRUE(test::wait_until([&] {
        while (auto e = s.run.events.try_receive()) events.push_back(std::move(*e));
        return !events.empty();
    }));
    const auto started = fake.log_now();
    ASSERT_TRUE(started);
    // The session line is sent after the child was started, so once an event has arrived the log
    // must already list that child.
    ASSERT_EQ((*started)["bg"].size(), 1u);
    // Noted before the Stop, while the group exists, so that its disappearance can be checked
    // afterwards.
    const int pgid = (*started)["pgid"];
    stop_ai_run(s.run.child);
    const auto rest = collect(s.run.events);
    // A stopped run ends like any other killed one: what the agent wrote to its error output
    // becomes the closing text.
    EXPECT_EQ(finished_text(rest), std::string("working"));
    // Polled, because the last process of the group may take a moment to go after Finished has
    // come.
    EXPECT_TRUE(test::wait_until([&] { return !test::process_group_alive(pgid); }));
    // Stopping again after the end does nothing.
    stop_ai_run(s.run.child);
}

TEST_F(AgentRunTest, StopNeverWaitsForAnAgentThatClosedItsOutput) {
    FakeAgent fake;
    // Closing the output ends the reading while the process lives on, which separates the end of
    // the stream from the end of the run.
    auto s = start(fake, false, json::array({json::array({"close_out"}), json::array({"sleep", 300})}));
    // No event announces the closed output, so the log is polled. The key may not be there yet,
    // hence the default of false.
    ASSERT_TRUE(test::wait_until([&] {
        const auto log = fake.log_now();
        return log && log->value("closed", false);
    }));
    const int pgid = (*fake.log_now())["pgid"];
    // The output reader now waits for the exit; a Stop must get through at once.
    stop_ai_run(s.run.child);
    const auto events = collect(s.run.events);
    // The agent wrote nothing before it was killed, so the stock sentence stands in for its error
    // output.
    EXPECT_EQ(finished_text(events), std::string("AI спря без отговор."));
    EXPECT_TRUE(test::wait_until([&] { return !test::process_group_alive(pgid); }));
}

TEST_F(AgentRunTest, EveryAgentGroupCanBeKilledAtOnce) {
    // One agent of each kind, the first with a child of its own, so that whole groups have to be
    // ended and not just the two processes started here.
    FakeAgent a, b("codex");
    auto sa = start(a, false, json::array({json::array({"bg", 300}), json::array({"sleep", 300})}));
    auto sb = start(b, true, json::array({json::array({"sleep", 300})}));
    // Waits until both logs exist and the first lists its child; killing earlier could miss a
    // child that was not running yet.
    ASSERT_TRUE(test::wait_until([&] {
        const auto la = a.log_now();
        return la && (*la)["bg"].size() == 1 && b.log_now().has_value();
    }));
    const int ga = (*a.log_now())["pgid"], gb = (*b.log_now())["pgid"];
    // Takes no argument: it must know the groups from the starts themselves. Neither run is
    // stopped by its own handle here.
    kill_all_agent_groups();
    // The readers are not told about the kill. They notice the end as in any other run and still
    // deliver Finished for both.
    EXPECT_EQ(collect(sa.run.events).back().kind, Kind::Finished);
    EXPECT_EQ(collect(sb.run.events).back().kind, Kind::Finished);
    EXPECT_TRUE(test::wait_until([&] { return !test::process_group_alive(ga) && !test::process_group_alive(gb); }));
}

TEST_F(AgentRunTest, StartFailuresGiveTheSystemsText) {
    FakeAgent fake;
    // An interpreter that is not there.
    test::write_file(fake.exe(), "#!/nonexistent/python\n");
    const AgentPlaces places{fake.folder("data"), fake.folder("prog"), std::nullopt};
    auto missing = start_agent(build_agent_command(false, fake.exe(), "x", std::nullopt, places), false);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), std::strerror(ENOENT));
    // A working folder that cannot be made (a file stands where the data folder goes).
    FakeAgent other;
    // With a plain file at the data path, the ai folder inside it cannot be created, and the
    // system answers ENOTDIR.
    test::write_file(other.folder("x") / "data", "");
    const AgentPlaces blocked{other.folder("x") / "data", other.folder("prog"), std::nullopt};
    auto no_folder = start_agent(build_agent_command(false, other.exe(), "x", std::nullopt, blocked), false);
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error(), std::strerror(ENOTDIR));
}

TEST_F(AgentRunTest, SpawnAgentSaysWhenTheAgentIsMissing) {
    // getenv may return null, which must not reach the std::string constructor. The value is
    // copied because setenv below may invalidate the pointer.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // With PATH naming just this empty folder, the search for the agent cannot find an installed
    // one on the machine running the tests.
    test::TempDir empty;
    ::setenv("PATH", empty.path().c_str(), 1);
    auto run = spawn_agent(true, "hi", std::nullopt);
    ::setenv("PATH", old_path.c_str(), 1);
    // The checks come after PATH has been put back: a failing ASSERT leaves the function at once
    // and would otherwise leave the changed PATH to the tests that follow.
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), "ChatGPT не е инсталиран на този компютър");
    // The kind lets a caller tell a missing agent from other start errors without comparing
    // translated text.
    EXPECT_EQ(run.kind(), ErrorKind::not_found);
}

}  // namespace
}  // namespace corvid
