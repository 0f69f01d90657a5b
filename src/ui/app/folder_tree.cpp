// Folder tree order: one sort key per folder (a component per path level),
// one stable sort, then the hidden roles dropped.
#include "ui/app/folder_tree.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_map>

#include "base/unicode_case.h"
#include "store/folder_roles.h"

namespace corvid {
namespace {

// A level without a user position sorts after every positioned sibling.
constexpr int64_t kUnsetOrder = (int64_t{1} << 62) - 1;
// The rank of a level whose folder is not listed: a plain folder.
constexpr int kPlainRank = 4;

// Plain folders sit between Archive and Junk here (the store's own folder
// order puts them after Junk and Trash).
int tree_role_rank(std::string_view role) {
    if (role == folder_role::kInbox) return 0;
    if (role == folder_role::kDrafts) return 1;
    if (role == folder_role::kSent) return 2;
    if (role == folder_role::kArchive) return 3;
    if (role.empty()) return kPlainRank;
    if (role == folder_role::kJunk) return 5;
    if (role == folder_role::kTrash) return 6;
    return 7;
}

struct Component {
    int64_t order = kUnsetOrder;
    int rank = kPlainRank;
    std::string name;  // the level's segment, lower-cased

    // Names compare as UTF-8 bytes; a proper prefix comes first.
    auto operator<=>(const Component &) const = default;
};

// The path's levels split at every `delim`; empty levels count, and an empty
// delimiter leaves the whole path as one level.
std::vector<std::string_view> split_levels(std::string_view path, std::string_view delim) {
    std::vector<std::string_view> levels;
    if (delim.empty()) {
        levels.push_back(path);
        return levels;
    }
    size_t start = 0;
    for (;;) {
        const size_t at = path.find(delim, start);
        if (at == std::string_view::npos) {
            levels.push_back(path.substr(start));
            return levels;
        }
        levels.push_back(path.substr(start, at - start));
        start = at + delim.size();
    }
}

}  // namespace

std::vector<Folder> build_folder_tree(std::span<const Folder> folders, int64_t account_id) {
    std::vector<const Folder *> mine;
    for (const Folder &f : folders)
        if (f.account_id == account_id) mine.push_back(&f);

    // The first folder listed under a path answers for it.
    std::unordered_map<std::string_view, const Folder *> by_path;
    by_path.reserve(mine.size());
    for (const Folder *f : mine) by_path.emplace(f->path, f);

    std::vector<std::vector<Component>> keys(mine.size());
    for (size_t i = 0; i < mine.size(); ++i) {
        const Folder &f = *mine[i];
        const auto levels = split_levels(f.path, f.delim);
        auto &key = keys[i];
        key.reserve(levels.size());
        // Each level's prefix is a view into the folder's own path, so the
        // lookups build no strings.
        for (const std::string_view level : levels) {
            const size_t prefix_len = static_cast<size_t>(level.data() + level.size() - f.path.data());
            Component c;
            if (auto it = by_path.find(std::string_view(f.path).substr(0, prefix_len)); it != by_path.end()) {
                if (it->second->sort_order >= 1) c.order = it->second->sort_order;
                c.rank = tree_role_rank(it->second->role);
            }
            c.name = unicode_lower(level);
            key.push_back(std::move(c));
        }
    }

    std::vector<size_t> order(mine.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Lexicographic over components: an ancestor's key is a prefix of its
    // descendants' and so comes first.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });

    std::vector<Folder> out;
    out.reserve(mine.size());
    for (size_t i : order) {
        const Folder &f = *mine[i];
        if (f.role == folder_role::kAll || f.role == folder_role::kFlagged) continue;
        out.push_back(f);
    }
    return out;
}

char32_t folder_role_icon(std::string_view role) {
    if (role == folder_role::kInbox) return U'\uE715';
    if (role == folder_role::kSent) return U'\uE724';
    if (role == folder_role::kDrafts) return U'\uE70B';
    if (role == folder_role::kTrash) return U'\uE74D';
    if (role == folder_role::kJunk) return U'\uE8F8';
    if (role == folder_role::kArchive) return U'\uE7B8';
    return U'\uE8B7';
}

}  // namespace corvid
