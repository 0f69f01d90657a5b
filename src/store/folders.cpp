// Folder records: the statements of the `folders` table.
#include "store/folders.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "store/accounts.h"
#include "store/messages.h"

namespace corvid {

namespace {

// Deletes the full-text rows, bodies and rows of the folder's messages that
// satisfy `uid_condition` (a fixed text), all or nothing: a message is never
// left without the body it had while its row stays.
Result<void> delete_folder_messages(const DbLock &db, int64_t folder_id, const char *uid_condition) {
    // The bodies and full-text rows are found through messages, so the messages must go last. A
    // savepoint also works inside a caller's transaction. The condition is appended to the WHERE
    // clause as it stands and must begin with " AND " or be empty: folder 7 with " AND uid>0"
    // gives "folder_id=7 AND uid>0".
    const std::string sql = fmt::format(
        "SAVEPOINT delete_folder_messages; "
        "DELETE FROM fts WHERE rowid IN (SELECT id FROM messages WHERE folder_id={0}{1}); "
        "DELETE FROM bodies WHERE message_id IN (SELECT id FROM messages WHERE folder_id={0}{1}); "
        "DELETE FROM messages WHERE folder_id={0}{1}; "
        "RELEASE delete_folder_messages;",
        folder_id, uid_condition);
    // A failing statement can leave the savepoint open. ROLLBACK TO undoes the deletes but keeps
    // the savepoint on the stack, so RELEASE must follow it.
    auto r = db->exec(sql.c_str());
    // A failure may already have ended the transaction, savepoint and all.
    if (!r) (void)db->exec("ROLLBACK TO delete_folder_messages; RELEASE delete_folder_messages");
    return r;
}

}  // namespace

Result<int64_t> upsert_folder(const DbLock &db, int64_t account_id, std::string_view path, std::string_view name,
                              std::string_view delim, std::string_view role, bool noselect) {
    // The account and path identify a folder. An update keeps its id, so its messages stay
    // attached, and leaves uidvalidity, favorite and sort_order alone. An empty role does not
    // erase a known one: a stored "sent" stays "sent".
    CORVID_TRY_VOID(exec_sql(db,
                             "INSERT INTO folders(account_id,path,name,delim,role,noselect) VALUES(?,?,?,?,?,?) "
                             "ON CONFLICT(account_id,path) DO UPDATE SET name=excluded.name, delim=excluded.delim, "
                             "role=CASE WHEN excluded.role<>'' THEN excluded.role ELSE folders.role END, "
                             "noselect=excluded.noselect",
                             account_id, path, name, delim, role, noselect));
    // The id is read back by key because the last insert row id does not tell which row an ON
    // CONFLICT update touched.
    CORVID_TRY(auto st, Statement::prepare(db.conn(), "SELECT id FROM folders WHERE account_id=? AND path=?"));
    if (!st.bind_all(account_id, path)) return db->last_error();
    switch (st.step()) {
        case Statement::Step::Row:
            if (auto id = st.get_int(0)) return *id;
            break;
        case Statement::Step::Done: break;
        case Statement::Step::Error: return db->last_error();
    }
    return fail(ErrorKind::store, tr("Папката не е записана.", "The folder was not stored."));
}

std::optional<std::pair<int64_t, std::string>> find_folder_by_role(const DbLock &db, int64_t account_id,
                                                                   std::string_view role) {
    // Several folders may carry the same role. The one with the most messages wins, and the lowest
    // id breaks a tie: of two "sent" folders with 3 and 120 messages, the second is taken. Folders
    // marked noselect do not count.
    auto st = Statement::prepare(db.conn(),
                                 "SELECT f.id,f.path FROM folders f WHERE f.account_id=? AND f.role=? AND "
                                 "f.noselect=0 ORDER BY (SELECT COUNT(*) FROM messages m WHERE "
                                 "m.folder_id=f.id) DESC, f.id LIMIT 1");
    // A store error gives none, just as a missing folder does, so callers cannot tell the two
    // apart.
    if (!st || !st->bind_all(account_id, role) || st->step() != Statement::Step::Row) return std::nullopt;
    auto id = st->get_int(0);
    auto path = st->get_text(1);
    if (!id || !path) return std::nullopt;
    return std::make_pair(*id, std::move(*path));
}

void set_folder_role(const DbLock &db, int64_t folder_id, std::string_view role) {
    (void)exec_sql(db, "UPDATE folders SET role=? WHERE id=?", role, folder_id);
}

Result<void> set_folder_uidvalidity(const DbLock &db, int64_t folder_id, int64_t uidvalidity) {
    // Only the number changes here; messages cached under the old value stay until they are
    // deleted separately, as clear_folder_cache does.
    return exec_sql(db, "UPDATE folders SET uidvalidity=? WHERE id=?", uidvalidity, folder_id);
}

void set_folder_favorite(const DbLock &db, int64_t folder_id, bool favorite) {
    (void)exec_sql(db, "UPDATE folders SET favorite=? WHERE id=?", favorite, folder_id);
}

void set_folder_sort_order(const DbLock &db, std::span<const std::pair<int64_t, int64_t>> orders) {
    // Each pair is a statement of its own and its result is dropped, so a folder that could not be
    // written keeps its old position while the others still change.
    for (const auto &[id, order] : orders) (void)exec_sql(db, "UPDATE folders SET sort_order=? WHERE id=?", order, id);
}

// Moves a folder and everything below it in one statement. With "Work" renamed to "Jobs" and "/"
// as delimiter, "Work/2024" keeps its tail from the fifth character and becomes "Jobs/2024", while
// "Workshop" stays, since its first five characters are not "Work/". Comparing with substr rather
// than LIKE keeps % and _ in a path literal. The name column is not changed.
void rename_folder_paths(const DbLock &db, int64_t account_id, std::string_view old_path,
                         std::string_view new_path, std::string_view delim) {
    (void)exec_sql(db,
                   "UPDATE folders SET path=?3 || substr(path, length(?2)+1) WHERE account_id=?1 AND "
                   "(path=?2 OR substr(path,1,length(?2)+length(?4))=?2||?4)",
                   account_id, old_path, new_path, delim);
}

Result<void> clear_folder_cache(const DbLock &db, int64_t folder_id) {
    // A folder found empty again, as most special folders are on every
    // sync, has nothing to drop: one look into the uid index instead of
    // three deletes. When the look fails the deletes run all the same.
    if (query_int(db, "SELECT EXISTS(SELECT 1 FROM messages WHERE folder_id=? AND uid>0)", folder_id) == 0)
        return {};
    // Only messages with a positive uid go; local-only copies have negative ones and stay.
    return delete_folder_messages(db, folder_id, " AND uid>0");
}

Result<void> remove_stale_folders(const DbLock &db, int64_t account_id, std::span<const int64_t> keep) {
    std::vector<int64_t> ids;
    {
        // The ids are collected first and the query is closed with this block, so that the deletes
        // below do not change the table while it is being read.
        CORVID_TRY(auto st, Statement::prepare(db.conn(), "SELECT id FROM folders WHERE account_id=?"));
        if (!st.bind_all(account_id)) return db->last_error();
        for (;;) {
            const auto step = st.step();
            if (step == Statement::Step::Done) break;
            if (step == Statement::Step::Error) return db->last_error();
            if (auto id = st.get_int(0)) ids.push_back(*id);
        }
    }
    Result<void> removed;
    for (int64_t id : ids) {
        // Whatever is not in keep is deleted, so keep must be the complete list: an empty one
        // removes every folder of the account.
        if (std::find(keep.begin(), keep.end(), id) != keep.end()) continue;
        // Local-only copies go with their folder, so that no message is left
        // in a folder that no longer exists; the folder row stays when they
        // could not be removed.
        auto r = delete_folder_messages(db, id, "");
        if (r) r = exec_sql(db, "DELETE FROM folders WHERE id=?", id);
        // The first failure is remembered and returned at the end, and the remaining folders are
        // still tried.
        if (!r && removed) removed = std::move(r);
    }
    return removed;
}

// Call this before remove_stale_folders with the same keep, because that function deletes
// local-only copies along with their folder. Here they are moved to folders of the local account
// instead, and the emptied stale folders are left in place.
Result<void> move_local_copies_of_stale_folders(const DbLock &db, int64_t account_id,
                                                std::span<const int64_t> keep) {
    // (folder id, shown name) of the stale folders that hold local-only copies.
    std::vector<std::pair<int64_t, std::string>> stale;
    {
        CORVID_TRY(auto st, Statement::prepare(db.conn(),
                                               "SELECT f.id,f.name,f.path FROM folders f WHERE f.account_id=? AND "
                                               "EXISTS(SELECT 1 FROM messages m WHERE m.folder_id=f.id AND m.uid<0)"));
        if (!st.bind_all(account_id)) return db->last_error();
        for (;;) {
            const auto step = st.step();
            if (step == Statement::Step::Done) break;
            if (step == Statement::Step::Error) return db->last_error();
            auto id = st.get_int(0);
            auto name = st.get_text(1);
            auto path = st.get_text(2);
            if (!id || std::find(keep.begin(), keep.end(), *id) != keep.end()) continue;
            // The text becomes both path and name of the target folder, so the path stands in for
            // a missing or empty name.
            std::string shown = name && !name->empty() ? std::move(*name) : path.value_or("");
            stale.emplace_back(*id, std::move(shown));
        }
    }
    if (stale.empty()) return {};

    // Everything from here on holds or falls together, including a local account or target folder
    // made on the way.
    CORVID_TRY_VOID(exec_sql(db, "SAVEPOINT keep_local_copies"));
    // The lambda lets each early return inside it, also those of the CORVID_TRY macros, reach the
    // one rollback below.
    auto moved = [&]() -> Result<void> {
        CORVID_TRY(const int64_t local, ensure_local_account(db));
        for (const auto &[folder_id, name] : stale) {
            // The name serves as the path, so an existing local folder of that name is reused.
            // Stale folders "A/Sent" and "B/Sent", both named "Sent", end up in one target.
            CORVID_TRY(const int64_t target, upsert_folder(db, local, name, name, "/", "", false));
            // The ids are gathered before any message moves, since the update changes the very
            // folder_id and uid the query selects and sorts by.
            std::vector<int64_t> ids;
            {
                // Oldest local copy first (uid -1 is the first one kept), so
                // that they keep their order in the local folder.
                CORVID_TRY(auto st, Statement::prepare(
                                        db.conn(), "SELECT id FROM messages WHERE folder_id=? AND uid<0 ORDER BY uid DESC"));
                if (!st.bind_all(folder_id)) return db->last_error();
                for (;;) {
                    const auto step = st.step();
                    if (step == Statement::Step::Done) break;
                    if (step == Statement::Step::Error) return db->last_error();
                    if (auto id = st.get_int(0)) ids.push_back(*id);
                }
            }
            for (int64_t id : ids) {
                // The uid is asked for anew for each message, after the previous one has been
                // stored in the target. When none is free, the whole move fails and the messages
                // already moved go back.
                const auto uid = next_local_uid(db, target);
                if (!uid) return fail(ErrorKind::too_large, no_free_uid_text());
                // The message keeps its row id, and bodies and full-text rows are tied to that id,
                // so they need no update.
                CORVID_TRY_VOID(
                    exec_sql(db, "UPDATE messages SET account_id=?, folder_id=?, uid=? WHERE id=?", local, target, *uid, id));
            }
        }
        return {};
    }();
    if (!moved) {
        (void)db->exec("ROLLBACK TO keep_local_copies; RELEASE keep_local_copies");
        return moved;
    }
    CORVID_TRY_VOID(exec_sql(db, "RELEASE keep_local_copies"));
    return {};
}

Result<void> remove_folder(const DbLock &db, int64_t folder_id) {
    // The empty condition takes local-only copies too. If the messages cannot be deleted, the
    // folder row stays, so they are not left without a folder.
    CORVID_TRY_VOID(delete_folder_messages(db, folder_id, ""));
    return exec_sql(db, "DELETE FROM folders WHERE id=?", folder_id);
}

std::optional<FolderInfo> load_folder_info(const DbLock &db, int64_t folder_id) {
    auto st = Statement::prepare(db.conn(), "SELECT account_id,path,role,uidvalidity FROM folders WHERE id=?");
    if (!st || !st->bind_all(folder_id) || st->step() != Statement::Step::Row) return std::nullopt;
    auto account_id = st->get_int(0);
    auto path = st->get_text(1);
    auto role = st->get_text(2);
    auto uidvalidity = st->get_int(3);
    if (!account_id || !path || !role || !uidvalidity) return std::nullopt;
    return FolderInfo{*account_id, std::move(*path), std::move(*role), *uidvalidity};
}

std::vector<Folder> list_folders(const DbLock &db) {
    std::vector<Folder> out;
    // The roles are ranked by literals that must match folder_role. Inbox comes first with 0,
    // roles not listed, such as "flagged", get 6, and folders without a role come last with 7;
    // within a rank the path decides. sort_order is only returned, not applied here.
    auto st = Statement::prepare(
        db.conn(),
        "SELECT f.id,f.account_id,f.path,f.name,f.delim,f.role,f.noselect,f.favorite, (SELECT COUNT(*) FROM "
        "messages m WHERE m.folder_id=f.id AND m.seen=0), (SELECT COUNT(*) FROM messages m WHERE "
        "m.folder_id=f.id), f.sort_order FROM folders f ORDER BY f.account_id, CASE f.role WHEN 'inbox' THEN 0 "
        "WHEN 'drafts' THEN 1 WHEN 'sent' THEN 2 WHEN 'archive' THEN 3 WHEN 'junk' THEN 4 WHEN 'trash' THEN 5 "
        "WHEN '' THEN 7 ELSE 6 END, f.path COLLATE NOCASE");
    if (!st) return out;
    while (st->step() == Statement::Step::Row) {
        auto id = st->get_int(0);
        auto account_id = st->get_int(1);
        auto path = st->get_text(2);
        auto name = st->get_text(3);
        auto delim = st->get_text(4);
        auto role = st->get_text(5);
        auto noselect = st->get_int(6);
        auto favorite = st->get_int(7);
        auto unread = st->get_int(8);
        auto total = st->get_int(9);
        auto sort_order = st->get_int(10);
        if (!id || !account_id || !path || !name || !delim || !role || !noselect || !favorite || !unread ||
            !total || !sort_order)
            continue;
        // The values are passed by position, so their order must follow Folder; swapping
        // neighbours of the same type, such as unread and total, would still compile.
        out.push_back(Folder{*id, *account_id, std::move(*path), std::move(*name), std::move(*delim),
                             std::move(*role), *noselect != 0, *favorite != 0, *unread, *total, *sort_order});
    }
    return out;
}

}  // namespace corvid
