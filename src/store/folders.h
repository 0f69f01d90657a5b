// Folder records: creating and refreshing folders, roles, UIDVALIDITY,
// favourites and the user's order, subtree renames, dropping cached server
// mail, removing folders the server no longer lists, and the sidebar list.
// The writes the sync must act on (creating a folder, UIDVALIDITY, dropping
// cached mail, removing folders) report a database failure; the others do
// not: a failed write is dropped and a failed read gives the empty result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/sqlite.h"

namespace corvid {

// One folder as the sidebar lists it.
struct Folder {
    int64_t id = 0;
    int64_t account_id = 0;
    std::string path;
    std::string name;
    std::string delim;
    std::string role;
    bool noselect = false;
    bool favorite = false;
    int64_t unread = 0;  // message rows with seen=0
    int64_t total = 0;   // all message rows
    int64_t sort_order = 0;
};

// The facts the IMAP sync needs when it opens a folder.
struct FolderInfo {
    int64_t account_id = 0;
    std::string path;
    std::string role;
    int64_t uidvalidity = 0;
};

// Creates the folder or refreshes its name, delimiter and noselect flag (an
// empty role never erases a stored one); the folder's id, or the store's
// error.
Result<int64_t> upsert_folder(const DbLock &db, int64_t account_id, std::string_view path, std::string_view name,
                      std::string_view delim, std::string_view role, bool noselect);
// The selectable folder of the account with that role holding the most
// messages (lowest id on a tie): its id and path.
std::optional<std::pair<int64_t, std::string>> find_folder_by_role(const DbLock &db, int64_t account_id,
                                                                   std::string_view role);
void set_folder_role(const DbLock &db, int64_t folder_id, std::string_view role);
// The store's error when it could not be written (the cached messages of the
// old UIDVALIDITY must then not be taken for the new one's).
Result<void> set_folder_uidvalidity(const DbLock &db, int64_t folder_id, int64_t uidvalidity);
void set_folder_favorite(const DbLock &db, int64_t folder_id, bool favorite);
// Writes each (folder id, sort order) pair in list order.
void set_folder_sort_order(const DbLock &db, std::span<const std::pair<int64_t, int64_t>> orders);
// Rewrites the path of the folder `old_path` and of every folder below it
// (old path followed by the delimiter) to start with `new_path`. One
// statement: a collision with an existing path changes nothing.
void rename_folder_paths(const DbLock &db, int64_t account_id, std::string_view old_path,
                         std::string_view new_path, std::string_view delim);
// Drops the folder's copies of server mail (uid above 0) with their bodies
// and full-text rows, all or nothing; local-only copies and the folder row
// stay. The store's error when nothing could be dropped.
Result<void> clear_folder_cache(const DbLock &db, int64_t folder_id);
// Removes every folder of the account whose id is not in `keep`, together
// with all its messages (server copies and local-only copies alike). A
// folder whose messages cannot be removed stays whole and the others are
// still removed; the first failure is the result.
Result<void> remove_stale_folders(const DbLock &db, int64_t account_id, std::span<const int64_t> keep);
// Removes one folder row with every message in it (server copies and
// local-only copies alike, with their bodies and full-text rows), so that no
// message is left in a folder that no longer exists. The folder row stays
// when its messages could not be removed; the store's error then.
Result<void> remove_folder(const DbLock &db, int64_t folder_id);
// Before remove_stale_folders: moves the local-only copies (uid below 0) of
// every folder of the account whose id is not in `keep` into the local
// account, into its folder named as the stale folder is shown (made when
// missing), so that mail kept only on this computer outlives the server's
// folder. All or nothing; the store's error when they could not be moved,
// and the caller must then keep the stale folders for now.
Result<void> move_local_copies_of_stale_folders(const DbLock &db, int64_t account_id,
                                                std::span<const int64_t> keep);
std::optional<FolderInfo> load_folder_info(const DbLock &db, int64_t folder_id);
// All folders of all accounts: by account, role rank, then path ignoring case.
std::vector<Folder> list_folders(const DbLock &db);

}  // namespace corvid
