// The folder tree's display order over the cases that decide it, and the
// role icons.
#include "ui/app/folder_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

// The defaults describe a plain, unsorted folder of account 1 with "/" as delimiter, so a case
// spells out only what it is about. The cases fill the fields by position, so their order here
// matters.
struct F {
    std::string path;
    std::string role = {};
    int64_t sort_order = 0;
    std::string delim = "/";
    int64_t account = 1;
};

// Ids count up from 1 in input order. The name is the whole path and not its last segment, which
// is enough for cases that compare paths only.
std::vector<Folder> make(const std::vector<F> &rows) {
    std::vector<Folder> out;
    int64_t id = 1;
    for (const F &s : rows) {
        Folder f;
        f.id = id++;
        f.account_id = s.account;
        f.path = s.path;
        f.name = s.path;
        f.delim = s.delim;
        f.role = s.role;
        f.sort_order = s.sort_order;
        out.push_back(f);
    }
    return out;
}

std::vector<std::string> paths(const std::vector<Folder> &folders) {
    std::vector<std::string> out;
    for (const Folder &f : folders) out.push_back(f.path);
    return out;
}

// Siblings are ordered by user position, then role, then lower-cased name, and a folder's whole
// subtree follows it. In the case of positions, Two (2) and Five (5) lead, Box comes next by its
// role although its 0 is no position, and Neg, whose -3 is no position either, ends as a plain
// folder. In the case of equal keys, WORK/a sits under a missing WORK that compares equal to work
// and Work, so it keeps its third place.
TEST(FolderTree, OrdersEachAccountsFoldersDepthFirst) {
    const struct {
        const char *what;
        std::vector<F> in;
        std::vector<std::string> out;
    } cases[] = {
        {"roles, with plain folders between Archive and Junk, names without case",
         {{"Trash", "trash"}, {"Zeta"}, {"Junk", "junk"}, {"alpha"}, {"Archive", "archive"}, {"INBOX", "inbox"}},
         {"INBOX", "Archive", "alpha", "Zeta", "Junk", "Trash"}},
        {"a child follows its parent before the parent's next sibling",
         {{"Drafts", "drafts"}, {"INBOX/Clients"}, {"INBOX", "inbox"}, {"Sent", "sent"}},
         {"INBOX", "INBOX/Clients", "Drafts", "Sent"}},
        {"the folder's own delimiter splits the path",
         {{"Drafts", "drafts", 0, "."}, {"INBOX.Clients", "", 0, "."}, {"INBOX", "inbox", 0, "."}},
         {"INBOX", "INBOX.Clients", "Drafts"}},
        {"a user position comes before every role",
         {{"INBOX", "inbox"}, {"Plain", "", 1}},
         {"Plain", "INBOX"}},
        {"positions ascend; zero and negative count as unset",
         {{"Neg", "", -3}, {"Five", "", 5}, {"Box", "inbox", 0}, {"Two", "", 2}},
         {"Two", "Five", "Box", "Neg"}},
        {"a missing parent counts as an unsorted plain folder",
         {{"Trash", "trash"}, {"Projects/2024"}, {"Archive", "archive"}, {"Zz"}},
         {"Archive", "Projects/2024", "Zz", "Trash"}},
        {"a missing parent's name still sorts its children among the plain folders",
         {{"b"}, {"A/x"}, {"c"}},
         {"A/x", "b", "c"}},
        {"equal keys keep their input order",
         {{"work"}, {"Work"}, {"WORK/a"}},
         {"work", "Work", "WORK/a"}},
        {"the parent's position and role carry to the children",
         {{"B/child"}, {"A/child"}, {"B", "", 1}, {"A"}},
         {"B", "B/child", "A", "A/child"}},
        {"hidden roles are dropped after sorting, their children stay in place",
         {{"[Gmail]/Starred", "flagged"}, {"[Gmail]/All Mail", "all"}, {"[Gmail]", ""},
          {"[Gmail]/All Mail/Sub"}, {"INBOX", "inbox"}},
         {"INBOX", "[Gmail]", "[Gmail]/All Mail/Sub"}},
        {"an empty delimiter makes every folder top level",
         {{"b/c", "", 0, ""}, {"a", "", 0, ""}, {"b", "", 0, ""}},
         {"a", "b", "b/c"}},
        {"empty segments count: a//b sits under a missing empty level",
         {{"a//b"}, {"a"}, {"a/c"}},
         {"a", "a//b", "a/c"}},
        {"a trailing delimiter gives a trailing empty level",
         {{"a/"}, {"a/b"}, {"a"}},
         {"a", "a/", "a/b"}},
        {"names lower-cased beyond ASCII and compared as bytes",
         {{"Ябълка"}, {"Zebra"}, {"АРХИВ"}, {"apple"}},
         {"apple", "Zebra", "АРХИВ", "Ябълка"}},
        {"a name that is a prefix of another comes first",
         {{"abc"}, {"ab"}},
         {"ab", "abc"}},
        {"other accounts' folders never appear",
         {{"Other", "", 0, "/", 2}, {"Mine"}, {"INBOX", "inbox", 0, "/", 2}},
         {"Mine"}},
    };
    for (const auto &c : cases) {
        const auto in = make(c.in);
        // The input paths are noted before the call, so the second check would catch a sort done
        // on the caller's vector.
        const auto before = paths(in);
        // The tree is always asked for account 1, the default of F; the last case puts two folders
        // in account 2 to see them left out.
        EXPECT_EQ(paths(build_folder_tree(in, 1)), c.out) << c.what;
        EXPECT_EQ(paths(in), before) << c.what << ": the input is left alone";
    }
}

TEST(FolderTree, CopiesEveryFieldAndGivesNothingForAnAccountWithoutFolders) {
    auto in = make({{"INBOX", "inbox"}});
    // A name unlike the path shows that the name is copied and not derived again from the path.
    // The other values also differ from the ones make() leaves, so a dropped field fails.
    in[0].name = "Входящи";
    in[0].unread = 7;
    in[0].total = 9;
    in[0].favorite = true;
    in[0].noselect = true;
    const auto out = build_folder_tree(in, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, in[0].id);
    EXPECT_EQ(out[0].name, "Входящи");
    EXPECT_EQ(out[0].unread, 7);
    EXPECT_EQ(out[0].total, 9);
    EXPECT_TRUE(out[0].favorite);
    EXPECT_TRUE(out[0].noselect);
    // Account 42 owns nothing in this input; that and an empty input both give an empty tree and
    // no failure.
    EXPECT_TRUE(build_folder_tree(in, 42).empty());
    EXPECT_TRUE(build_folder_tree({}, 1).empty());
}

TEST(FolderTree, RoleIcons) {
    // Roles are matched exactly: "Inbox" with a capital gets the plain folder glyph, the same as
    // no role. So do "all" and "flagged", which have no icon of their own.
    const struct { const char *role; char32_t glyph; } cases[] = {
        {"inbox", U'\uE715'}, {"sent", U'\uE724'},  {"drafts", U'\uE70B'}, {"trash", U'\uE74D'},
        {"junk", U'\uE8F8'},  {"archive", U'\uE7B8'}, {"", U'\uE8B7'},     {"all", U'\uE8B7'},
        {"flagged", U'\uE8B7'}, {"Inbox", U'\uE8B7'},
    };
    for (const auto &c : cases) EXPECT_EQ(folder_role_icon(c.role), c.glyph) << c.role;
}

}  // namespace
}  // namespace corvid
