// The IMAP sync pass against the live tests' private Dovecot, side by side
// with Debian's mbsync (isync): the first pass of a 20,000-message Inbox
// (every header, with `initial_count` large enough to take them all, and the
// bodies the prefetch allows), and a pass with nothing new over 10 folders
// of 1,000 messages; mbsync pulls the same Inbox into a Maildir and runs
// again over the same 10 folders with nothing new. Prints each figure and
// the ratios ours / mbsync's. mbsync is skipped when it is not installed.
// Before the no-change passes each client has every message whole: mbsync
// after its first run, ours after as many passes as its prefetch needs; and
// mbsync's Maildir was last changed in an earlier second (see
// wait_for_next_second).
//
//   bench_imap_sync [--messages=N] [benchmark options]
//
// N messages in the big Inbox (default 20,000). Both clients talk plain IMAP
// on loopback to the same server, one connection each, and each run starts
// from an empty local store (a fresh database, a fresh Maildir).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/account_sync.h"
#include "imap/session.h"
#include "net/runtime.h"
#include "store/accounts.h"
#include "store/schema.h"
#include "support/mail_servers.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace corvid;

namespace {

int g_messages = 20000;
constexpr int kFolders = 10;
constexpr int kPerFolder = 1000;

std::unique_ptr<test::MailServers> g_servers;
std::unique_ptr<test::TempDir> g_dir;
Runtime *g_runtime = nullptr;
// Every time taken of each figure, in seconds.
std::map<std::string, std::vector<double>> g_times;

void record(const std::string &name, double seconds) { g_times[name].push_back(seconds); }

double best(const std::vector<double> &times) { return *std::min_element(times.begin(), times.end()); }

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// [SECTION] Mail on the server

constexpr std::string_view kWords[] = {"meeting", "report", "budget", "schedule", "project", "review",  "client",
                                       "server",  "release", "travel", "contract", "update",  "summary", "notes",
                                       "отчет",   "среща",   "café",   "agenda",   "invoice", "ticket"};

// A message of about 1 to 6 KiB: plain text, some with an HTML part.
std::string make_message(std::mt19937_64 &rng, int n) {
    std::string body;
    const int words = 150 + static_cast<int>(rng() % 700);
    for (int i = 0; i < words; ++i) {
        body += kWords[rng() % std::size(kWords)];
        body += (i % 14 == 13) ? "\r\n" : " ";
    }
    const int64_t date = 1'780'000'000 + n * 60;
    std::time_t t = date;
    char when[64];
    std::strftime(when, sizeof when, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&t));
    std::string m = fmt::format(
        "From: Sender {0} <sender{1}@corvid.test>\r\nTo: bench@corvid.test\r\nSubject: {2} {0}\r\n"
        "Message-ID: <bench{0}@corvid.test>\r\nDate: {3}\r\nMIME-Version: 1.0\r\n",
        n, n % 97, kWords[rng() % std::size(kWords)], when);
    if (n % 4 == 0) {
        m += "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; "
             "charset=utf-8\r\n\r\n" +
             body + "\r\n--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>" + body + "</p>\r\n--b--\r\n";
    } else {
        m += "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
    }
    return m;
}

// Appends `count` messages to the mailbox, 500 to one MULTIAPPEND command.
bool fill(const Account &account, const std::string &mailbox, int first, int count) {
    auto r = g_runtime->block_on([](Account a, std::string mailbox, int first, int count) -> asio::awaitable<Result<void>> {
        CORVID_CO_TRY(ImapSession s, co_await imap_connect(a));
        std::mt19937_64 rng(static_cast<uint64_t>(first));
        for (int at = 0; at < count; at += 500) {
            ImapCommand c("APPEND ");
            if (!c.string(mailbox)) co_return fail("mailbox name");
            for (int i = at; i < std::min(count, at + 500); ++i)
                c.text(i % 3 == 0 ? " () " : " (\\Seen) ").literal(make_message(rng, first + i));
            CORVID_CO_TRY(ImapExchange ex, co_await s.command(c));
            if (ex.tagged.status != "OK") co_return fail("APPEND: " + ex.tagged.text);
        }
        co_await imap_logout(s);
        co_return ok();
    }(account, mailbox, first, count));
    if (!r) std::fprintf(stderr, "filling %s: %s\n", mailbox.c_str(), r.error().c_str());
    return r.ok();
}

