// EML and MBOX import, MBOX export.
//
// Bulk imports work in chunks: the messages of a chunk are read and
// summarised on several threads, then stored one by one on the caller's
// thread, which alone touches the connection.
#include "import/mail_import.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <limits>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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

// Runs fn(i) for every i below n on up to 8 threads.
template <class Fn>
void parallel_for(size_t n, Fn &&fn) {
    const size_t threads = std::min<size_t>({n, 8, std::max(1u, std::thread::hardware_concurrency())});
    if (threads <= 1) {
        for (size_t i = 0; i < n; ++i) fn(i);
        return;
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < n;) fn(i);
    };
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    try {
        for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    } catch (const std::system_error &) {
        // Fewer threads than asked for: the ones running and this one finish the work.
    }
    work();
}

// Runs produce() on a helper thread one chunk ahead and store(chunk) on the
// calling thread, in order, until produce() gives no chunk: reading and
// summarising the next chunk overlaps storing this one, and no more than
// these two chunks are held at a time.
template <class Produce, class Store>
void pipelined(Produce &&produce, Store &&store) {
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
        Chunk chunk = next.get();
        if (!chunk) return;
        next = launch();
        store(*chunk);
    }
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

// The Message-IDs of folders, loaded once per folder for a bulk import and
// kept up to date as messages are added: the duplicate test without a query
// per message.
class MsgidIndex {
public:
    explicit MsgidIndex(const DbLock &db) : db_(db) {}

    bool contains(int64_t folder_id, const std::string &msgid) { return ids(folder_id).contains(msgid); }
    void add(int64_t folder_id, const std::string &msgid) { ids(folder_id).insert(msgid); }
    // Forgets everything (after a rollback the stored rows are gone again).
    void clear() { folders_.clear(); }

private:
    std::unordered_set<std::string> &ids(int64_t folder_id) {
        auto [it, fresh] = folders_.try_emplace(folder_id);
        if (fresh) {
            // A failing read counts as "not there", as the single test does.
            auto st = Statement::prepare(db_.conn(), "SELECT msgid FROM messages WHERE folder_id=? AND msgid<>''");
            if (st && st->bind_all(folder_id)) {
                while (st->step() == Statement::Step::Row)
                    if (auto id = st->get_text(0)) it->second.insert(std::move(*id));
            }
        }
        return it->second;
    }

