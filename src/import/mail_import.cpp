// EML and MBOX import, MBOX export.
//
// Bulk imports work in chunks: the messages of a chunk are read and
// summarised on several threads, then stored one by one on the caller's
// thread, which alone touches the connection, and their full-text rows
// written together after them (see MessageWriter::insert_without_full_text).
#include "import/mail_import.h"

#include <openssl/evp.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "base/text.h"
#include "base/utf8.h"
#include "import/import_batch.h"
#include "import/mbox.h"
#include "mime/header_summary.h"
#include "platform/app_data.h"
#include "platform/file_io.h"
#include "store/accounts.h"
#include "store/contacts.h"
#include "store/folders.h"
#include "store/messages.h"

namespace corvid {
namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 256;          // messages read and summarised together, at most
constexpr int64_t kTreeBatch = 200;     // added messages per commit of the EML tree import
constexpr size_t kExportFlush = 1 << 20;  // bytes of an export collected before each write

// The processors this process may run on (a share of the machine when it
// was started with one, as by taskset).
size_t usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Threads that live for one bulk import and run the work of its chunks in
// the order the chunks came: a thread done with its share of one chunk goes
// on with the next instead of waiting for the chunk's slowest message, and
// no thread is started per chunk (each keeps its caches, GLib's among them,
// from chunk to chunk). Measured on 20,000 messages with 8 threads: 19,000 to
// 21,000 messages summarised per second against 11,500 to 12,500 with
// threads started and joined for every chunk.
class WorkerPool {
public:
    // fn(i) for every i below n, run by the pool.
    class Job {
    public:
        Job(size_t n, std::function<void(size_t)> fn) : n_(n), fn_(std::move(fn)) {}
        // Returns once every fn(i) has returned.
        void wait() {
            std::unique_lock lock(mutex_);
            done_cv_.wait(lock, [&] { return done_ == n_; });
        }
        // Waits at most `limit`; true once every fn(i) has returned.
        bool wait_for(std::chrono::milliseconds limit) {
            std::unique_lock lock(mutex_);
            return done_cv_.wait_for(lock, limit, [&] { return done_ == n_; });
        }

    private:
        friend class WorkerPool;
        void finish_one() {
            std::lock_guard lock(mutex_);
            if (++done_ == n_) done_cv_.notify_all();
        }
        const size_t n_;
        const std::function<void(size_t)> fn_;
        size_t next_ = 0;  // the next i to hand out, under the pool's mutex
        size_t done_ = 0;
        std::mutex mutex_;
        std::condition_variable done_cv_;
    };

