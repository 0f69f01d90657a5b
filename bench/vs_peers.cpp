// Import, statistics, search and the Inbox list side by side with the mail
// indexers notmuch and mu: one corpus, written as an MBOX file for our import
// and as a Maildir for `notmuch new` and `mu index`, then the same questions
// asked of all three, each in a fresh process: the store's counts
// (`corvidmail-cli stats --json` against `notmuch count '*'`), every hit and
// the newest 50 of a word in about 95% of the messages and of a word in one,
// and the newest 50 of the Inbox (our imported folder is made the Inbox;
// notmuch tags every message "inbox"). Beside the imports, as the limit ours
// could reach, the bare insert: the rows our import stores for the corpus,
// summarised beforehand, written into a fresh store through plain prepared
// statements in one transaction, timed from the first insert to the commit.
// Every round runs each tool once, in turn (the order rotating from round
// to round), the imports as the questions, so that a loaded machine weighs
// on all of them alike; the summary gives medians per tool, the ratios ours
// / the peer's and ours / the bare insert, and peak resident memory (GNU
// time's figure for the program alone, where /usr/bin/time is installed). A
// peer that is not installed is skipped. Our import runs in a child of this
// program; our questions are the companion's own commands on the store the
// import made.
//
//   bench_vs_peers [--messages=N] [--corpus=mixed|PATH] [--cpus=N] [--rounds=N] [--imports=N] [--dir=DIR]
//                  [--cli=PATH] [benchmark options]
//
// The corpus: by default N generated messages (20,000) averaging about 9 KiB
// (a quarter of them with an attached file); --corpus=mixed generates N
// messages (6,046 without --messages) shaped like a public collection of
// real mail (see mixed_corpus.h); --corpus=PATH takes real mail: an MBOX
// file, or a folder whose files (in every sub-folder) each hold one
// message, with or without an MBOX "From " line at their head (files that
// do not begin like a message are passed over). Generated corpora have the
// word "invoice" in about 95% of the messages and "quetzalcoatl" in exactly
// one. Every child process (ours and the peers') runs on the same N
// processors (default 4: the first four this program may use) so that no
// tool gets more of the machine than another. N rounds of the questions
// (default 9), N rounds of imports (default 9; 0: the databases already in
// DIR are asked as they are, and a tool without one imports once, untimed,
// which lets a slow peer index a large corpus beforehand in its own time).
// DIR keeps the corpus and databases (default: a temporary folder removed at
// the end). PATH is the companion program (default: src/corvidmail-cli of
// the same build folder).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "import/mail_import.h"
#include "import/mbox.h"
#include "mime/header_summary.h"
#include "mixed_corpus.h"
#include "platform/data_dir.h"
#include "platform/file_io.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/schema.h"

namespace fs = std::filesystem;
using namespace corvid;

namespace {

int g_messages = 20000;
bool g_messages_given = false;
std::string g_corpus;  // empty: the default generated corpus; "mixed"; or a path
int g_cpus = 4;
int g_rounds = 9;
int g_imports = 9;
fs::path g_dir;
fs::path g_self;
fs::path g_cli;

constexpr std::string_view kManyWord = "invoice";
constexpr std::string_view kOneWord = "quetzalcoatl";
constexpr int kPage = 50;          // rows of a first page
constexpr int kListLimit = 30000;  // rows the window asks for (more with a larger corpus: see below)

// [SECTION] Corpus

constexpr std::string_view kWords[] = {
    "meeting", "report",  "budget",  "schedule", "project", "draft",   "review",   "quarter", "client",
    "server",  "release", "holiday", "lunch",    "travel",  "offer",   "contract", "update",  "summary",
    "plan",    "notes",   "café",    "résumé",   "задача",  "среща",   "отчет",    "проект",  "minutes",
    "agenda",  "deadline", "weekly", "team",     "design",  "payment", "order",    "ticket"};
constexpr std::string_view kNames[] = {"Ann Lee", "Bo Chan", "Петър Иванов", "Zoë Ålander", "Carl Diaz", "Dee Fox"};

std::string words(std::mt19937_64 &rng, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i) out += (i % 12 == 0) ? '\n' : ' ';
        if (rng() % 5 == 0) out += kWords[rng() % std::size(kWords)];
        else fmt::format_to(std::back_inserter(out), "lex{}", rng() % 20000);
    }
    return out;
}