    const DbLock &db_;
    std::unordered_map<int64_t, std::unordered_set<std::string>> folders_;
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

// Stores one summarised message under `uid`; the duplicate test is left to
// the caller. The contact uses of a stored message go to `tally` when given,
// else straight to the store. The insert_message outcome.
Result<int64_t> store_message(const DbLock &db, MessageWriter &writer, int64_t account_id, int64_t folder_id,
                              std::string_view raw, const HeaderSummary &summary, std::optional<int64_t> uid,
                              ContactTally *tally = nullptr) {
    if (!uid) return fail(ErrorKind::too_large, no_free_uid_text());
    MessageSummary ms = message_summary_from(summary);
    ms.uid = *uid;
    ms.size = static_cast<int64_t>(raw.size());
    ms.seen = true;
    ms.flagged = false;
    ms.answered = false;
    ms.has_att = summary.has_att;
    auto id = writer.insert(account_id, folder_id, ms, raw);
    if (!id) return id;
    for (const auto &[addr, name] : summary.addresses) {
        if (tally) tally->add(addr, name);
        else (void)note_contact_use(db, addr, name, 1);  // the message is stored all the same
    }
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

// Reads and summarises the files in parallel.
std::vector<Item> read_and_summarise(std::span<const fs::path> paths) {
    std::vector<Item> items(paths.size());
    parallel_for(items.size(), [&](size_t i) {
        Item &it = items[i];
        it.path = paths[i];
        it.raw = read_whole_file(it.path);
        if (it.raw) it.summary = summarize_message(*it.raw);
    });
    return items;
}

// The files of a bulk import, handed out a chunk at a time: at most kChunk
// files and, past the first, at most kImportChunkBytes of them by their
// sizes on disk.
class FileChunks {
public:
    explicit FileChunks(std::span<const fs::path> paths) : paths_(paths) {}

    struct Chunk {
        size_t start = 0;
        std::vector<Item> items;
    };
    // The next chunk read and summarised; none after the last file.
    std::optional<Chunk> next() {
        if (next_ >= paths_.size()) return std::nullopt;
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
        return Chunk{start, read_and_summarise(paths_.subspan(start, next_ - start))};
    }

private:
    std::span<const fs::path> paths_;
    size_t next_ = 0;
};

// Counts of the transaction batch still open, taken back when its commit fails.
struct BatchCounts {
    int64_t messages = 0;
    int64_t folders = 0;
};

// What a bulk import keeps while it stores: its prepared statements, the
// duplicate index, the uids and the counts of the open batch.
struct BulkState {
    explicit BulkState(const DbLock &db) : db(db), writer(db), contact_writer(db), index(db), uids(db) {
        (void)use_large_full_text_buffer(db);  // only speed depends on it
    }
    const DbLock &db;
    MessageWriter writer;
    ContactUseWriter contact_writer;
    MsgidIndex index;
    UidAllocator uids;
    ContactTally contacts;
    BatchCounts batch;
};

// Ends a batch (commit_and_continue or finish of `batch`): contact counts
// that cannot be written are reported; a failed commit takes its counts back
// and is reported.
template <class Commit>
void settle(Commit &&commit_fn, ImportSummary &summary, BulkState &state) {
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

// Stores one summarised message unless the folder holds its Message-ID (a
// `duplicate` error then); the insert_message outcome.
Result<int64_t> import_summarised(const DbLock &db, BulkState &state, int64_t account_id, int64_t folder_id,
                                  std::string_view raw, const HeaderSummary &summary) {
    const std::string &msgid = summary.msgid;
    if (!msgid.empty() && state.index.contains(folder_id, msgid))
        return fail(ErrorKind::duplicate, already_stored_text());
    auto id = store_message(db, state.writer, account_id, folder_id, raw, summary, state.uids.next(folder_id),
                            &state.contacts);
    if (!id) return id;
    if (!msgid.empty()) state.index.add(folder_id, msgid);
    ++state.batch.messages;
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
    MessageWriter writer(db);
    return store_message(db, writer, account_id, folder_id, raw, summary, next_local_uid(db, folder_id));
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

ImportSummary import_eml_tree(const DbLock &db, const fs::path &root, const ImportProgress &progress) {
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
    collect_eml(root, names, files);

    std::vector<fs::path> paths;
    paths.reserve(files.size());
    for (const auto &f : files) paths.push_back(f.first);

    ImportBatch batch(db);
    BulkState state(db);
    FileChunks chunks(paths);
    pipelined([&] { return chunks.next(); },
              [&](FileChunks::Chunk &chunk) {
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
                      if (!count_outcome(summary, import_summarised(db, state, local, *folder, *it.raw, it.summary),
                                         it.path))
                          continue;
                      if (summary.messages % kTreeBatch == 0)
                          settle([&] { return batch.commit_and_continue(); }, summary, state);
                  }
                  if (progress)
                      progress(static_cast<int64_t>(chunk.start + chunk.items.size()),
                               static_cast<int64_t>(paths.size()));
              });
    settle([&] { return batch.finish(); }, summary, state);
    return summary;
}

ImportSummary import_message_files(const DbLock &db, std::span<const fs::path> files, std::optional<int64_t> target,
                                   const ImportProgress &progress) {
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
    BulkState state(db);
    if (!info) {
        const std::vector<std::string> name{tr("Внесени", "Imported")};
        Result<int64_t> made = local_account ? ensure_local_folder(db, account, name, summary.folders) : local_account;
        state.batch.folders = summary.folders;
        if (!made) {
            summary.errors.push_back(made.error());
            return summary;
        }
        folder = *made;
    }
    FileChunks chunks(files);
    pipelined([&] { return chunks.next(); },
              [&](FileChunks::Chunk &chunk) {
                  for (const Item &it : chunk.items) {
                      if (!it.raw) {
                          summary.errors.push_back(it.raw.error());
                      } else {
                          count_outcome(summary, import_summarised(db, state, account, folder, *it.raw, it.summary),
                                        it.path);
                      }
                  }
                  if (progress)
                      progress(static_cast<int64_t>(chunk.start + chunk.items.size()),
                               static_cast<int64_t>(files.size()));
              });
    settle([&] { return batch.finish(); }, summary, state);
    return summary;
}

ImportSummary import_mbox(const DbLock &db, const fs::path &path, const ImportProgress &progress) {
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
    const int64_t folder = *made;

    auto file = FileReader::open(path);
    if (!file) {
        summary.errors.push_back(file.error());
        return summary;
    }
    // The file is read a chunk of messages at a time, one chunk ahead of
    // the one being stored.
    MboxReader reader([&file](std::span<char> buf) { return file->read(buf); });
    struct Chunk {
        MboxBatch messages;
        std::vector<HeaderSummary> sums;
    };
    std::optional<std::string> read_error;  // written by the reading side, read after it has ended
    ImportBatch batch(db);
    BulkState state(db);
    int64_t done = 0;
    pipelined(
        [&]() -> std::optional<Chunk> {
            auto messages = reader.next_batch(kChunk, kImportChunkBytes);
            if (!messages) read_error = messages.error();
            if (!messages || messages->empty()) return std::nullopt;
            Chunk chunk{std::move(*messages), {}};
            chunk.sums.resize(chunk.messages.size());
            parallel_for(chunk.sums.size(), [&](size_t i) { chunk.sums[i] = summarize_message(chunk.messages[i]); });
            return chunk;
        },
        [&](Chunk &chunk) {
            for (size_t i = 0; i < chunk.messages.size(); ++i)
                count_outcome(summary, import_summarised(db, state, local, folder, chunk.messages[i], chunk.sums[i]),
                              path);
            done += static_cast<int64_t>(chunk.messages.size());
            if (progress) progress(done, 0);
        });
    if (read_error) summary.errors.push_back(*read_error);
    settle([&] { return batch.finish(); }, summary, state);
    if (progress) progress(done, done);
    return summary;
}

Result<int64_t> export_mbox(const DbLock &db, int64_t folder_id, const fs::path &path) {
    std::vector<int64_t> ids;
    if (auto st = Statement::prepare(db.conn(), "SELECT id FROM messages WHERE folder_id=? AND have_body=1 ORDER BY date");
        st && st->bind_all(folder_id)) {
        while (st->step() == Statement::Step::Row)
            if (auto id = st->get_int(0)) ids.push_back(*id);
    }
    // Written as it is made, a piece at a time.
    CORVID_TRY(ReplacingFile file, ReplacingFile::create(path));
    std::string out;
    int64_t count = 0;
    for (const int64_t id : ids) {
        const auto raw = load_body(db, id);
        if (!raw) continue;
        append_mbox_message(out, *raw);
        ++count;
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