    WorkerPool() {
        // One processor stays with the thread that stores: it is the one
        // every message waits for, and parsing threads that took its
        // processor from it would only make it slower.
        const size_t threads = std::clamp<size_t>(usable_processors(), 2, 9) - 1;
        try {
            for (size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            // Fewer threads than asked for; with none, run() does the work itself.
        }
    }
    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (auto &t : threads_) t.join();
    }
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Queues the work; the job tells when it is done.
    std::shared_ptr<Job> run(size_t n, std::function<void(size_t)> fn) {
        auto job = std::make_shared<Job>(n, std::move(fn));
        if (n == 0) return job;
        if (threads_.empty()) {
            for (size_t i = 0; i < n; ++i) job->fn_(i);
            job->done_ = n;
            return job;
        }
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(job);
        }
        cv_.notify_all();
        return job;
    }

private:
    void work() {
        for (;;) {
            std::shared_ptr<Job> job;
            size_t i = 0;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;  // stopping, and nothing is left to do
                job = queue_.front();
                i = job->next_++;
                if (job->next_ == job->n_) queue_.pop_front();
            }
            job->fn_(i);
            job->finish_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Runs produce() on a helper thread one chunk ahead and store(chunk) on the
// calling thread, in order, until produce() gives no chunk: reading (and
// handing to the workers) the next chunk overlaps storing this one, and no
// more than these two chunks are held at a time. While the calling thread
// waits for the next chunk, idle() is called every few milliseconds: the
// import holds the store meanwhile and may let others in.
template <class Produce, class Store, class Idle>
void pipelined(Produce &&produce, Store &&store, Idle &&idle) {
    using Chunk = decltype(produce());
    auto launch = [&produce] {
        auto job = [&produce] { return produce(); };
        try {
            return std::async(std::launch::async, job);
        } catch (const std::system_error &) {
            return std::async(std::launch::deferred, job);  // no thread to spare: run it when needed
        }
    };
    std::future<Chunk> next = launch();
    for (;;) {
        while (next.wait_for(std::chrono::milliseconds(2)) == std::future_status::timeout) idle();
        Chunk chunk = next.get();
        if (!chunk) return;
        next = launch();
        store(*chunk);
    }
}

// Runs fn() with the store free for others when the caller has no
// transaction open (a caller's own transaction keeps the lock), else
// under the lock.
template <class Fn>
void run_unlocked(const DbLock &db, Fn &&fn) {
    if (db->in_transaction()) fn();
    else (void)db.without_lock(fn);
}

// Waits for a chunk's summaries while the import holds the store, calling
// idle() every few milliseconds: whoever waits for the store meanwhile (the
// window saving a draft) is let in there rather than after the whole chunk
// is summarised.
template <class Idle>
void wait_for_chunk(WorkerPool::Job &job, Idle &&idle) {
    while (!job.wait_for(std::chrono::milliseconds(2))) idle();
}

// Hands out the uids of messages added to folders during one import: asks
// the store once per folder (next_local_uid), then counts on from there,
// which gives the same numbers while the import holds the store.
class UidAllocator {
public:
    explicit UidAllocator(const DbLock &db) : db_(db) {}

    std::optional<int64_t> next(int64_t folder_id) {
        auto it = next_.find(folder_id);
        if (it == next_.end()) {
            const auto first = next_local_uid(db_, folder_id);
            if (!first) return std::nullopt;
            it = next_.emplace(folder_id, std::make_pair(*first, *first < 0 ? -1 : 1)).first;
        }
        auto &[uid, step] = it->second;
        const int64_t out = uid;
        if ((step > 0 && uid == std::numeric_limits<int64_t>::max()) ||
            (step < 0 && uid == std::numeric_limits<int64_t>::min()))
            next_.erase(it);  // ask the store again next time
        else
            uid += step;
        return out;
    }
    // Forgets everything (after a rollback).
    void clear() { next_.clear(); }

private:
    const DbLock &db_;
    std::unordered_map<int64_t, std::pair<int64_t, int64_t>> next_;  // folder -> (next uid, step)
};

// A set of Message-IDs kept as the first 128 bits of their SHA-256: 16 bytes
// in a table at most half full, about 32 bytes a message instead of the 120
// or so of a set of strings, so that a bulk import into a folder of a
// million messages holds 30 MB rather than 120 MB. Two different
// Message-IDs with one digest are not to be expected in any mailbox (one in
// 10^25 for a million of them).
class MsgidSet {
public:
    bool contains(std::string_view msgid) const {
        if (slots_.empty()) return false;
        const Digest d = digest(msgid);
        for (size_t i = d.a & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == d) return true;
            if (slots_[i] == Digest{}) return false;
        }
    }
    void insert(std::string_view msgid) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        if (place(slots_, digest(msgid))) ++used_;
    }

private:
    struct Digest {
        uint64_t a = 0, b = 0;  // never both 0: that marks an empty slot
        bool operator==(const Digest &) const = default;
    };
    static Digest digest(std::string_view msgid) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_Digest(msgid.data(), msgid.size(), md, &len, EVP_sha256(), nullptr);
        Digest d;
        std::memcpy(&d.a, md, 8);
        std::memcpy(&d.b, md + 8, 8);
        d.b |= 1;
        return d;
    }
    // Puts `d` into its slot; false when it was there already.
    static bool place(std::vector<Digest> &slots, const Digest &d) {
        for (size_t i = d.a & (slots.size() - 1);; i = (i + 1) & (slots.size() - 1)) {
            if (slots[i] == d) return false;
            if (slots[i] == Digest{}) {
                slots[i] = d;
                return true;
            }
        }
    }
    void grow() {
        std::vector<Digest> bigger(std::max<size_t>(64, slots_.size() * 2));
        for (const Digest &d : slots_)
            if (d != Digest{}) place(bigger, d);
        slots_ = std::move(bigger);
    }

    std::vector<Digest> slots_;  // a power of two in size
    size_t used_ = 0;
};

// The Message-IDs of folders, loaded once per folder for a bulk import and
// kept up to date as messages are added: the duplicate test without a query
// per message. After other threads had the store, a folder is brought up to
// date the next time it is asked about: only the rows added since the last
// one seen are read (two large imports taking turns every few milliseconds
// would otherwise read a whole folder's Message-IDs at every turn, holding
// the store meanwhile), and the whole folder again when its row count shows
// that rows were removed or moved in. (Only a removal of the table's newest
// row followed by an insert into the same folder, which SQLite may give the
// same id, could go unseen: a user's own action on the folder being
// imported, within one turn.)
class MsgidIndex {
public:
    explicit MsgidIndex(const DbLock &db) : db_(db) {}

