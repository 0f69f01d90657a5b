#include "import/mbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "support/temp_dir.h"

namespace corvid {
namespace {

TEST(MboxSplit, Table) {
    struct Case {
        const char *what;
        std::string data;
        std::vector<std::string> messages;
    } cases[] = {
        {"empty", "", {}},
        {"text before the first separator is ignored",
         "junk\nFrom a Mon\nSubject: 1\n\nbody\n",
         {"Subject: 1\n\nbody\n"}},
        {"a From line without an empty line before it stays in the message",
         "From a\nX: 1\n\nline\nFrom here on\n\nFrom b\nX: 2\n",
         {"X: 1\n\nline\nFrom here on\n\n", "X: 2\n"}},
        {"quoted From lines lose one quote; From: headers stay",
         "From a\r\nFrom: x@y\r\n\r\n>From me\r\n>>From you\r\n>not from\r\n",
         {"From: x@y\r\n\r\nFrom me\r\n>From you\r\n>not from\r\n"}},
        {"a separator right after a separator is text; CR LF empty line separates; no final LF",
         "From a\nFrom b\nX\r\n\r\nFrom c\nlast",
         {"From b\nX\r\n\r\n", "last"}},
        {"a message without bytes is dropped", "From a\n", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(split_mbox(c.data), c.messages) << c.what;
}

TEST(MboxWrite, QuotesFromLinesAndEndsEachMessage) {
    std::string out;
    append_mbox_message(out, "From: a@b\r\nSubject: s\r\n\r\nFrom here\r\n>From there\r\nFromage\r\nend");
    append_mbox_message(out, "");
    EXPECT_EQ(out,
              "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n"
              "From: a@b\r\nSubject: s\r\n\r\n>From here\r\n>>From there\r\nFromage\r\nend\n\n"
              "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n\n\n");
}

// What Python's mailbox module makes of an MBOX file: the count, then the
// subjects.
std::vector<std::string> python_mbox(const std::filesystem::path &file) {
    const std::string cmd = std::string("python3 ") + CORVID_TEST_SCRIPTS + "/count_mbox.py '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    std::vector<std::string> lines;
    if (!pipe) return lines;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, pipe.get())) {
        std::string line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(MboxWrite, PythonReadsTheSameMessages) {
    const std::vector<std::string> messages = {
        "Subject: one\r\n\r\nFrom the start\r\n\r\nFrom after an empty line\r\n",
        "Subject: two\n\n>From quoted\n\nFrom x\n",
        "Subject: three\n\nno final line end",
    };
    std::string out;
    for (const auto &m : messages) append_mbox_message(out, m);
    test::TempDir dir;
    test::write_file(dir / "out.mbox", out);
    EXPECT_EQ(python_mbox(dir / "out.mbox"), (std::vector<std::string>{"3", "one", "two", "three"}));
    // Reading back gives each message with the empty line written after it.
    const auto back = split_mbox(out);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], messages[0] + "\n");
    EXPECT_EQ(back[1], messages[1] + "\n");
    EXPECT_EQ(back[2], messages[2] + "\n\n");
}

}  // namespace
}  // namespace corvid