// Base64 of n generated bytes, in lines of 76.
std::string base64_lines(std::mt19937_64 &rng, size_t n) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < n * 4 / 3; ++i) {
        out += kAlphabet[rng() % 64];
        if (i % 76 == 75) out += '\n';
    }
    return out + "\n";
}

// Message i of the corpus, LF line ends: plain text, text with an HTML
// alternative, or text with an attached file; about 9 KiB on average.
std::string corpus_message(std::mt19937_64 &rng, int i) {
    const int sender = static_cast<int>(rng() % 300);
    std::string body = words(rng, 100 + static_cast<int>(rng() % 700));
    if (rng() % 100 < 95) body += fmt::format(" {} {}", kManyWord, rng() % 100000);
    if (i == g_messages / 2) body += fmt::format("\n{}\n", kOneWord);
    std::string m = fmt::format(
        "From: {} <user{}@example.org>\nTo: Me <me@example.net>\nSubject: {}\n"
        "Date: {}, {:02} Mar 2024 {:02}:{:02}:{:02} +0000\nMessage-ID: <corpus-{}@example.org>\nMIME-Version: 1.0\n",
        kNames[sender % std::size(kNames)], sender, words(rng, 3 + static_cast<int>(rng() % 4)),
        std::array{"Fri", "Sat", "Sun", "Mon", "Tue", "Wed", "Thu"}[(i / 2000) % 7], 1 + (i / 2000) % 28,
        (i / 3600) % 24, (i / 60) % 60, i % 60, i);
    if (i % 4 == 0) {
        m += fmt::format(
            "Content-Type: multipart/alternative; boundary=\"b{0}\"\n\n--b{0}\nContent-Type: text/plain; "
            "charset=utf-8\n\n{1}\n--b{0}\nContent-Type: text/html; charset=utf-8\n\n<p>{1}</p>\n--b{0}--\n",
            i, body);
    } else if (i % 4 == 1) {
        m += fmt::format(
            "Content-Type: multipart/mixed; boundary=\"m{0}\"\n\n--m{0}\nContent-Type: text/plain; "
            "charset=utf-8\n\n{1}\n--m{0}\nContent-Type: application/pdf; name=\"scan-{0}.pdf\"\n"
            "Content-Disposition: attachment; filename=\"scan-{0}.pdf\"\nContent-Transfer-Encoding: base64\n\n{2}"
            "--m{0}--\n",
            i, body, base64_lines(rng, 4000 + rng() % 16000));
    } else {
        m += "Content-Type: text/plain; charset=utf-8\n\n" + body + "\n";
    }
    return m;
}

// Writes the corpus message by message: into "corpus.mbox" and as files of
// the Maildir "maildir" (in cur/).
class CorpusWriter {
public:
    CorpusWriter() : maildir_(g_dir / "maildir"), mbox_(g_dir / "corpus.mbox", std::ios::binary) {
        for (const char *sub : {"cur", "new", "tmp"}) fs::create_directories(maildir_ / sub);
    }
    void add(std::string_view m) {
        std::string entry;
        append_mbox_message(entry, m);
        mbox_ << entry;
        std::ofstream(maildir_ / "cur" / fmt::format("{}.corpus:2,S", count_++), std::ios::binary) << m;
    }
    int count() const { return count_; }

private:
    fs::path maildir_;
    std::ofstream mbox_;
    int count_ = 0;
};

// A file's message as the corpus takes it: without an MBOX "From " line at
// its head; none when the file does not begin with such a line or a header
// field ("Name:").
std::optional<std::string> message_file(const fs::path &file) {
    auto data = read_whole_file(file);
    if (!data) return std::nullopt;
    std::string m = std::move(*data);
    if (m.starts_with("From ")) m.erase(0, std::min(m.size(), m.find('\n') + 1));
    const size_t colon = m.find(':');
    if (colon == 0 || colon == std::string::npos) return std::nullopt;
    for (size_t i = 0; i < colon; ++i)
        if (m[i] <= ' ' || m[i] > '~') return std::nullopt;
    return m;
}

