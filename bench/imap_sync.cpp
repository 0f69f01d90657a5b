// The IMAP sync pass against the live tests' private Dovecot, side by side
// with Debian's mbsync (isync), both as a user meets them: whole processes,
// `corvidmail-cli sync` on a data folder of its own against `mbsync -a`.
// The figures: the first pass of an N-message Inbox (every header, with
// `initial_count` large enough to take them all, and the bodies the prefetch
// allows; mbsync pulls the whole Inbox into a Maildir: not the same work, as
// the summary says with the counts), with each process's
// peak resident memory (GNU time runs both clients, so both times include
// its start); and a pass with nothing new over that account and over 10
// folders of 1,000 messages. Both clients take the whole account in every
// figure: its Inbox and the five empty special folders the server gives it.
// Beside the process figures, the same pass run inside this program (what
// the pass itself costs, without process start, store opening and the
// runtime), and each process's processor time (which a busy machine
// distorts less than the wall time). Every round runs each client once, in
// turn, the order shuffled from round to round, so that a loaded machine
// weighs on all alike; the summary gives each figure's median (and its
// best, its spread) and the ratios of the medians, ours / mbsync's. mbsync
// is skipped when it is not installed.
// Before the no-change passes each client has every message whole: mbsync
// after its first run, ours after as many passes as its prefetch needs
// (made once, for all the rounds, and written to the disk before the first);
// and mbsync's Maildir was last changed in an earlier second (see
// wait_for_next_second).
//
//   bench_imap_sync [--messages=N] [--rounds=N] [--first-rounds=N] [--cli=PATH] [--other-cli=PATH]
//                   [benchmark options]
//
// N messages in the big Inbox (default 10,000); N rounds of the no-change
// passes (default 9) and of the first pass (default 3); PATH the companion
// program (default: src/corvidmail-cli of the same build folder). With
// --other-cli, a second companion (an earlier build, say) takes the
// no-change passes too, in the same rounds, on a copy of the first one's
// data folder: figures "ours (other)", so that a change is measured
// against what it changed under the same load. Both
// clients talk plain IMAP on loopback to the same server, one connection
// each, and each first pass starts from an empty local store (a fresh
// database, a fresh Maildir).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "store/settings.h"
#include "support/mail_servers.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace corvid;

namespace {

int g_messages = 10000;
int g_rounds = 9;
int g_first_rounds = 3;
fs::path g_cli;
fs::path g_other_cli;
constexpr int kFolders = 10;
constexpr int kPerFolder = 1000;

std::unique_ptr<test::MailServers> g_servers;
std::unique_ptr<test::TempDir> g_dir;
Runtime *g_runtime = nullptr;
// Every time taken of each figure, in seconds, and the largest peak
// resident memory of a process figure, in MiB.
std::map<std::string, std::vector<double>> g_times;
std::map<std::string, double> g_peak;
// The processor time of each run of a process figure, in seconds: a figure
// a busy machine distorts less than the wall time.
std::map<std::string, std::vector<double>> g_cpu;

void record(const std::string &name, double seconds) { g_times[name].push_back(seconds); }

// [SECTION] Child processes

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double cpu_seconds = 0;  // user and system time of the process (and GNU time's, a few ms)
    double peak_mib = 0;
};

// GNU time, which reports the peak resident memory of the program it runs.
constexpr const char *kTimeProgram = "/usr/bin/time";

bool have_time_program() { return ::access(kTimeProgram, X_OK) == 0; }

// Runs argv (argv[0] a path) with extra environment variables, its output
// and errors appended to `log`; the wall time from fork to exit and the
// program's peak resident memory. The peak comes from GNU time running the
// program: the rusage of a child of this process would count this process's
// own resident memory, which the child holds from the fork until its exec,
// so a small program would show as large as this one.
ChildRun run_process(const std::vector<std::string> &argv, const std::vector<std::string> &env, const fs::path &log) {
    ChildRun r;
    const fs::path peak_file = log.string() + ".peak";
    const bool timed = have_time_program();
    std::vector<std::string> command;
    if (timed) command = {kTimeProgram, "-f", "%M", "-o", peak_file.string()};
    command.insert(command.end(), argv.begin(), argv.end());
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return r;
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        for (const auto &e : env) ::putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (const auto &a : command) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage ru{};
    if (::wait4(pid, &status, 0, &ru) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peak_mib = static_cast<double>(ru.ru_maxrss) / 1024.0;
    r.cpu_seconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                    static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    if (timed) {
        // Its last line is the peak in KiB (a line before it tells a failed exit).
        const std::string report = test::read_file(peak_file);
        const size_t end = report.find_last_not_of("\n");
        const size_t begin = end == std::string::npos ? 0 : report.find_last_of('\n', end) + 1;
        r.peak_mib = end == std::string::npos ? 0 : std::atof(report.substr(begin, end + 1 - begin).c_str()) / 1024.0;
        fs::remove(peak_file);
    }
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!r.ok) std::fprintf(stderr, "%s failed (status %d): %s\n", argv[0].c_str(), status, test::read_file(log).c_str());
    return r;
}

