// Finding the agent, its command line, the system prompt and the Codex rules file.
#include "ai/agent_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/text.h"
#include "base/utf8.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace corvid {
namespace {

using test::TempDir;

// Writes a small script and sets its mode explicitly, so the umask has no say in the result.
// Missing parent folders are made on the way. With 0644 the file exists but carries no x bit,
// which is what the search has to pass over.
void make_program(const fs::path &p, unsigned mode = 0755) {
    fs::create_directories(p.parent_path());
    test::write_file(p, "#!/bin/sh\n");
    fs::permissions(p, fs::perms(mode));
}

// Runs `fn` with the current folder set to `dir`.
template <class Fn>
auto in_folder(const fs::path &dir, Fn fn) {
    // The current folder belongs to the whole process, so the old one is kept and put back before
    // the result is handed on. `fn` must return a value, since the result is held in a local
    // across the switch back.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    auto result = fn();
    fs::current_path(before);
    return result;
}

// A fresh tree for each test, with a `claude` in several places: two real candidates, under
// in_path and under home, and decoys that must not be taken, namely a folder of that name, a file
// without x, and copies reachable just through the current folder.
class FindAgent : public ::testing::Test {
protected:
    TempDir t;
    // These paths are built from `t`, and members are initialised in the order they are declared,
    // so `t` has to stay above them.
    fs::path home = t / "home", in_path = t / "in_path", folder_named = t / "folder_named",
             not_exec = t / "not_exec", here = t / "here";
    void SetUp() override {
        make_program(in_path / "claude");
        make_program(home / ".local/bin/claude");
        fs::create_directories(folder_named / "claude");  // a folder of that name
        make_program(not_exec / "claude", 0644);
        // Bait for an empty or "." entry in PATH; the copy under rel/ is the bait for a relative
        // entry.
        make_program(here / "claude");  // in the folder the program runs in
        make_program(here / "rel/claude");
    }
};

TEST_F(FindAgent, TakesThePathCopyFirstAndPassesOverWhatIsNoProgram) {
    // In `path` and `home`, nullopt stands for an unset variable, which is a different input from
    // an empty string. In `expected` it means that no agent is found.
    struct Case {
        const char *what;
        std::optional<std::string> path, home;
        std::optional<fs::path> expected;
    };
    const std::string h = home.string();
    // The entry ":rel:.::" splits into an empty part, "rel", ".", and two more empty parts.
    // Resolved against the current folder, these would reach here/claude or here/rel/claude, so
    // the expected answer from ~/.local/bin shows that they were skipped and the search went on.
    const Case cases[] = {
        {"PATH beats ~/.local/bin", in_path.string(), h, in_path / "claude"},
        {"a folder and a file without x are passed over",
         folder_named.string() + ":" + not_exec.string() + ":" + in_path.string(), h, in_path / "claude"},
        {"then the fixed place", folder_named.string() + ":" + not_exec.string(), h, home / ".local/bin/claude"},
        {"empty and relative entries are never the current folder", std::string(":rel:.::"), h,
         home / ".local/bin/claude"},
        {"nothing anywhere", std::string(":rel"), std::nullopt, std::nullopt},
        {"a relative HOME is no home", std::nullopt, std::string("home"), std::nullopt},
        {"an empty HOME is no home", std::nullopt, std::string(""), std::nullopt},
    };
    // The current folder holds a `claude` and rel/claude, and a relative
    // home/.local/bin/claude: none of them may be found.
    make_program(here / "home/.local/bin/claude");
    for (const auto &c : cases) {
        // The fields are PATH, HOME and CODEX_HOME in this order; the last plays no part in these
        // cases.
        AgentEnvironment env{c.path, c.home, std::nullopt};
        // The search itself must run inside `here`, otherwise the relative entries would point at
        // nothing and the bait would prove nothing.
        const auto got = in_folder(here, [&] { return find_agent_exe(false, env); });
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(FindAgent, FixedPlacesInTheirOrderAndLinksFollowed) {
    // PATH is unset, so just the fixed places under home can answer, although in_path still holds
    // a program.
    const AgentEnvironment env{std::nullopt, home.string(), std::nullopt};
    // Claude's second place.
    fs::remove(home / ".local/bin/claude");
    // Nothing is left under home at this point, which shows that the next result comes from the
    // newly made file.
    EXPECT_EQ(find_agent_exe(false, env), std::nullopt);
    make_program(home / ".claude/local/claude");
    EXPECT_EQ(find_agent_exe(false, env), home / ".claude/local/claude");
    // Codex: ~/.local/bin before ~/.codex/bin; a link to a program counts.
    EXPECT_EQ(find_agent_exe(true, env), std::nullopt);
    // The later place is filled first and seen to work alone; the link added below in the earlier
    // place must then win over it.
    make_program(home / ".codex/bin/codex");
    EXPECT_EQ(find_agent_exe(true, env), home / ".codex/bin/codex");
    fs::create_directories(home / ".local/bin");
    fs::create_symlink(home / ".codex/bin/codex", home / ".local/bin/codex");
    // The result is the path of the link itself, not of the program it leads to.
    EXPECT_EQ(find_agent_exe(true, env), home / ".local/bin/codex");
    // A dangling link does not.
    fs::remove(home / ".codex/bin/codex");
    // Removing the target empties both places at once: ~/.codex/bin has no file any more, and the
    // link in ~/.local/bin leads nowhere.
    EXPECT_EQ(find_agent_exe(true, env), std::nullopt);
}

// The fields are the data folder, the program's folder and the inherited PATH. The data folder is
// not created here, so the tests can see what build_agent_command makes by itself.
AgentPlaces places_in(const TempDir &t, const std::string &data_name = "data") {
    return {t / data_name, t / "prog", std::string("/usr/bin:/bin")};
}

TEST(AgentCommand, ClaudeArgumentTable) {
    TempDir t;
    const auto places = places_in(t);
    // The prompt holds Cyrillic and line breaks and must come out as a single argument, unchanged,
    // right after "-p".
    const AgentCommand c = build_agent_command(false, "/opt/claude", "[Контекст]\n\nhi", std::nullopt, places);
    const std::vector<std::string> head = {"-p",
                                           "[Контекст]\n\nhi",
                                           "--output-format",
                                           "stream-json",
                                           "--verbose",
                                           "--allowedTools",
                                           "Bash(corvidmail-cli:*)",
                                           "Bash(corvidmail-cli *)",
                                           "Bash(corvidmail-cli.exe:*)",
                                           "PowerShell(corvidmail-cli:*)",
                                           "PowerShell(corvidmail-cli *)",
                                           "Write",
                                           "--disallowedTools",
                                           "WebFetch",
                                           "WebSearch",
                                           "NotebookEdit",
                                           "Edit",
                                           "Task",
                                           "Agent",
                                           "--append-system-prompt"};
    // An ASSERT, because the iterators and indexes below would run past the end of a shorter list.
    // The 21 are the 20 fixed entries of `head` and the system prompt as the last one.
    ASSERT_EQ(c.args.size(), 21u);
    EXPECT_EQ(std::vector<std::string>(c.args.begin(), c.args.begin() + 20), head);
    EXPECT_EQ(c.args[20], build_system_prompt(places.program_folder));
    EXPECT_EQ(c.exe, "/opt/claude");
    EXPECT_EQ(c.working_folder, t / "data/ai");
    // Nothing in this test made the folder, nor its parent: building the command creates both.
    EXPECT_TRUE(fs::is_directory(t / "data/ai"));
    struct stat st {};
    ASSERT_EQ(::stat((t / "data/ai").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the working folder is open to
    // its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(c.path, (t / "prog").string() + ":/usr/bin:/bin");

    const AgentCommand resumed = build_agent_command(false, "/opt/claude", "next", std::string("S1"), places);
    // Resuming adds two arguments at the end, the flag and the session id, so 21 becomes 23 and
    // the system prompt keeps its index.
    ASSERT_EQ(resumed.args.size(), 23u);
    EXPECT_EQ(resumed.args[20], build_system_prompt(places.program_folder));  // with every run
    EXPECT_EQ(resumed.args[21], "--resume");
    EXPECT_EQ(resumed.args[22], "S1");
}

TEST(AgentCommand, CodexArgumentTableAndWritableRoots) {
    TempDir t;
    // A data folder with a blank, a double quote and a backslash in its name.
    const auto places = places_in(t, "my \"mail\\data");
    const AgentCommand c = build_agent_command(true, "/opt/codex", "do it", std::nullopt, places);
    const std::string data = (t / "my \"mail\\data").string();
    // The expected form is built by hand: a backslash goes before each double quote and backslash,
    // so my "mail\data becomes my \"mail\\data. Without it the quote in the name would end the
    // string inside the writable_roots list early. The folder after "-C" is an argument of its own
    // and stays unescaped.
    std::string escaped;
    for (char ch : data) {
        if (ch == '"' || ch == '\\') escaped += '\\';
        escaped += ch;
    }
    const std::vector<std::string> head = {"exec",
                                           "--json",
                                           "--skip-git-repo-check",
                                           "--sandbox",
                                           "workspace-write",
                                           "-C",
                                           data + "/ai",
                                           "-c",
                                           "approval_policy=\"never\"",
                                           "-c",
                                           "sandbox_workspace_write.network_access=true",
                                           "-c",
                                           "sandbox_workspace_write.writable_roots=[\"" + escaped + "\"]"};
    // Thirteen fixed entries and one prompt.
    ASSERT_EQ(c.args.size(), 14u);
    EXPECT_EQ(std::vector<std::string>(c.args.begin(), c.args.begin() + 13), head);
    // Here the system prompt has no flag of its own as it has for Claude: it goes in front of the
    // user's text, in the same argument, with a separator and a heading between them.
    EXPECT_EQ(c.args[13], build_system_prompt(places.program_folder) + "\n\n---\nЗадача от потребителя:\ndo it");
    // Only the data folder is writable: never the program's folder.
    EXPECT_EQ(c.args[12].find((t / "prog").string()), std::string::npos);

    const AgentCommand resumed = build_agent_command(true, "/opt/codex", "again", std::string("T9"), places);
    // The same 13 options, then "resume", the thread id and the new text. Unlike the resumed
    // Claude run, the system prompt is not repeated: the last argument is the bare text.
    ASSERT_EQ(resumed.args.size(), 16u);
    EXPECT_EQ(std::vector<std::string>(resumed.args.begin(), resumed.args.begin() + 13), head);
    EXPECT_EQ(std::vector<std::string>(resumed.args.begin() + 13, resumed.args.end()),
              (std::vector<std::string>{"resume", "T9", "again"}));
}

TEST(AgentCommand, ProgramFolderLeadsPathOnlyWhenPathCanHoldIt) {
    TempDir t;
    // An `expected` of nullopt means that the command carries no PATH of its own, not that PATH is
    // empty.
    struct Case {
        const char *what;
        fs::path program;
        std::optional<std::string> inherited;
        std::optional<std::string> expected;
    };
    // A colon separates the entries of PATH and cannot be escaped, so /opt/cor:vid would read as
    // /opt/cor and vid; such a folder is left out altogether. The empty entry in "/a::b" must
    // survive as it is, because the inherited value is appended and not rewritten.
    const Case cases[] = {
        {"first, the inherited entries after it", "/opt/corvid", std::string("/a::b"), std::string("/opt/corvid:/a::b")},
        {"PATH unset: the folder alone", "/opt/corvid", std::nullopt, std::string("/opt/corvid")},
        {"a folder with a colon: unchanged", "/opt/cor:vid", std::string("/a"), std::nullopt},
        {"a folder that is not absolute: unchanged", ".", std::string("/a"), std::nullopt},
    };
    for (const auto &c : cases) {
        const AgentPlaces places{t / "data", c.program, c.inherited};
        EXPECT_EQ(build_agent_command(false, "/x/claude", "p", std::nullopt, places).path, c.expected) << c.what;
    }
}

TEST(SystemPrompt, TwentyTwoLinesWithTheCompanionsPath) {
    // The folder has a blank in its name, and the path is expected in the text without quotes or
    // escapes.
    const std::string p = build_system_prompt("/opt/corvid mail");
    // 21 line breaks and none at the end make 22 lines, so the last index used below is 21.
    EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 21);
    EXPECT_NE(p.back(), '\n');
    EXPECT_TRUE(is_valid_utf8(p));
    std::vector<std::string> lines;
    // The piece is stored before the test for the end, so the last line is kept although no break
    // follows it. For "a\nb" the first pass stores "a" and moves start to 2; the second finds no
    // break, stores "b" and stops.
    for (size_t start = 0;;) {
        const size_t lf = p.find('\n', start);
        lines.push_back(p.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    EXPECT_TRUE(lines[2].ends_with("Пълен път (не го ползвай): /opt/corvid mail/corvidmail-cli."));
    EXPECT_EQ(lines[3], "Команди:");
    EXPECT_EQ(lines[13], "Правила:");
    EXPECT_TRUE(lines[14].starts_with("0. Когато потребителят иска да НАМЕРИШ писма („намери ми писмата с фактури“, „покажи ми от "));
    EXPECT_NE(lines[14].find("show ID... --title \"…\" — не само"), std::string::npos);
    EXPECT_NE(lines[18].find("(файлове, настройки на системата и т.н.)"), std::string::npos);
    EXPECT_EQ(lines[21], "Програмата обновява изгледа сама след всяка команда.");
    EXPECT_EQ(p.find("Windows"), std::string::npos);
    // A program folder that is not UTF-8 is written with U+FFFD.
    EXPECT_NE(build_system_prompt("/opt/\xff").find("/opt/\xEF\xBF\xBD/corvidmail-cli."), std::string::npos);
}

TEST(CodexRules, PathFollowsCodexHomeThenHome) {
    // A missing `expected` means that neither variable gives a usable folder.
    struct Case {
        std::optional<std::string> home, codex_home;
        std::optional<fs::path> expected;
    };
    // An absolute CODEX_HOME replaces the whole ~/.codex folder and works even without HOME. A
    // relative one is ignored and HOME decides, as in the third row. A relative HOME counts as
    // none.
    const Case cases[] = {
        {std::string("/home/u"), std::nullopt, fs::path("/home/u/.codex/rules/corvidmail.rules")},
        {std::string("/home/u"), std::string("/srv/codex"), fs::path("/srv/codex/rules/corvidmail.rules")},
        {std::string("/home/u"), std::string("codex"), fs::path("/home/u/.codex/rules/corvidmail.rules")},
        {std::nullopt, std::string("/srv/codex"), fs::path("/srv/codex/rules/corvidmail.rules")},
        {std::string("home"), std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(codex_rules_path({std::nullopt, c.home, c.codex_home}), c.expected)
            << c.home.value_or("-") << " " << c.codex_home.value_or("-");
}

TEST(CodexRules, WrittenByteExactAndOnlyOnce) {
    TempDir t;
    const AgentEnvironment env{std::nullopt, (t / "home").string(), std::nullopt};
    // Two runs in a row, then one comparison of the whole file: a second run that appended its
    // rule would show up as a doubled text.
    ASSERT_TRUE(write_codex_rules(env).ok());
    ASSERT_TRUE(write_codex_rules(env).ok());
    EXPECT_EQ(test::read_file(t / "home/.codex/rules/corvidmail.rules"),
              "prefix_rule(\n"
              "    pattern = [\"corvidmail-cli\"],\n"
              "    decision = \"allow\",\n"
              "    justification = \"Corvid Mail Rivorovorori: AI works with the mail only through corvidmail-cli\",\n"
              ")\n");
    // Under CODEX_HOME when that is set.
    const AgentEnvironment codex_env{std::nullopt, (t / "home").string(), (t / "ch").string()};
    // HOME is set as well, so this also shows which of the two wins. The path has no .codex part,
    // since CODEX_HOME takes the place of that folder.
    ASSERT_TRUE(write_codex_rules(codex_env).ok());
    EXPECT_EQ(test::read_file(t / "ch/rules/corvidmail.rules"), codex_rules_text());
}

TEST(CodexRules, FailuresGiveTheirReason) {
    TempDir t;
    // The language is shared by the whole process and picks the text of the error, so it is set
    // before the call whose message is compared, and set back to false afterwards for the tests
    // that follow.
    set_english(false);
    const auto no_home = write_codex_rules({std::nullopt, std::nullopt, std::nullopt});
    ASSERT_FALSE(no_home.ok());
    EXPECT_EQ(no_home.error(), "Няма домашна папка (HOME).");
    set_english(true);
    // A relative HOME fails with the same message as an unset one.
    EXPECT_EQ(write_codex_rules({std::nullopt, std::string("rel"), std::nullopt}).error(), "No home folder (HOME).");
    set_english(false);
    // A folder where the file goes stays, and the failure says why.
    fs::create_directories(t / "home/.codex/rules/corvidmail.rules");
    // The target path is taken by a folder, so the write cannot succeed. The wording is left open;
    // the test asks for some reason and for the folder to be still there.
    const auto blocked = write_codex_rules({std::nullopt, (t / "home").string(), std::nullopt});
    ASSERT_FALSE(blocked.ok());
    EXPECT_FALSE(blocked.error().empty());
    EXPECT_TRUE(fs::is_directory(t / "home/.codex/rules/corvidmail.rules"));
    // A file where the folder goes.
    test::write_file(t / "home2", "");
    // Here home2 is an empty file, so the folders below it cannot be made and the failure comes
    // before the rules file is reached.
    EXPECT_FALSE(write_codex_rules({std::nullopt, (t / "home2").string(), std::nullopt}).ok());
}

// The flag picks the agent as elsewhere, but the name shown for Codex is ChatGPT. The last line
// puts the language back for later tests.
TEST(AgentNames, MissingAgentLine) {
    set_english(false);
    EXPECT_EQ(agent_missing_text(false), "Claude не е инсталиран на този компютър");
    EXPECT_EQ(agent_missing_text(true), "ChatGPT не е инсталиран на този компютър");
    set_english(true);
    EXPECT_EQ(agent_missing_text(true), "ChatGPT is not installed on this computer");
    set_english(false);
}

}  // namespace
}  // namespace corvid
