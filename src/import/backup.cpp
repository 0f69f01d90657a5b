// Backup by "VACUUM INTO" and the two-step restore.
#include "import/backup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/data_dir.h"
#include "store/log.h"

namespace fs = std::filesystem;

namespace corvid {
namespace {

std::string file_error(const fs::path &path, int err) {
    return fmt::format("{}: {}", sanitize_utf8(path.string()), std::strerror(err));
}

std::string file_error(const fs::path &path, const std::error_code &ec) {
    return fmt::format("{}: {}", sanitize_utf8(path.string()), ec.message());
}

// Flushes a folder's entries (a rename inside it) to the disk; best effort.
void sync_dir(const fs::path &dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// The marker of our temporary files: "." + the final name + ".tmp-" and the
// six characters mkstemp fills in.
constexpr std::string_view kTempMarker = ".tmp-";
constexpr size_t kTempRandom = 6;

// A new empty private file beside its final name, locked (flock) for as long
// as this object lives, so that a later clean-up can tell an abandoned
// temporary file from one in use. Removed when the object goes away unless
// `keep` was called (after it took its final name).
class TempFile {
public:
    static Result<TempFile> beside(const fs::path &target) {
        std::error_code ec;
        const fs::path dir = fs::absolute(target, ec).parent_path();
        if (ec) return fail(ErrorKind::io, file_error(target, ec));
        std::string name = ".";
        name += target.filename().string();
        name += kTempMarker;
        name += std::string(kTempRandom, 'X');
        std::string tmpl = (dir / name).string();
        TempFile t;
        t.fd_ = ::mkstemp(tmpl.data());  // mode 0600
        if (t.fd_ < 0) return fail(ErrorKind::io, file_error(dir, errno));
        t.path_ = tmpl;
        (void)::flock(t.fd_, LOCK_EX | LOCK_NB);  // fresh and unique: nobody else holds it
        return t;
    }
    TempFile(TempFile &&o) noexcept : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)) { o.path_.clear(); }
    TempFile &operator=(TempFile &&) = delete;
    TempFile(const TempFile &) = delete;
    ~TempFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
        if (fd_ >= 0) ::close(fd_);
    }
    const fs::path &path() const { return path_; }
    // The file took its final name: nothing to remove any more.
    void keep() { path_.clear(); }

private:
    TempFile() = default;
    fs::path path_;
    int fd_ = -1;
};

// The rollback journal SQLite keeps beside a file while "VACUUM INTO" writes
// it: the file's name and "-journal". A backup killed mid-way leaves it.
constexpr std::string_view kJournalSuffix = "-journal";
// How a rollback journal begins (its header's magic number).
constexpr char kJournalMagic[8] = {'\xd9', '\xd5', '\x05', '\xf9', '\x20', '\xa1', '\x63', '\xd7'};

// True for a name that TempFile gives: "." + a name + ".tmp-" + 6 letters
// or digits, and for the name of such a file's rollback journal.
bool is_temp_name(std::string_view name) {
    if (name.ends_with(kJournalSuffix)) name.remove_suffix(kJournalSuffix.size());
    if (name.size() < 2 + kTempMarker.size() + kTempRandom || name[0] != '.') return false;
    const std::string_view tail = name.substr(name.size() - kTempRandom);
    if (name.substr(name.size() - kTempRandom - kTempMarker.size(), kTempMarker.size()) != kTempMarker) return false;
    for (char c : tail)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// Removes the file at `path` when it is a regular file that no one holds
// locked and whose first bytes `looks_ours` accepts (an empty file always
// is). Removed while locked, so no other clean-up can take it for its own.
template <class Check>
void remove_if_ours(const fs::path &path, Check &&looks_ours) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    char head[16] = {};
    bool ours = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ours = st.st_size == 0 ||
               (::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) && looks_ours(head));
    if (ours) ::unlink(path.c_str());
    ::close(fd);
}

