// EML and MBOX import, MBOX export.
//
// Bulk imports work in chunks: the messages of a chunk are read and
// summarised on several threads, then stored one by one on the caller's
// thread, which alone touches the connection.
#include "import/mail_import.h"

#include <algorithm>
#include <atomic>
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

constexpr size_t kChunk = 256;          // messages read and summarised together
constexpr int64_t kTreeBatch = 200;     // added messages per commit of the EML tree import

// Runs fn(i) for every i below n on up to 8 threads.
template <class Fn>
void parallel_for(size_t n, Fn &&fn) {
    const size_t threads = std::min<size_t>({n, 8, std::max(1u, std::thread::hardware_concurrency())});
    if (threads <= 1) {
        for (size_t i = 0; i < n; ++i) fn(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    for (size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < n;) fn(i);
        });
    }
}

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

// Stores one summarised message; the duplicate test is left to the caller.
bool store_message(const DbLock &db, int64_t account_id, int64_t folder_id, std::string_view raw,
                   const HeaderSummary &summary) {
    for (const auto &[addr, name] : summary.addresses) note_contact_use(db, addr, name, 1);
    const auto uid = next_local_uid(db, folder_id);
    if (!uid) return false;
    MessageSummary ms = message_summary_from(summary);
    ms.uid = *uid;
    ms.size = static_cast<int64_t>(raw.size());
    ms.seen = true;
    ms.flagged = false;
    ms.answered = false;
    ms.has_att = summary.has_att;
    return insert_message(db, account_id, folder_id, ms, raw).has_value();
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
    int64_t account_id = 0;
    int64_t folder_id = 0;
    Result<std::string> raw = std::string();
    HeaderSummary summary;
};

// Reads and summarises the items of a chunk in parallel.
void read_and_summarise(std::span<Item> items) {
    parallel_for(items.size(), [&](size_t i) {
        Item &it = items[i];
        it.raw = read_whole_file(it.path);
        if (it.raw) it.summary = summarize_message(*it.raw);
    });
}

// Counts of the transaction batch still open, taken back when its commit fails.
struct BatchCounts {
    int64_t messages = 0;
    int64_t folders = 0;
};

void settle(Result<void> commit, ImportSummary &summary, BatchCounts &batch, MsgidIndex &index) {
    if (!commit) {
        summary.errors.push_back(commit.error());
        summary.messages -= batch.messages;
        summary.folders -= batch.folders;
        index.clear();
    }
    batch = {};
}

// Stores one read item through the index; true when added.
bool import_item(const DbLock &db, MsgidIndex &index, const Item &it) {
    const std::string &msgid = it.summary.msgid;
    if (!msgid.empty() && index.contains(it.folder_id, msgid)) return false;
    if (!store_message(db, it.account_id, it.folder_id, *it.raw, it.summary)) return false;
    if (!msgid.empty()) index.add(it.folder_id, msgid);
    return true;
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

bool import_message(const DbLock &db, int64_t account_id, int64_t folder_id, std::string_view raw) {
    const HeaderSummary summary = summarize_message(raw);
    if (!summary.msgid.empty() &&
        query_int(db, "SELECT 1 FROM messages WHERE folder_id=? AND msgid=?", folder_id, summary.msgid))
        return false;
    return store_message(db, account_id, folder_id, raw, summary);
}

int64_t ensure_local_folder(const DbLock &db, int64_t account_id, std::span<const std::string> names,
                            int64_t &created) {
    std::string path;
    int64_t id = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) path += '/';
        path += names[i];
        const auto exists = query_int(db, "SELECT COUNT(*) FROM folders WHERE account_id=? AND path=?", account_id, path);
        id = upsert_folder(db, account_id, path, names[i], "/", "", false);
        if (!exists || *exists == 0) ++created;
    }
    return id;
}

ImportSummary import_eml_tree(const DbLock &db, const fs::path &root, const ImportProgress &progress) {
    ImportSummary summary;
    const int64_t local = ensure_local_account(db);
    std::string root_str = root.string();
    while (root_str.size() > 1 && root_str.back() == '/') root_str.pop_back();
    std::string root_name = sanitize_utf8(fs::path(root_str).filename().string());
    if (root_name.empty()) root_name = "Import";

    std::vector<std::pair<fs::path, std::vector<std::string>>> files;
    std::vector<std::string> names{root_name};
    collect_eml(root, names, files);

    ImportBatch batch(db);
    BatchCounts counts;
    MsgidIndex index(db);
    std::vector<Item> items;
    for (size_t start = 0; start < files.size(); start += kChunk) {
        const size_t end = std::min(files.size(), start + kChunk);
        items.assign(end - start, Item{});
        for (size_t i = start; i < end; ++i) {
            Item &it = items[i - start];
            it.path = files[i].first;
            it.account_id = local;
            const int64_t before = summary.folders;
            it.folder_id = ensure_local_folder(db, local, files[i].second, summary.folders);
            counts.folders += summary.folders - before;
        }
        read_and_summarise(items);
        for (const Item &it : items) {
            if (!it.raw) {
                summary.errors.push_back(it.raw.error());
                continue;
            }
            if (!import_item(db, index, it)) continue;
            ++summary.messages;
            ++counts.messages;
            if (summary.messages % kTreeBatch == 0) settle(batch.commit_and_continue(), summary, counts, index);
        }
        if (progress) progress(static_cast<int64_t>(end), static_cast<int64_t>(files.size()));
    }
    settle(batch.finish(), summary, counts, index);
    return summary;
}