// The corpus from real mail at `source` (an MBOX file, or a folder of
// message files taken in the order of their paths); false when it holds none.
bool write_given_corpus(const fs::path &source) {
    CorpusWriter out;
    std::error_code ec;
    if (fs::is_directory(source, ec)) {
        std::vector<fs::path> files;
        for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file()) files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const auto &f : files)
            if (auto m = message_file(f)) out.add(*m);
    } else {
        auto data = read_whole_file(source);
        if (!data) {
            std::fprintf(stderr, "%s\n", data.error().c_str());
            return false;
        }
        for (const std::string &m : split_mbox(*data)) out.add(m);
    }
    g_messages = out.count();
    return g_messages > 0;
}

// The corpus in "corpus.mbox" and the Maildir "maildir"; false when there is none.
bool write_corpus() {
    if (!g_corpus.empty() && g_corpus != "mixed") return write_given_corpus(g_corpus);
    CorpusWriter out;
    if (g_corpus == "mixed") {
        if (!g_messages_given) g_messages = 6046;
        bench::MixedCorpus corpus(20030228, kManyWord, kOneWord, g_messages / 2);
        for (int i = 0; i < g_messages; ++i) out.add(corpus.message(i));
        return true;
    }
    std::mt19937_64 rng(20240301);
    for (int i = 0; i < g_messages; ++i) out.add(corpus_message(rng, i));
    return true;
}

// The number of messages in the corpus already written to DIR.
int count_corpus() {
    int n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(g_dir / "maildir" / "cur", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

// [SECTION] Child processes

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double cpu_seconds = 0;  // user and system time of the child
    double peak_mib = 0;
    int lines = 0;           // lines the child wrote to its standard output
    std::string first_line;  // the first of them
};

// The processors every child runs on: the first g_cpus of those this
// program may use, so that a benchmark started on a share of the machine
// (taskset) keeps its children there too.
cpu_set_t g_child_cpus;

void choose_child_cpus() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    CPU_ZERO(&g_child_cpus);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        for (int c = 0; c < g_cpus; ++c) CPU_SET(c, &g_child_cpus);
        return;
    }
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < g_cpus; ++c) {
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &g_child_cpus);
            ++taken;
        }
    }
}

// GNU time, which reports the peak resident memory of the program it runs:
// the rusage of a child of this process would also count this process's own
// resident memory, which the child holds from the fork until its exec.
constexpr const char *kTimeProgram = "/usr/bin/time";

