// Peak memory of one IMAP command whose server floods untagged responses
// instead of answering: a loopback server sends responses of about 1 MiB
// without end, and the command reads until the bound on what it holds for
// one command (kMaxImapUntaggedBytes) cuts it off. Two shapes: a response
// with a long first line (held as its bytes and again as its text) and one
// whose bulk is a literal (held once). Each run is a child process of its
// own, whose peak resident memory the parent reads when it ends.
//
//   bench_imap_untagged_flood [benchmark options]
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "imap/session.h"
#include "net/connect.h"
#include "net/runtime.h"

using namespace corvid;

namespace {

constexpr size_t kMiB = 1024 * 1024;

std::string long_line() { return "* OK " + std::string(kMiB, 'x') + "\r\n"; }
std::string literal() { return "* 1 FETCH (BODY[] {1048576}\r\n" + std::string(kMiB, 'x') + ")\r\n"; }

// A server on a free loopback port that greets, reads one command and then
// sends `response` until the client closes the connection.
struct Flooder {
    int listen_fd = -1;
    uint16_t port = 0;
    std::thread thread;

    explicit Flooder(std::string response) {
        listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listen_fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(listen_fd, 1) != 0 ||
            ::getsockname(listen_fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        port = ntohs(addr.sin_port);
        thread = std::thread([this, response = std::move(response)] {
            const int fd = ::accept(listen_fd, nullptr, nullptr);
            if (fd < 0) return;
            const auto send_all = [fd](const std::string &bytes) {
                for (size_t at = 0; at < bytes.size();) {
                    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
                    if (n <= 0) return false;
                    at += static_cast<size_t>(n);
                }
                return true;
            };
            char command[512];
            if (send_all("* OK flood\r\n") && ::recv(fd, command, sizeof command, 0) > 0)
                while (send_all(response)) {
                }
            ::close(fd);
        });
    }
    ~Flooder() {
        if (thread.joinable()) thread.join();
        ::close(listen_fd);
    }
};

// The child's work: one NOOP against the flood; exit 0 when the bound cut it off.
int flood_once(const std::string &response) {
    Flooder server(response);
    if (server.port == 0) return 2;
    Runtime runtime;
    auto outcome = runtime.block_on([](uint16_t port) -> asio::awaitable<Result<ImapExchange>> {
        CORVID_CO_TRY(TcpSocket socket, co_await tcp_connect("127.0.0.1", port));
        ImapSession session{Stream(std::move(socket))};
        CORVID_CO_TRY_VOID(co_await session.read_response(Millis(10'000)));
        co_return co_await session.command("NOOP", Millis(600'000));
    }(server.port));
    return !outcome && outcome.kind() == ErrorKind::too_large ? 0 : 1;
}

void run(benchmark::State &state, std::string (*make)()) {
    const std::string response = make();
    double peak = 0;
    for (auto _ : state) {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(flood_once(response));
        int status = 0;
        rusage ru{};
        if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the flood was not cut off by the bound");
            return;
        }
        peak = std::max(peak, static_cast<double>(ru.ru_maxrss) / 1024.0);
    }
    state.counters["peak_rss_MiB"] = peak;
    state.counters["bound_MiB"] = static_cast<double>(kMaxImapUntaggedBytes) / kMiB;
}

void BM_FloodOfLongLines(benchmark::State &state) { run(state, long_line); }
void BM_FloodOfLiterals(benchmark::State &state) { run(state, literal); }

}  // namespace

BENCHMARK(BM_FloodOfLongLines)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloodOfLiterals)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