    bool contains(int64_t folder_id, const std::string &msgid) { return ids(folder_id).contains(msgid); }
    // A message the import stored as row `id`.
    void add(int64_t folder_id, int64_t id, const std::string &msgid) {
        auto it = folders_.find(folder_id);
        if (it == folders_.end()) return;  // read in whole when first asked about
        note(it->second, id, msgid);
    }
    // Forgets everything (after a rollback the stored rows are gone again).
    void clear() { folders_.clear(); }
    // Other threads had the store: what they changed is read when needed.
    void others_ran() {
        for (auto &entry : folders_) entry.second.behind = true;
    }

private:
    struct Folder {
        MsgidSet ids;
        int64_t last_id = 0;  // the highest row id seen
        int64_t rows = 0;     // rows of the folder, with or without a Message-ID
        bool behind = false;  // others may have changed the folder since
    };
    static void note(Folder &f, int64_t id, const std::string &msgid) {
        if (!msgid.empty()) f.ids.insert(msgid);
        f.last_id = std::max(f.last_id, id);
        ++f.rows;
    }
    // Reads the folder's rows above `after`; a failing read counts as "not
    // there", as the single test does.
    void read(int64_t folder_id, Folder &f, int64_t after) {
        auto st = Statement::prepare(db_.conn(), "SELECT id, msgid FROM messages WHERE folder_id=? AND id>?");
        if (!st || !st->bind_all(folder_id, after)) return;
        while (st->step() == Statement::Step::Row) {
            const auto id = st->get_int(0);
            const auto msgid = st->get_text(1);
            note(f, id.value_or(0), msgid.value_or(std::string()));
        }
    }
    MsgidSet &ids(int64_t folder_id) {
        auto [it, fresh] = folders_.try_emplace(folder_id);
        Folder &f = it->second;
        if (fresh) {
            read(folder_id, f, std::numeric_limits<int64_t>::min());
        } else if (f.behind) {
            f.behind = false;
            read(folder_id, f, f.last_id);
            const auto rows = query_int(db_, "SELECT COUNT(*) FROM messages WHERE folder_id=?", folder_id);
            if (!rows || *rows != f.rows) {
                f = Folder{};
                read(folder_id, f, std::numeric_limits<int64_t>::min());
            }
        }
        return f.ids;
    }

    const DbLock &db_;
    std::unordered_map<int64_t, Folder> folders_;
};

// Contact uses of a bulk import, summed per (address, name) in the order
// first met and written before each commit: the same rows as one call per
// use, in far fewer statements.
class ContactTally {
public:
    void add(const std::string &addr, const std::string &name) {
        auto [it, fresh] = index_.try_emplace(std::make_pair(addr, name), uses_.size());
        if (fresh) uses_.push_back({addr, name, 0});
        ++uses_[it->second].count;
    }
    // Writes every sum; the first failure, if any.
    Result<void> flush(ContactUseWriter &writer) {
        Result<void> written;
        for (const auto &u : uses_) {
            auto r = writer.note(u.addr, u.name, u.count);
            if (!r && written) written = std::move(r);
        }
        uses_.clear();
        index_.clear();
        return written;
    }

private:
    struct Use {
        std::string addr, name;
        int64_t count;
    };
    struct PairHash {
        size_t operator()(const std::pair<std::string, std::string> &p) const {
            return std::hash<std::string>()(p.first) * 31 + std::hash<std::string>()(p.second);
        }
    };
    std::vector<Use> uses_;
    std::unordered_map<std::pair<std::string, std::string>, size_t, PairHash> index_;
};

// The record of a summarised message stored by an import: read, under `uid`.
MessageSummary imported_record(const HeaderSummary &summary, int64_t uid, std::string_view raw) {
    MessageSummary ms = message_summary_from(summary);
    ms.uid = uid;
    ms.size = static_cast<int64_t>(raw.size());
    ms.seen = true;
    ms.flagged = false;
    ms.answered = false;
    ms.has_att = summary.has_att;
    return ms;
}