void record_process(const std::string &name, const ChildRun &r) {
    record(name, r.seconds);
    g_cpu[name].push_back(r.cpu_seconds);
    g_peak[name] = std::max(g_peak[name], r.peak_mib);
}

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
    // Stored too, for the companion that opens the same store.
    save_settings(c.shared->db->lock(), settings);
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

// Bodies that a later pass would still prefetch.
int64_t bodies_left(const OurClient &c) {
    return query_int(c.shared->db->lock(), "SELECT COUNT(*) FROM messages WHERE have_body=0 AND size<=4194304")
        .value_or(0);
}

// Passes until every body is stored, as mbsync's Maildir holds them: the
// prefetch takes only so many per pass, and a pass that still prefetches is
// not one with nothing to do.
void complete(OurClient &c) {
    for (int i = 0; i < 1000 && (i == 0 || bodies_left(c) > 0); ++i) run_pass(c);
}

// The companion's side: a data folder of its own whose store holds the
// account and the settings; `sync` runs on it as a process.
struct CliClient {
    fs::path data;
    std::vector<std::string> env;
};

CliClient cli_client(const std::string &login, const fs::path &data, bool whole) {
    fs::remove_all(data);
    fs::create_directories(data);
    fs::permissions(data, fs::perms::owner_all);
    {
        OurClient c = fresh_client(login, data / "mail.db");
        if (whole) complete(c);
    }
    return {data, {"CORVID_MAIL_DATA=" + data.string()}};
}

ChildRun run_cli_sync(const CliClient &c, const fs::path &cli = g_cli) {
    return run_process({cli.string(), "sync"}, c.env, c.data / "sync.out");
}

