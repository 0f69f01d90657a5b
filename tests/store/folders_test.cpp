// Folder records: upserts, renames of a subtree, lookup by role, list order and counts.
#include "store/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "records_fixture.h"

namespace corvid::test {
namespace {

using Folders = RecordsTest;

// The tests call the folder functions on a fixture database and check the outcome through
// list_folders and load_folder_info, and by counting rows in messages, bodies and fts. Folders and
// messages come from the fixture's helpers; a message with uid -1 stands for a local copy.
// Failures are forced with triggers that refuse or drop a write. Paths are narrowed to one account
// in list order, so tests that are not about order sort them first.
std::vector<std::string> paths_of(const std::vector<Folder> &folders, int64_t account) {
    std::vector<std::string> out;
    for (const auto &f : folders)
        if (f.account_id == account) out.push_back(f.path);
    return out;
}

TEST_F(Folders, UpsertKeepsRoleUnlessGivenAndKeepsUserSettings) {
    const int64_t id = upsert_folder(db(), 1, "INBOX", "Inbox", "/", "inbox", false).value_or(0);
    ASSERT_GT(id, 0);
    // Favourite, UIDVALIDITY and sort order are not arguments of upsert_folder, so the refresh
    // below has to leave them alone. Each pair in order is a folder id and its position.
    set_folder_favorite(db(), id, true);
    EXPECT_TRUE(set_folder_uidvalidity(db(), id, 77).ok());
    const std::pair<int64_t, int64_t> order[] = {{id, 5}};
    set_folder_sort_order(db(), order);

    // Refresh with an empty role: name, delimiter and noselect change, role stays.
    EXPECT_EQ(upsert_folder(db(), 1, "INBOX", "Posteingang", ".", "", true).value_or(0), id);
    auto f = list_folders(db());
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].name, "Posteingang");
    EXPECT_EQ(f[0].delim, ".");
    EXPECT_EQ(f[0].role, "inbox");
    EXPECT_TRUE(f[0].noselect);
    EXPECT_TRUE(f[0].favorite);
    EXPECT_EQ(f[0].sort_order, 5);
    EXPECT_EQ(load_folder_info(db(), id)->uidvalidity, 77);

    // A non-empty role replaces the stored one.
    EXPECT_EQ(upsert_folder(db(), 1, "INBOX", "Inbox", "/", "junk", false).value_or(0), id);
    EXPECT_EQ(load_folder_info(db(), id)->role, "junk");

    // A new path with an empty role stores an empty role; same path on
    // another account is another folder.
    const int64_t other = upsert_folder(db(), 2, "INBOX", "Inbox", "/", "", false).value_or(0);
    ASSERT_GT(other, 0);
    EXPECT_NE(other, id);
    EXPECT_EQ(load_folder_info(db(), other)->role, "");
    EXPECT_FALSE(load_folder_info(db(), 9999).has_value());
}

TEST_F(Folders, UpsertReportsAStoreThatCannotBeWritten) {
    // Refused outright, or dropped without a word: either way no folder id.
    for (const char *refusal : {"SELECT RAISE(ABORT, 'read only')", "SELECT RAISE(IGNORE)"}) {
        // RAISE(IGNORE) skips the insert without an error, so the statement itself succeeds and
        // only the absent row shows that nothing was stored. Both refusals must come back as
        // ErrorKind::store.
        sql(("CREATE TRIGGER no_folders BEFORE INSERT ON folders BEGIN " + std::string(refusal) + "; END;").c_str());
        auto id = upsert_folder(db(), 1, "New", "New", "/", "", false);
        EXPECT_FALSE(id.ok()) << refusal;
        EXPECT_EQ(id.kind(), ErrorKind::store) << refusal;
        // Dropped in each round so that the next one can create a trigger of the same name.
        sql("DROP TRIGGER no_folders");
    }
}

TEST_F(Folders, RenameRewritesSubtreeOnlyAndCollisionChangesNothing) {
    folder(1, "Projects");
    folder(1, "Projects/2024");
    folder(1, "Projects/2024/Q1");
    // Shares the prefix but has no delimiter after it, so it is not part of the subtree. The same
    // paths in account 2 must stay as well.
    folder(1, "Projects2");
    folder(1, "Archive");
    folder(2, "Projects");
    folder(2, "Projects/2024");

    // Only the leading part is exchanged: Projects/2024/Q1 becomes Archive/Projects/2024/Q1.
    rename_folder_paths(db(), 1, "Projects", "Archive/Projects", "/");
    auto all = list_folders(db());
    auto p1 = paths_of(all, 1);
    std::sort(p1.begin(), p1.end());
    EXPECT_EQ(p1, (std::vector<std::string>{"Archive", "Archive/Projects", "Archive/Projects/2024",
                                            "Archive/Projects/2024/Q1", "Projects2"}));
    auto p2 = paths_of(all, 2);
    std::sort(p2.begin(), p2.end());
    EXPECT_EQ(p2, (std::vector<std::string>{"Projects", "Projects/2024"}));

    // Renaming onto an existing path fails as a whole.
    folder(1, "Other");
    folder(1, "Other/2024");
    folder(1, "Other/Old");
    // Only Other/2024 runs into an existing path; Other and Other/Old could move freely. That both
    // are still there afterwards shows the rename is all or nothing.
    folder(1, "Target/2024");
    rename_folder_paths(db(), 1, "Other", "Target", "/");
    p1 = paths_of(list_folders(db()), 1);
    EXPECT_NE(std::find(p1.begin(), p1.end(), "Other"), p1.end());
    EXPECT_NE(std::find(p1.begin(), p1.end(), "Other/Old"), p1.end());
    EXPECT_EQ(std::find(p1.begin(), p1.end(), "Target"), p1.end());
}