// Stores one summarised message under `uid` and counts its addresses as
// contact uses; the duplicate test is left to the caller. The
// insert_message outcome.
Result<int64_t> store_message(const DbLock &db, int64_t account_id, int64_t folder_id, std::string_view raw,
                              const HeaderSummary &summary, std::optional<int64_t> uid) {
    if (!uid) return fail(ErrorKind::too_large, no_free_uid_text());
    MessageWriter writer(db);
    auto id = writer.insert(account_id, folder_id, imported_record(summary, *uid, raw), raw);
    if (!id) return id;
    for (const auto &[addr, name] : summary.addresses)
        (void)note_contact_use(db, addr, name, 1);  // the message is stored all the same
    return id;
}

// Counts a message the import added and reports one that could not be
// stored, under the file it came from; one the folder already holds is
// passed over. True when the message was added.
bool count_outcome(ImportSummary &summary, const Result<int64_t> &added, const fs::path &source) {
    if (added) {
        ++summary.messages;
        return true;
    }
    if (added.kind() != ErrorKind::duplicate)
        summary.errors.push_back(sanitize_utf8(source.string()) + ": " + added.error());
    return false;
}

// The last name of a path as text ("." parts skipped); empty when the path
// has none: a root, "." alone, or a path ending in "..".
std::string last_path_name(const fs::path &path) {
    fs::path last;
    for (const auto &part : path.relative_path())
        if (!part.empty() && part != ".") last = part;
    if (last.empty() || last == "..") return {};
    return sanitize_utf8(last.string());
}

bool folder_exists(const DbLock &db, int64_t folder_id) {
    // A failing read counts as "still there": the import goes on as before.
    return query_int(db, "SELECT COUNT(*) FROM folders WHERE id=?", folder_id).value_or(1) > 0;
}

bool has_eml_extension(const fs::path &file) {
    const std::string name = file.filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return iequals_ascii(std::string_view(name).substr(dot + 1), "eml");
}

// One message file of a bulk import and what became of it.
struct Item {
    fs::path path;
    Result<std::string> raw = std::string();
    HeaderSummary summary;
};

// The files of a bulk import, handed out a chunk at a time: at most kChunk
// files and, past the first, at most kImportChunkBytes of them by their
// sizes on disk. Each chunk's files are read and summarised by the workers.
class FileChunks {
public:
    FileChunks(std::span<const fs::path> paths, WorkerPool &workers) : paths_(paths), workers_(workers) {}

    struct Chunk {
        size_t start = 0;
        std::vector<Item> items;
        std::shared_ptr<WorkerPool::Job> job;  // fills `items`
    };
    // The next chunk, its reading under way; none after the last file.
    std::shared_ptr<Chunk> next() {
        if (next_ >= paths_.size()) return nullptr;
        const size_t start = next_;
        size_t bytes = 0;
        while (next_ < paths_.size() && next_ - start < kChunk) {
            std::error_code ec;
            const uintmax_t size = fs::file_size(paths_[next_], ec);
            const size_t add = ec ? 0 : static_cast<size_t>(std::min<uintmax_t>(size, SIZE_MAX));
            if (next_ > start && add > kImportChunkBytes - std::min(bytes, kImportChunkBytes)) break;
            bytes += add;
            ++next_;
        }
        auto chunk = std::make_shared<Chunk>();
        chunk->start = start;
        chunk->items.resize(next_ - start);
        const std::span<const fs::path> files = paths_.subspan(start, next_ - start);
        Chunk *c = chunk.get();  // stays where it is while the job runs
        chunk->job = workers_.run(files.size(), [c, files](size_t i) {
            Item &it = c->items[i];
            it.path = files[i];
            it.raw = read_whole_file(it.path);
            if (it.raw) it.summary = summarize_message(*it.raw);
        });
        return chunk;
    }

private:
    std::span<const fs::path> paths_;
    WorkerPool &workers_;
    size_t next_ = 0;
};

// Counts of the transaction batch still open, taken back when its commit fails.
struct BatchCounts {
    int64_t messages = 0;
    int64_t folders = 0;
    size_t bytes = 0;  // of the messages added
    std::chrono::steady_clock::time_point first;  // when its first message was stored
};

// A message a bulk import has stored whose full-text row is still to be
// written (see MessageWriter::insert_without_full_text). Its summary and
// source belong to the chunk being stored.
struct PendingText {
    int64_t id = 0;
    int64_t folder_id = 0;
    int64_t uid = 0;
    size_t bytes = 0;
    const HeaderSummary *summary = nullptr;
    const fs::path *source = nullptr;
};