Account server_account(const std::string &login) {
    return g_servers->account(login, "pw", AccountKind::Imap, Security::None, Security::None);
}

// [SECTION] Our pass

// A fresh store holding the account, and the engine state a pass needs.
struct OurClient {
    std::shared_ptr<EngineShared> shared;
    Account account;
};

OurClient fresh_client(const std::string &login, const fs::path &db_path) {
    fs::remove(db_path);
    fs::remove(db_path.string() + "-wal");
    fs::remove(db_path.string() + "-shm");
    OurClient c;
    auto conn = open_store(db_path.string());
    if (!conn) {
        std::fprintf(stderr, "store: %s\n", conn.error().c_str());
        std::exit(1);
    }
    c.shared = std::make_shared<EngineShared>(std::make_shared<EventChannel>(), nullptr);
    c.shared->db = std::make_shared<Db>(std::move(conn).value());
    Settings settings;
    settings.initial_count = static_cast<uint32_t>(std::max(g_messages, kPerFolder));
    c.shared->settings = std::make_shared<SharedSettings>(settings);
    c.account = server_account(login);
    auto id = save_account(c.shared->db->lock(), c.account);
    if (!id) {
        std::fprintf(stderr, "account: %s\n", id.error().c_str());
        std::exit(1);
    }
    c.account.id = *id;
    return c;
}

double run_pass(OurClient &c) {
    const auto start = std::chrono::steady_clock::now();
    auto r = g_runtime->block_on(sync_imap_account(c.shared, c.account));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r) {
        std::fprintf(stderr, "sync pass: %s\n", r.error().c_str());
        std::exit(1);
    }
    c.shared->events->drain();
    return seconds;
}

void ours_first_pass(benchmark::State &state) {
    for (auto _ : state) {
        OurClient c = fresh_client("big", g_dir->path() / "first.db");
        const double s = run_pass(c);
        state.SetIterationTime(s);
        record("first pass, ours", s);
    }
}

// Bodies that a later pass would still prefetch.
int64_t bodies_left(const OurClient &c) {
    return query_int(c.shared->db->lock(), "SELECT COUNT(*) FROM messages WHERE have_body=0 AND size<=4194304")
        .value_or(0);
}

void ours_no_change(benchmark::State &state) {
    OurClient c = fresh_client("ten", g_dir->path() / "ten.db");
    // Passes until every body is stored, as mbsync's Maildir holds them: the
    // prefetch takes only so many per pass, and a pass that still prefetches
    // is not one with nothing to do.
    for (int i = 0; i < 100 && (i == 0 || bodies_left(c) > 0); ++i) run_pass(c);
    for (auto _ : state) {
        const double s = run_pass(c);
        state.SetIterationTime(s);
        record("no-change pass, ours", s);
    }
}

// [SECTION] mbsync

bool have_mbsync() { return ::access("/usr/bin/mbsync", X_OK) == 0; }

// A configuration that pulls the mailboxes matching `pattern` of `login`
// into a Maildir under `dir`.
fs::path mbsync_config(const std::string &login, const std::string &pattern, const fs::path &dir) {
    fs::create_directories(dir / "mail");
    const fs::path conf = dir / "mbsyncrc";
    std::ofstream(conf) << fmt::format(
        "IMAPAccount bench\nHost 127.0.0.1\nPort {}\nUser {}\nPass pw\nSSLType None\nAuthMechs LOGIN\n\n"
        "IMAPStore far\nAccount bench\n\n"
        "MaildirStore near\nPath {}/\nInbox {}/INBOX\nSubFolders Verbatim\n\n"
        "Channel bench\nFar :far:\nNear :near:\nPatterns {}\nCreate Near\nSync Pull\nSyncState *\n",
        g_servers->imap_port, login, (dir / "mail").string(), (dir / "mail").string(), pattern);
    return conf;
}

double run_mbsync(const fs::path &conf) {
    const auto start = std::chrono::steady_clock::now();
    const fs::path log = conf.parent_path() / "mbsync.log";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Its warning about the plain-text login would swamp the report.
        if (std::FILE *out = std::freopen(log.c_str(), "w", stderr)) (void)out;
        ::execl("/usr/bin/mbsync", "mbsync", "-q", "-c", conf.c_str(), "-a", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "mbsync failed (status %d): %s\n", status, test::read_file(log).c_str());
        std::exit(1);
    }
    return seconds;
}

