// The message list query: view conditions, id lists, full-text search and
// sort orders, assembled from fixed texts and integers only.
#include "store/message_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "base/number.h"
#include "base/time.h"
#include "base/utf8.h"
#include "store/log.h"
#include "store/schema.h"

namespace corvid {

namespace {

constexpr std::string_view kIdsPrefix = "ids:";

// "ids:1, 2,x,-3|title" -> "1,2,-3"; "0" when no number is left.
std::string id_list_text(std::string_view search) {
    std::string_view list = search.substr(kIdsPrefix.size());
    if (auto bar = list.find('|'); bar != std::string_view::npos) list = list.substr(0, bar);
    std::string out;
    for (;;) {
        const size_t comma = list.find(',');
        const std::string_view piece = list.substr(0, comma);
        if (auto n = parse_i64(trim_unicode(piece))) {
            if (!out.empty()) out += ',';
            out += std::to_string(*n);
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return out.empty() ? "0" : out;
}

// The words of a search: its white-space separated words, each with its
// double quotes removed.
std::vector<std::string> search_words(std::string_view search) {
    const std::string text = sanitize_utf8(search);
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    auto finish = [&] {
        if (!in_word) return;
        words.push_back(std::move(word));
        word.clear();
        in_word = false;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const char32_t cp = utf8_next(text, pos);
        if (is_unicode_space(cp)) {
            finish();
            continue;
        }
        in_word = true;
        if (cp != U'"') word.append(text, start, pos - start);
    }
    finish();
    return words;
}

// The FTS5 query of a word search: each word quoted, joined by blanks; a
// prefix term ("word"*) unless `whole` says that the index holds no longer
// term beginning with it, where the word alone ("word") finds the same rows
// without gathering every term of the prefix first. Nothing of the user's
// text can leave the quotes, so it is never read as FTS5 syntax.
std::string fts_query(const std::vector<std::string> &words, const std::vector<bool> &whole) {
    std::string query;
    for (size_t i = 0; i < words.size(); ++i) {
        if (!query.empty()) query += ' ';
        query += '"';
        query += words[i];
        query += i < whole.size() && whole[i] ? "\"" : "\"*";
    }
    return query;
}

// The terms of the full-text index, read with the table's own tokenizer:
// whether a search word, as a prefix, can find any term longer than itself.
// A failure anywhere leaves the answer "yes", which keeps the prefix.
class IndexTerms {
public:
    explicit IndexTerms(const DbLock &db) {
        fts5_api *api = nullptr;
        if (auto st = Statement::prepare(db.conn(), "SELECT fts5(?1)")) {
            sqlite3_bind_pointer(st->raw(), 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
            (void)st->step();
        }
        if (api == nullptr) return;
        // The tokenizer's name and arguments, as the table is declared with.
        std::vector<std::string> declared;
        for (std::string_view rest = kFtsTokenizer; !rest.empty();) {
            const size_t blank = rest.find(' ');
            if (blank != 0) declared.emplace_back(rest.substr(0, blank));
            rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
        }
        if (declared.empty()) return;
        std::vector<const char *> args;
        for (size_t i = 1; i < declared.size(); ++i) args.push_back(declared[i].c_str());
        void *context = nullptr;
        if (api->xFindTokenizer(api, declared[0].c_str(), &context, &module_) != SQLITE_OK ||
            module_.xCreate(context, args.data(), static_cast<int>(args.size()), &tokenizer_) != SQLITE_OK) {
            tokenizer_ = nullptr;
            return;
        }
        // The index's terms in order, one row per occurrence; the first row
        // at or after a term costs one look-up.
        if (!exec_sql(db, "CREATE VIRTUAL TABLE IF NOT EXISTS temp.fts_terms USING fts5vocab(main, fts, instance)")
                 .ok())
            return;
        if (auto st = Statement::prepare(db.conn(), "SELECT term FROM temp.fts_terms WHERE term>=?1 LIMIT 1"))
            next_term_.emplace(std::move(st).value());
    }
    ~IndexTerms() {
        if (tokenizer_ != nullptr) module_.xDelete(tokenizer_);
    }
    IndexTerms(const IndexTerms &) = delete;
    IndexTerms &operator=(const IndexTerms &) = delete;

    // True when the index holds no term that begins with the word's last
    // token and is longer than it: the word then finds as a whole what it
    // finds as a prefix. (A word of several tokens is a phrase whose last
    // token alone is the prefix.)
    bool ends_every_term(const std::string &word) {
        if (tokenizer_ == nullptr || !next_term_) return false;
        std::string last;
        const auto keep_last = [](void *out, int flags, const char *token, int size, int, int) {
            // A token at the place of the one before is another form of it.
            if ((flags & FTS5_TOKEN_COLOCATED) == 0) static_cast<std::string *>(out)->assign(token, static_cast<size_t>(size));
            return SQLITE_OK;
        };
        if (module_.xTokenize(tokenizer_, &last, FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX, word.data(),
                              static_cast<int>(word.size()), keep_last) != SQLITE_OK ||
            last.empty())
            return false;
        // The least text after every term that begins with `last` but is
        // longer: no token holds a byte below 0x20.
        next_term_->reset();
        if (!next_term_->bind_all(last + '\x01')) return false;
        const Statement::Step step = next_term_->step();
        if (step == Statement::Step::Done) return true;
        if (step != Statement::Step::Row) return false;
        const std::optional<std::string> term = next_term_->get_text(0);
        return term && !term->starts_with(last);
    }

private:
    fts5_tokenizer module_{};
    Fts5Tokenizer *tokenizer_ = nullptr;
    std::optional<Statement> next_term_;
};

// The FTS5 query of a word search, each word that ends every term of the
// index beginning with it searched as a whole.
std::string fts_query(const DbLock &db, std::string_view search) {
    const std::vector<std::string> words = search_words(search);
    if (words.empty()) return {};
    IndexTerms terms(db);
    std::vector<bool> whole;
    for (const std::string &word : words) whole.push_back(terms.ends_every_term(word));
    return fts_query(words, whole);
}

const char *sort_expression(SortOrder sort) {
    switch (sort) {
        case SortOrder::DateDesc: return "m.date DESC";
        case SortOrder::DateAsc: return "m.date ASC";
        case SortOrder::From: return "COALESCE(NULLIF(m.from_name,''),m.from_addr) COLLATE NOCASE, m.date DESC";
        case SortOrder::Subject: return "m.subject COLLATE NOCASE, m.date DESC";
        case SortOrder::Size: return "m.size DESC";
    }
    return "m.date DESC";
}

constexpr const char *kHiddenRoles = "('trash','junk','all')";

}  // namespace

namespace {

// The condition of a view's query and the full-text query bound as ?1
// (empty: none); nothing for the views that are not read from `messages`.
struct ListQuery {
    std::string condition;
    std::string match;
};

// The rows of a full-text search: the messages with a full-text row that
// matches ?1, each once (the row id of a full-text row is its message's id).
// Read as a join rather than "m.id IN (SELECT rowid FROM fts WHERE ...)",
// which gives the same rows but first copies every matching id into a
// temporary index.
constexpr const char *kSearchFrom = "fts JOIN messages m ON m.id=fts.rowid";

// The sort of a search's hits: the view's order, with equal dates newest
// first by id, the order in which the walk below meets them.
std::string search_order(SortOrder sort) {
    std::string order = std::string("m.pinned DESC, ") + sort_expression(sort);
    if (sort == SortOrder::DateDesc) order += ", m.id DESC";
    return order;
}

// The messages whose full-text row matches a search, as one bit per message
// id between a lowest and a highest id (the store's, or a window's): a
// search that hits most of a large store keeps a few kilobytes instead of
// eight bytes a hit, and a short run of the companion does not pay for the
// pages a list of every hit would take. `count` counts every row the query
// gave, those outside the range too (their messages are gone), so the plan
// is chosen on every hit.
struct HitSet {
    int64_t first = 0;  // the id of bit 0
    std::vector<uint64_t> bits;
    size_t count = 0;

    // The bit of `id`, counted in unsigned arithmetic, which cannot overflow
    // for any id at or above `first`; none below it.
    std::optional<uint64_t> bit_of(int64_t id) const {
        if (id < first) return std::nullopt;
        return static_cast<uint64_t>(id) - static_cast<uint64_t>(first);
    }
    bool contains(int64_t id) const {
        const std::optional<uint64_t> bit = bit_of(id);
        return bit && *bit / 64 < bits.size() && (bits[*bit / 64] >> (*bit % 64) & 1) != 0;
    }
};

// The rows of the full-text query `st` (its match bound, and its id range
// when it has one) as bits over `hits`' range, counted; false when the query
// fails.
bool collect_hits(Statement &st, HitSet &hits) {
    for (;;) {
        const Statement::Step step = st.step();
        if (step == Statement::Step::Done) return true;
        if (step != Statement::Step::Row) return false;
        const std::optional<int64_t> id = st.get_int(0);
        if (!id) continue;
        ++hits.count;
        const std::optional<uint64_t> bit = hits.bit_of(*id);
        if (bit && *bit / 64 < hits.bits.size()) hits.bits[*bit / 64] |= uint64_t{1} << (*bit % 64);
    }
}

// Room in `hits` for the ids from `low` to `high`; false when one bit per id
// would take more 64-bit words than `ids` (or 1,024, whichever is more):
// ids spread that thinly are better kept as a list.
bool make_room(HitSet &hits, int64_t low, int64_t high, int64_t ids) {
    const uint64_t width = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    if (width / 64 >= static_cast<uint64_t>(std::max<int64_t>(ids, 1024))) return false;
    hits.first = low;
    hits.bits.assign(static_cast<size_t>(width / 64 + 1), 0);
    return true;
}

// True when walking the store newest first costs less than sorting the hits:
// the walk meets a hit every messages/hits rows, so it reads about
// limit × messages / hits index entries against the hits' table rows read
// and sorted; that holds when hits² ≥ limit × messages.
bool walk_is_cheaper(size_t hits, int64_t limit, int64_t messages) {
    if (hits == 0 || limit <= 0) return false;
    const double h = static_cast<double>(hits);
    return h * h >= static_cast<double>(limit) * static_cast<double>(messages);
}

// `n` times `limit`, the largest int64_t when that is larger.
int64_t times(int64_t limit, int64_t n) {
    return limit > std::numeric_limits<int64_t>::max() / n ? std::numeric_limits<int64_t>::max() : limit * n;
}

// The newest page of a search in date order, read by walking the store
// newest first (pinned ones first) along the index of pin and date and
// keeping the hits until the page is full; none when the hits should be
// sorted instead, or a query cannot run.
//
// The walk takes a window of messages at a time and asks the full-text
// index only about the ids from the window's lowest to its highest. Where
// ids grow with dates, as they do in a store filled by imports and syncs, a
// window spans about as many ids as it holds, so a search that hits most
// messages reads a few hundred full-text rows instead of every hit. The
// first window holds four times the page; the next is sized by the share of
// hits met so far. Every hit is read at once instead, and the walk goes on
// against them, when a window spans half the store's ids or more (they do
// not grow with dates), or when the hits met so far are too few to fill the
// page within 32 pages' worth of messages; with every hit known, `Chosen`
// sorts them instead when that reads less.
//
// With `emit`, for a list written out as it is read: once every hit is
// known and the walk chosen, each id the walk keeps is handed to `emit` at
// once instead of joining the page (run() then gives the ids kept before,
// the page being empty), and the walk is also chosen when there are more
// hits than `sort_bound`, so that no more than that many hits are ever
// sorted (the sort holds every hit; the walk a bit per message). A read
// that fails after the first id went out ends the list there.
class SearchWalk {
public:
    SearchWalk(const DbLock &db, const std::string &match, int64_t limit, SearchPlan plan,
               const std::function<void(int64_t)> *emit = nullptr,
               size_t sort_bound = std::numeric_limits<size_t>::max())
        : db_(db), match_(match), limit_(limit), plan_(plan), emit_(emit), sort_bound_(sort_bound) {}

    std::optional<std::vector<int64_t>> run() {
        const int64_t messages = count_messages(db_);
        // Two lookups at the ends of the table (min and max side by side
        // would read every row).
        auto span = Statement::prepare(db_.conn(),
                                       "SELECT (SELECT min(id) FROM messages), (SELECT max(id) FROM messages)");
        auto walk = Statement::prepare(db_.conn(),
                                       "SELECT id FROM messages INDEXED BY ix_msg_pinned_date "
                                       "ORDER BY pinned DESC, date DESC, id DESC");
        if (!span || span->step() != Statement::Step::Row || !walk) return std::nullopt;
        walk_.emplace(std::move(walk).value());
        const std::optional<int64_t> low = span->get_int(0), high = span->get_int(1);
        // No message: no page, whatever the full-text rows say.
        if (!low || !high) return std::vector<int64_t>{};
        const uint64_t span_width = static_cast<uint64_t>(*high) - static_cast<uint64_t>(*low);

        // A page that is a large part of the store is as well read at once.
        const bool by_window = plan_ == SearchPlan::WalkByDate || times(limit_, 8) <= messages;
        std::vector<int64_t> batch;
        if (by_window) {
            const int64_t most = times(limit_, 32);  // messages walked window by window at most
            int64_t window = times(limit_, 4);
            while (window > 0) {
                if (!next_batch(batch, window)) return std::nullopt;
                if (batch.empty()) return std::move(page_);  // every message walked
                const auto [first, last] = std::minmax_element(batch.begin(), batch.end());
                const uint64_t width = static_cast<uint64_t>(*last) - static_cast<uint64_t>(*first);
                HitSet hits;
                if (width >= span_width / 2 || !make_room(hits, *first, *last, static_cast<int64_t>(batch.size())))
                    break;  // this batch is checked against every hit, below
                auto in_window =
                    Statement::prepare(db_.conn(), "SELECT rowid FROM fts WHERE fts MATCH ?1 AND rowid BETWEEN ?2 AND ?3");
                if (!in_window || !in_window->bind_all(match_, *first, *last) || !collect_hits(*in_window, hits))
                    return std::nullopt;
                if (keep(batch, hits)) return std::move(page_);
                batch.clear();
                if (walk_ended_) return std::move(page_);
                // The walk met a hit every walked/page messages: the rest of
                // the page takes about that many per missing hit, twice as
                // many for safety, in one more window.
                if (page_.empty()) break;
                const int64_t missing = limit_ - static_cast<int64_t>(page_.size());
                const double needed = 2.0 * static_cast<double>(missing) * static_cast<double>(walked_) /
                                      static_cast<double>(page_.size());
                if (needed > static_cast<double>(most - walked_)) break;
                window = std::max(static_cast<int64_t>(needed), missing);
            }
        }

        // Every hit, the walk going on from where the windows left it.
        HitSet hits;
        if (!make_room(hits, *low, *high, messages)) return std::nullopt;
        auto every = Statement::prepare(db_.conn(), "SELECT rowid FROM fts WHERE fts MATCH ?1");
        if (!every || !every->bind_all(match_) || !collect_hits(*every, hits)) return std::nullopt;
        if (plan_ == SearchPlan::Chosen && !walk_is_cheaper(hits.count, limit_, messages) &&
            hits.count <= sort_bound_)
            return std::nullopt;
        if (emit_ != nullptr) {
            // From here on every id goes out as the walk keeps it.
            for (const int64_t id : page_) (*emit_)(id);
            emitted_ = static_cast<int64_t>(page_.size());
            page_.clear();
            streaming_ = true;
        }
        if (keep(batch, hits)) return std::move(page_);
        while (!walk_ended_) {
            if (!next_batch(batch, 256)) return streaming_ ? std::optional(std::move(page_)) : std::nullopt;
            if (keep(batch, hits)) break;
        }
        return std::move(page_);
    }

private:
    // The next `n` messages of the walk (fewer at its end) into `batch`;
    // false when the walk fails.
    bool next_batch(std::vector<int64_t> &batch, int64_t n) {
        batch.clear();
        while (!walk_ended_ && static_cast<int64_t>(batch.size()) < n) {
            const Statement::Step step = walk_->step();
            if (step == Statement::Step::Done) walk_ended_ = true;
            else if (step != Statement::Step::Row) return false;
            else if (const std::optional<int64_t> id = walk_->get_int(0)) batch.push_back(*id);
        }
        walked_ += static_cast<int64_t>(batch.size());
        return true;
    }

    // Adds the hits of `batch` to the page in the walk's order (or hands
    // them on, once streaming); true once the page is full.
    bool keep(const std::vector<int64_t> &batch, const HitSet &hits) {
        for (const int64_t id : batch) {
            if (kept() >= limit_) break;
            if (!hits.contains(id)) continue;
            if (streaming_) {
                (*emit_)(id);
                ++emitted_;
            } else {
                page_.push_back(id);
            }
        }
        return kept() >= limit_;
    }

    int64_t kept() const { return emitted_ + static_cast<int64_t>(page_.size()); }

    const DbLock &db_;
    const std::string &match_;
    const int64_t limit_;
    const SearchPlan plan_;
    const std::function<void(int64_t)> *emit_;
    const size_t sort_bound_;
    bool streaming_ = false;
    int64_t emitted_ = 0;
    std::optional<Statement> walk_;
    bool walk_ended_ = false;
    int64_t walked_ = 0;
    std::vector<int64_t> page_;
};

std::optional<ListQuery> list_query(const DbLock &db, const ListFilter &filter, std::string_view search) {
    ListQuery q;
    switch (filter.kind) {
        case ListFilter::Kind::Folder: q.condition = fmt::format("m.folder_id={}", filter.folder_id); break;
        case ListFilter::Kind::AllInboxes:
            q.condition = "m.folder_id IN (SELECT id FROM folders WHERE role='inbox')";
            break;
        case ListFilter::Kind::Unread:
            q.condition = fmt::format(
                "m.seen=0 AND m.folder_id IN (SELECT id FROM folders WHERE role NOT IN {} AND role NOT IN "
                "('sent','drafts'))",
                kHiddenRoles);
            break;
        case ListFilter::Kind::Flagged:
            q.condition =
                fmt::format("m.flagged=1 AND m.folder_id IN (SELECT id FROM folders WHERE role NOT IN {})", kHiddenRoles);
            break;
        case ListFilter::Kind::Outbox:
        case ListFilter::Kind::LocalDrafts: return std::nullopt;
    }
    if (search.size() >= kIdsPrefix.size() && search.starts_with(kIdsPrefix)) {
        q.condition = fmt::format("m.id IN ({})", id_list_text(search));
    } else if (q.match = fts_query(db, search); !q.match.empty()) {
        q.condition = "fts MATCH ?1";
    } else {
        q.condition += fmt::format(" AND m.snooze_until<={}", now_unix());
    }
    return q;
}

constexpr const char *kRowColumns =
    "m.id,m.account_id,m.folder_id,m.subject,m.from_name,m.from_addr,m.to_list,m.date,m.size,m.seen,"
    "m.flagged,m.answered, m.has_att,m.snippet,m.priority,m.category,m.pinned";

// The row at the statement's cursor; none when a column cannot be read as
// its type.
std::optional<MessageRow> read_row(const Statement &st) {
    auto id = st.get_int(0);
    auto account_id = st.get_int(1);
    auto folder_id = st.get_int(2);
    auto subject = st.get_text(3);
    auto from_name = st.get_text(4);
    auto from_addr = st.get_text(5);
    auto to_list = st.get_text(6);
    auto date = st.get_int(7);
    auto size = st.get_int(8);
    auto seen = st.get_int(9);
    auto flagged = st.get_int(10);
    auto answered = st.get_int(11);
    auto has_att = st.get_int(12);
    auto snippet = st.get_text(13);
    auto priority = st.get_int(14);
    auto category = st.get_int(15);
    auto pinned = st.get_int(16);
    if (!id || !account_id || !folder_id || !subject || !from_name || !from_addr || !to_list || !date || !size ||
        !seen || !flagged || !answered || !has_att || !snippet || !priority || !category || !pinned)
        return std::nullopt;
    MessageRow row;
    row.id = *id;
    row.account_id = *account_id;
    row.folder_id = *folder_id;
    row.subject = std::move(*subject);
    row.from_name = std::move(*from_name);
    row.from_addr = std::move(*from_addr);
    row.to_list = std::move(*to_list);
    row.date = *date;
    row.size = *size;
    row.seen = *seen != 0;
    row.flagged = *flagged != 0;
    row.answered = *answered != 0;
    row.has_att = *has_att != 0;
    row.snippet = std::move(*snippet);
    row.priority = *priority;
    row.category = *category;
    row.pinned = *pinned != 0;
    return row;
}

}  // namespace

namespace {

// The ids of list_message_ids handed to `emit` in its order, in the
// snapshot the caller holds. `streamed`: for a list written out as it is
// read, where holding the ids would grow with it: a search's hits are
// sorted only when at most `most_sorted` (else walked by date), and a
// negative limit (every row) lets the walk take the search too.
void each_listed_id(const DbLock &db, const ListFilter &filter, std::string_view search, SortOrder sort,
                    int64_t limit, SearchPlan plan, bool streamed, size_t most_sorted,
                    const std::function<void(int64_t)> &emit) {
    const std::optional<ListQuery> q = list_query(db, filter, search);
    if (!q) return;
    const int64_t walk_limit = streamed && limit < 0 ? std::numeric_limits<int64_t>::max() : limit;
    if (!q->match.empty() && sort == SortOrder::DateDesc && walk_limit > 0 && plan != SearchPlan::SortHits) {
        // The newest page of a search that hits a large share of the store
        // comes off the date index; a search with few hits reads and sorts
        // them, below.
        SearchWalk walk(db, q->match, walk_limit, plan, streamed ? &emit : nullptr,
                        streamed ? most_sorted : std::numeric_limits<size_t>::max());
        if (auto page = walk.run()) {
            for (const int64_t id : *page) emit(id);
            return;
        }
    }
    // Only the sort keys and the id go through the sort.
    const std::string sql =
        q->match.empty()
            ? fmt::format("SELECT m.id FROM messages m WHERE {} ORDER BY m.pinned DESC, {} LIMIT {}", q->condition,
                          sort_expression(sort), limit)
            : fmt::format("SELECT m.id FROM {} WHERE {} ORDER BY {} LIMIT {}", kSearchFrom, q->condition,
                          search_order(sort), limit);
    auto st = Statement::prepare(db.conn(), sql);
    if (!st) {
        write_log(fmt::format("list: {}", st.error()));
        return;
    }
    if (!q->match.empty() && !st->bind_all(q->match)) return;
    while (st->step() == Statement::Step::Row) {
        if (auto id = st->get_int(0)) emit(*id);
    }
}

}  // namespace

std::vector<int64_t> list_message_ids(const DbLock &db, const ListFilter &filter, std::string_view search,
                                      SortOrder sort, int64_t limit, SearchPlan plan) {
    std::vector<int64_t> ids;
    // The words looked up in the index and both plans of a search read one
    // snapshot.
    const ReadTransaction snapshot(db);
    each_listed_id(db, filter, search, sort, limit, plan, false, 0, [&ids](int64_t id) { ids.push_back(id); });
    return ids;
}

namespace {

// The connection's page cache at kStreamedCacheKiB for the life of the
// object, as it was before afterwards.
class SmallPageCache {
public:
    explicit SmallPageCache(const DbLock &db) : db_(db), before_(query_int(db, "PRAGMA cache_size")) {
        if (before_) (void)db->exec(fmt::format("PRAGMA cache_size=-{}", kStreamedCacheKiB).c_str());
    }
    ~SmallPageCache() {
        if (before_) (void)db_->exec(fmt::format("PRAGMA cache_size={}", *before_).c_str());
    }
    SmallPageCache(const SmallPageCache &) = delete;
    SmallPageCache &operator=(const SmallPageCache &) = delete;

private:
    const DbLock &db_;
    const std::optional<int64_t> before_;
};

// Reads rows by id with one prepared statement.
class RowReader {
public:
    explicit RowReader(const DbLock &db) {
        auto st = Statement::prepare(db.conn(), fmt::format("SELECT {} FROM messages m WHERE m.id=?", kRowColumns));
        if (!st) {
            write_log(fmt::format("list: {}", st.error()));
            return;
        }
        st_.emplace(std::move(st).value());
    }
    bool ok() const { return st_.has_value(); }
    // The row of the message; none when it no longer exists or cannot be read.
    std::optional<MessageRow> read(int64_t id) {
        std::optional<MessageRow> row;
        if (st_->bind_all(id) && st_->step() == Statement::Step::Row) row = read_row(*st_);
        st_->reset();
        return row;
    }

private:
    std::optional<Statement> st_;
};

}  // namespace

std::vector<MessageRow> load_message_rows(const DbLock &db, std::span<const int64_t> ids) {
    std::vector<MessageRow> rows;
    if (ids.empty()) return rows;
    RowReader reader(db);
    if (!reader.ok()) return rows;
    rows.reserve(ids.size());
    const ReadTransaction snapshot(db);
    for (const int64_t id : ids) {
        if (auto row = reader.read(id)) rows.push_back(std::move(*row));
    }
    return rows;
}

std::vector<MessageRow> list_messages(const DbLock &db, const ListFilter &filter, std::string_view search,
                                      SortOrder sort, int64_t limit) {
    // Both steps read one snapshot of the store, so a row deleted or changed
    // by another connection in between cannot slip into the list.
    const ReadTransaction snapshot(db);
    return load_message_rows(db, list_message_ids(db, filter, search, sort, limit));
}

void for_each_listed_message(const DbLock &db, const ListFilter &filter, std::string_view search, SortOrder sort,
                             int64_t limit, const std::function<void(const MessageRow &)> &each, size_t most_sorted) {
    const ReadTransaction snapshot(db);
    // Each page is read about once, and what it holds is handed on at
    // once: a small page cache does as well as the store's usual one.
    const SmallPageCache small(db);
    RowReader reader(db);
    if (!reader.ok()) return;
    each_listed_id(db, filter, search, sort, limit, SearchPlan::Chosen, true, most_sorted, [&](int64_t id) {
        if (const auto row = reader.read(id)) each(*row);
    });
}

}  // namespace corvid