// What a bulk import keeps while it stores: its prepared statements, the
// duplicate index, the uids, the messages waiting for their full-text rows
// and the counts of the open batch.
struct BulkState {
    BulkState(const DbLock &db, const ImportClock &clock)
        : db(db), clock(clock), writer(db), contact_writer(db), index(db), uids(db) {
        (void)use_large_full_text_buffer(db);  // only speed depends on it
    }
    std::chrono::steady_clock::time_point now() const {
        return clock ? clock() : std::chrono::steady_clock::now();
    }
    // The open batch is due for its commit: it has been written for
    // kImportBatchTime, or for a quarter of that while another thread waits
    // for the store. The quarter keeps two imports that take turns from
    // committing after every message.
    bool due() const {
        if (batch.messages == 0) return false;
        const auto age = now() - batch.first;
        return age >= kImportBatchTime || (age >= kImportBatchTime / 4 && db.others_waiting());
    }
    const DbLock &db;
    const ImportClock &clock;
    MessageWriter writer;
    ContactUseWriter contact_writer;
    MsgidIndex index;
    UidAllocator uids;
    ContactTally contacts;
    std::vector<PendingText> pending;
    BatchCounts batch;
    BatchCounts unchecked;  // committed since the log was last emptied
};

// Writes the full-text rows of the messages stored since the last call and
// counts their addresses as contact uses. A message whose full-text row
// cannot be written is taken back, reported under its source and not
// counted. Runs before every commit and before a chunk's summaries go.
void write_full_text(ImportSummary &summary, BulkState &state) {
    for (const PendingText &p : state.pending) {
        const Result<void> written = state.writer.insert_full_text(p.id, p.folder_id, p.uid, *p.summary);
        if (written) {
            for (const auto &[addr, name] : p.summary->addresses) state.contacts.add(addr, name);
            continue;
        }
        summary.errors.push_back(sanitize_utf8(p.source->string()) + ": " + written.error());
        --summary.messages;
        --state.batch.messages;
        state.batch.bytes -= p.bytes;
        state.index.others_ran();  // its Message-ID is read from the store again
    }
    state.pending.clear();
}

// Ends a batch (commit_and_continue or finish of `batch`): contact counts
// that cannot be written are reported; a failed commit takes its counts back
// and is reported.
template <class Commit>
void settle(Commit &&commit_fn, ImportSummary &summary, BulkState &state) {
    write_full_text(summary, state);
    if (auto counted = state.contacts.flush(state.contact_writer); !counted) summary.errors.push_back(counted.error());
    const Result<void> commit = commit_fn();
    if (!commit) {
        summary.errors.push_back(commit.error());
        summary.messages -= state.batch.messages;
        summary.folders -= state.batch.folders;
        state.index.clear();
        state.uids.clear();
    }
    state.batch = {};
}

// Ends the open batch and begins the next one, letting threads that wait for
// the store use it in between; true when they did. What the state knew of the
// store is then brought up to date (Message-IDs) or forgotten (next uids),
// since they may have added or removed messages meanwhile. Once kMboxBatchMessages or
// kCheckpointBytes have been committed since the last checkpoint, the log is
// emptied.
bool next_batch(ImportBatch &batch, ImportSummary &summary, BulkState &state) {
    state.unchecked.messages += state.batch.messages;
    state.unchecked.bytes += state.batch.bytes;
    const bool checkpoint =
        state.unchecked.messages >= kMboxBatchMessages || state.unchecked.bytes >= kCheckpointBytes;
    if (checkpoint) state.unchecked = {};
    settle([&] { return batch.commit_and_continue(checkpoint); }, summary, state);
    if (!batch.others_ran()) return false;
    state.index.others_ran();
    state.uids.clear();
    return true;
}

// Stores one summarised message from `source` unless the folder holds its
// Message-ID (a `duplicate` error then); the insert_message outcome. Its
// full-text row and contact uses follow with the others (write_full_text,
// which reports into `counts`).
Result<int64_t> import_summarised(ImportSummary &counts, BulkState &state, int64_t account_id, int64_t folder_id,
                                  std::string_view raw, const HeaderSummary &summary, const fs::path &source) {
    const std::string &msgid = summary.msgid;
    if (!msgid.empty() && state.index.contains(folder_id, msgid)) {
        // The copy found may be one whose full-text row is still to be
        // written, and that row may fail and take it back: the rows are
        // written first, so that this message is judged as if each message
        // before it had been stored whole.
        const auto pending = [&](const PendingText &p) {
            return p.folder_id == folder_id && p.summary->msgid == msgid;
        };
        if (std::none_of(state.pending.begin(), state.pending.end(), pending))
            return fail(ErrorKind::duplicate, already_stored_text());
        write_full_text(counts, state);
        if (state.index.contains(folder_id, msgid)) return fail(ErrorKind::duplicate, already_stored_text());
    }
    const std::optional<int64_t> uid = state.uids.next(folder_id);
    if (!uid) return fail(ErrorKind::too_large, no_free_uid_text());
    auto id = state.writer.insert_without_full_text(account_id, folder_id, imported_record(summary, *uid, raw), raw);
    if (!id) return id;
    state.pending.push_back({*id, folder_id, *uid, raw.size(), &summary, &source});
    state.index.add(folder_id, *id, msgid);
    if (state.batch.messages == 0) state.batch.first = state.now();
    ++state.batch.messages;
    state.batch.bytes += raw.size();
    return id;
}

