// The antivirus scan over clamd's socket, against a stand-in daemon that
// reads the INSTREAM chunks and answers as clamd does: the bytes arrive
// whole, a signature match blocks the file, and every kind of trouble (no
// daemon, an error answer, a daemon that hangs up) counts as not scanned.
#include "platform/antivirus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

#include "base/text.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

namespace fs = std::filesystem;

// Serves one connection on a Unix socket: reads the command and the chunks,
// then writes what `answer` makes of the reassembled bytes.
class FakeClamd {
public:
    // Binds and listens before the thread starts, so a scan can connect as soon as the constructor
    // returns, even if accept has not been reached yet. Bind needs a path with no file on it.
    FakeClamd(fs::path path, std::function<std::string(const std::string &)> answer)
        : path_(std::move(path)), answer_(std::move(answer)) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd_, 1), 0);
        thread_ = std::thread([this] { serve(); });
    }
    // Waits for serve to finish, and serve first waits for a connection. Each instance therefore
    // needs one client, or the join blocks; the listening socket is closed only afterwards.
    ~FakeClamd() {
        thread_.join();
        ::close(fd_);
    }
    // Filled by the server thread before it replies, so tests read these two only after the scan
    // has returned with its answer.
    std::string command;
    std::string received;

private:
    // A single recv may deliver fewer bytes than asked for, so this loops until n are in. False
    // means the peer hung up or an error came first.
    bool read_exact(int c, char *buf, size_t n) {
        while (n > 0) {
            const ssize_t r = ::recv(c, buf, n, 0);
            if (r <= 0) return false;
            buf += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    // Plays the daemon's side of INSTREAM: a command ended by a zero byte, then chunks that each
    // carry a four-byte length, until a length of zero.
    void serve() {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char ch;
        while (read_exact(c, &ch, 1) && ch != '\0') command.push_back(ch);
        for (;;) {
            unsigned char len[4];
            if (!read_exact(c, reinterpret_cast<char *>(len), 4)) break;
            // The length is big-endian: bytes 0, 0, 0, 5 announce the five bytes of "hello".
            // Widening to unsigned before the shift keeps a high first byte out of the sign bit.
            const uint32_t n = (uint32_t{len[0]} << 24) | (uint32_t{len[1]} << 16) | (uint32_t{len[2]} << 8) | len[3];
            if (n == 0) break;
            std::string chunk(n, '\0');
            if (!read_exact(c, chunk.data(), n)) break;
            received += chunk;
        }
        const std::string reply = answer_(received);
        // An empty reply means closing without an answer, which plays the daemon that hangs up.
        // MSG_NOSIGNAL keeps a client that has already gone from ending the test process with
        // SIGPIPE.
        if (!reply.empty()) (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(c);
    }
    fs::path path_;
    std::function<std::string(const std::string &)> answer_;
    int fd_ = -1;
    std::thread thread_;
};

TEST(Antivirus, CleanAndThreatAnswers) {
    set_english(true);
    test::TempDir dir;
    const fs::path sock = dir / "clamd.sock";
    std::string big(200'000, 'a');
    // Placed after 200,000 other bytes, so the daemon finds it only if the last chunk arrives too.
    big += "EVIL";
    {
        // The length 11 takes in the literal's closing zero byte, since answers to a z command end
        // in one.
        FakeClamd daemon(sock, [](const std::string &) { return std::string("stream: OK", 11); });
        const auto out = scan_with_clamd(sock, "hello", "a.txt");
        EXPECT_EQ(out.verdict, ScanOutcome::Verdict::clean);
        EXPECT_EQ(daemon.command, "zINSTREAM");
        EXPECT_EQ(daemon.received, "hello");
    }
    // Closing a Unix socket leaves its file behind, and the next bind on that path would fail.
    fs::remove(sock);
    {
        FakeClamd daemon(sock, [](const std::string &bytes) {
            return bytes.find("EVIL") != std::string::npos ? std::string("stream: Eicar-Signature FOUND\0", 30)
                                                           : std::string("stream: OK\0", 11);
        });
        set_clamd_socket_for_tests(sock);
        const auto out = scan_with_antivirus(big, "x.exe");
        // Cleared before the fatal check below, which may leave the test early; the override would
        // otherwise stay set for later tests.
        set_clamd_socket_for_tests({});
        ASSERT_EQ(out.verdict, ScanOutcome::Verdict::threat);
        EXPECT_TRUE(out.threat());
        EXPECT_EQ(out.message, "The antivirus detected a threat in „x.exe“ — the file was blocked");
        EXPECT_EQ(daemon.received, big) << "sent in several chunks, reassembled whole";
    }
    set_english(false);
}

TEST(Antivirus, TroubleIsNotScannedNeverClean) {
    test::TempDir dir;
    const fs::path sock = dir / "clamd.sock";
    EXPECT_EQ(scan_with_clamd(sock, "x", "a").verdict, ScanOutcome::Verdict::not_scanned) << "no daemon";
    // In turn: an error answer, a hang-up without an answer, and an OK followed by more text. The
    // last shows that OK must end the answer, not merely occur in it.
    for (const std::string &reply : {std::string("INSTREAM size limit exceeded. ERROR\0", 36), std::string(),
                                    std::string("stream: OK trailing", 19)}) {
        fs::remove(sock);
        FakeClamd daemon(sock, [reply](const std::string &) { return reply; });
        const auto out = scan_with_clamd(sock, "x", "a");
        EXPECT_EQ(out.verdict, ScanOutcome::Verdict::not_scanned) << reply;
        // The outcome carries no text of its own in this case; not_scanned_text supplies the
        // wording.
        EXPECT_TRUE(out.message.empty());
    }
    set_english(true);
    EXPECT_EQ(not_scanned_text("a.pdf"), "a.pdf: not scanned for viruses");
    set_english(false);
}

}  // namespace
}  // namespace corvid