TEST_F(Folders, RenameCountsCharactersNotBytes) {
    // The name has 7 characters but 14 bytes in UTF-8, while SQLite's text functions count
    // characters. Cutting Проекти/Стари, 13 characters long, after 14 would lose the subfolder's
    // own name.
    folder(1, "Проекти");
    folder(1, "Проекти/Стари");
    rename_folder_paths(db(), 1, "Проекти", "Архив/Проекти", "/");
    auto p = paths_of(list_folders(db()), 1);
    std::sort(p.begin(), p.end());
    EXPECT_EQ(p, (std::vector<std::string>{"Архив/Проекти", "Архив/Проекти/Стари"}));
}

TEST_F(Folders, FindByRolePrefersMostMessagesThenLowestIdAndNeverNoselect) {
    const int64_t a = folder(1, "Sent", "sent");
    const int64_t b = folder(1, "Sent Items", "sent");
    folder(1, "Sent Folder", "sent", true);
    EXPECT_EQ(find_folder_by_role(db(), 1, "sent")->first, a);  // tie: lower id
    // One message is enough to outweigh the lower id of the other folder.
    add(1, b, msg(1));
    auto found = find_folder_by_role(db(), 1, "sent");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, b);
    EXPECT_EQ(found->second, "Sent Items");
    EXPECT_FALSE(find_folder_by_role(db(), 2, "sent"));

    // Here the noselect folder is the only candidate and even holds mail, and it is still not
    // offered.
    const int64_t only = folder(3, "Junk", "junk", true);
    for (int i = 1; i <= 3; ++i) add(3, only, msg(i));
    EXPECT_FALSE(find_folder_by_role(db(), 3, "junk"));
}

TEST_F(Folders, ListOrdersByAccountRoleRankThenPathIgnoringCase) {
    // Inserted out of the expected order, so insertion order cannot pass for sorting. Beta falls
    // between alpha and zeta only when case is ignored; by byte value the capital B would come
    // first.
    for (auto [path, role] : std::vector<std::pair<const char *, const char *>>{
             {"zeta", ""}, {"Beta", ""}, {"alpha", ""}, {"Trash", "trash"}, {"All", "all"}, {"Flagged", "flagged"},
             {"Junk", "junk"}, {"Archive", "archive"}, {"Sent", "sent"}, {"Drafts", "drafts"}, {"INBOX", "inbox"}})
        folder(2, path, role);
    // Created last, with the highest id, yet listed first because the account is compared before
    // the role.
    folder(1, "Later account first", "");
    auto all = list_folders(db());
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all[0].account_id, 1);
    EXPECT_EQ(paths_of(all, 2), (std::vector<std::string>{"INBOX", "Drafts", "Sent", "Archive", "Junk", "Trash",
                                                           "All", "Flagged", "alpha", "Beta", "zeta"}));
}

TEST_F(Folders, ListCountsUnreadAndTotalOfEveryRow) {
    const int64_t inbox = folder(1, "INBOX", "inbox");
    auto unread = msg(1);
    auto read = msg(2);
    read.seen = true;
    auto local = msg(-1);
    add(1, inbox, unread);
    add(1, inbox, read);
    add(1, inbox, local);
    // A snoozed message still counts. Unread is 2, from the snoozed message and the local copy,
    // and the read one brings the total to 3.
    sql("UPDATE messages SET snooze_until=9999999999 WHERE uid=1");
    auto f = list_folders(db());
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].unread, 2);
    EXPECT_EQ(f[0].total, 3);
}

TEST_F(Folders, ListSkipsUnreadableRows) {
    folder(1, "Good");
    folder(1, "Bad");
    sql("UPDATE folders SET name=x'ff' WHERE path='Bad'");  // a BLOB where text belongs
    auto f = list_folders(db());
    // One row that cannot be read is left out and does not spoil the rest of the list.
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].path, "Good");
}

TEST_F(Folders, ClearCacheKeepsLocalCopiesWithTheirBodiesAndIndexRows) {
    const int64_t sent = folder(1, "Sent", "sent");
    const int64_t other = folder(1, "Other");
    add(1, sent, msg(5, "server"), "raw5");
    add(1, sent, msg(6, "server"), "raw6");
    const int64_t local = add(1, sent, msg(-1, "local"), "rawlocal");
    // Has the same uid as a message in the cleared folder, so a delete that went by uid alone
    // would take it too.
    add(1, other, msg(5, "elsewhere"), "rawother");

    EXPECT_TRUE(clear_folder_cache(db(), sent).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE folder_id=" + std::to_string(sent)), 1);
    EXPECT_EQ(load_body(db(), local), "rawlocal");
    // The local copy and the message in the other folder remain, each with its index row and its
    // body.
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bodies"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folders"), 2);
}