// A client of its own whose data folder is a copy of `c`'s.
CliClient copy_of(const CliClient &c, const fs::path &data) {
    fs::remove_all(data);
    fs::copy(c.data, data, fs::copy_options::recursive);
    fs::permissions(data, fs::perms::owner_all);
    return {data, {"CORVID_MAIL_DATA=" + data.string()}};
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

ChildRun run_mbsync(const fs::path &conf) {
    // Its warning about the plain-text login goes to the log with the rest.
    ChildRun r = run_process({"/usr/bin/mbsync", "-q", "-c", conf.string(), "-a"}, {}, conf.parent_path() / "mbsync.log");
    if (!r.ok) std::exit(1);
    return r;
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

// [SECTION] Rounds

size_t g_round = 0;  // rounds run so far, of every figure

// Runs the round's steps once each in an order of its own: the order is
// shuffled from round to round (a fixed seed, so that runs of the bench
// compare), so that no step always comes first or always follows the same
// other step. A pause between steps lets the server settle what the step
// before left it to do after its LOGOUT (the in-process pass ends with the
// pass, not with the server's work), which would otherwise weigh on
// whichever step comes next.
void run_round(const std::vector<std::function<void()>> &steps) {
    static std::mt19937 rng(20261218);
    std::vector<size_t> order(steps.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = (g_round + i) % order.size();
    std::shuffle(order.begin(), order.end(), rng);
    ++g_round;
    for (const size_t i : order) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        steps[i]();
    }
}

// The first pass of the big Inbox by each client, from nothing.
void first_pass(benchmark::State &state) {
    for (auto _ : state) {
        double ours = 0;
        std::vector<std::function<void()>> steps{
            [&] {
                const CliClient c = cli_client("big", g_dir->path() / "cli-first", false);
                const ChildRun r = run_cli_sync(c);
                if (!r.ok) std::exit(1);
                record_process("first pass, ours", r);
                ours = r.seconds;
            },
            [&] {
                OurClient c = fresh_client("big", g_dir->path() / "first.db");
                record("first pass, ours in-process", run_pass(c));
            }};
        if (have_mbsync())
            steps.push_back([&] {
                const fs::path dir = g_dir->path() / "mbsync-first";
                fs::remove_all(dir);
                // The whole account, as ours takes it (see no_change_pass).
                record_process("first pass, mbsync", run_mbsync(mbsync_config("big", "*", dir)));
            });
        run_round(steps);
        state.SetIterationTime(ours);
    }
}

// What the no-change passes of one account run against, made once for
// all their rounds: each client has taken the account whole.
struct NoChangeClients {
    CliClient cli;
    CliClient other;  // a copy of cli's data folder, made only for --other-cli
    OurClient own;
    fs::path conf;  // mbsync's; empty without mbsync
};
std::map<std::string, std::unique_ptr<NoChangeClients>> g_no_change;

NoChangeClients &no_change_clients(const std::string &login, const std::string &pattern) {
    std::unique_ptr<NoChangeClients> &made = g_no_change[login];
    if (made) return *made;
    made = std::make_unique<NoChangeClients>();
    made->cli = cli_client(login, g_dir->path() / ("cli-" + login), true);
    if (!g_other_cli.empty()) made->other = copy_of(made->cli, g_dir->path() / ("cli-other-" + login));
    made->own = fresh_client(login, g_dir->path() / (login + ".db"));
    complete(made->own);
    const fs::path dir = g_dir->path() / ("mbsync-" + login);
    fs::remove_all(dir);
    if (have_mbsync()) {
        made->conf = mbsync_config(login, pattern, dir);
        run_mbsync(made->conf);
    }
    // What the set-up wrote (the stores, the copy, the Maildir) goes to the
    // disk now rather than inside a timed pass that syncs a file of it.
    ::sync();
    if (have_mbsync()) wait_for_next_second();
    return *made;
}

// A pass with nothing new by each client over the mailboxes of `login`
// matching `pattern`, every client having taken them whole first. The
// clients are made at the first round and kept for the others; one round
// untimed runs first, so that no client's first pass after the set-up (the
// first to read what it wrote) counts.
void no_change(benchmark::State &state, const std::string &login, const std::string &pattern, const std::string &what) {
    static std::map<std::string, bool> warmed;
    NoChangeClients &c = no_change_clients(login, pattern);
    const auto steps = [&](double *ours, bool timed) {
        std::vector<std::function<void()>> out{[&c, &what, ours, timed] {
                                                    const ChildRun r = run_cli_sync(c.cli);
                                                    if (!r.ok) std::exit(1);
                                                    if (timed) record_process(what + ", ours", r);
                                                    *ours = r.seconds;
                                                },
                                                [&c, &what, timed] {
                                                    const double seconds = run_pass(c.own);
                                                    if (timed) record(what + ", ours in-process", seconds);
                                                }};
        if (!g_other_cli.empty())
            out.push_back([&c, &what, timed] {
                const ChildRun r = run_cli_sync(c.other, g_other_cli);
                if (!r.ok) std::exit(1);
                if (timed) record_process(what + ", ours (other)", r);
            });
        if (have_mbsync())
            out.push_back([&c, &what, timed] {
                // Its state may have changed in its last run (see wait_for_next_second).
                wait_for_next_second();
                const ChildRun r = run_mbsync(c.conf);
                if (timed) record_process(what + ", mbsync", r);
            });
        return out;
    };
    double ours = 0;
    if (!warmed[login]) {
        for (const auto &step : steps(&ours, false)) step();
        warmed[login] = true;
    }
    for (auto _ : state) {
        run_round(steps(&ours, true));
        state.SetIterationTime(ours);
    }
}

// The quartiles' distance over the median: how far the runs spread.
double spread(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times[static_cast<size_t>(q * static_cast<double>(times.size() - 1) + 0.5)]; };
    const double mid = median(times);
    return mid > 0 ? (at(0.75) - at(0.25)) / mid : 0;
}

void print_summary() {
    std::printf("\n%-48s %6s %12s %12s %8s %14s %10s\n", "figure", "runs", "median (s)", "best (s)", "IQR/med",
                "processor ms", "peak MiB");
    for (const auto &[name, times] : g_times) {
        const auto peak = g_peak.find(name);
        const auto cpu = g_cpu.find(name);
        std::printf("%-48s %6zu %12.3f %12.3f %7.0f%% %14s %10s\n", name.c_str(), times.size(), median(times),
                    best(times), 100 * spread(times),
                    cpu == g_cpu.end() ? "" : fmt::format("{:.1f}", 1000 * median(cpu->second)).c_str(),
                    peak == g_peak.end() ? "" : fmt::format("{:.1f}", peak->second).c_str());
    }
    // The headline: medians of the interleaved runs, side by side, and their ratio.
    std::printf("\n%-48s %10s %12s %8s %14s %14s\n", "ours / mbsync, medians", "ours (ms)", "mbsync (ms)", "ratio",
                "processor", "peak memory");
    const auto ratio = [](const std::string &what, const char *side) {
        const std::string own = what + ", " + side, peer = what + ", mbsync";
        const auto ours = g_times.find(own);
        const auto theirs = g_times.find(peer);
        if (ours == g_times.end() || theirs == g_times.end() || median(theirs->second) <= 0) return;
        std::printf("%-48s %10.1f %12.1f %8.2f", own.c_str(), 1000 * median(ours->second),
                    1000 * median(theirs->second), median(ours->second) / median(theirs->second));
        if (g_cpu.count(own) && g_cpu.count(peer) && median(g_cpu[peer]) > 0)
            std::printf(" %14.2f", median(g_cpu[own]) / median(g_cpu[peer]));
        else
            std::printf(" %14s", "");
        if (g_peak.count(own) && g_peak.count(peer) && g_peak[peer] > 0)
            std::printf(" %14.2f", g_peak[own] / g_peak[peer]);
        std::printf("\n");
    };
    for (const std::string &what : {std::string("first pass"), fmt::format("no-change pass, INBOX of {}", g_messages),
                                   std::string("no-change pass, 10 folders")}) {
        ratio(what, "ours");
        ratio(what, "ours (other)");
        ratio(what, "ours in-process");
    }
}

// The first pass is not the same work on both sides, and the summary says
// so with the counts of the last run: mbsync fetches every message whole,
// ours every header and only the bodies its prefetch takes.
void print_first_pass_work() {
    const auto count = [](const fs::path &store, const char *query) -> int64_t {
        auto conn = Connection::open(store.string(), SQLITE_OPEN_READONLY);
        if (!conn) return -1;
        return query_int(DbLock::unshared(*conn), query).value_or(-1);
    };
    const fs::path ours = g_dir->path() / "cli-first" / "mail.db";
    int64_t whole = 0;
    for (const char *sub : {"cur", "new"}) {
        std::error_code ec;
        for (auto it = fs::directory_iterator(g_dir->path() / "mbsync-first" / "mail" / "INBOX" / sub, ec);
             !ec && it != fs::directory_iterator(); it.increment(ec))
            ++whole;
    }
    std::printf("\nfirst pass: not equal work. mbsync fetches every message whole (%lld into its Maildir); ours "
                "fetches every header (%lld) and only the newest bodies its prefetch takes (%lld), the rest when "
                "a message is opened or by later passes. The no-change passes compare equal work: both clients "
                "hold every message whole before them.\n",
                static_cast<long long>(have_mbsync() ? whole : -1),
                static_cast<long long>(count(ours, "SELECT COUNT(*) FROM messages")),
                static_cast<long long>(count(ours, "SELECT COUNT(*) FROM messages WHERE have_body=1")));
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--messages=")) g_messages = std::max(1, std::atoi(argv[i] + 11));
        else if (arg.starts_with("--rounds=")) g_rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (arg.starts_with("--first-rounds=")) g_first_rounds = std::max(1, std::atoi(argv[i] + 15));
        else if (arg.starts_with("--cli=")) g_cli = std::string(arg.substr(6));
        else if (arg.starts_with("--other-cli=")) g_other_cli = fs::absolute(std::string(arg.substr(12)));
        else rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;

    if (g_cli.empty()) g_cli = fs::canonical("/proc/self/exe").parent_path().parent_path() / "src" / "corvidmail-cli";
    if (::access(g_cli.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "the companion program %s is missing (--cli=PATH)\n", g_cli.c_str());
        return 1;
    }
    if (!g_other_cli.empty() && ::access(g_other_cli.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "the other companion program %s is missing\n", g_other_cli.c_str());
        return 1;
    }
    // The account's sealed password needs a key folder of its own; the
    // companion finds the same key through the same variables.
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

    const auto add = [](const std::string &name, std::function<void(benchmark::State &)> fn, int repetitions) {
        benchmark::RegisterBenchmark(name.c_str(), std::move(fn))
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    const std::string inbox_figure = fmt::format("no-change pass, INBOX of {}", g_messages);
    add("first_pass", first_pass, g_first_rounds);
    // mbsync takes every folder of the account, as ours does: the server
    // gives the account its special folders (Drafts, Sent, Junk, Trash,
    // Archive) beside the Inbox and our pass looks at each, so an mbsync
    // limited to the Inbox would do less of the same work.
    add("no_change_pass/inbox", [inbox_figure](benchmark::State &s) { no_change(s, "big", "*", inbox_figure); },
        g_rounds);
    add("no_change_pass/ten_folders", [](benchmark::State &s) { no_change(s, "ten", "*", "no-change pass, 10 folders"); },
        g_rounds);
    if (!have_mbsync()) std::fprintf(stderr, "mbsync is not installed: its figures are skipped\n");
    if (!have_time_program())
        std::fprintf(stderr, "%s is missing: each peak also counts this program's memory at the fork\n", kTimeProgram);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary();
    print_first_pass_work();
    g_no_change.clear();
    g_servers.reset();
    g_runtime = nullptr;
    return 0;
}
