// The AI panel in whole headless frames: what the conversation looks like,
// when Enter sends, Stop and "New chat" during a run, the agent list and the
// Codex permission bar. The agents are the stand-in script on PATH.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ai/agent_command.h"
#include "base/text.h"
#include "headless.h"
#include "support/fake_agent.h"
#include "support/scoped_env.h"
#include "ui/ai/ai_panel.h"

namespace corvid {
namespace {

using nlohmann::json;
using test::FakeAgent;
using test::ScopedEnv;

constexpr Rgba kGreyDark{154, 155, 161, 255};

ImVec2 centre_of(const DrawnText &t) { return ImVec2((t.min.x + t.max.x) / 2, (t.min.y + t.max.y) / 2); }

std::string read_file(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct AiPanelTest : test::Headless {
    FakeAgent claude{"claude"};
    ScopedEnv home{"HOME", claude.folder("home").string()};
    ScopedEnv codex_home{"CODEX_HOME", std::nullopt};
    ScopedEnv path{"PATH", claude.bin().string() + ":/usr/bin:/bin"};
    bool was_english = is_english();

    void SetUp() override {
        test::Headless::SetUp();
        set_english(false);
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
        app.ai_panel_open = true;
        frame(t0);
    }
    void TearDown() override {
        // No agent of a test outlives it.
        if (app.ai_run) stop_ai_run(app.ai_run->child);
        set_english(was_english);
        test::Headless::TearDown();
    }
    void press_enter(bool shift = false) {
        set_keys(false, shift);
        set_key(SDL_SCANCODE_RETURN, true);
        next_frame();
        set_key(SDL_SCANCODE_RETURN, false);
        next_frame();
        set_keys(false, false);
    }
    // Clicks the widget or text drawn as `text`; false when it was not drawn.
    bool click_text(std::string_view text) {
        const DrawnText *t = drawn.find(text);
        if (!t) return false;
        click(centre_of(*t));
        return true;
    }
    // Frames until `done` holds (the agent runs on its own time).
    template <class Fn>
    bool frames_until(Fn done) {
        return test::wait_until([&] {
            next_frame();
            return done();
        });
    }
    // Puts `text` in the box with the box focused.
    void focus_and_type(const char *text) {
        app.ai_focus_prompt = true;
        next_frame();  // asks for the focus
        next_frame();  // has it
        type(text);
        next_frame();
    }
};

TEST_F(AiPanelTest, EntriesAreDrawnByKind) {
    app.ai_chat = {{AiChatEntry::Kind::User, "подреди пощата"},
                   {AiChatEntry::Kind::Assistant, "Това е **важно** писмо"},
                   {AiChatEntry::Kind::Tool, "corvidmail-cli stats --json"},
                   {AiChatEntry::Kind::Error, "нещо се счупи"}};
    next_frame();
    const Rgba text = palette(true).text;
    struct Case {
        std::string drawn;
        Rgba colour;
    };
    const Case cases[] = {
        {"подреди пощата", text},
        {"Това е важно писмо", text},  // the markers go, the words stay
        {"› corvidmail-cli stats --json", kGreyDark},
        {"\uE7BA  нещо се счупи", kErrorRed},
    };
    for (const auto &c : cases) {
        const DrawnText *t = drawn.find(c.drawn);
        ASSERT_TRUE(t) << c.drawn;
        EXPECT_EQ(t->colour, c.colour) << c.drawn;
    }
    EXPECT_FALSE(drawn.find_prefix("Това е **"));
    // The request sits against the right edge in its bubble, the answer at the left.
    const DrawnText *request = drawn.find("подреди пощата"), *answer = drawn.find("Това е важно писмо");
    const float right_edge = size.x - kToggleStripWidth - 12;
    EXPECT_NEAR(request->max.x, right_edge - 10, 2);
    EXPECT_LT(answer->min.x, request->min.x - 100);
    EXPECT_LT(request->max.y, answer->min.y);
    // No introduction over a conversation.
    EXPECT_FALSE(drawn.find("Подреди писмата от днес по папки"));
}

TEST_F(AiPanelTest, SuggestionFillsTheBoxWithoutSending) {
    ASSERT_TRUE(drawn.find_prefix("Кажи ми какво да направя с пощата"));
    ASSERT_TRUE(click_text("Направи Мария Петрова важен подател"));
    EXPECT_EQ(app.ai_input, "Направи Мария Петрова важен подател");
    EXPECT_TRUE(app.ai_chat.empty());
    EXPECT_FALSE(app.ai_run);
    // The box has the focus from the next frame on: Enter sends it.
    claude.play(json::array());
    next_frame();
    press_enter();
    ASSERT_EQ(app.ai_chat.size(), 1u);
    EXPECT_EQ(app.ai_chat[0].text, "Направи Мария Петрова важен подател");
    EXPECT_TRUE(frames_until([&] { return !app.ai_run; }));
}

TEST_F(AiPanelTest, EnterSendsOnlyTrimmedTextFromTheFocusedBox) {
    // Blank: nothing sent, nothing inserted.
    focus_and_type("  ");
    press_enter();
    EXPECT_EQ(app.ai_input, "  ");
    EXPECT_TRUE(app.ai_chat.empty());
    const DrawnText *send = drawn.find("Изпрати");
    ASSERT_TRUE(send);
    EXPECT_FALSE(send->enabled);
    // Shift+Enter starts a new line.
    press_enter(true);
    EXPECT_EQ(app.ai_input, "  \n");
    // Enter while another place has the focus does nothing.
    click(ImVec2(500, 400));
    app.ai_input = "колко писма имам?";
    press_enter();
    EXPECT_TRUE(app.ai_chat.empty());
    EXPECT_FALSE(app.ai_run);
    ASSERT_TRUE(drawn.find("Изпрати") && drawn.find("Изпрати")->enabled);

    claude.play(json::array(
        {json::array({"out", R"({"type":"assistant","message":{"content":[{"type":"text","text":"Имаш 6 писма."},)"
                             R"({"type":"tool_use","input":{"command":"corvidmail-cli stats --json"}}]}})"}),
         json::array({"sleep", 0.3})}));
    app.ai_focus_prompt = true;
    next_frame();
    next_frame();
    press_enter();
    EXPECT_EQ(app.ai_input, "");
    ASSERT_FALSE(app.ai_chat.empty());
    EXPECT_EQ(app.ai_chat[0].text, "колко писма имам?");
    ASSERT_TRUE(frames_until([&] { return drawn.contains("Имаш 6 писма."); }));
    EXPECT_TRUE(drawn.contains("› corvidmail-cli stats --json"));
    // Working… and Stop while the agent runs; the key hint and Send after.
    if (app.ai_run) {
        EXPECT_TRUE(drawn.contains("Работи…"));
        EXPECT_TRUE(drawn.contains("Спри"));
        EXPECT_FALSE(drawn.contains("Изпрати"));
    }
    ASSERT_TRUE(frames_until([&] { return !app.ai_run; }));
    next_frame();
    EXPECT_FALSE(drawn.contains("Работи…"));
    EXPECT_TRUE(drawn.contains("Enter — изпрати · Shift+Enter — нов ред"));
    EXPECT_FALSE(drawn.find_prefix("\uE7BA"));  // a clean end leaves no red line
}

TEST_F(AiPanelTest, StopEndsTheRunThroughItsLastEvent) {
    claude.play(json::array({json::array({"err", "спрях по молба"}), json::array({"sleep", 60})}));
    focus_and_type("чакай");
    press_enter();
    ASSERT_TRUE(app.ai_run);
    ASSERT_TRUE(test::wait_until([&] { return claude.log_now().has_value(); }));
    const int pgid = (*claude.log_now())["pgid"].get<int>();
    ASSERT_TRUE(click_text("Спри"));
    ASSERT_TRUE(frames_until([&] { return !app.ai_run; }));
    next_frame();
    EXPECT_TRUE(drawn.contains("\uE7BA  спрях по молба"));
    EXPECT_TRUE(test::wait_until([&] { return !test::process_group_alive(pgid); }));
}

TEST_F(AiPanelTest, NewChatDropsARunningRequestAtOnce) {
    claude.play(json::array({json::array({"out", R"({"type":"system","subtype":"init","session_id":"S1"})"}),
                             json::array({"sleep", 60})}));
    focus_and_type("първо");
    press_enter();
    ASSERT_TRUE(frames_until([&] { return app.ai_session.has_value(); }));
    ASSERT_TRUE(test::wait_until([&] { return claude.log_now().has_value(); }));
    const int pgid = (*claude.log_now())["pgid"].get<int>();
    app.ai_input = "остава";
    ASSERT_TRUE(click_text("Нов разговор"));
    EXPECT_FALSE(app.ai_run);
    EXPECT_TRUE(app.ai_chat.empty());
    EXPECT_FALSE(app.ai_session);
    EXPECT_EQ(app.ai_input, "остава");
    EXPECT_FALSE(drawn.contains("Работи…"));
    EXPECT_TRUE(drawn.find_prefix("Кажи ми какво да направя с пощата"));
    EXPECT_TRUE(test::wait_until([&] { return !test::process_group_alive(pgid); }));
    for (int i = 0; i < 5; ++i) next_frame();
    EXPECT_TRUE(app.ai_chat.empty());
}

TEST_F(AiPanelTest, AgentListOffersOnlyInstalledAgents) {
    const DrawnText *shown = drawn.find("Claude");
    ASSERT_TRUE(shown);
    const ImVec2 list = centre_of(*shown);
    click(list);
    const DrawnText *missing = drawn.find("ChatGPT (не е инсталиран)");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->enabled);
    click(centre_of(*missing));
    EXPECT_EQ(app.settings.ai_backend, kAiBackendClaude);
    EXPECT_TRUE(engine->saved_settings.empty());

    // Once Codex is installed it can be chosen, and the choice is stored.
    FakeAgent codex("codex");
    ScopedEnv both("PATH", claude.bin().string() + ":" + codex.bin().string());
    next_frame();
    if (!drawn.find("ChatGPT")) click(list);
    const DrawnText *chatgpt = drawn.find("ChatGPT");
    ASSERT_TRUE(chatgpt);
    EXPECT_TRUE(chatgpt->enabled);
    click(centre_of(*chatgpt));
    EXPECT_EQ(app.settings.ai_backend, kAiBackendCodex);
    ASSERT_FALSE(engine->saved_settings.empty());
    EXPECT_EQ(engine->saved_settings.back().ai_backend, kAiBackendCodex);
}

TEST_F(AiPanelTest, PermissionBarWritesTheRulesAndGoes) {
    const std::string allow = "Разреши corvidmail-cli в ChatGPT";
    EXPECT_FALSE(drawn.contains(allow));  // Claude needs no rules
    app.settings.ai_backend = kAiBackendCodex;
    const auto rules = codex_rules_path();
    ASSERT_TRUE(rules);

    // A folder where the file goes: the system's error, and the bar stays.
    std::filesystem::create_directories(*rules);
    next_frame();
    ASSERT_TRUE(click_text(allow));
    ASSERT_EQ(app.ai_chat.size(), 1u);
    EXPECT_EQ(app.ai_chat[0].kind, AiChatEntry::Kind::Error);
    next_frame();
    EXPECT_TRUE(drawn.contains(allow));

    std::filesystem::remove(*rules);
    ASSERT_TRUE(click_text(allow));
    ASSERT_EQ(app.ai_chat.size(), 2u);
    EXPECT_EQ(app.ai_chat[1].kind, AiChatEntry::Kind::Assistant);
    EXPECT_EQ(app.ai_chat[1].text, "Разрешено. Сега мога да работя с пощата и през ChatGPT.");
    EXPECT_EQ(read_file(*rules), codex_rules_text());
    next_frame();
    EXPECT_FALSE(drawn.contains(allow));
}

TEST_F(AiPanelTest, BadgeFollowsThePane) {
    // The strip's badge: white on orange while the pane is open, the text colour otherwise.
    const auto strip_badge = [&]() -> const DrawnText * {
        for (const DrawnText *t : drawn.all("AI"))
            if (t->min.x > size.x - kToggleStripWidth) return t;
        return nullptr;
    };
    ASSERT_TRUE(strip_badge());
    EXPECT_EQ(strip_badge()->colour, (Rgba{255, 255, 255, 255}));
    app.ai_panel_open = false;
    next_frame();
    ASSERT_TRUE(strip_badge());
    EXPECT_EQ(strip_badge()->colour, palette(true).text);
    EXPECT_FALSE(drawn.contains("Нов разговор"));
}

}  // namespace
}  // namespace corvid

namespace corvid {
namespace {

TEST_F(AiPanelTest, CtrlIOpensThePaneWithTheBoxFocused) {
    app.ai_panel_open = false;
    next_frame();
    set_keys(true, false);
    set_key(SDL_SCANCODE_I, true);
    next_frame();
    set_key(SDL_SCANCODE_I, false);
    set_keys(false, false);
    ASSERT_TRUE(app.ai_panel_open);
    // The pane appears, asks for the box's focus, and the box has it.
    for (int i = 0; i < 3; ++i) next_frame();
    type("hello");
    next_frame();
    EXPECT_EQ(app.ai_input, "hello");
}

}  // namespace
}  // namespace corvid