TEST_F(Folders, RemoveStaleDropsUnlistedFoldersWithAllTheirMail) {
    const int64_t keep = folder(1, "INBOX", "inbox");
    const int64_t gone = folder(1, "Old");
    // Same path under another account: the cleanup is bound to account 1 and must not reach it.
    const int64_t other_account = folder(2, "Old");
    add(1, keep, msg(1), "k");
    add(1, gone, msg(1), "g");
    // Unlike clear_folder_cache, removing the folder takes local copies too, since they would have
    // no folder left to belong to.
    add(1, gone, msg(-1, "local copy"), "l");
    add(2, other_account, msg(1), "o");

    const int64_t keep_ids[] = {keep};
    EXPECT_TRUE(remove_stale_folders(db(), 1, keep_ids).ok());
    auto f = list_folders(db());
    ASSERT_EQ(f.size(), 2u);
    // No message is left pointing at the removed folder, local copy included.
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE folder_id NOT IN (SELECT id FROM folders)"), 0);
    // What remains is the INBOX message and the one in account 2.
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bodies"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts"), 2);

    // Keeping all removes nothing; an empty keep list removes every folder.
    EXPECT_TRUE(remove_stale_folders(db(), 1, keep_ids).ok());
    EXPECT_EQ(list_folders(db()).size(), 2u);
    EXPECT_TRUE(remove_stale_folders(db(), 1, {}).ok());
    auto rest = list_folders(db());
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].account_id, 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);
}

TEST_F(Folders, RemoveFolderTakesEveryMessageAndKeepsTheRowWhenItCannot) {
    const int64_t doomed = folder(1, "Reports");
    // Below Reports by path only; it is a row of its own, and remove_folder works on the one id it
    // is given.
    const int64_t below = folder(1, "Reports/2025");
    const int64_t held = folder(1, "Held");
    add(1, doomed, msg(3, "server"), "s");
    add(1, doomed, msg(-1, "local copy"), "l");
    const int64_t kept = add(1, below, msg(1), "b");
    add(1, held, msg(-1, "local copy"), "h");

    ASSERT_TRUE(remove_folder(db(), doomed).ok());
    EXPECT_FALSE(load_folder_info(db(), doomed));
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE folder_id NOT IN (SELECT id FROM folders)"), 0);
    EXPECT_EQ(load_body(db(), kept), "b") << "folders below are not touched";
    // The bodies of the messages in Reports/2025 and Held.
    EXPECT_EQ(count("SELECT COUNT(*) FROM bodies"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts"), 2);

    // Fires only for messages of the held folder, so the removal fails at its mail and the folder
    // row must survive with it.
    sql(("CREATE TRIGGER hold BEFORE DELETE ON messages WHEN OLD.folder_id=" + std::to_string(held) +
         " BEGIN SELECT RAISE(ABORT,'held'); END")
            .c_str());
    EXPECT_EQ(remove_folder(db(), held).kind(), ErrorKind::store);
    EXPECT_TRUE(load_folder_info(db(), held)) << "no message is left without its folder";
    // Still two: the refused removal must not have cost the held message its body.
    EXPECT_EQ(count("SELECT COUNT(*) FROM bodies"), 2);
}

TEST_F(Folders, FolderWhoseMailCannotBeRemovedStaysWhole) {
    const int64_t stuck = folder(1, "Stuck");
    const int64_t gone = folder(1, "Gone");
    // A local copy, so a body lost in a half-finished removal could not be fetched from the server
    // again.
    const int64_t local = add(1, stuck, msg(-1, "local copy"), "only copy");
    add(1, stuck, msg(7, "server"), "server copy");
    add(1, gone, msg(1), "g");
    sql(("CREATE TRIGGER hold BEFORE DELETE ON messages WHEN OLD.folder_id=" + std::to_string(stuck) +
         " BEGIN SELECT RAISE(ABORT,'held'); END")
            .c_str());

    auto cleared = clear_folder_cache(db(), stuck);
    EXPECT_EQ(cleared.kind(), ErrorKind::store) << cleared.error();
    // The empty keep list makes both folders stale. The failure of one is reported, but it neither
    // stops nor undoes the removal of the other.
    auto removed = remove_stale_folders(db(), 1, {});
    EXPECT_EQ(removed.kind(), ErrorKind::store) << removed.error();

    // The other stale folder is gone; the stuck one keeps every row it had.
    const auto f = list_folders(db());
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].id, stuck);
    EXPECT_EQ(load_body(db(), local), "only copy");
    // Both belong to the stuck folder; the body from the other folder went with its message.
    EXPECT_EQ(count("SELECT COUNT(*) FROM bodies"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts"), 2);
}

}  // namespace
}  // namespace corvid::test