// The walk of the EML tree: depth first, in listing order, no symbolic links
// followed, unreadable folders skipped.
void collect_eml(const fs::path &dir, std::vector<std::string> &names, std::vector<std::pair<fs::path, std::vector<std::string>>> &out) {
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        if (ec) {
            ec.clear();
            continue;
        }
        if (fs::is_directory(status)) {
            names.push_back(sanitize_utf8(it->path().filename().string()));
            collect_eml(it->path(), names, out);
            names.pop_back();
        } else if (fs::is_regular_file(status) && has_eml_extension(it->path())) {
            out.emplace_back(it->path(), names);
        }
    }
}

}  // namespace

Result<int64_t> import_message(const DbLock &db, int64_t account_id, int64_t folder_id, std::string_view raw) {
    const HeaderSummary summary = summarize_message(raw);
    if (!summary.msgid.empty() &&
        query_int(db, "SELECT 1 FROM messages WHERE folder_id=? AND msgid=?", folder_id, summary.msgid))
        return fail(ErrorKind::duplicate, already_stored_text());
    return store_message(db, account_id, folder_id, raw, summary, next_local_uid(db, folder_id));
}

Result<int64_t> ensure_local_folder(const DbLock &db, int64_t account_id, std::span<const std::string> names,
                                    int64_t &created) {
    std::string path;
    int64_t id = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) path += '/';
        path += names[i];
        const auto exists = query_int(db, "SELECT COUNT(*) FROM folders WHERE account_id=? AND path=?", account_id, path);
        CORVID_TRY(id, upsert_folder(db, account_id, path, names[i], "/", "", false));
        if (!exists || *exists == 0) ++created;
    }
    return id;
}

Result<ImportSummary> import_eml_tree(const DbLock &db, const fs::path &root, const ImportProgress &progress,
                                      const ImportClock &clock) {
    // Folders below the root that cannot be listed are passed over; the root
    // itself is what the user chose, so its failure is theirs to see.
    {
        std::error_code ec;
        fs::directory_iterator listed(root, ec);
        if (ec) return fail(ErrorKind::io, sanitize_utf8(root.string()) + ": " + ec.message());
    }
    ImportSummary summary;
    const auto local_account = ensure_local_account(db);
    if (!local_account) {
        summary.errors.push_back(local_account.error());
        return summary;
    }
    const int64_t local = *local_account;
    std::string root_name = last_path_name(root);
    if (root_name.empty()) root_name = "Import";

    std::vector<std::pair<fs::path, std::vector<std::string>>> files;
    std::vector<std::string> names{root_name};
    // A large tree takes a while to list; the store is free meanwhile.
    run_unlocked(db, [&] { collect_eml(root, names, files); });

    std::vector<fs::path> paths;
    paths.reserve(files.size());
    for (const auto &f : files) paths.push_back(f.first);

    ImportBatch batch(db);
    BulkState state(db, clock);
    // While the import waits for files to be read, threads waiting for the
    // store have it.
    auto let_in = [&] {
        if (db.others_waiting()) (void)next_batch(batch, summary, state);
    };
    WorkerPool workers;
    FileChunks chunks(paths, workers);
    pipelined([&] { return chunks.next(); },
              [&](FileChunks::Chunk &chunk) {
                  wait_for_chunk(*chunk.job, let_in);
                  for (size_t k = 0; k < chunk.items.size(); ++k) {
                      const Item &it = chunk.items[k];
                      const int64_t before = summary.folders;
                      const auto folder = ensure_local_folder(db, local, files[chunk.start + k].second, summary.folders);
                      state.batch.folders += summary.folders - before;
                      if (!it.raw) {
                          summary.errors.push_back(it.raw.error());
                          continue;
                      }
                      if (!folder) {
                          summary.errors.push_back(sanitize_utf8(it.path.string()) + ": " + folder.error());
                          continue;
                      }
                      if (!count_outcome(
                              summary, import_summarised(summary, state, local, *folder, *it.raw, it.summary, it.path),
                              it.path))
                          continue;
                      if (summary.messages % kTreeBatch == 0 || state.due()) (void)next_batch(batch, summary, state);
                  }
                  write_full_text(summary, state);  // the chunk's summaries go with it
                  // A chunk of passed-over files commits nothing: let waiting
                  // threads in all the same.
                  let_in();
                  if (progress)
                      progress(static_cast<int64_t>(chunk.start + chunk.items.size()),
                               static_cast<int64_t>(paths.size()));
              },
              let_in);
    settle([&] { return batch.finish(); }, summary, state);
    return summary;
}

