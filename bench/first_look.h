// The first look of a large account, timed from outside the real program:
// bench_window_frames --first-look=N (see window_frames.cpp).
//
// A data folder of N messages (default 100,000) is made once from the mixed
// corpus through the store's writer and kept (in /tmp, by its count) for the
// next run: one disabled IMAP account whose inbox holds 90% of the messages,
// the rest in its Archive, Sent and Trash, one message every five minutes
// back from now, four in five read, the newest 500 of the inbox with their
// bodies. Each run copies that folder, starts `corvidmail` on a private Xvfb
// screen (Mesa's software renderer), and reads from outside:
//   - the time from the exec to the mapped window, and to the first picture
//     of the window that shows the newest rows of the list (read from the
//     screen with XGetImage, polled);
//   - the program's resident memory (VmRSS, and its peak VmHWM) then, and
//     again once the window has settled with the whole list;
//   - once the window has settled (a second without a frame), the window
//     thread's CPU time (schedstat) across opening the first message and then
//     the second one by clicks (XTEST through xdotool), each until the reader
//     shows it and the thread has been idle for 1.5 s (the read mark, due
//     after a second, and the list's reload it brings are part of the open).
// With --before=PROGRAM a second build (the one before a change) runs in
// turn with the first on the same data, run after run; the summary gives the
// medians of both, and the ratio after / before.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/time.h"
#include "mime/header_summary.h"
#include "mixed_corpus.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/schema.h"
// Last: Xlib's macros (None, Status) would clash with the names above.
#include "platform/x11_api.h"

extern char **environ;

namespace corvid::bench {

namespace look {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

inline double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The benches' one account in a store (its mail is never fetched).
inline auto save_bench_account(const auto &lock) {
    Account a;
    a.name = "Bench";
    a.email = "bench@example.com";
    a.in_host = "imap.example.com";
    a.in_port = 993;
    return save_account(lock, a);
}

// The data folder of `count` messages, made when it is not there yet; empty
// on failure. A folder left half made (no "ready" mark) is made again.
inline fs::path seeded_folder(long count) {
    const fs::path folder = fs::temp_directory_path() / ("corvid-first-look-" + std::to_string(count));
    if (fs::exists(folder / "ready")) return folder;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const auto started = Clock::now();
    auto conn = open_store((folder / "mail.db").string());
    if (!conn) return {};
    Db db(std::move(*conn));
    const auto lock = db.lock();
    auto account = save_bench_account(lock);
    if (!account) return {};
    const std::pair<const char *, const char *> paths[] = {
        {"INBOX", "inbox"}, {"Archive", "archive"}, {"Sent", "sent"}, {"Trash", "trash"}};
    std::vector<int64_t> folders;
    for (const auto &[path, role] : paths) {
        auto id = upsert_folder(lock, *account, path, path, "/", role, false);
        if (!id) return {};
        folders.push_back(*id);
    }
    if (!use_large_full_text_buffer(lock).ok() || !lock->exec("BEGIN").ok()) return {};
    MixedCorpus corpus(50, "invoice", "", -1);
    const int64_t now = now_unix();
    std::map<int64_t, int64_t> uids;
    {
        MessageWriter writer(lock);
        // Oldest first, as a first sync stores them: i newer ones follow.
        for (long j = 0; j < count; ++j) {
            const long i = count - 1 - j;
            const std::string raw = corpus.message(static_cast<int>(j));
            const HeaderSummary summary = summarize_message(raw);
            MessageSummary m = message_summary_from(summary);
            // Nine in ten in the inbox; the rest spread over the others.
            const int64_t folder = i % 10 != 9 ? folders[0] : folders[1 + static_cast<size_t>(i / 10) % 3];
            m.uid = ++uids[folder];
            m.date = now - static_cast<int64_t>(i) * 300;
            m.size = static_cast<int64_t>(raw.size());
            m.seen = i % 5 != 0;
            const bool body = i < 550;
            if (!writer.insert(*account, folder, m, body ? std::optional<std::string_view>(raw) : std::nullopt)) return {};
        }
    }
    if (!lock->exec("COMMIT").ok()) return {};
    std::ofstream(folder / "ready") << count << "\n";
    std::printf("data folder of %ld messages made in %.1f s: %s\n", count, ms_between(started, Clock::now()) / 1000,
                folder.c_str());
    return folder;
}

// A process of ours, started with posix_spawn; ended (by its id) when this goes.
struct Child {
    pid_t pid = -1;
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() { stop(); }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

inline bool spawn(Child &child, const std::vector<std::string> &args, const std::vector<std::string> &env,
                  posix_spawn_file_actions_t *actions = nullptr) {
    std::vector<char *> argv, envp;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    return ::posix_spawnp(&child.pid, args[0].c_str(), actions, nullptr, argv.data(), envp.data()) == 0;
}

// This process's environment without `DISPLAY` and the program's own
// variables, with `extra` added.
inline std::vector<std::string> environment_with(const std::vector<std::string> &extra) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (v.starts_with("DISPLAY=") || v.starts_with("CORVID_") || v.starts_with("HOME=") ||
            v.starts_with("XDG_DATA_HOME=") || v.starts_with("XDG_CONFIG_HOME="))
            continue;
        env.emplace_back(v);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// A private Xvfb screen of 1600x1000x24; its display name, empty on failure.
inline std::string start_xvfb(Child &xvfb) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const int devnull = ::open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    const bool ok = spawn(xvfb,
                          {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24", "-nolisten",
                           "tcp", "-noreset"},
                          environment_with({}), &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(devnull);
    ::close(fds[1]);
    std::string name;
    char c = 0;
    while (ok && ::read(fds[0], &c, 1) == 1 && c != '\n') name += c;
    ::close(fds[0]);
    return name.empty() ? std::string() : ":" + name;
}

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"); 0 when missing.
inline long status_kib(pid_t pid, const std::string &field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field + ":")) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return 0;
}

// The CPU time of the process's main thread (the window's) in ms, from the
// scheduler's own count in nanoseconds; negative when it is gone.
inline double window_thread_cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    if (!(in >> ns)) return -1;
    return static_cast<double>(ns) / 1e6;
}