// Runs argv[0] (found on PATH) with extra environment variables on the
// processors of g_child_cpus; its output is counted by non-empty lines, its
// errors go to "<dir>/child.log".
ChildRun run_child(const std::vector<std::string> &argv, const std::vector<std::string> &env = {}) {
    ChildRun r;
    const fs::path peak_file = g_dir / "child.peak";
    const bool timed = ::access(kTimeProgram, X_OK) == 0;
    std::vector<std::string> command;
    if (timed) command = {kTimeProgram, "-f", "%M", "-o", peak_file.string()};
    command.insert(command.end(), argv.begin(), argv.end());
    int out[2];
    if (::pipe(out) != 0) return r;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return r;
    if (pid == 0) {
        (void)::sched_setaffinity(0, sizeof g_child_cpus, &g_child_cpus);
        ::dup2(out[1], 1);
        const int log = ::open((g_dir / "child.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) ::dup2(log, 2);
        ::close(out[0]);
        ::close(out[1]);
        for (const auto &e : env) ::putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (const auto &a : command) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buf[65536];
    char last = '\n';
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n' && last != '\n') ++r.lines;  // empty lines are not counted
            if (r.lines == 0 && buf[i] != '\n') r.first_line += buf[i];
            last = buf[i];
        }
    }
    ::close(out[0]);
    int status = 0;
    rusage ru{};
    if (::wait4(pid, &status, 0, &ru) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peak_mib = static_cast<double>(ru.ru_maxrss) / 1024.0;
    r.cpu_seconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                    static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    if (timed) {
        // Its last line is the peak in KiB (a line before it tells a failed exit).
        std::ifstream in(peak_file);
        std::string line, report;
        while (std::getline(in, line))
            if (!line.empty()) report = line;
        if (!report.empty()) r.peak_mib = std::atof(report.c_str()) / 1024.0;
        std::error_code ec;
        fs::remove(peak_file, ec);
    }
    // mu find answers 4 when nothing matches; every other tool 0.
    r.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 4);
    return r;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Our side of the comparison, run as a child of this program. Prints the
// messages imported and the seconds import_mbox took.
int child_import(const fs::path &store, const fs::path &mbox) {
    auto conn = open_store(store.string());
    if (!conn) return 1;
    const DbLock db = DbLock::unshared(*conn);
    const auto start = std::chrono::steady_clock::now();
    const ImportSummary s = import_mbox(db, mbox).value();
    std::printf("%lld %.6f\n", static_cast<long long>(s.messages), seconds_since(start));
    // The imported folder is the Inbox that `list` shows (one row changed).
    if (!exec_sql(db, "UPDATE folders SET role='inbox' WHERE id=(SELECT folder_id FROM messages LIMIT 1)").ok())
        return 1;
    return s.errors.empty() ? 0 : 1;
}

// The limit beside our import, run as a child of this program: the rows our
// import stores for the MBOX's messages, with nothing else to do. Every
// message is summarised first (not timed); then, timed, the message rows
// with their full-text rows and bodies (a message whose Message-ID came
// before is left out, as the import leaves it out) and the contact uses
// summed per address and name go into a fresh store through plain prepared
// statements in one transaction. Prints the messages stored and the seconds
// from the first insert to the commit.
int child_bare_insert(const fs::path &store, const fs::path &mbox) {
    auto data = read_whole_file(mbox);
    if (!data) return 1;
    const std::vector<std::string> raws = split_mbox(*data);
    data->clear();
    std::vector<HeaderSummary> sums(raws.size());
    {
        std::vector<std::thread> threads;
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned t = 0; t < n; ++t)
            threads.emplace_back([&, t] {
                for (size_t i = t; i < raws.size(); i += n) sums[i] = summarize_message(raws[i]);
            });
        for (auto &t : threads) t.join();
    }
    auto conn = open_store(store.string());
    if (!conn) return 1;
    const DbLock db = DbLock::unshared(*conn);
    const auto account = ensure_local_account(db);
    if (!account) return 1;
    const auto folder = upsert_folder(db, *account, "corpus", "corpus", "/", "", false);
    if (!folder) return 1;
    (void)use_large_full_text_buffer(db);  // as the import has it
    auto message = Statement::prepare(
        db.conn(),
        "INSERT INTO messages(account_id,folder_id,uid,msgid,in_reply_to,subject,from_name,from_addr,to_list,cc_list,"
        "date,size,seen,flagged,answered,has_att,snippet,priority,have_body) "
        "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,1,0,0,?,?,?,1)");
    auto fts = Statement::prepare(
        db.conn(), "INSERT INTO fts(rowid,subject,sender,recipients,body,attachments) VALUES(?,?,?,?,?,?)");
    auto body = Statement::prepare(db.conn(), "INSERT INTO bodies(message_id,raw) VALUES(?,?)");
    auto contact = Statement::prepare(
        db.conn(), "INSERT INTO contacts(email,name,uses,last) VALUES(?1,?2,?3,?4) ON CONFLICT(email) DO UPDATE SET "
                   "uses=uses+?3, last=MAX(last,?4), name=CASE WHEN contacts.name='' THEN ?2 ELSE contacts.name END");
    if (!message || !fts || !body || !contact) return 1;
    const auto run = [](Statement &st) {
        const bool done = st.step() == Statement::Step::Done;
        st.reset();
        return done;
    };

    const auto start = std::chrono::steady_clock::now();
    if (!db->exec("BEGIN")) return 1;
    std::unordered_set<std::string> ids;
    std::vector<std::pair<std::string, std::string>> contact_order;
    std::unordered_map<std::string, int64_t> uses;  // per address and name, joined by a NUL
    // The message rows and bodies first, then every full-text row: a message
    // row's insert trigger opens a statement journal, at which the full-text
    // index writes out what it holds in memory, so rows and full-text rows
    // in turn would write a segment per message.
    int64_t uid = 0;
    std::vector<std::pair<int64_t, size_t>> stored;  // (message id, index)
    for (size_t i = 0; i < raws.size(); ++i) {
        const HeaderSummary &h = sums[i];
        if (!h.msgid.empty() && !ids.insert(h.msgid).second) continue;
        if (!message->bind_all(*account, *folder, ++uid, h.msgid, h.in_reply_to, h.subject, h.from_name, h.from_addr,
                               h.to_list, h.cc_list, h.date, static_cast<int64_t>(raws[i].size()), h.has_att,
                               h.snippet, h.priority) ||
            !run(*message))
            return 1;
        const int64_t id = db->last_insert_rowid();
        if (!body->bind_all(id, Blob{raws[i]}) || !run(*body)) return 1;
        stored.emplace_back(id, i);
        for (const auto &[addr, name] : h.addresses) {
            auto [it, fresh] = uses.try_emplace(addr + '\0' + name, 0);
            if (fresh) contact_order.emplace_back(addr, name);
            ++it->second;
        }
    }
    for (const auto &[id, i] : stored) {
        const HeaderSummary &h = sums[i];
        if (!fts->bind_all(id, h.subject, h.from_name + " " + h.from_addr, h.to_list + " " + h.cc_list, h.body_text,
                           h.attachment_names) ||
            !run(*fts))
            return 1;
    }
    for (const auto &[addr, name] : contact_order) {
        if (addr.find('@') == std::string::npos) continue;
        if (!contact->bind_all(addr, name, uses[addr + '\0' + name], int64_t{0}) || !run(*contact)) return 1;
    }
    if (!db->exec("COMMIT")) return 1;
    std::printf("%lld %.6f\n", static_cast<long long>(uid), seconds_since(start));
    return 0;
}

// [SECTION] The tools

// The questions, in the order of the summary: the store's counts; every hit
// and the newest page of the common and of the rare word; the newest page of
// the Inbox.
struct Question {
    std::string key;
    std::string word;  // empty: not a search
    int limit = 0;     // 0: every row
};
const std::vector<Question> &questions() {
    static const std::vector<Question> q{{"stats", "", 0},
                                         {fmt::format("search {} all", kManyWord), std::string(kManyWord), 0},
                                         {fmt::format("search {} newest {}", kManyWord, kPage), std::string(kManyWord), kPage},
                                         {fmt::format("search {} all", kOneWord), std::string(kOneWord), 0},
                                         {fmt::format("search {} newest {}", kOneWord, kPage), std::string(kOneWord), kPage},
                                         {fmt::format("inbox newest {}", kPage), "", kPage}};
    return q;
}

struct Tool {
    std::string name;
    // Makes an empty database (untimed); false when that fails.
    std::function<bool()> reset;
    // True when DIR holds this tool's database already.
    std::function<bool()> present;
    std::vector<std::string> import_argv;
    std::vector<std::string> env;
    // The command that answers a question; empty when the tool has none.
    std::function<std::vector<std::string>(const Question &)> argv;
    // The import's time is the one the child reports (its first line: the
    // messages, then the seconds), not the process's.
    bool own_time = false;
};

bool on_path(const char *program) {
    const char *path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest = path;
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

std::vector<Tool> tools() {
    std::vector<Tool> out;
    const fs::path store = data_dir() / "mail.db";
    // The companion finds the store in its data folder under XDG_DATA_HOME,
    // which main() points into the benchmark's folder.
    out.push_back(Tool{
        "corvid",
        [=] {
            std::error_code ec;
            for (const char *suffix : {"", "-wal", "-shm"}) fs::remove(store.string() + suffix, ec);
            fs::create_directories(store.parent_path(), ec);
            return !ec;
        },
        [=] { return fs::exists(store); },
        {g_self.string(), "--child-import", store.string(), (g_dir / "corpus.mbox").string()},
        {},
        [](const Question &q) -> std::vector<std::string> {
            if (q.key == "stats") return {g_cli.string(), "stats", "--json"};
            // "All" is every hit at any corpus size, as the peers print them.
            const std::string limit = std::to_string(q.limit ? q.limit : std::max(kListLimit, g_messages));
            if (q.word.empty()) return {g_cli.string(), "list", "--limit", limit};
            return {g_cli.string(), "search", q.word, "--limit", limit};
        }});
    const fs::path bare = g_dir / "bare" / "mail.db";
    out.push_back(Tool{
        "bare",
        [=] {
            std::error_code ec;
            for (const char *suffix : {"", "-wal", "-shm"}) fs::remove(bare.string() + suffix, ec);
            fs::create_directories(bare.parent_path(), ec);
            return !ec;
        },
        [=] { return true; },  // asked nothing
        {g_self.string(), "--child-bare-insert", bare.string(), (g_dir / "corpus.mbox").string()},
        {},
        [](const Question &) -> std::vector<std::string> { return {}; },
        true});
    if (on_path("notmuch")) {
        const fs::path config = g_dir / "notmuch-config";
        out.push_back(Tool{
            "notmuch",
            [=] {
                std::error_code ec;
                fs::remove_all(g_dir / "maildir" / ".notmuch", ec);
                std::ofstream(config) << "[database]\npath=" << (g_dir / "maildir").string()
                                      << "\n[user]\nname=Bench\nprimary_email=me@example.net\n[new]\ntags=inbox;\n"
                                         "ignore=\n[search]\nexclude_tags=\n[maildir]\nsynchronize_flags=false\n";
                return true;
            },
            [=] { return fs::exists(config) && fs::exists(g_dir / "maildir" / ".notmuch" / "xapian"); },
            {"notmuch", "new", "--quiet"},
            {"NOTMUCH_CONFIG=" + config.string()},
            [](const Question &q) -> std::vector<std::string> {
                if (q.key == "stats") return {"notmuch", "count", "*"};
                std::vector<std::string> a{"notmuch", "search", "--sort=newest-first"};
                if (q.limit) a.push_back(fmt::format("--limit={}", q.limit));
                a.push_back(q.word.empty() ? "tag:inbox" : q.word);
                return a;
            }});
    } else {
        std::printf("notmuch is not installed: skipped\n");
    }
    if (on_path("mu")) {
        const fs::path home = g_dir / "mu";
        out.push_back(Tool{
            "mu",
            [=] {
                std::error_code ec;
                fs::remove_all(home, ec);
                return run_child({"mu", "init", "--muhome=" + home.string(), "--maildir=" + (g_dir / "maildir").string(),
                                  "--my-address=me@example.net"})
                    .ok;
            },
            [=] { return fs::exists(home / "xapian"); },
            {"mu", "index", "--muhome=" + home.string()},
            {},
            [=](const Question &q) -> std::vector<std::string> {
                if (q.key == "stats") return {};
                std::vector<std::string> a{"mu", "find", "--muhome=" + home.string(), "--sortfield=date", "--reverse"};
                if (q.limit) a.push_back(fmt::format("--maxnum={}", q.limit));
                a.push_back(q.word.empty() ? "maildir:/" : q.word);
                return a;
            }});
    } else {
        std::printf("mu is not installed: skipped\n");
    }
    return out;
}

// [SECTION] Benchmarks and the summary

std::map<std::string, std::vector<double>> g_seconds;  // per "question/tool", one per run
std::map<std::string, std::vector<double>> g_cpu;      // the same in processor time
std::map<std::string, double> g_peak;                  // per "question/tool", the largest
std::map<std::string, int> g_lines;
std::map<std::string, std::vector<double>> g_inside;  // per "import/tool", the seconds the child reports

void record(const std::string &key, const ChildRun &r) {
    g_seconds[key].push_back(r.seconds);
    g_cpu[key].push_back(r.cpu_seconds);
    g_peak[key] = std::max(g_peak[key], r.peak_mib);
    g_lines[key] = r.lines;
}

// One round of imports: every tool imports the corpus once into an empty
// database, the first tool of the round rotating from round to round. The
// iteration's own time is ours.
size_t g_round = 0;  // rounds run so far, of the imports and every question

void import_bench(benchmark::State &state, const std::vector<Tool> &ts) {
    for (auto _ : state) {
        const size_t round = g_round++;
        for (size_t i = 0; i < ts.size(); ++i) {
            const Tool &t = ts[(i + round) % ts.size()];
            if (!t.reset()) {
                state.SkipWithError((t.name + ": cannot make an empty database").c_str());
                return;
            }
            ChildRun r = run_child(t.import_argv, t.env);
            if (!r.ok) {
                state.SkipWithError((t.name + ": the import failed (see child.log)").c_str());
                return;
            }
            if (t.own_time || t.name == "corvid") {
                // "<messages> <seconds>"
                const size_t blank = r.first_line.find(' ');
                const double inside = blank == std::string::npos ? 0 : std::atof(r.first_line.c_str() + blank + 1);
                g_inside["import/" + t.name].push_back(inside);
                if (t.own_time) r.seconds = inside;
            }
            record("import/" + t.name, r);
            if (t.name == "corvid") {
                state.SetIterationTime(r.seconds);
                state.counters["peak_rss_MiB"] = r.peak_mib;
                state.counters["msg/s"] = g_messages / r.seconds;
            }
        }
    }
}

// One round of a question: every tool that has an answer asks it once, the
// first tool of the round rotating from round to round. The iteration's own
// time is ours.
void question_bench(benchmark::State &state, const std::vector<Tool> &ts, const Question &q) {
    for (auto _ : state) {
        const size_t round = g_round++;
        for (size_t i = 0; i < ts.size(); ++i) {
            const Tool &t = ts[(i + round) % ts.size()];
            const std::vector<std::string> argv = t.argv(q);
            if (argv.empty()) continue;
            const ChildRun r = run_child(argv, t.env);
            if (!r.ok) {
                state.SkipWithError((t.name + " failed (see child.log)").c_str());
                return;
            }
            record(q.key + "/" + t.name, r);
            if (t.name == "corvid") {
                state.SetIterationTime(r.seconds);
                state.counters["rows"] = r.lines;
            }
        }
    }
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print_summary(const std::vector<Tool> &ts) {
    std::printf("\n%d messages (%.1f MiB MBOX), children on %d processors; medians of the interleaved runs\n",
                g_messages, static_cast<double>(fs::file_size(g_dir / "corpus.mbox")) / (1 << 20), g_cpus);
    std::printf("%-8s %6s %10s %10s %10s %12s %10s\n", "import", "runs", "median s", "msg/s", "peak MiB",
                "processor s", "inside s");
    for (const auto &t : ts) {
        const std::string key = "import/" + t.name;
        if (!g_seconds.count(key)) continue;
        const double s = median(g_seconds[key]);
        const auto inside = g_inside.find(key);
        const std::string inside_s = inside == g_inside.end() ? "" : fmt::format("{:.3f}", median(inside->second));
        if (t.own_time)
            std::printf("%-8s %6zu %10.3f %10.0f %10s %12s %10s   (the inserts alone)\n", t.name.c_str(),
                        g_seconds[key].size(), s, g_messages / s, "", "", inside_s.c_str());
        else
            std::printf("%-8s %6zu %10.3f %10.0f %10.1f %12.2f %10s\n", t.name.c_str(), g_seconds[key].size(), s,
                        g_messages / s, g_peak[key], median(g_cpu[key]), inside_s.c_str());
    }
    const auto seconds = [](const std::string &name) {
        const auto it = g_seconds.find("import/" + name);
        return it == g_seconds.end() ? 0.0 : median(it->second);
    };
    if (seconds("corvid") > 0 && seconds("bare") > 0) {
        std::printf("corvid / bare insert: %.2fx (the import inside its process), %.2fx (the whole process)\n",
                    median(g_inside["import/corvid"]) / seconds("bare"), seconds("corvid") / seconds("bare"));
    }
    for (const char *peer : {"notmuch", "mu"}) {
        if (seconds("corvid") <= 0 || seconds(peer) <= 0) continue;
        std::printf("corvid vs %-8s speed %.2fx (%.3f s against %.3f s), "
                    "peak memory %.2fx (%.1f MiB against %.1f MiB)\n",
                    peer, seconds(peer) / seconds("corvid"), seconds("corvid"), seconds(peer),
                    g_peak["import/corvid"] / g_peak[std::string("import/") + peer], g_peak["import/corvid"],
                    g_peak[std::string("import/") + peer]);
    }
    std::printf("\n%-28s %-8s %6s %10s %8s %12s %14s\n", "question", "tool", "runs", "median ms", "MiB",
                "corvid/tool", "processor ms");
    for (const Question &q : questions()) {
        const auto own = g_seconds.find(q.key + "/corvid");
        if (own == g_seconds.end()) continue;
        const double ours = median(own->second);
        for (const auto &t : ts) {
            const std::string key = q.key + "/" + t.name;
            if (!g_seconds.count(key)) continue;
            const double ms = median(g_seconds[key]) * 1000;
            std::printf("%-28s %-8s %6zu %10.1f %8.1f %12.2f %14.1f   (%d lines)\n", q.key.c_str(), t.name.c_str(),
                        g_seconds[key].size(), ms, g_peak[key], ours * 1000 / ms, median(g_cpu[key]) * 1000,
                        g_lines[key]);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--child-import") return child_import(argv[2], argv[3]);
    if (argc == 4 && std::string_view(argv[1]) == "--child-bare-insert") return child_bare_insert(argv[2], argv[3]);

    g_self = fs::canonical("/proc/self/exe");
    std::vector<char *> rest{argv[0]};
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--messages=")) g_messages = std::max(1, std::atoi(argv[i] + 11)), g_messages_given = true;
        else if (arg.starts_with("--corpus=")) g_corpus = std::string(arg.substr(9));
        else if (arg.starts_with("--cpus=")) g_cpus = std::max(1, std::atoi(argv[i] + 7));
        else if (arg.starts_with("--rounds=")) g_rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (arg.starts_with("--imports=")) g_imports = std::max(0, std::atoi(argv[i] + 10));
        else if (arg.starts_with("--dir=")) g_dir = std::string(arg.substr(6)), keep = true;
        else if (arg.starts_with("--cli=")) g_cli = std::string(arg.substr(6));
        else rest.push_back(argv[i]);
    }
    choose_child_cpus();
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
    if (g_dir.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "corvid-peers-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return 1;
        g_dir = tmpl;
    }
    fs::create_directories(g_dir);
    g_dir = fs::canonical(g_dir);
    if (g_cli.empty()) g_cli = g_self.parent_path().parent_path() / "src" / "corvidmail-cli";
    if (::access(g_cli.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "the companion program %s is missing (--cli=PATH)\n", g_cli.c_str());
        return 1;
    }
    ::setenv("XDG_DATA_HOME", (g_dir / "xdg").c_str(), 1);
    if (!fs::exists(g_dir / "corpus.mbox")) {
        if (!write_corpus()) {
            std::fprintf(stderr, "no messages in %s\n", g_corpus.c_str());
            return 1;
        }
    } else {
        g_messages = count_corpus();
    }

    const std::vector<Tool> ts = tools();
    if (g_imports == 0) {
        for (const auto &t : ts) {
            if (t.present()) continue;
            std::printf("%s: no database in %s yet, importing (untimed)\n", t.name.c_str(), g_dir.c_str());
            std::fflush(stdout);
            if (!t.reset() || !run_child(t.import_argv, t.env).ok) {
                std::fprintf(stderr, "%s: the import failed (see child.log)\n", t.name.c_str());
                return 1;
            }
        }
    }
    if (g_imports > 0) {
        benchmark::RegisterBenchmark("import", [&ts](benchmark::State &s) { import_bench(s, ts); })
            ->Iterations(1)
            ->Repetitions(g_imports)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const Question &q : questions()) {
        benchmark::RegisterBenchmark(("question/" + q.key).c_str(),
                                     [&ts, &q](benchmark::State &s) { question_bench(s, ts, q); })
            ->Iterations(1)
            ->Repetitions(g_rounds)
            ->ReportAggregatesOnly(true)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary(ts);
    if (!keep) {
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    }
    return 0;
}