ImportSummary import_message_files(const DbLock &db, std::span<const fs::path> files, std::optional<int64_t> target,
                                   const ImportProgress &progress, const ImportClock &clock) {
    ImportSummary summary;
    const auto local_account = ensure_local_account(db);
    int64_t account = local_account.value_or(0);
    int64_t folder = 0;
    std::optional<FolderInfo> info;
    if (target) info = load_folder_info(db, *target);
    if (info) {
        account = info->account_id;
        folder = *target;
    }
    ImportBatch batch(db);
    BulkState state(db, clock);
    // The local "Imported" folder, made when missing; false when it cannot be.
    auto use_imported_folder = [&]() {
        const std::vector<std::string> name{tr("Внесени", "Imported")};
        const int64_t before = summary.folders;
        Result<int64_t> made = local_account ? ensure_local_folder(db, *local_account, name, summary.folders)
                                             : Result<int64_t>(local_account);
        state.batch.folders += summary.folders - before;
        if (!made) {
            summary.errors.push_back(made.error());
            return false;
        }
        account = *local_account;
        folder = *made;
        return true;
    };
    if (!info && !use_imported_folder()) return summary;
    bool stopped = false;
    // Commits the open batch and lets waiting threads in; they may remove
    // the folder while they have the store, and the rest then goes where a
    // missing folder sends it.
    auto end_batch = [&] {
        if (!stopped && next_batch(batch, summary, state) && !folder_exists(db, folder))
            stopped = !use_imported_folder();
    };
    auto let_in = [&] {
        if (db.others_waiting()) end_batch();
    };
    WorkerPool workers;
    FileChunks chunks(files, workers);
    pipelined([&] { return chunks.next(); },
              [&](FileChunks::Chunk &chunk) {
                  wait_for_chunk(*chunk.job, let_in);
                  for (const Item &it : chunk.items) {
                      if (stopped) break;
                      if (!it.raw) {
                          summary.errors.push_back(it.raw.error());
                      } else {
                          count_outcome(
                              summary,
                              import_summarised(summary, state, account, folder, *it.raw, it.summary, it.path),
                              it.path);
                      }
                      if (state.due()) end_batch();
                  }
                  write_full_text(summary, state);  // the chunk's summaries go with it
                  // Others waiting for the store go first.
                  let_in();
                  if (progress)
                      progress(static_cast<int64_t>(chunk.start + chunk.items.size()),
                               static_cast<int64_t>(files.size()));
              },
              let_in);
    settle([&] { return batch.finish(); }, summary, state);
    return summary;
}