// A rectangle of the window's picture as 0xRRGGBB values, rows top down.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

inline std::optional<Picture> grab(XDisplay &d, Window win, int x, int y, int w, int h) {
    const X11Api &api = d.api();
    XWindowAttributes attrs{};
    if (!api.GetWindowAttributes(d.get(), win, &attrs) || attrs.map_state != IsViewable || attrs.width < x + w ||
        attrs.height < y + h)
        return std::nullopt;
    XImage *img = api.GetImage(d.get(), win, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    api.Sync(d.get(), False);
    if (!img) return std::nullopt;
    Picture p;
    p.width = w, p.height = h;
    p.px.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx)
            p.px[static_cast<size_t>(yy) * static_cast<size_t>(w) + static_cast<size_t>(xx)] =
                static_cast<uint32_t>(img->f.get_pixel(img, xx, yy) & 0xFFFFFF);
    img->f.destroy_image(img);
    return p;
}

// Where the list's newest rows appear in the window of 1360x840 points: the
// band under the list's header that holds the first date heading, drawn
// with the rows and never without them; the list's background is #1A1B1E
// (the dark look). The first two rows are centred 33 and 99 points below it.
constexpr int kBandX = 262, kBandY = 116, kBandW = 400, kBandH = 22;
constexpr int kFirstRowY = kBandY + kBandH + 33;
constexpr uint32_t kListBackground = 0x1A1B1E;

// Whether the band shows a heading on the list's background: most of it
// background, and light pixels (the text of the dark look) among it.
inline bool shows_rows(const Picture &band) {
    size_t background = 0, light = 0;
    for (uint32_t p : band.px) {
        if (p == kListBackground) ++background;
        const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        if (std::min({r, g, b}) > 150) ++light;
    }
    return background * 2 > band.px.size() && light >= 20;
}