void mbsync_first_pull(benchmark::State &state) {
    for (auto _ : state) {
        const fs::path dir = g_dir->path() / "mbsync-first";
        fs::remove_all(dir);
        const fs::path conf = mbsync_config("big", "INBOX", dir);
        const double s = run_mbsync(conf);
        state.SetIterationTime(s);
        record("first pass, mbsync", s);
    }
}

// Waits until the wall clock is in a later second than now. mbsync sleeps a
// whole second before it reads a Maildir folder changed within the current
// second (a change in that second could be missed otherwise); a no-change
// run comes long after the last change, so it is timed without that sleep.
void wait_for_next_second() {
    const auto now = std::chrono::system_clock::now();
    const auto next = std::chrono::floor<std::chrono::seconds>(now) + std::chrono::milliseconds(1050);
    std::this_thread::sleep_until(next);
}

void mbsync_no_change(benchmark::State &state) {
    const fs::path dir = g_dir->path() / "mbsync-ten";
    fs::remove_all(dir);
    const fs::path conf = mbsync_config("ten", "*", dir);
    run_mbsync(conf);
    wait_for_next_second();
    for (auto _ : state) {
        const double s = run_mbsync(conf);
        state.SetIterationTime(s);
        record("no-change pass, mbsync", s);
    }
}

void print_summary() {
    std::printf("\n%-26s %12s %12s\n", "figure", "best (s)", "median (s)");
    for (const auto &[name, times] : g_times)
        std::printf("%-26s %12.3f %12.3f\n", name.c_str(), best(times), median(times));
    const auto ratio = [](const char *what) {
        const auto ours = g_times.find(fmt::format("{}, ours", what));
        const auto peer = g_times.find(fmt::format("{}, mbsync", what));
        if (ours == g_times.end() || peer == g_times.end() || best(peer->second) <= 0) return;
        std::printf("%-26s %12.2f %12.2f  (ours / mbsync)\n", what, best(ours->second) / best(peer->second),
                    median(ours->second) / median(peer->second));
    };
    ratio("first pass");
    ratio("no-change pass");
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--messages=")) g_messages = std::max(1, std::atoi(argv[i] + 11));
        else rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;

    // The account's sealed password needs a key folder of its own.
    g_dir = std::make_unique<test::TempDir>();
    for (const char *sub : {"home", "data", "config"}) fs::create_directories(g_dir->path() / sub);
    ::setenv("HOME", (g_dir->path() / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (g_dir->path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_dir->path() / "config").c_str(), 1);
    Runtime runtime;
    g_runtime = &runtime;
    g_servers = std::make_unique<test::MailServers>(false);
    if (!g_servers->ok()) {
        std::fprintf(stderr, "Dovecot: %s\n", g_servers->error().c_str());
        return 1;
    }
    g_servers->add_user("big", "pw");
    g_servers->add_user("ten", "pw");
    std::fprintf(stderr, "filling the server: %d + %d x %d messages\n", g_messages, kFolders, kPerFolder);
    if (!fill(server_account("big"), "INBOX", 0, g_messages)) return 1;
    for (int f = 0; f < kFolders; ++f) {
        const std::string name = f == 0 ? "INBOX" : fmt::format("Folder{}", f);
        if (f > 0 && !g_servers->create_mailbox("ten", name)) return 1;
        if (!fill(server_account("ten"), name, 100'000 + f * kPerFolder, kPerFolder)) return 1;
    }

    const auto add = [](const char *name, void (*fn)(benchmark::State &), int repetitions) {
        benchmark::RegisterBenchmark(name, fn)->Iterations(1)->Repetitions(repetitions)->UseManualTime()->Unit(
            benchmark::kMillisecond);
    };
    add("first_pass/ours", ours_first_pass, 3);
    if (have_mbsync()) add("first_pass/mbsync", mbsync_first_pull, 3);
    add("no_change_pass/ours", ours_no_change, 5);
    if (have_mbsync()) add("no_change_pass/mbsync", mbsync_no_change, 5);
    if (!have_mbsync()) std::fprintf(stderr, "mbsync is not installed: its figures are skipped\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary();
    g_servers.reset();
    g_runtime = nullptr;
    return 0;
}
