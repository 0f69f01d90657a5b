// The folder sync's pipelined commands against a scripted server that holds
// its answers back until it has read them, which a real server can't be
// made to do: a cached folder's flag re-read goes out with its EXAMINE,
// answers of commands run side by side are read whatever their order, and
// a refused EXAMINE gives its error and changes nothing, whatever the
// commands sent with it got; a huge folder has its flags read in ranges;
// the flag answer counts in whatever order it comes.
#include "engine/folder_sync.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "imap/sync_commands.h"
#include "net/runtime.h"
#include "store/folders.h"
#include "store/messages.h"
#include "support/engine_store_fixture.h"
#include "support/scripted_imap.h"
#include "support/scripted_peer.h"

namespace corvid::test {
namespace {

// One command line as the server read it: tag and command.
struct Line {
    std::string tag;
    std::string command;
};

Line read_command(PeerConnection &c) {
    std::string line = c.read_line();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const size_t space = line.find(' ');
    if (space == std::string::npos) return {line, ""};
    return {line.substr(0, space), line.substr(space + 1)};
}

// A server that logs in anybody, then reads the first `held` commands before
// it answers any, hands them to `answer_held` (which sends their answers as
// it likes, and may read more commands with `read_more`), and answers every
// later command with "OK done" (CAPABILITY with its atoms).
class HoldingServer {
public:
    using Answer =
        std::function<void(PeerConnection &, const std::vector<Line> &, const std::function<Line()> &read_more)>;
    HoldingServer(size_t held, Answer answer_held)
        : held_(held), answer_held_(std::move(answer_held)), peer_([this](PeerConnection &c) { run(c); }) {}

    uint16_t port() const { return peer_.port(); }
    std::vector<std::string> commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }

private:
    void run(PeerConnection &c) {
        c.send("* OK ready\r\n");
        const Line login = read_command(c);
        c.send(login.tag + " OK logged in\r\n");
        std::vector<Line> held;
        // A client that waits for an answer before it sends the next
        // command never gets here: read_line gives up after 10 seconds.
        while (held.size() < held_) {
            Line line = note(read_command(c));
            if (line.command.empty()) return;
            held.push_back(std::move(line));
        }
        answer_held_(c, held, [&] { return note(read_command(c)); });
        for (Line line = note(read_command(c)); !line.command.empty(); line = note(read_command(c)))
            c.send(line.command == "CAPABILITY" ? "* CAPABILITY IMAP4rev1 X-AFTER\r\n" + line.tag + " OK done\r\n"
                                                : line.tag + " OK done\r\n");
    }

    Line note(Line line) {
        std::lock_guard lock(mutex_);
        if (!line.command.empty()) commands_.push_back(line.command);
        return line;
    }

    size_t held_;
    Answer answer_held_;
    std::mutex mutex_;
    std::vector<std::string> commands_;
    ScriptedPeer peer_;
};

const std::string kExamineWork = "EXAMINE \"Work\"";
const std::string kFlagRead = "UID FETCH 1:3 (UID FLAGS)";

std::string examined(int exists, int uidnext) {
    return fmt::format("* FLAGS (\\Seen \\Flagged)\r\n* {} EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n"
                       "* OK [UIDNEXT {}] next\r\n",
                       exists, uidnext);
}

class FolderSyncPipelined : public EngineStoreTest {
protected:
    void SetUp() override {
        EngineStoreTest::SetUp();
        account_ = account(AccountKind::Imap, "pipe@corvid.test");
        account_.in_host = "127.0.0.1";
        account_.in_sec = Security::None;
        account_.username = "u";
        account_.password = "p";
        work_ = folder(account_, "Work", "");
        ASSERT_TRUE(set_folder_uidvalidity(db(), work_, 7).ok());
        for (int64_t uid = 1; uid <= 3; ++uid) {
            MessageSummary m;
            m.uid = uid;
            m.subject = fmt::format("cached {}", uid);
            ASSERT_TRUE(insert_message(db(), account_.id, work_, m, std::nullopt).ok());
        }
    }

