// The antivirus scan through clamd's INSTREAM command: "zINSTREAM\0", then
// chunks of a 4-byte big-endian length and the bytes, a zero length, and one
// answer "stream: OK" or "stream: {signature} FOUND" ended by NUL.
#include "platform/antivirus.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/text.h"

namespace corvid {

namespace {

// The daemon answers within this time or the file counts as not scanned.
constexpr int kScanSeconds = 60;
// A chunk's length travels in four bytes, so each piece must stay below 4 GiB; 64 KiB is far
// inside that.
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kMaxAnswer = 4096;

// Guards g_socket_for_tests, which one thread may replace while another starts a scan.
std::mutex g_socket_mutex;
std::filesystem::path g_socket_for_tests;

// Returns a copy made under the lock, so a scan keeps its path even if the override changes
// meanwhile.
std::filesystem::path clamd_socket() {
    std::lock_guard lock(g_socket_mutex);
    return g_socket_for_tests.empty() ? std::filesystem::path(kClamdSocket) : g_socket_for_tests;
}

// Owns the socket descriptor, so every early return in scan_with_clamd closes it; copying is
// deleted because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// send may take only part of the data, so the loop advances by what was accepted and retries after
// a signal. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
// end the process. Size 0 succeeds without a call.
bool send_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Shifting puts the highest byte first whatever the machine's byte order: 65536 goes out as 0, 1,
// 0, 0. Empty `bytes` sends just the zero length that ends the stream.
bool send_chunk(int fd, std::string_view bytes) {
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    const char length[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                            static_cast<char>(n)};
    return send_all(fd, length, 4) && send_all(fd, bytes.data(), bytes.size());
}

ScanOutcome threat_found(std::string_view name) {
    ScanOutcome out;
    out.verdict = ScanOutcome::Verdict::threat;
    out.message = fmt::format("{} „{}“ — {}",
                              tr("Антивирусът откри заплаха във файла", "The antivirus detected a threat in"), name,
                              tr("файлът е спрян", "the file was blocked"));
    return out;
}

}  // namespace

ScanOutcome scan_with_clamd(const std::filesystem::path &socket, std::string_view bytes, std::string_view name) {
    const ScanOutcome not_scanned;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // sun_path is a fixed array that must also hold the closing NUL, so a path of exactly its size
    // is refused too.
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) return not_scanned;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return not_scanned;
    timeval limit{kScanSeconds, 0};
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) return not_scanned;

    static constexpr char kCommand[] = "zINSTREAM";
    if (!send_all(fd.get(), kCommand, sizeof kCommand)) return not_scanned;  // with its NUL
    // The last piece may be shorter: 150000 bytes go out as 65536, 65536 and 18928. An empty file
    // skips the loop, leaving just the end marker.
    for (size_t at = 0; at < bytes.size(); at += kChunk)
        if (!send_chunk(fd.get(), bytes.substr(at, kChunk))) return not_scanned;
    if (!send_chunk(fd.get(), {})) return not_scanned;

    std::string answer;
    char buf[512];
    // An answer may arrive in several pieces, so reading goes on until the NUL, the size cap, a
    // closed connection or a timeout. Whatever came by then is still judged below.
    while (answer.size() < kMaxAnswer && answer.find('\0') == std::string::npos) {
        const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
    }
    if (const size_t nul = answer.find('\0'); nul != std::string::npos) answer.resize(nul);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();

    // Tested by its ending because the signature name before it varies. Only an exact OK counts as
    // clean, so a cut-off answer falls through to not_scanned.
    if (answer.ends_with(" FOUND")) return threat_found(name);
    if (answer == "stream: OK") return ScanOutcome{ScanOutcome::Verdict::clean, {}};
    // "... ERROR" (a size limit, a scan failure) or an unreadable answer.
    return not_scanned;
}

ScanOutcome scan_with_antivirus(std::string_view bytes, std::string_view name) {
    return scan_with_clamd(clamd_socket(), bytes, name);
}

std::string not_scanned_text(std::string_view name) {
    return fmt::format("{}: {}", name, tr("не е проверен с антивирус", "not scanned for viruses"));
}

void set_clamd_socket_for_tests(std::filesystem::path socket) {
    std::lock_guard lock(g_socket_mutex);
    g_socket_for_tests = std::move(socket);
}

}  // namespace corvid