// Removes the temporary files of our own that a backup or restore stopped
// before its end (a killed program) left in `dir`: files with our temporary
// names that are empty or begin as a database (or with the zeros of a first
// page not yet written), which no running copy holds locked; then the
// rollback journals of such files once the file itself is gone (a journal
// beside a file that is still there, a running backup's, stays). Best
// effort; anything else is left alone.
void remove_stale_temps(const fs::path &dir) {
    static constexpr char kZeros[16] = {};
    const fs::path folder = dir.empty() ? fs::path(".") : dir;
    std::vector<fs::path> journals;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_temp_name(name)) continue;
        if (name.ends_with(kJournalSuffix)) {
            journals.push_back(it->path());
            continue;
        }
        remove_if_ours(it->path(), [](const char *head) {
            return std::memcmp(head, "SQLite format 3", sizeof kZeros) == 0 ||
                   std::memcmp(head, kZeros, sizeof kZeros) == 0;
        });
    }
    for (const fs::path &journal : journals) {
        std::string file = journal.string();
        file.resize(file.size() - kJournalSuffix.size());
        std::error_code gone;
        if (fs::exists(fs::symlink_status(file, gone))) continue;
        remove_if_ours(journal, [](const char *head) {
            // The magic number is written as zeros until the journal is
            // complete on the disk.
            return std::memcmp(head, kJournalMagic, sizeof kJournalMagic) == 0 ||
                   std::memcmp(head, kZeros, sizeof kJournalMagic) == 0;
        });
    }
}

bool fsync_file(const fs::path &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool good = ::fsync(fd) == 0;
    ::close(fd);
    return good;
}

// True when `a` and `b` name the same file, or would once created.
bool same_file(const fs::path &a, const fs::path &b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    const fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    const fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

Result<void> copy_bytes(const fs::path &from, const fs::path &to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(ErrorKind::io, file_error(from, errno));
    int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return fail(ErrorKind::io, file_error(to, err));
    }
    std::string failure;
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = file_error(from, errno);
            break;
        }
        if (n == 0) break;
        for (ssize_t put = 0; put < n;) {
            ssize_t w = ::write(out, buf + put, static_cast<size_t>(n - put));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                failure = file_error(to, w < 0 ? errno : EIO);
                break;
            }
            put += w;
        }
        if (!failure.empty()) break;
    }
    if (failure.empty() && ::fsync(out) != 0) failure = file_error(to, errno);
    ::close(in);
    if (::close(out) != 0 && failure.empty()) failure = file_error(to, errno);
    if (!failure.empty()) return fail(ErrorKind::io, std::move(failure));
    return ok();
}

// Folds every committed row of the write-ahead log into the database file, so
// that the file alone holds the whole store.
Result<void> checkpoint_store(const fs::path &db_path) {
    auto conn = Connection::open(db_path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!conn) return std::move(conn).take_error();
    CORVID_TRY_VOID(conn->exec("PRAGMA busy_timeout=5000"));
    auto st = Statement::prepare(*conn, "PRAGMA wal_checkpoint(TRUNCATE)");
    if (!st) return std::move(st).take_error();
    if (st->step() != Statement::Step::Row) return conn->last_error();
    if (st->get_int(0).value_or(1) != 0) return fail(ErrorKind::store, "the database is busy");
    return ok();
}

bool has_content(const fs::path &path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return !ec && size > 0;
}

}  // namespace

Result<void> backup_to(const DbLock &db, const fs::path &dest) {
    // The store's own files are never overwritten by a copy of themselves.
    const char *own = sqlite3_db_filename(db->raw(), "main");
    if (own && *own) {
        const std::string store = own;
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
            if (same_file(dest, store + suffix))
                return fail(ErrorKind::invalid_input,
                            tr("Резервното копие не може да се запише върху базата данни, която е в употреба",
                               "A backup cannot be written over the database in use"));
        }
    }

    // "VACUUM INTO" writes into a missing or empty file: a fresh temporary
    // file beside the destination, renamed over it once the copy is whole.
    // Temporary files that an interrupted backup left there go first.
    std::error_code ec;
    const fs::path folder = fs::absolute(dest, ec).parent_path();
    if (!ec) remove_stale_temps(folder);
    CORVID_TRY(TempFile tmp, TempFile::beside(dest));
    // The path goes to SQLite as the bytes the file system uses; it is
    // absolute, so it is never read as a "file:" URI.
    CORVID_TRY_VOID(exec_sql(db, "VACUUM INTO ?", tmp.path().string()));
    if (!fsync_file(tmp.path())) return fail(ErrorKind::io, file_error(tmp.path(), errno));
    if (::rename(tmp.path().c_str(), dest.c_str()) != 0) return fail(ErrorKind::io, file_error(dest, errno));
    tmp.keep();
    sync_dir(folder);
    return ok();
}

Result<void> stage_restore(const fs::path &chosen) { return stage_restore(chosen, data_dir()); }

