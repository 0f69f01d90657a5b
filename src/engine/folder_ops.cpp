// Folder operations: the four server tasks and the two store-only changes.
// No store lock is held while a server is contacted.
#include "engine/folder_ops.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "imap/commands.h"
#include "imap/mailbox_names.h"
#include "store/accounts.h"
#include "store/folders.h"

namespace corvid {

namespace {

constexpr std::string_view kDefaultDelim = "/";

// The folder's own delimiter; "/" when it cannot be read.
std::string folder_delim(const DbLock &db, int64_t folder_id) {
    return query_text(db, "SELECT delim FROM folders WHERE id=?", folder_id).value_or(std::string(kDefaultDelim));
}

// Changes only the bytes a to z, whatever the locale; bytes of non-ASCII characters pass through
// as they are.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// One path level in the form the account stores: encoded for an IMAP server, as typed for other
// kinds. Only new names go through here; parts cut from a stored path are already in that form,
// and encoding them again could alter them.
std::string component_for(const Account &account, std::string_view name) {
    return account.kind == AccountKind::Imap ? encode_mailbox_name(name) : std::string(name);
}

}  // namespace

std::string system_folder_text() {
    return tr("Системните папки не се трият.", "System folders cannot be deleted.");
}

std::string folder_move_failed_text() {
    return tr("Папката не може да се премести:", "The folder cannot be moved:");
}

// With "." as delimiter, INBOX, INBOX.Work and inbox.Sent give true; adding Archive gives false.
// An account holding only INBOX also gives false, since `any` is set only by another folder and
// one without any proves nothing about the server's layout.
bool everything_below_inbox(const std::vector<Folder> &folders, int64_t account_id, std::string_view delim) {
    if (delim.empty()) return false;
    const std::string prefix = fmt::format("INBOX{}", delim);
    bool any = false;
    for (const Folder &f : folders) {
        if (f.account_id != account_id || iequals_ascii(f.path, "INBOX")) continue;
        any = true;
        if (!upper_ascii(f.path).starts_with(prefix)) return false;
    }
    return any;
}

// With "/", "A/B/C" gives "A/B" and "A" gives none. "/A" gives an empty string, which is not the
// same as none: a caller that joins a name to it keeps the leading delimiter.
std::optional<std::string> parent_path_of(std::string_view path, std::string_view delim) {
    if (delim.empty()) return std::nullopt;
    const size_t at = path.rfind(delim);
    if (at == std::string_view::npos) return std::nullopt;
    return std::string(path.substr(0, at));
}

namespace {

// A folder with its account and hierarchy delimiter, read under one lock.
struct FolderContext {
    FolderInfo info;
    Account account;
    std::string delim;
};

// None when the folder or its account is gone.
std::optional<FolderContext> load_folder_context(EngineShared &shared, int64_t folder_id) {
    DbLock db = shared.db->lock();
    auto info = load_folder_info(db, folder_id);
    if (!info) return std::nullopt;
    auto account = load_account(db, info->account_id);
    if (!account) return std::nullopt;
    // The account id was used before `info` is moved from here, and the delimiter is looked up by
    // `folder_id`, so nothing reads the moved value. The lock ends with this function, before a
    // caller can suspend on the server.
    return FolderContext{std::move(*info), std::move(*account), folder_delim(db, folder_id)};
}

}  // namespace

// Builds the full path, creates it on the server for an IMAP account, and only then writes the
// row. A server refusal ends the task with an Error event and leaves the store untouched.
asio::awaitable<void> create_folder_task(std::shared_ptr<EngineShared> shared, std::shared_ptr<WorkerMap> workers,
                                         int64_t account_id, std::optional<int64_t> parent_id, std::string name) {
    std::optional<Account> account;
    std::string parent_path, delim;
    {
        DbLock db = shared->db->lock();
        account = load_account(db, account_id);
    }
    if (!account) co_return;
    if (parent_id) {
        DbLock db = shared->db->lock();
        auto st = Statement::prepare(db.conn(), "SELECT path,delim FROM folders WHERE id=?");
        if (st && st->bind_all(*parent_id) && st->step() == Statement::Step::Row) {
            parent_path = st->get_text(0).value_or("");
            delim = st->get_text(1).value_or("");
            // A delimiter counts only together with a parent path. When the parent row cannot be
            // read or has no path, both stay empty, and the folder is created at the top level
            // with the default delimiter.
            if (parent_path.empty()) delim.clear();
        }
    }
    if (delim.empty()) delim = kDefaultDelim;
    const std::string component = component_for(*account, name);
    // Parent "Work", delimiter "/" and name "Bills" give "Work/Bills". The parent part comes from
    // the store and is used unchanged.
    const std::string path = parent_path.empty() ? component : fmt::format("{}{}{}", parent_path, delim, component);
    if (account->kind == AccountKind::Imap) {
        auto created = co_await imap_create_folder(*account, path);
        if (!created) {
            shared->emit(event::Error{created.error()});
            co_return;
        }
    }
    {
        // The lock is taken afresh here, as none may be held across the server call above. The row
        // gets the encoded path for talking to the server and the typed name for display.
        DbLock db = shared->db->lock();
        (void)upsert_folder(db, account_id, path, name, delim, "", false);
    }
    shared->emit(event::FoldersChanged{});
    wake_worker(*workers, account_id);
}

asio::awaitable<void> rename_folder_task(std::shared_ptr<EngineShared> shared, int64_t folder_id,
                                         std::string new_name) {
    auto ctx = load_folder_context(*shared, folder_id);
    if (!ctx) co_return;
    // These point into `ctx`, which lives in the coroutine frame, so they stay valid across the
    // co_await below.
    const FolderInfo *info = &ctx->info;
    const Account *account = &ctx->account;
    const std::string &delim = ctx->delim;
    const std::string component = component_for(*account, new_name);
    const auto prefix = parent_path_of(info->path, delim);
    // Only the last level is replaced: "A/B" renamed to "C" becomes "A/C", while a top-level "B"
    // becomes just "C".
    const std::string path = prefix ? fmt::format("{}{}{}", *prefix, delim, component) : component;
    if (account->kind == AccountKind::Imap) {
        auto renamed = co_await imap_rename_folder(*account, info->path, path);
        if (!renamed) {
            shared->emit(event::Error{renamed.error()});
            co_return;
        }
    }
    {
        DbLock db = shared->db->lock();
        (void)exec_sql(db, "UPDATE folders SET path=?, name=? WHERE id=?", path, new_name, folder_id);
    }
    shared->emit(event::FoldersChanged{});
}

asio::awaitable<void> move_folder_task(std::shared_ptr<EngineShared> shared, std::shared_ptr<WorkerMap> workers,
                                       int64_t folder_id, std::optional<std::string> new_parent_path) {
    auto ctx = load_folder_context(*shared, folder_id);
    if (!ctx) co_return;
    const FolderInfo *info = &ctx->info;
    const Account *account = &ctx->account;
    const std::string &delim = ctx->delim;
    std::vector<Folder> folders;
    {
        DbLock db = shared->db->lock();
        folders = list_folders(db);
    }
    // The last level of the stored path, so "INBOX.Work.Bills" with "." gives "Bills". It is
    // already in the server's form and needs no component_for().
    std::string leaf = info->path;
    if (!delim.empty())
        if (const size_t at = info->path.rfind(delim); at != std::string::npos) leaf = info->path.substr(at + delim.size());
    std::optional<std::string> parent = std::move(new_parent_path);
    // On a server that keeps every folder below INBOX, the top level is INBOX itself: moving
    // "INBOX.Work.Bills" to no parent gives "INBOX.Bills".
    if (!parent && everything_below_inbox(folders, info->account_id, delim)) parent = "INBOX";
    const std::string path = parent && !delim.empty() ? fmt::format("{}{}{}", *parent, delim, leaf) : leaf;
    // The folder is already there, so no server call or event follows. An empty delimiter also
    // ends here: the leaf is then the whole path, and the parent is ignored.
    if (path == info->path) co_return;
    if (account->kind == AccountKind::Imap) {
        auto renamed = co_await imap_rename_folder(*account, info->path, path);
        if (!renamed) {
            shared->emit(event::Error{fmt::format("{} {}", folder_move_failed_text(), renamed.error())});
            co_return;
        }
    }
    {
        DbLock db = shared->db->lock();
        // Reached only once an IMAP server has accepted the rename, so a refused move leaves the
        // stored paths matching the server.
        rename_folder_paths(db, info->account_id, info->path, path, delim);
    }
    shared->emit(event::FoldersChanged{});
    shared->emit(event::MessagesChanged{});
    wake_worker(*workers, info->account_id);
}

asio::awaitable<void> delete_folder_task(std::shared_ptr<EngineShared> shared, int64_t folder_id) {
    std::optional<FolderInfo> info;
    std::optional<Account> account;
    {
        DbLock db = shared->db->lock();
        info = load_folder_info(db, folder_id);
    }
    if (!info) co_return;
    // The account is loaded only after this check, which is why the folder and the account are
    // read under two separate locks.
    if (!info->role.empty()) {
        shared->emit(event::Error{system_folder_text()});
        co_return;
    }
    {
        DbLock db = shared->db->lock();
        account = load_account(db, info->account_id);
    }
    if (!account) co_return;
    if (account->kind == AccountKind::Imap) {
        // The server goes first: if it refuses, the folder and its messages stay in the store.
        auto removed = co_await imap_delete_folder(*account, info->path);
        if (!removed) {
            shared->emit(event::Error{removed.error()});
            co_return;
        }
    }
    {
        // Local-only copies go with the folder too: a message must not be
        // left in a folder that no longer exists.
        DbLock db = shared->db->lock();
        (void)remove_folder(db, folder_id);
    }
    shared->emit(event::FoldersChanged{});
    shared->emit(event::MessagesChanged{});
}

void create_folder(Engine &engine, int64_t account_id, std::optional<int64_t> parent_id, std::string name) {
    // The task takes its arguments by value and shares ownership of the engine's state, so nothing
    // in it refers to this call's parameters after the return.
    engine.runtime->spawn(create_folder_task(engine.shared, engine.workers, account_id, parent_id, std::move(name)));
}

void rename_folder(Engine &engine, int64_t folder_id, std::string new_name) {
    engine.runtime->spawn(rename_folder_task(engine.shared, folder_id, std::move(new_name)));
}

void move_folder(Engine &engine, int64_t folder_id, std::optional<std::string> new_parent_path) {
    engine.runtime->spawn(move_folder_task(engine.shared, engine.workers, folder_id, std::move(new_parent_path)));
}

void delete_folder(Engine &engine, int64_t folder_id) {
    engine.runtime->spawn(delete_folder_task(engine.shared, folder_id));
}

// The inner block releases the store lock before the event goes out, so whoever reacts by reading
// the store does not wait on this thread.
void mark_folder_favorite(Engine &engine, int64_t folder_id, bool on) {
    {
        DbLock db = engine.shared->db->lock();
        set_folder_favorite(db, folder_id, on);
    }
    engine.shared->emit(event::FoldersChanged{});
}

void reorder_folder(Engine &engine, const std::vector<std::pair<int64_t, int64_t>> &orders) {
    {
        // The whole new order is written under one lock and announced by one event, however many
        // folders it covers.
        DbLock db = engine.shared->db->lock();
        set_folder_sort_order(db, orders);
    }
    engine.shared->emit(event::FoldersChanged{});
}

}  // namespace corvid