Result<ImportSummary> import_mbox(const DbLock &db, const fs::path &path, const ImportProgress &progress,
                                  const ImportClock &clock) {
    // The file is read a chunk of messages at a time, one chunk ahead of
    // the one being stored. The first chunk is read before anything is
    // made, so that a file that cannot be read leaves no folder behind, and
    // without the store's lock: reading up to kImportChunkBytes took over
    // 100 ms, during which a compose window's autosave (or the import
    // already running) would wait.
    CORVID_TRY(FileReader file, FileReader::open(path));
    MboxReader reader([&file](std::span<char> buf) { return file.read(buf); });
    Result<MboxBatch> read_first = MboxBatch{};
    run_unlocked(db, [&] { read_first = reader.next_batch(kChunk, kImportChunkBytes); });
    CORVID_TRY(MboxBatch first, std::move(read_first));

    ImportSummary summary;
    const auto local_account = ensure_local_account(db);
    std::string name = fs::path(last_path_name(path)).stem().string();
    if (name.empty()) name = "MBOX";
    const std::vector<std::string> names{name};
    const auto made = local_account ? ensure_local_folder(db, *local_account, names, summary.folders) : local_account;
    if (!made) {
        summary.errors.push_back(made.error());
        return summary;
    }
    const int64_t local = *local_account;
    int64_t folder = *made;
    struct Chunk {
        MboxBatch messages;
        std::vector<HeaderSummary> sums;
        std::shared_ptr<WorkerPool::Job> job;  // fills `sums`
    };
    std::optional<std::string> read_error;  // written by the reading side, read after it has ended
    ImportBatch batch(db);
    BulkState state(db, clock);
    WorkerPool workers;
    int64_t done = 0;
    // Ends the open batch. Others who waited for the store may have removed
    // the folder meanwhile: it is made again.
    auto end_batch = [&] {
        if (!next_batch(batch, summary, state) || folder_exists(db, folder)) return;
        const int64_t before = summary.folders;
        auto again = ensure_local_folder(db, local, names, summary.folders);
        state.batch.folders += summary.folders - before;
        if (!again) summary.errors.push_back(again.error());
        folder = again.value_or(0);
    };
    // Others waiting for the store go first: what is stored so far is
    // committed for them.
    auto let_in = [&] {
        if (folder != 0 && db.others_waiting()) end_batch();
    };
    pipelined(
        [&, first_taken = false]() mutable -> std::shared_ptr<Chunk> {
            auto messages = first_taken ? reader.next_batch(kChunk, kImportChunkBytes) : Result<MboxBatch>(std::move(first));
            first_taken = true;
            if (!messages) read_error = messages.error();
            if (!messages || messages->empty()) return nullptr;
            auto chunk = std::make_shared<Chunk>();
            chunk->messages = std::move(*messages);
            chunk->sums.resize(chunk->messages.size());
            Chunk *c = chunk.get();  // stays where it is while the job runs
            chunk->job = workers.run(c->sums.size(), [c](size_t i) { c->sums[i] = summarize_message(c->messages[i]); });
            return chunk;
        },
        [&](Chunk &chunk) {
            wait_for_chunk(*chunk.job, let_in);
            for (size_t i = 0; i < chunk.messages.size() && folder != 0; ++i) {
                count_outcome(
                    summary, import_summarised(summary, state, local, folder, chunk.messages[i], chunk.sums[i], path),
                    path);
                if (state.batch.messages >= kMboxBatchMessages || state.batch.bytes >= kMboxBatchBytes ||
                    state.due())
                    end_batch();
            }
            write_full_text(summary, state);  // the chunk's summaries go with it
            let_in();
            done += static_cast<int64_t>(chunk.messages.size());
            if (progress) progress(done, 0);
        },
        let_in);
    if (read_error) summary.errors.push_back(*read_error);
    settle([&] { return batch.finish(); }, summary, state);
    if (progress) progress(done, done);
    return summary;
}

Result<int64_t> export_mbox(const DbLock &db, int64_t folder_id, const fs::path &path) {
    // One snapshot of the folder, written as it is read, a piece at a time.
    const ReadTransaction snapshot(db);
    std::vector<int64_t> ids;
    if (auto st = Statement::prepare(db.conn(), "SELECT id FROM messages WHERE folder_id=? AND have_body=1 ORDER BY date");
        st && st->bind_all(folder_id)) {
        while (st->step() == Statement::Step::Row)
            if (auto id = st->get_int(0)) ids.push_back(*id);
    }
    CORVID_TRY(ReplacingFile file, ReplacingFile::create(path));
    ReusedStatement body("SELECT raw FROM bodies WHERE message_id=?");
    std::string out;
    int64_t count = 0;
    for (const int64_t id : ids) {
        auto st = body.get(db);
        if (!st) break;  // as an unreadable body: nothing more to write
        Statement &q = **st;
        // The body is appended straight from SQLite's copy of the row.
        if (q.bind_all(id) && q.step() == Statement::Step::Row && sqlite3_column_type(q.raw(), 0) == SQLITE_BLOB) {
            const auto *p = static_cast<const char *>(sqlite3_column_blob(q.raw(), 0));
            append_mbox_message(out, {p ? p : "", static_cast<size_t>(sqlite3_column_bytes(q.raw(), 0))});
            ++count;
        }
        q.reset();
        if (out.size() >= kExportFlush) {
            CORVID_TRY_VOID(file.write(out));
            out.clear();
        }
    }
    CORVID_TRY_VOID(file.write(out));
    CORVID_TRY_VOID(file.commit());
    return count;
}

std::optional<fs::path> find_emclient_data() {
    for (const auto &dir : windows_app_data_dirs()) {
        std::error_code ec;
        const fs::path candidate = dir / "eM Client";
        if (fs::exists(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

}  // namespace corvid