// One run's figures; a figure of 0 was not reached.
struct Run {
    double map_ms = 0, list_ms = 0, rss_mib = 0, hwm_mib = 0;
    double settled_rss_mib = 0;   // once the whole list has arrived and the window rests
    double settled_hwm_mib = 0;
    std::vector<double> open_ms;  // window thread CPU per opened message
};

inline std::optional<Window> read_window_id(const fs::path &data) {
    std::ifstream in(data / "instance.hwnd");
    long long id = 0;
    if (!(in >> id) || id <= 0) return std::nullopt;
    return static_cast<Window>(id);
}

// Polls `ready` every 2 ms for at most `limit`; true when it said yes.
template <class Fn>
bool poll_until(Fn ready, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Waits until the window thread has used no CPU for `quiet`; its CPU time then.
inline double settled_cpu(pid_t pid, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    double last = window_thread_cpu_ms(pid);
    auto since = Clock::now();
    while (Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double now = window_thread_cpu_ms(pid);
        if (now != last) {
            last = now;
            since = Clock::now();
        } else if (Clock::now() - since >= quiet) {
            break;
        }
    }
    return last;
}

// A click at (x, y) of window `win`, as the pointer makes it.
inline bool click(const std::string &display, Window win, int x, int y) {
    Child xdotool;
    if (!spawn(xdotool,
               {"xdotool", "mousemove", "--window", std::to_string(win), "--sync", std::to_string(x),
                std::to_string(y), "click", "1"},
               environment_with({"DISPLAY=" + display})))
        return false;
    int status = 0;
    ::waitpid(xdotool.pid, &status, 0);
    xdotool.pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One start of `program` on a copy of `seeded`, on `display`.
inline Run run_once(const std::string &program, const fs::path &seeded, const std::string &display) {
    Run run;
    char tmpl[] = "/tmp/corvid-first-look-run-XXXXXX";
    if (!::mkdtemp(tmpl)) return run;
    const fs::path root = tmpl;
    for (const char *d : {"home", "xdg", "config"}) fs::create_directories(root / d);
    fs::copy(seeded, root / "data", fs::copy_options::recursive);
    fs::remove(root / "data" / "ready");
    const std::vector<std::string> env = environment_with(
        {"DISPLAY=" + display, "HOME=" + (root / "home").string(), "XDG_DATA_HOME=" + (root / "xdg").string(),
         "XDG_CONFIG_HOME=" + (root / "config").string(), "CORVID_MAIL_DATA=" + (root / "data").string(),
         "CORVID_ALLOW_ADMIN=1"});
    XDisplay d;
    Child app;
    const auto start = Clock::now();
    if (!d || !spawn(app, {program}, env)) {
        std::fprintf(stderr, "%s could not be started\n", program.c_str());
        return run;
    }
    std::optional<Window> win;
    const bool mapped = poll_until(
        [&] {
            if (!win) win = read_window_id(root / "data");
            XWindowAttributes attrs{};
            return win && d.api().GetWindowAttributes(d.get(), *win, &attrs) && attrs.map_state == IsViewable;
        },
        std::chrono::seconds(60));
    if (mapped) run.map_ms = ms_between(start, Clock::now());
    const bool listed = mapped && poll_until(
                                      [&] {
                                          const auto band = grab(d, *win, kBandX, kBandY, kBandW, kBandH);
                                          return band && shows_rows(*band);
                                      },
                                      std::chrono::seconds(60));
    if (listed) {
        run.list_ms = ms_between(start, Clock::now());
        run.rss_mib = static_cast<double>(status_kib(app.pid, "VmRSS")) / 1024;
        run.hwm_mib = static_cast<double>(status_kib(app.pid, "VmHWM")) / 1024;
        // The first two rows: under the band's heading, 66 points each.
        for (int row = 0; row < 2; ++row) {
            // A second without a frame: the whole list has arrived after its
            // first page, and the open is all that is measured.
            const double before = settled_cpu(app.pid, std::chrono::milliseconds(1000), std::chrono::seconds(30));
            if (row == 0) {
                run.settled_rss_mib = static_cast<double>(status_kib(app.pid, "VmRSS")) / 1024;
                run.settled_hwm_mib = static_cast<double>(status_kib(app.pid, "VmHWM")) / 1024;
            }
            const auto reader_before = grab(d, *win, 720, 90, 600, 200);
            if (!click(display, *win, 460, kFirstRowY + row * 66)) break;
            // Until the reader's picture changes, then until the thread is idle.
            (void)poll_until(
                [&] {
                    const auto now = grab(d, *win, 720, 90, 600, 200);
                    return now && reader_before && now->px != reader_before->px;
                },
                std::chrono::seconds(20));
            // Until a second and a half without a frame: the read mark falls due
            // a second after the open, and the list it changes is read again.
            const double after = settled_cpu(app.pid, std::chrono::milliseconds(1500), std::chrono::seconds(30));
            run.open_ms.push_back(after - before);
        }
    }
    app.stop();
    std::error_code ec;
    fs::remove_all(root, ec);
    return run;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace look

// The whole bench: `runs` runs of `program` (and of `before`, in turn, when
// given) on one data folder of `count` messages. 0 when every run reached
// the list.
inline int run_first_look(const std::string &program, const std::string &before, long count, long runs) {
    using namespace look;
    const fs::path seeded = seeded_folder(count);
    if (seeded.empty()) {
        std::fprintf(stderr, "the data folder could not be made\n");
        return 1;
    }
    Child xvfb;
    const std::string display = start_xvfb(xvfb);
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    std::vector<std::pair<std::string, std::string>> programs = {{"after", program}};
    if (!before.empty()) programs.insert(programs.begin(), {"before", before});
    std::map<std::string, std::vector<Run>> results;
    int status = 0;
    for (long i = 0; i < runs; ++i)
        for (const auto &[name, path] : programs) {
            const Run r = run_once(path, seeded, display);
            std::printf("%-6s run %ld: mapped %.0f ms, list %.0f ms, VmRSS %.1f MiB (peak %.1f), settled %.1f MiB "
                        "(peak %.1f), open",
                        name.c_str(), i + 1, r.map_ms, r.list_ms, r.rss_mib, r.hwm_mib, r.settled_rss_mib,
                        r.settled_hwm_mib);
            for (double ms : r.open_ms) std::printf(" %.1f ms", ms);
            std::printf("\n");
            std::fflush(stdout);
            if (r.list_ms == 0 || r.open_ms.size() < 2) status = 1;
            results[name].push_back(r);
        }
    const auto figure = [&](const std::string &name, auto get) {
        std::vector<double> v;
        for (const Run &r : results[name]) v.push_back(get(r));
        return median(v);
    };
    struct Line {
        const char *what;
        double (*get)(const Run &);
    };
    const Line lines[] = {
        {"window mapped (ms)", [](const Run &r) { return r.map_ms; }},
        {"newest rows on screen (ms)", [](const Run &r) { return r.list_ms; }},
        {"VmRSS then (MiB)", [](const Run &r) { return r.rss_mib; }},
        {"VmHWM then (MiB)", [](const Run &r) { return r.hwm_mib; }},
        {"VmRSS settled, whole list (MiB)", [](const Run &r) { return r.settled_rss_mib; }},
        {"VmHWM settled (MiB)", [](const Run &r) { return r.settled_hwm_mib; }},
        {"open 1st message, CPU (ms)", [](const Run &r) { return r.open_ms.size() > 0 ? r.open_ms[0] : 0.0; }},
        {"open 2nd message, CPU (ms)", [](const Run &r) { return r.open_ms.size() > 1 ? r.open_ms[1] : 0.0; }},
    };
    std::printf("\n%ld messages, medians of %ld interleaved runs\n", count, runs);
    std::printf("%-32s %10s %10s %8s\n", "figure", "before", "after", "ratio");
    for (const Line &l : lines) {
        const double a = figure("after", l.get);
        if (before.empty()) {
            std::printf("%-32s %10s %10.1f %8s\n", l.what, "-", a, "-");
        } else {
            const double b = figure("before", l.get);
            std::printf("%-32s %10.1f %10.1f %8.2f\n", l.what, b, a, b > 0 ? a / b : 0.0);
        }
    }
    return status;
}

}  // namespace corvid::bench
