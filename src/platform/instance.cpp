// flock on instance.lock, and the hand-over through ipc.txt.
#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/desktop_signals.h"
#include "platform/file_io.h"
#include "platform/ipc.h"

namespace corvid {

bool take_instance_lock(const std::filesystem::path &data_folder) {
    const std::string path = (data_folder / "instance.lock").string();
    // Deliberately never closed: the lock lasts as long as the process.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    ::close(fd);
    return false;
}

bool ensure_single_instance(const std::filesystem::path &data_folder, const std::optional<std::string> &forward) {
    if (take_instance_lock(data_folder)) return true;
    // A failed write loses only this request; the running window stays as it is.
    (void)write_whole_file(data_folder / kIpcFileName, forward.value_or("show"));
    return false;
}

bool is_elevated() { return ::geteuid() == 0; }

void set_main_window(const std::filesystem::path &data_folder, uint64_t window_id) {
    MAIN_WINDOW.store(window_id);
    (void)write_whole_file(data_folder / "instance.hwnd", std::to_string(static_cast<int64_t>(window_id)));
}

}  // namespace corvid
