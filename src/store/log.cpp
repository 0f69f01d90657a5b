// Log writer: one open-append-close cycle per line, no lock, never fails.
#include "store/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/time.h"
#include "platform/data_dir.h"

namespace corvid {

namespace {
constexpr off_t kMaxLogBytes = 1'000'000;
}

void write_log(std::string_view text) {
    const std::string path = (data_dir() / kLogFileName).string();
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > kMaxLogBytes) ::unlink(path.c_str());

    std::string line = format_local_time(now_unix(), "%Y-%m-%d %H:%M:%S");
    line.reserve(line.size() + text.size() + 2);
    line.push_back(' ');
    for (char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line.push_back(c);
    }
    line.push_back('\n');

    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // One write call so that concurrent writers do not interleave inside a line.
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace corvid
