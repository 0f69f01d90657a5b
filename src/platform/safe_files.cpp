// Link-proof file creation with O_EXCL and O_NOFOLLOW, and the private
// folder walked level by level with openat.
#include "platform/safe_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "platform/data_dir.h"

namespace fs = std::filesystem;

namespace corvid {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The system's text as file notices show it: "Permission denied (os error 13)".
Error system_error(int err) {
    return fail(err == EEXIST ? ErrorKind::duplicate : ErrorKind::io,
                fmt::format("{} (os error {})", std::strerror(err), err));
}

Error path_error(const fs::path &, int err) { return system_error(err); }

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_error(errno);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ok();
}

// Writes a freshly created file and closes it; on failure removes it again
// (by `dir`/`name`, the entry just made).
Result<void> fill_new_file(int dir, const char *name, Fd file, std::string_view bytes) {
    auto written = write_all(file.get(), bytes);
    if (written && ::fsync(file.get()) != 0) written = system_error(errno);
    if (!written) (void)::unlinkat(dir, name, 0);
    return written;
}

// Opens (creating when missing) a folder of this user that no one else can
// reach, without following a link.
Result<Fd> private_dir_at(int parent, const char *name, const fs::path &shown) {
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return path_error(shown, errno);
    Fd dir(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return path_error(shown, errno);
    struct stat st{};
    if (::fstat(dir.get(), &st) != 0) return path_error(shown, errno);
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return fail(ErrorKind::io, fmt::format("{}: {}", shown.string(),
                                               tr("папката не е лична за потребителя",
                                                  "the folder is not private to the user")));
    return dir;
}

std::optional<fs::path> absolute_env(const char *name) {
    const char *v = std::getenv(name);
    if (!v || !*v || !fs::path(v).is_absolute()) return std::nullopt;
    return fs::path(v);
}

}  // namespace

std::string numbered_name(std::string_view name, int n) {
    const size_t dot = name.rfind('.');
    std::string_view stem = name, ext;
    if (dot != std::string_view::npos && dot != 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    return fmt::format("{} ({}){}", stem, n, ext);
}

std::string fit_file_name(std::string_view name, size_t max_bytes) {
    if (name.size() <= max_bytes) return std::string(name);
    const size_t dot = name.rfind('.');
    std::string_view ext;
    if (dot != std::string_view::npos && dot != 0 && name.size() - dot < max_bytes / 2) ext = name.substr(dot);
    // Cut the stem before a continuation byte never splits a character.
    size_t keep = max_bytes - ext.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return std::string(name.substr(0, keep)) + std::string(ext);
}

Result<void> write_new_file(const fs::path &path, std::string_view bytes, unsigned mode) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return path_error(path, errno);
    const std::string name = path.filename().string();
    Fd file(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0666));
    if (file.get() < 0) return path_error(path, errno);
    return fill_new_file(dir.get(), name.c_str(), std::move(file), bytes);
}

Result<fs::path> write_unique_file(const fs::path &folder, std::string_view name, std::string_view bytes,
                                   unsigned mode) {
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
        return system_error(EINVAL);
    for (int n = 1; n <= kMaxNumberedName; ++n) {
        // Room for the longest " (n)" is kept, so every numbered candidate fits too.
        const fs::path candidate = folder / (n == 1 ? fit_file_name(name)
                                                    : numbered_name(fit_file_name(name, kMaxFileNameBytes - 7), n));
        auto written = write_new_file(candidate, bytes, mode);
        if (written) return candidate;
        if (written.kind() != ErrorKind::duplicate) return std::move(written).take_error();
    }
    return system_error(EEXIST);
}

fs::path private_files_root() {
    if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return *runtime / "Corvid Mail";
    if (auto cache = absolute_env("XDG_CACHE_HOME")) return *cache / "Corvid Mail";
    if (auto home = absolute_env("HOME")) return *home / ".cache" / "Corvid Mail";
    return fs::temp_directory_path() / fmt::format("Corvid Mail-{}", ::geteuid());
}

fs::path browser_files_root() {
    if (auto cache = absolute_env("XDG_CACHE_HOME")) return *cache / "corvidmail";
    if (auto home = absolute_env("HOME")) return *home / ".cache" / "corvidmail";
    return fs::temp_directory_path() / fmt::format("corvidmail-{}", ::geteuid());
}

namespace {

// Checks a plain name: not empty, no "/", not "." or "..".
bool plain_name(const std::string &name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// `root` (created when missing, its parent with it) and `root`/`sub` in it,
// both private to this user and reached without following a link.
Result<Fd> open_private_folder(const fs::path &root, const std::string &sub) {
    const fs::path parent = root.has_parent_path() ? root.parent_path() : fs::path(".");
    (void)create_private_dirs(parent);
    Fd top(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.get() < 0) return path_error(parent, errno);
    CORVID_TRY(Fd base, private_dir_at(top.get(), root.filename().c_str(), root));
    return private_dir_at(base.get(), sub.c_str(), root / sub);
}

// Makes a new file `name` in the folder `dir` with mode 0600 whatever the
// umask, never through a link; `exists` gives a `duplicate` failure.
Result<Fd> create_private_file_at(int dir, const std::string &name, const fs::path &shown) {
    Fd file(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) return path_error(shown, errno);
    // Whatever the umask, only the user may read it, and nobody may run it.
    if (::fchmod(file.get(), 0600) != 0) {
        const int err = errno;
        (void)::unlinkat(dir, name.c_str(), 0);
        return path_error(shown, err);
    }
    return file;
}

}  // namespace

Result<fs::path> write_private_file(const fs::path &root, std::string_view sub, std::string_view name,
                                    std::string_view bytes) {
    const std::string leaf(name), sub_name(sub);
    if (!plain_name(leaf) || !plain_name(sub_name)) return system_error(EINVAL);
    CORVID_TRY(Fd dir, open_private_folder(root, sub_name));
    const fs::path path = root / sub_name / leaf;
    if (::unlinkat(dir.get(), leaf.c_str(), 0) != 0 && errno != ENOENT) return path_error(path, errno);
    CORVID_TRY(Fd file, create_private_file_at(dir.get(), leaf, path));
    CORVID_TRY_VOID(fill_new_file(dir.get(), leaf.c_str(), std::move(file), bytes));
    return path;
}

Result<fs::path> write_private_new_file(const fs::path &root, std::string_view sub, std::string_view name,
                                        std::string_view bytes) {
    const std::string leaf(name), sub_name(sub);
    if (!plain_name(leaf) || !plain_name(sub_name)) return system_error(EINVAL);
    CORVID_TRY(Fd dir, open_private_folder(root, sub_name));
    for (int n = 1; n <= kMaxNumberedName; ++n) {
        const std::string candidate = n == 1 ? leaf : numbered_name(leaf, n);
        const fs::path path = root / sub_name / candidate;
        auto file = create_private_file_at(dir.get(), candidate, path);
        if (!file) {
            if (file.kind() == ErrorKind::duplicate) continue;
            return std::move(file).take_error();
        }
        CORVID_TRY_VOID(fill_new_file(dir.get(), candidate.c_str(), std::move(*file), bytes));
        return path;
    }
    return system_error(EEXIST);
}

}  // namespace corvid