ImportSummary import_message_files(const DbLock &db, std::span<const fs::path> files, std::optional<int64_t> target,
                                   const ImportProgress &progress) {
    ImportSummary summary;
    int64_t account = ensure_local_account(db);
    int64_t folder = 0;
    std::optional<FolderInfo> info;
    if (target) info = load_folder_info(db, *target);
    if (info) {
        account = info->account_id;
        folder = *target;
    }
    ImportBatch batch(db);
    BatchCounts counts;
    if (!info) {
        const std::vector<std::string> name{tr("Внесени", "Imported")};
        folder = ensure_local_folder(db, account, name, summary.folders);
        counts.folders = summary.folders;
    }
    MsgidIndex index(db);
    std::vector<Item> items;
    for (size_t start = 0; start < files.size(); start += kChunk) {
        const size_t end = std::min(files.size(), start + kChunk);
        items.assign(end - start, Item{});
        for (size_t i = start; i < end; ++i) {
            Item &it = items[i - start];
            it.path = files[i];
            it.account_id = account;
            it.folder_id = folder;
        }
        read_and_summarise(items);
        for (const Item &it : items) {
            if (!it.raw) {
                summary.errors.push_back(it.raw.error());
            } else if (import_item(db, index, it)) {
                ++summary.messages;
                ++counts.messages;
            }
        }
        if (progress) progress(static_cast<int64_t>(end), static_cast<int64_t>(files.size()));
    }
    settle(batch.finish(), summary, counts, index);
    return summary;
}

ImportSummary import_mbox(const DbLock &db, const fs::path &path, const ImportProgress &progress) {
    ImportSummary summary;
    const int64_t local = ensure_local_account(db);
    std::string name = sanitize_utf8(path.stem().string());
    if (path.filename().empty() || name.empty()) name = "MBOX";
    const std::vector<std::string> names{name};
    const int64_t folder = ensure_local_folder(db, local, names, summary.folders);

    auto data = read_whole_file(path);
    if (!data) {
        summary.errors.push_back(data.error());
        return summary;
    }
    const std::vector<std::string> messages = split_mbox(*data);
    data = std::string();  // the split copies hold the messages now

    ImportBatch batch(db);
    BatchCounts counts;
    MsgidIndex index(db);
    std::vector<HeaderSummary> summaries;
    for (size_t start = 0; start < messages.size(); start += kChunk) {
        const size_t end = std::min(messages.size(), start + kChunk);
        summaries.assign(end - start, HeaderSummary{});
        parallel_for(end - start, [&](size_t i) { summaries[i] = summarize_message(messages[start + i]); });
        for (size_t i = start; i < end; ++i) {
            const HeaderSummary &s = summaries[i - start];
            if (!s.msgid.empty() && index.contains(folder, s.msgid)) continue;
            if (!store_message(db, local, folder, messages[i], s)) continue;
            if (!s.msgid.empty()) index.add(folder, s.msgid);
            ++summary.messages;
            ++counts.messages;
        }
        if (progress) progress(static_cast<int64_t>(end), static_cast<int64_t>(messages.size()));
    }
    settle(batch.finish(), summary, counts, index);
    return summary;
}

Result<int64_t> export_mbox(const DbLock &db, int64_t folder_id, const fs::path &path) {
    std::vector<int64_t> ids;
    if (auto st = Statement::prepare(db.conn(), "SELECT id FROM messages WHERE folder_id=? AND have_body=1 ORDER BY date");
        st && st->bind_all(folder_id)) {
        while (st->step() == Statement::Step::Row)
            if (auto id = st->get_int(0)) ids.push_back(*id);
    }
    std::string out;
    int64_t count = 0;
    for (const int64_t id : ids) {
        const auto raw = load_body(db, id);
        if (!raw) continue;
        append_mbox_message(out, *raw);
        ++count;
    }
    CORVID_TRY_VOID(write_whole_file(path, out));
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