    // Syncs Work on a new session, then sends CAPABILITY on the same one:
    // the folder's outcome, and the capabilities (or the error) after it.
    std::pair<Result<void>, Result<ImapCapabilities>> sync_then_capability(uint16_t port) {
        account_.in_port = port;
        return rt_.block_on([](std::shared_ptr<EngineShared> shared, Account a, int64_t work)
                                -> asio::awaitable<std::pair<Result<void>, Result<ImapCapabilities>>> {
            auto session = co_await imap_connect(a);
            if (!session)
                co_return std::pair{Result<void>(fail(session.error())), Result<ImapCapabilities>(fail(session.error()))};
            auto synced = co_await sync_imap_folder(shared, *session, a, "Work", "", work);
            auto caps = co_await imap_capability(*session);
            co_return std::pair{std::move(synced), std::move(caps)};
        }(engine().shared, account_, work_));
    }

    // uid -> "seen flagged answered" of the cached rows.
    std::map<int64_t, std::string> rows() {
        std::map<int64_t, std::string> out;
        for (const UidFlags &e : list_uid_flags(db(), work_))
            out[e.uid] = fmt::format("{}{}{}", e.seen ? "S" : "-", e.flagged ? "F" : "-", e.answered ? "A" : "-");
        return out;
    }

    Runtime rt_;
    Account account_;
    int64_t work_ = 0;
};

TEST_F(FolderSyncPipelined, TheFlagReadGoesOutWithTheExamineAndNothingElseWhenNothingIsNew) {
    HoldingServer server(2, [](PeerConnection &c, const std::vector<Line> &held, const auto &) {
        c.send(examined(3, 4) + held[0].tag + " OK [READ-ONLY] examined\r\n");
        c.send("* 1 FETCH (UID 1 FLAGS ())\r\n* 2 FETCH (UID 2 FLAGS (\\Seen \\Flagged))\r\n"
               "* 3 FETCH (FLAGS (\\Answered) UID 3)\r\n" +
               held[1].tag + " OK done\r\n");
    });
    auto [synced, caps] = sync_then_capability(server.port());
    ASSERT_TRUE(synced.ok()) << synced.error();
    ASSERT_TRUE(caps.ok()) << caps.error();
    EXPECT_EQ(*caps, (ImapCapabilities{"IMAP4rev1", "X-AFTER"}));
    // The next uid and the count show nothing new: no header FETCH, no SEARCH.
    EXPECT_EQ(server.commands(), (std::vector<std::string>{kExamineWork, kFlagRead, "CAPABILITY"}));
    EXPECT_EQ(rows(), (std::map<int64_t, std::string>{{1, "---"}, {2, "SF-"}, {3, "--A"}}));
}

// The flag re-read's answer is matched to the cache whatever order the
// server gives it in: a later answer for the same message holds over an
// earlier one, a cached message the answer leaves out is gone from the
// server, and an answer for a message never cached adds nothing.
TEST_F(FolderSyncPipelined, TheFlagAnswerCountsWhateverItsOrder) {
    struct Case {
        const char *what;
        int exists;
        std::string answer;
        std::map<int64_t, std::string> rows;
    } cases[] = {
        {"highest uid first", 3,
         "* 3 FETCH (UID 3 FLAGS (\\Seen))\r\n* 2 FETCH (UID 2 FLAGS ())\r\n* 1 FETCH (UID 1 FLAGS (\\Flagged))\r\n",
         {{1, "-F-"}, {2, "---"}, {3, "S--"}}},
        {"one message answered twice, out of order", 3,
         "* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n* 3 FETCH (UID 3 FLAGS (\\Answered))\r\n"
         "* 2 FETCH (UID 2 FLAGS (\\Seen))\r\n* 1 FETCH (FLAGS (\\Flagged) UID 1)\r\n",
         {{1, "-F-"}, {2, "S--"}, {3, "--A"}}},
        {"one message answered twice in a row, the later holding", 3,
         "* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n* 1 FETCH (UID 1 FLAGS (\\Flagged))\r\n"
         "* 2 FETCH (UID 2 FLAGS ())\r\n* 2 FETCH (UID 2 FLAGS (\\Answered))\r\n* 2 FETCH (UID 2 FLAGS ())\r\n"
         "* 3 FETCH (UID 3 FLAGS ())\r\n",
         {{1, "-F-"}, {2, "---"}, {3, "---"}}},
        {"a message answered unchanged, then changed out of order", 3,
         "* 1 FETCH (UID 1 FLAGS ())\r\n* 2 FETCH (UID 2 FLAGS ())\r\n* 3 FETCH (UID 3 FLAGS ())\r\n"
         "* 2 FETCH (UID 2 FLAGS (\\Seen))\r\n* 1 FETCH (UID 1 FLAGS ())\r\n",
         {{1, "---"}, {2, "S--"}, {3, "---"}}},
        {"one gone, one never cached", 2,
         "* 2 FETCH (UID 9 FLAGS (\\Seen))\r\n* 1 FETCH (UID 3 FLAGS (\\Seen))\r\n"
         "* 3 FETCH (UID 1 FLAGS (\\Answered))\r\n",
         {{1, "--A"}, {3, "S--"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(clear_folder_cache(db(), work_).ok());
        for (int64_t uid = 1; uid <= 3; ++uid) {
            MessageSummary m;
            m.uid = uid;
            ASSERT_TRUE(insert_message(db(), account_.id, work_, m, std::nullopt).ok());
        }
        HoldingServer server(2, [&](PeerConnection &conn, const std::vector<Line> &held, const auto &) {
            conn.send(examined(c.exists, 4) + held[0].tag + " OK [READ-ONLY] examined\r\n");
            conn.send(c.answer + held[1].tag + " OK done\r\n");
        });
        auto [synced, caps] = sync_then_capability(server.port());
        ASSERT_TRUE(synced.ok()) << synced.error();
        ASSERT_TRUE(caps.ok()) << caps.error();
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(number("SELECT COUNT(*) FROM messages WHERE folder_id=? AND uid=9", work_), 0);
    }
}

TEST_F(FolderSyncPipelined, AnswersOfCommandsRunSideBySideAreReadWhateverTheirOrder) {
    // A new message (uid 5) and an expunged one (uid 2): after the EXAMINE's
    // answer the header FETCH and the SEARCH follow, and the server answers
    // the three open commands with their responses interleaved and the
    // first one sent answered last, as a server running them side by side may.
    const std::string header = "Subject: arrived\r\nFrom: a@corvid.test\r\n\r\n";
    HoldingServer server(2, [&](PeerConnection &c, const std::vector<Line> &held, const auto &read_more) {
        c.send(examined(3, 6) + held[0].tag + " OK [READ-ONLY] examined\r\n");
        const Line headers = read_more();
        const Line search = read_more();
        c.send("* SEARCH 1 3 5\r\n* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n"
               "* 5 FETCH (UID 5 FLAGS () RFC822.SIZE 40 INTERNALDATE \"16-Dec-2026 10:00:00 +0000\" BODY[HEADER] {" +
               std::to_string(header.size()) + "}\r\n" + header + ")\r\n" + search.tag + " OK searched\r\n" +
               "* 3 FETCH (UID 3 FLAGS (\\Flagged))\r\n" + headers.tag + " OK fetched\r\n" + held[1].tag +
               " OK flags\r\n");
    });
    auto [synced, caps] = sync_then_capability(server.port());
    ASSERT_TRUE(synced.ok()) << synced.error();
    ASSERT_TRUE(caps.ok()) << caps.error();
    EXPECT_EQ(server.commands(),
              (std::vector<std::string>{kExamineWork, kFlagRead,
                                        "UID FETCH 4:* (UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])",
                                        "UID SEARCH ALL", "CAPABILITY"}));
    EXPECT_EQ(rows(), (std::map<int64_t, std::string>{{1, "S--"}, {3, "-F-"}, {5, "---"}}));
    EXPECT_EQ(number("SELECT COUNT(*) FROM messages WHERE folder_id=? AND uid=5 AND subject='arrived'", work_), 1);
}

TEST_F(FolderSyncPipelined, ARefusedExamineGivesItsErrorAndNoCommandAnswerIsMisread) {
    struct Case {
        const char *what;
        std::string flag_answer;  // untagged lines, then the tagged status
    } cases[] = {
        {"no folder selected", "BAD No mailbox selected"},
        // A server that keeps the last folder selected after a failed EXAMINE
        // answers with that folder's messages: they must not be taken for Work's.
        {"the old folder still selected", "* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n* 3 FETCH (UID 3 FLAGS ())\r\n~ OK done"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string flag_answer = c.flag_answer;
        HoldingServer server(2, [&](PeerConnection &conn, const std::vector<Line> &held, const auto &) {
            conn.send(held[0].tag + " NO [NONEXISTENT] Mailbox doesn't exist: Work\r\n");
            std::string answer = flag_answer;
            if (const size_t mark = answer.find('~'); mark != std::string::npos)
                answer.replace(mark, 1, held[1].tag);
            else
                answer = held[1].tag + " " + answer;
            conn.send(answer + "\r\n");
        });
        auto [synced, caps] = sync_then_capability(server.port());
        ASSERT_FALSE(synced.ok());
        EXPECT_EQ(synced.kind(), ErrorKind::protocol);
        EXPECT_EQ(synced.error(), "no response: [NONEXISTENT] Mailbox doesn't exist: Work");
        // The session stays usable: the next command gets its own answer.
        ASSERT_TRUE(caps.ok()) << caps.error();
        EXPECT_EQ(*caps, (ImapCapabilities{"IMAP4rev1", "X-AFTER"}));
        EXPECT_EQ(server.commands(), (std::vector<std::string>{kExamineWork, kFlagRead, "CAPABILITY"}));
        EXPECT_EQ(rows(), (std::map<int64_t, std::string>{{1, "---"}, {2, "---"}, {3, "---"}}));
        EXPECT_EQ(number("SELECT uidvalidity FROM folders WHERE id=?", work_), 7);
    }
}

// A folder of 600,000 messages, all cached: the flag re-read goes out in
// ranges, so that no command's answer passes the bound on the number of
// untagged responses (asked for in one command it would, and the folder
// would fail every pass). Changes in any range count: a flag set in the
// last one, a message gone from the middle one.
TEST_F(FolderSyncPipelined, AHugeFolderHasItsFlagsReadInRanges) {
    constexpr int64_t kMessages = 600'000;
    constexpr int64_t kGone = 300'000;
    {
        DbLock lock = db();
        ASSERT_TRUE(exec_sql(lock,
                             "WITH RECURSIVE n(x) AS (SELECT 4 UNION ALL SELECT x+1 FROM n WHERE x<?) "
                             "INSERT INTO messages(account_id, folder_id, uid) SELECT ?, ?, x FROM n",
                             kMessages, account_.id, work_)
                        .ok());
    }
    ScriptedImap server([&](const std::string &command) -> std::string {
        if (command == kExamineWork) return examined(kMessages - 1, kMessages + 1) + "OK [READ-ONLY] examined";
        if (command == "UID SEARCH ALL") {
            std::string all = "* SEARCH";
            for (int64_t uid = 1; uid <= kMessages; ++uid)
                if (uid != kGone) all += " " + std::to_string(uid);
            return all + "\r\nOK searched";
        }
        long long first = 0, last = 0;
        if (command.ends_with(" (UID FLAGS)") && std::sscanf(command.c_str(), "UID FETCH %lld:%lld", &first, &last) == 2) {
            std::string answer;
            for (int64_t uid = first; uid <= last && uid <= kMessages; ++uid) {
                if (uid == kGone) continue;
                answer += fmt::format("* {} FETCH (UID {} FLAGS ({}))\r\n", uid, uid,
                                      uid == kMessages ? "\\Seen" : "");
            }
            return answer + "OK done";
        }
        return "OK done";  // the new headers: none
    }, std::chrono::seconds(300));  // the client works long through some answers on a busy machine
    auto [synced, caps] = sync_then_capability(server.port());
    ASSERT_TRUE(synced.ok()) << synced.error();
    ASSERT_TRUE(caps.ok()) << caps.error();
    int flag_reads = 0;
    for (const std::string &command : server.commands()) {
        long long first = 0, last = 0;
        if (!command.ends_with(" (UID FLAGS)") || std::sscanf(command.c_str(), "UID FETCH %lld:%lld", &first, &last) != 2)
            continue;
        ++flag_reads;
        EXPECT_LT(last - first, kFlagFetchSpan) << command;
    }
    EXPECT_EQ(flag_reads, 12);
    EXPECT_EQ(number("SELECT COUNT(*) FROM messages WHERE folder_id=?", work_), kMessages - 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM messages WHERE folder_id=? AND uid=?", work_, kGone), 0);
    EXPECT_EQ(number("SELECT seen FROM messages WHERE folder_id=? AND uid=?", work_, kMessages), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM messages WHERE folder_id=? AND seen=1", work_), 1);
}

}  // namespace
}  // namespace corvid::test
