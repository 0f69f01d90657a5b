// Folder operations of the front ends: create, rename, move under another
// parent and delete (on the IMAP server first for an IMAP account, then in
// the store), and the store-only favourite mark and sidebar order. The
// four server operations spawn one task each and return at once; results
// reach the user interface only as events.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "engine/engine.h"
#include "store/folders.h"

namespace corvid {

// "System folders cannot be deleted." in the interface language.
std::string system_folder_text();
// "The folder cannot be moved:" in the interface language.
std::string folder_move_failed_text();

// The text of `path` before the last `delim`; none when it holds none (or
// the delimiter is empty).
std::optional<std::string> parent_path_of(std::string_view path, std::string_view delim);

// Whether the account keeps every folder other than INBOX below
// "INBOX{delim}" (servers with a personal namespace "INBOX."): at least one
// such folder, and all of them there. Never for an empty delimiter.
bool everything_below_inbox(const std::vector<Folder> &folders, int64_t account_id, std::string_view delim);

// Creates folder `name` (as typed) at the top level or below `parent_id`.
void create_folder(Engine &engine, int64_t account_id, std::optional<int64_t> parent_id, std::string name);
// Gives the folder the new name (its last level); its parent stays.
void rename_folder(Engine &engine, int64_t folder_id, std::string new_name);
// Moves the folder below the folder whose stored path is `new_parent_path`;
// none moves it to the top level (below INBOX on a server that keeps every
// folder there).
void move_folder(Engine &engine, int64_t folder_id, std::optional<std::string> new_parent_path);
// Deletes the folder with its messages; folders with a role are refused
// before anything else is read or sent.
void delete_folder(Engine &engine, int64_t folder_id);
// Store only, on the calling thread; each sends FoldersChanged.
void mark_folder_favorite(Engine &engine, int64_t folder_id, bool on);
void reorder_folder(Engine &engine, const std::vector<std::pair<int64_t, int64_t>> &orders);

asio::awaitable<void> create_folder_task(std::shared_ptr<EngineShared> shared, std::shared_ptr<WorkerMap> workers,
                                         int64_t account_id, std::optional<int64_t> parent_id, std::string name);
asio::awaitable<void> rename_folder_task(std::shared_ptr<EngineShared> shared, int64_t folder_id,
                                         std::string new_name);
asio::awaitable<void> move_folder_task(std::shared_ptr<EngineShared> shared, std::shared_ptr<WorkerMap> workers,
                                       int64_t folder_id, std::optional<std::string> new_parent_path);
asio::awaitable<void> delete_folder_task(std::shared_ptr<EngineShared> shared, int64_t folder_id);

}  // namespace corvid