Result<void> stage_restore(const fs::path &chosen, const fs::path &data_folder) {
    auto conn = Connection::open(chosen.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!conn) return std::move(conn).take_error();
    const auto not_a_backup = [] {
        return fail(ErrorKind::invalid_input, tr("Файлът не е резервно копие на Corvid Mail", "Not a Corvid Mail backup"));
    };
    {
        auto st = Statement::prepare(*conn, "SELECT COUNT(*) FROM accounts");
        if (!st || st->step() != Statement::Step::Row || !st->get_int(0)) return not_a_backup();
    }
    {
        // A damaged copy (a page of it unreadable or inconsistent) would
        // replace a good store at the next start: it is refused as well.
        auto st = Statement::prepare(*conn, "PRAGMA integrity_check");
        if (!st || st->step() != Statement::Step::Row || st->get_text(0) != std::optional<std::string>("ok"))
            return not_a_backup();
    }

    // Copied under a temporary name and renamed, so a failed copy never
    // leaves a partial restore.db to be installed at the next start.
    const fs::path staged = data_folder / "restore.db";
    remove_stale_temps(data_folder);
    CORVID_TRY(TempFile tmp, TempFile::beside(staged));
    fs::path log = chosen;
    log += "-wal";
    if (has_content(log)) {
        // Rows of a database in write-ahead-log mode may still be in its log
        // beside it, which the file's bytes alone do not hold: SQLite writes
        // the whole database out, as it reads it.
        CORVID_TRY_VOID(exec_sql(DbLock::unshared(*conn), "VACUUM INTO ?", tmp.path().string()));
        if (!fsync_file(tmp.path())) return fail(ErrorKind::io, file_error(tmp.path(), errno));
    } else {
        CORVID_TRY_VOID(copy_bytes(chosen, tmp.path()));
    }
    if (::rename(tmp.path().c_str(), staged.c_str()) != 0) return fail(ErrorKind::io, file_error(staged, errno));
    tmp.keep();
    sync_dir(data_folder);
    return ok();
}

void apply_pending_restore() { apply_pending_restore(data_dir()); }

void apply_pending_restore(const fs::path &data_folder) {
    const fs::path staged = data_folder / "restore.db";
    const fs::path store = data_folder / "mail.db";
    const fs::path wal = data_folder / "mail.db-wal";
    const fs::path shm = data_folder / "mail.db-shm";
    const fs::path before = data_folder / "mail.before-restore.db";
    std::error_code ec;
    bool moved_aside = false;

    if (!fs::exists(fs::symlink_status(staged, ec))) return;

    if (fs::exists(fs::symlink_status(store, ec))) {
        // Rows committed but not yet written back from the write-ahead log
        // would be lost with it: fold them into mail.db first.
        if (has_content(wal)) {
            auto r = checkpoint_store(store);
            if (!r) {
                write_log(fmt::format("restore: not applied, mail.db could not be checkpointed: {}", r.error()));
                return;
            }
            if (has_content(wal)) {
                write_log("restore: not applied, mail.db is still in use");
                return;
            }
        }
        fs::rename(store, before, ec);
        if (ec) {
            write_log(fmt::format("restore: not applied, mail.db could not be moved aside: {}",
                                  file_error(before, ec)));
            return;
        }
        moved_aside = true;
    }
    // A later step that fails puts the current store back, so the program
    // never starts without it (it would make a new, empty mail.db that the
    // next attempt would then move over the kept copy).
    const auto give_up = [&](const std::string &why) {
        std::string outcome = "restore: not applied, " + why;
        if (moved_aside) {
            std::error_code back;
            fs::rename(before, store, back);
            if (back)
                outcome += fmt::format("; the previous store stays as mail.before-restore.db ({})",
                                       file_error(store, back));
        }
        write_log(outcome);
    };
    // A log or index left beside mail.db must not be read into the restored file.
    for (const fs::path &p : {wal, shm}) {
        fs::remove(p, ec);
        if (ec) return give_up(fmt::format("{} could not be removed", file_error(p, ec)));
    }
    fs::rename(staged, store, ec);
    if (ec) return give_up(fmt::format("restore.db could not be moved into place: {}", file_error(store, ec)));
    sync_dir(data_folder);
    write_log("restore: the staged backup is now mail.db; the previous store is kept as mail.before-restore.db");
}

}  // namespace corvid
