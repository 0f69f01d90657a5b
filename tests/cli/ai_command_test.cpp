// The built companion's hidden `ai-test`: the agent it finds and starts, the
// lines it prints for the agent's events, its errors, and that no agent
// outlives it. The agent is the stand-in script playing a scenario.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "cli/program.h"
#include "support/fake_agent.h"

namespace corvid::test {
namespace {

using nlohmann::json;

const std::filesystem::path kCompanionFolder = std::filesystem::path(CORVID_CLI_PATH).parent_path();

// Wraps content blocks as one assistant event. dump() without an indent keeps it on a single line,
// as the line-based stream needs.
std::string claude_line(const json &content) {
    return json{{"type", "assistant"}, {"message", {{"content", content}}}}.dump();
}

// The environment of a run that finds the agent in `fake`'s folder and nowhere else.
ProgramInput agent_on_path(const FakeAgent &fake) {
    ProgramInput in;
    in.env = {"PATH=" + fake.bin().string() + ":/usr/bin:/bin", "HOME=" + fake.folder("home").string()};
    return in;
}

TEST(AiTestCommand, WithoutATaskOrAnAgent) {
    CliDataFolder d;
    auto r = d.run({"ai-test"});
    EXPECT_EQ(r.err, "ГРЕШКА: дай задача\n");
    EXPECT_EQ(r.status, 1);
    // With --json the error moves to standard output as one compact object, and the exit status
    // stays 1.
    r = d.run({"ai-test", "--json"});
    EXPECT_EQ(r.out, "{\"error\":\"дай задача\",\"ok\":false}\n");
    EXPECT_EQ(r.status, 1);

    FakeAgent nothing;  // an empty PATH folder and a home without agents
    ProgramInput in;
    // Unlike agent_on_path(), this leaves out the system folders, so an agent installed there
    // cannot be found.
    in.env = {"PATH=" + nothing.folder("empty").string(), "HOME=" + nothing.folder("home").string()};
    r = d.run({"ai-test", "hi"}, in);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ГРЕШКА: Claude не е инсталиран на този компютър\n");
    EXPECT_EQ(r.status, 1);
    r = d.run({"ai-test", "hi", "--codex"}, in);
    EXPECT_EQ(r.err, "ГРЕШКА: ChatGPT не е инсталиран на този компютър\n");
}

TEST(AiTestCommand, PrintsEachEventAndTheAgentReachesTheCompanion) {
    CliDataFolder d;
    FakeAgent fake;
    // The scenario's tool command uses this full path while the expected output has the bare name,
    // so the printed line must have been shortened.
    const std::string companion = (kCompanionFolder / "corvidmail-cli").string();
    // The steps are played in order: the session starts, the agent really calls the companion,
    // then come a text with a tool use and a failed result. The spaces around the text have to be
    // trimmed in the output.
    fake.play(json::array({
        json::array({"out", R"({"type":"system","subtype":"init","session_id":"S1"})"}),
        json::array({"run", json::array({"corvidmail-cli", "stats", "--json"})}),
        json::array({"out", claude_line(json::array({{{"type", "text"}, {"text", " Здравей "}},
                                                     {{"type", "tool_use"},
                                                      {"name", "Bash"},
                                                      {"input", {{"command", companion + " stats --json"}}}}}))}),
        json::array({"out", R"({"type":"result","is_error":true,"result":"quota"})"}),
    }));
    for (const bool json_mode : {false, true}) {
        std::vector<std::string> args = {"ai-test", "кажи здравей"};
        if (json_mode) args.push_back("--json");
        const auto r = d.run(args, agent_on_path(fake));
        // Plain lines in both modes.
        EXPECT_EQ(r.out, "  [сесия S1]\nAI: Здравей\n  › corvidmail-cli stats --json\n  [край: quota]\n");
        EXPECT_EQ(r.err, "");
        // A failed result from the agent is printed in the closing line but does not fail the
        // command.
        EXPECT_EQ(r.status, 0);
    }
    const auto log = fake.log();
    ASSERT_TRUE(log);
    const auto argv = (*log)["argv"].get<std::vector<std::string>>();
    // The count includes the program itself, as the task is at index 1. An option added to or
    // dropped from the agent's command line shows up here.
    ASSERT_EQ(argv.size(), 21u);
    EXPECT_EQ(argv[1], "кажи здравей");  // the task alone: no context note
    // The agent is started in the "ai" folder inside the data folder, not in the caller's folder.
    EXPECT_EQ((*log)["cwd"], (std::filesystem::absolute(d.data()) / "ai").string());
    EXPECT_TRUE((*log)["env"]["PATH"].get<std::string>().starts_with(kCompanionFolder.string() + ":"));
    // The bare name finds this companion first, and it works on the same data folder.
    const auto &run = (*log)["runs"][0];
    EXPECT_EQ(run["found"], companion);
    EXPECT_EQ(run["code"], 0);
    // With exceptions turned off, bad JSON gives a discarded value that is not an object, so the
    // check fails and shows the text instead of throwing.
    EXPECT_TRUE(json::parse(run["out"].get<std::string>(), nullptr, false).is_object()) << run["out"];
}

TEST(AiTestCommand, CodexEventsAndACleanEnd) {
    CliDataFolder d;
    FakeAgent fake("codex");
    fake.play(json::array({
        json::array({"out", R"({"type":"thread.started","thread_id":"T7"})"}),
        json::array({"out", R"({"type":"item.started","item":{"type":"command_execution","command":"corvidmail-cli list --json"}})"}),
        json::array({"out", R"({"type":"item.completed","item":{"type":"agent_message","text":"Готово."}})"}),
        json::array({"err", "a warning on the way"}),
    }));
    const auto r = d.run({"ai-test", "подреди", "--codex"}, agent_on_path(fake));
    // The events have other names and shapes than Claude's, but the printed lines take the same
    // form. The agent's warning on its error stream does not appear here, and a stream without a
    // failure ends with the plain closing line.
    EXPECT_EQ(r.out, "  [сесия T7]\n  › corvidmail-cli list --json\nAI: Готово.\n  [край]\n");
    EXPECT_EQ(r.status, 0);
    const auto log = fake.log();
    ASSERT_TRUE(log);
    EXPECT_EQ((*log)["argv"].size(), 14u);
}

TEST(AiTestCommand, InterruptEndsTheAgentToo) {
    for (const int sig : {SIGINT, SIGTERM}) {
        CliDataFolder d;
        FakeAgent fake;
        // The sleep keeps the agent running until the signal comes, and the "bg" step gives it a
        // background process that has to end as well.
        fake.play(json::array({json::array({"bg", 300}), json::array({"out", R"({"type":"system","subtype":"init","session_id":"S1"})"}),
                               json::array({"sleep", 300})}));
        auto env_text = program_environment(d.data(), agent_on_path(fake).env);
        std::vector<std::string> argv_text = {CORVID_CLI_PATH, "ai-test", "wait"};
        // posix_spawn() takes null-terminated arrays of mutable pointers. These point into
        // argv_text and env_text, which must stay unchanged until the call; the loops go by
        // reference so that no pointer leads into a temporary copy.
        std::vector<char *> argv, envp;
        for (auto &a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto &e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, CORVID_CLI_PATH, &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);

        // The signal has to wait until the agent has logged its background process. Sent earlier,
        // it could end the companion before there was an agent to clean up.
        ASSERT_TRUE(wait_until([&] {
            const auto log = fake.log_now();
            return log && (*log)["bg"].size() == 1;
        }));
        const int pgid = (*fake.log_now())["pgid"];
        // The group is shown to be alive first, so that its absence later means it was ended.
        ASSERT_TRUE(process_group_alive(pgid));
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The companion has to die of the signal itself and not exit with a code, so that its
        // parent can tell an interruption from an ordinary end.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        // Polled, because the group's processes may last a moment longer than the companion.
        EXPECT_TRUE(wait_until([&] { return !process_group_alive(pgid); })) << "signal " << sig;
    }
}

}  // namespace
}  // namespace corvid::test
