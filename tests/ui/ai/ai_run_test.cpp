// Starting an agent run from the window: the context note the prompt carries,
// what blank input and start failures do, and which conversation each agent
// continues. The agents are the stand-in script playing scenarios.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <cstring>

#include "base/text.h"
#include "recording_engine.h"
#include "support/fake_agent.h"
#include "support/scoped_env.h"
#include "ui/ai/ai_run.h"
#include "ui/shell/overlays.h"

namespace corvid {
namespace {

using nlohmann::json;
using test::FakeAgent;
using test::RecordingEngine;
using test::ScopedEnv;

// Shared state for the tests that start agent runs. `engine` has to be declared before `app`,
// since app's initializer passes it to recording_app(), and `was_english` is read before SetUp()
// switches the language so TearDown() can put it back.
struct AiRunFixture : ::testing::Test {
    RecordingEngine *engine = nullptr;
    App app = test::recording_app(engine);
    bool was_english = is_english();
    // The context note ends in a date and time. A fixed zone makes kNoon read 12:00 on a machine
    // set to any zone.
    ScopedEnv tz{"TZ", "UTC"};
    void SetUp() override {
        set_english(false);
        Account ana;
        ana.id = 2;
        ana.email = "ana@example.com";
        app.sidebar_accounts = {ana};
        Folder inbox, work, stray;
        // The role matters here: a folder with one is shown by a translated name („Входящи“ or
        // „Inbox“), while the next folder, having none, keeps its own name.
        inbox.id = 5, inbox.account_id = 2, inbox.name = "INBOX", inbox.role = "inbox";
        work.id = 6, work.account_id = 2, work.name = "Работа";
        // Account 9 is deliberately not in sidebar_accounts, so a note about this folder has an ID
        // to give but no address.
        stray.id = 7, stray.account_id = 9, stray.name = "Old";
        app.sidebar_folders = {inbox, work, stray};
    }
    void TearDown() override { set_english(was_english); }
    // Drains the run's events until it ends.
    bool finish_run() {
        // The run's events are applied on the test's own thread: each poll drains what has
        // arrived, and the run is over once draining clears app.ai_run.
        return test::wait_until([&] {
            drain_ai_events(app);
            return !app.ai_run;
        });
    }
};

constexpr int64_t kNoon = 1709294400;  // 2024-03-01 12:00 UTC

TEST_F(AiRunFixture, ContextNote) {
    // One view with its selection and the note expected for it. `selection` wins over `selected`:
    // {8, 4} with 42 open gives "8,4", while an empty selection with 42 open gives "42".
    struct Case {
        const char *what;
        ListFilter view;
        std::vector<int64_t> selection;
        std::optional<int64_t> selected;
        bool english;
        std::string note;
    };
    // IDs 101 to 160 are selected; the note should stop after the fiftieth, so the expected list
    // runs "101,102,…,150".
    std::vector<int64_t> sixty;
    for (int64_t i = 1; i <= 60; ++i) sixty.push_back(100 + i);
    std::string fifty;
    for (int64_t i = 1; i <= 50; ++i) fifty += (i > 1 ? "," : "") + std::to_string(100 + i);
    const Case cases[] = {
        {"the Inbox by its shown name, Bulgarian", ListFilter::folder(5), {}, std::nullopt, false,
         "отворена папка „Входящи“ (ID 5) на акаунт ana@example.com (ID 2); днес е 01.03.2024 12:00"},
        {"the Inbox by its shown name, English", ListFilter::folder(5), {}, std::nullopt, true,
         "отворена папка „Inbox“ (ID 5) на акаунт ana@example.com (ID 2); днес е 01.03.2024 12:00"},
        {"a folder without a role by its name", ListFilter::folder(6), {3}, std::nullopt, false,
         "отворена папка „Работа“ (ID 6) на акаунт ana@example.com (ID 2); избрани писма ID: 3; днес е 01.03.2024 12:00"},
        {"an account not in the list", ListFilter::folder(7), {}, std::nullopt, false,
         "отворена папка „Old“ (ID 7) на акаунт  (ID 9); днес е 01.03.2024 12:00"},
        {"a folder not in the list", ListFilter::folder(99), {}, std::nullopt, false, "днес е 01.03.2024 12:00"},
        {"all inboxes", ListFilter::all_inboxes(), {}, std::nullopt, false,
         "отворени „Всички входящи“; днес е 01.03.2024 12:00"},
        {"unread, with the open message", ListFilter::unread(), {}, 42, false,
         "отворени „Непрочетени“; избрани писма ID: 42; днес е 01.03.2024 12:00"},
        {"flagged, the multi-selection over the open message", ListFilter::flagged(), {8, 4}, 42, false,
         "отворени „С флаг“; избрани писма ID: 8,4; днес е 01.03.2024 12:00"},
        {"the outbox with nothing selected: the date alone", ListFilter::outbox(), {}, std::nullopt, false,
         "днес е 01.03.2024 12:00"},
        {"local drafts, 60 selected: the first 50", ListFilter::local_drafts(), sixty, std::nullopt, false,
         "избрани писма ID: " + fifty + "; днес е 01.03.2024 12:00"},
    };
    for (const auto &c : cases) {
        // Each case sets the view, both selections and the language, so nothing carries over from
        // the case before it.
        app.list_filter = c.view;
        app.selection = c.selection;
        app.selected = c.selected;
        // The language changes only the folder's shown name; the note's own words stay Bulgarian
        // in the English case too.
        set_english(c.english);
        EXPECT_EQ(ai_run_prompt(app, "подреди", kNoon), "[Контекст от програмата: " + c.note + "]\n\nподреди") << c.what;
    }
}

TEST_F(AiRunFixture, BlankInputOrARunningRequestDoNothing) {
    app.ai_input = " \t\n ";
    start_ai_run(app);
    EXPECT_TRUE(app.ai_chat.empty());
    EXPECT_FALSE(app.ai_run);
    EXPECT_EQ(app.ai_input, " \t\n ");

    // A run put together by hand, with no agent launched. Nothing drains it, so app.ai_run stays
    // set and the second request finds a run in progress.
    auto [tx, rx] = make_ai_channel();
    app.ai_run = AiRun{std::move(rx), nullptr, false};
    app.ai_input = "second";
    start_ai_run(app);
    EXPECT_TRUE(app.ai_chat.empty());
    EXPECT_EQ(app.ai_input, "second");  // kept for later
}

TEST_F(AiRunFixture, StartFailuresBecomeRedLines) {
    FakeAgent fake;
    ScopedEnv home("HOME", fake.folder("home").string());
    {
        // The inner scope ends this PATH before the second half of the test sets another.
        ScopedEnv path("PATH", fake.folder("empty").string());
        app.ai_input = "  здравей ";
        start_ai_run(app);
        // A failed start still takes the request out of the box: it moves to the conversation,
        // trimmed, and the error follows it.
        EXPECT_EQ(app.ai_input, "");
        ASSERT_EQ(app.ai_chat.size(), 2u);
        EXPECT_EQ(app.ai_chat[0].kind, AiChatEntry::Kind::User);
        EXPECT_EQ(app.ai_chat[0].text, "здравей");
        EXPECT_EQ(app.ai_chat[1].kind, AiChatEntry::Kind::Error);
        EXPECT_EQ(app.ai_chat[1].text, "Claude не е инсталиран на този компютър");
        EXPECT_FALSE(app.ai_run);
    }
    // The agent is there but its interpreter is not: the system's text.
    test::write_file(fake.exe(), "#!/nonexistent/interpreter\n");
    // The agent's file is found this time, so the "not installed" line does not apply. Launching
    // it fails with ENOENT because the interpreter named in its first line does not exist.
    ScopedEnv path("PATH", fake.bin().string());
    app.ai_input = "again";
    start_ai_run(app);
    // Two entries from the first attempt and two from this one, so the new error is at index 3.
    ASSERT_EQ(app.ai_chat.size(), 4u);
    EXPECT_EQ(app.ai_chat[3].kind, AiChatEntry::Kind::Error);
    EXPECT_EQ(app.ai_chat[3].text, std::strerror(ENOENT));
    EXPECT_FALSE(app.ai_run);
}

TEST_F(AiRunFixture, EachAgentContinuesOnlyItsOwnConversation) {
    FakeAgent claude("claude"), codex("codex");
    ScopedEnv path("PATH", claude.bin().string() + ":" + codex.bin().string() + ":/usr/bin:/bin");
    // Starts a run and returns without waiting, which lets a step change settings while the agent
    // works. Backend 0 is Claude and 1 is Codex.
    const auto run = [&](uint8_t backend, const std::string &request) {
        app.settings.ai_backend = backend;
        app.ai_input = request;
        start_ai_run(app);
        EXPECT_TRUE(app.ai_run) << request;
    };
    const auto argv_of = [](const FakeAgent &f) {
        const auto log = f.log();
        return log ? (*log)["argv"].get<std::vector<std::string>>() : std::vector<std::string>{};
    };

    // 1. Claude names its session late; the backend is switched meanwhile.
    claude.play(json::array({json::array({"sleep", 0.5}),
                             json::array({"out", R"({"type":"system","subtype":"init","session_id":"S1"})"})}));
    run(0, "one");
    // The session must be credited to the agent that was started, not to the one selected when its
    // ID arrives. The half-second sleep leaves time for this switch.
    app.settings.ai_backend = 1;
    ASSERT_TRUE(finish_run());
    EXPECT_EQ(app.ai_session, "S1");
    EXPECT_FALSE(app.ai_session_codex);
    auto argv = argv_of(claude);
    // 21 is the length of a Claude command that starts a new conversation; a continued one adds
    // "--resume" and the ID, making 23.
    ASSERT_EQ(argv.size(), 21u);
    // Only the start and end of the prompt are compared, because a real run carries the current
    // time between them.
    EXPECT_TRUE(argv[1].starts_with("[Контекст от програмата: отворени „Всички входящи“; днес е ")) << argv[1];
    EXPECT_TRUE(argv[1].ends_with("]\n\none"));

    // 2. Codex does not get Claude's session.
    codex.play(json::array());
    run(1, "two");
    ASSERT_TRUE(finish_run());
    // 14 is the length of a Codex command without a thread. This run names no thread of its own,
    // so S1 stays stored for step 3.
    EXPECT_EQ(argv_of(codex).size(), 14u);

    // 3. Back on Claude: its session goes on.
    claude.play(json::array());
    run(0, "three");
    ASSERT_TRUE(finish_run());
    argv = argv_of(claude);
    ASSERT_EQ(argv.size(), 23u);
    EXPECT_EQ(argv[21], "--resume");
    EXPECT_EQ(argv[22], "S1");

    // 4. A Codex thread replaces it; Codex continues that, Claude starts anew.
    codex.play(json::array({json::array({"out", R"({"type":"thread.started","thread_id":"T1"})"})}));
    run(1, "four");
    ASSERT_TRUE(finish_run());
    // There is one stored session and a flag for whose it is, so T1 overwrites S1 instead of being
    // kept beside it.
    EXPECT_EQ(app.ai_session, "T1");
    EXPECT_TRUE(app.ai_session_codex);
    codex.play(json::array());
    run(1, "five");
    ASSERT_TRUE(finish_run());
    argv = argv_of(codex);
    // Two arguments more than a fresh Codex command, with the thread ID at index 14.
    ASSERT_EQ(argv.size(), 16u);
    EXPECT_EQ(argv[14], "T1");
    run(0, "six");
    ASSERT_TRUE(finish_run());
    // Back to the fresh length of 21: the stored session is now Codex's, so Claude is not given
    // it.
    EXPECT_EQ(argv_of(claude).size(), 21u);

    // The conversation: each request, in order; no red lines from clean runs.
    std::vector<std::string> requests;
    for (const auto &e : app.ai_chat) {
        EXPECT_NE(e.kind, AiChatEntry::Kind::Error) << e.text;
        if (e.kind == AiChatEntry::Kind::User) requests.push_back(e.text);
    }
    EXPECT_EQ(requests, (std::vector<std::string>{"one", "two", "three", "four", "five", "six"}));
}

}  // namespace
}  // namespace corvid
