// The commands of a sync pass and the reading of their answers.
#include "imap/sync_commands.h"

#include <fmt/format.h>

#include <iterator>

#include "base/utf8.h"
#include "imap/commands.h"
#include "imap/values.h"

namespace corvid {

namespace {

std::optional<uint32_t> as_u32(const ImapValue &v) {
    if (v.kind != ImapValue::Kind::Number || v.number > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(v.number);
}

// A string-like value's text: a string, an atom or a number.
std::optional<std::string> as_text(ImapValue &v) {
    if (v.kind == ImapValue::Kind::String || v.kind == ImapValue::Kind::Atom || v.kind == ImapValue::Kind::Number)
        return std::move(v.text);
    return std::nullopt;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

bool contains_nocase(std::string_view text, std::string_view needle) {
    for (size_t at = 0; at + needle.size() <= text.size(); ++at)
        if (starts_with_nocase(text.substr(at), needle)) return true;
    return false;
}

// Reads a decimal number at `at`, which must fit 32 bits.
std::optional<uint32_t> read_u32(std::string_view text, size_t &at) {
    const size_t start = at;
    uint64_t n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        n = n * 10 + static_cast<uint64_t>(text[at] - '0');
        if (n > UINT32_MAX) return std::nullopt;
        ++at;
    }
    if (at == start) return std::nullopt;
    return static_cast<uint32_t>(n);
}

// `text` from `at` on begins with `upper`, a word in capitals, in any letter
// case. Written out here rather than through iequals_ascii: a flag re-read
// asks this five times for each of its thousands of lines.
inline bool matches_upper(std::string_view text, size_t at, std::string_view upper) {
    if (text.size() - at < upper.size()) return false;
    for (size_t i = 0; i < upper.size(); ++i) {
        char c = text[at + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
        if (c != upper[i]) return false;
    }
    return true;
}

// Moves `at` past `upper` when the text there is it, in any letter case.
inline bool skip(std::string_view text, size_t &at, std::string_view upper) {
    if (!matches_upper(text, at, upper)) return false;
    at += upper.size();
    return true;
}

inline bool is_flag(std::string_view flag, std::string_view upper) {
    return flag.size() == upper.size() && matches_upper(flag, 0, upper);
}

// (uid, flags) of a FETCH response of exactly the form "* n FETCH (UID u
// FLAGS (f ...))", the two items in either order, single spaces, every flag
// a plain atom; none for anything else, which the general parser then
// reads (to the same result where both read it). A flag re-read brings a
// thousand of these per folder, and the general parser's values cost ten
// times this.
std::optional<std::pair<int64_t, MessageFlags>> quick_uid_flags(std::string_view raw) {
    size_t at = 0;
    if (!skip(raw, at, "* ") || !read_u32(raw, at) || !skip(raw, at, " FETCH (")) return std::nullopt;
    std::optional<uint32_t> uid;
    std::optional<MessageFlags> flags;
    for (int item = 0; item < 2; ++item) {
        if (item == 1 && !skip(raw, at, " ")) return std::nullopt;
        if (!uid && skip(raw, at, "UID ")) {
            uid = read_u32(raw, at);
            if (!uid) return std::nullopt;
        } else if (!flags && skip(raw, at, "FLAGS (")) {
            MessageFlags f;
            while (at < raw.size() && raw[at] != ')') {
                const size_t start = at;
                while (at < raw.size()) {
                    const char c = raw[at];
                    if (c == ' ' || c == ')') break;
                    if (c == '(' || c == '[' || c == ']' || c == '"' || c == '{' || c == '\r' || c == '\n' ||
                        static_cast<unsigned char>(c) < 0x20)
                        return std::nullopt;
                    ++at;
                }
                const std::string_view flag = raw.substr(start, at - start);
                if (flag.empty()) return std::nullopt;
                if (is_flag(flag, "\\SEEN")) f.seen = true;
                else if (is_flag(flag, "\\FLAGGED")) f.flagged = true;
                else if (is_flag(flag, "\\ANSWERED")) f.answered = true;
                if (at < raw.size() && raw[at] == ' ') {
                    ++at;
                    if (at < raw.size() && raw[at] == ')') return std::nullopt;
                }
            }
            if (!skip(raw, at, ")")) return std::nullopt;
            flags = f;
        } else {
            return std::nullopt;
        }
    }
    if (!skip(raw, at, ")")) return std::nullopt;
    const std::string_view rest = raw.substr(at);
    if (!rest.empty() && rest != "\r\n" && rest != "\n") return std::nullopt;
    return std::pair<int64_t, MessageFlags>{*uid, *flags};
}

Result<void> accepted(const ImapResponse &tagged) {
    const ImapAnswer answer = imap_answer(tagged);
    if (answer.ok) return {};
    return fail(ErrorKind::protocol, answer.text);
}

Result<void> accepted(const ImapExchange &ex) { return accepted(ex.tagged); }

// Reads every FETCH answer of an exchange, letting go of each response's
// bytes as soon as it is read.
std::vector<FetchAnswer> fetch_answers(ImapExchange &ex) {
    std::vector<FetchAnswer> out;
    out.reserve(ex.untagged.size());
    for (ImapResponse &r : ex.untagged) {
        if (auto answer = parse_fetch_answer(r.raw)) out.push_back(std::move(*answer));
        std::string().swap(r.raw);
    }
    return out;
}

// (uid, flags) of one response of a flag re-read, given to `out`; none for
// a response that is no FETCH answer with a uid.
template <class Out>
void read_flag_answer(std::string_view raw, Out &&out) {
    if (auto quick = quick_uid_flags(raw)) {
        out(quick->first, quick->second);
    } else if (auto answer = parse_fetch_answer(raw); answer && answer->header.uid) {
        out(*answer->header.uid, fetch_flags(answer->header));
    }
}

// The form of `out` that appends to a list.
auto append_to(std::vector<std::pair<int64_t, MessageFlags>> &list) {
    return [&list](int64_t uid, const MessageFlags &flags) { list.emplace_back(uid, flags); };
}

// Which command's exchange sort_sync_answers gives a response.
enum class Route { Flags, Search, Headers };

Route route_of(const ImapResponse &r) {
    if (r.kind != ImapResponse::Kind::Untagged || !r.status.empty()) return Route::Flags;
    const std::string_view text = r.text;
    if (starts_with_nocase(text, "SEARCH") && (text.size() == 6 || text[6] == ' ')) return Route::Search;
    // Both header items hold a '[' or a '.', which a flag line seldom does:
    // one quick look spares it the two slow searches.
    const bool may_name_header =
        text.find('[') != std::string_view::npos || text.find('.') != std::string_view::npos;
    if (may_name_header && (contains_nocase(text, "BODY[HEADER]") || contains_nocase(text, "RFC822.HEADER")))
        return Route::Headers;
    return Route::Flags;
}

}  // namespace

std::optional<ListedMailbox> parse_list_answer(std::string_view response) {
    auto values = parse_imap_values(response);
    // LIST (attributes) delimiter name
    if (!values || values->size() != 4 || !(*values)[0].is_atom("LIST") ||
        (*values)[1].kind != ImapValue::Kind::List)
        return std::nullopt;
    ListedMailbox m;
    for (ImapValue &attr : (*values)[1].items)
        if (attr.kind == ImapValue::Kind::Atom) m.attributes.push_back(std::move(attr.text));
    ImapValue &delim = (*values)[2];
    if (delim.kind == ImapValue::Kind::String)
        m.delimiter = std::move(delim.text);
    else if (delim.kind != ImapValue::Kind::Nil)
        return std::nullopt;
    auto name = as_text((*values)[3]);
    if (!name || name->empty()) return std::nullopt;
    m.name = std::move(*name);
    return m;
}

std::optional<FetchAnswer> parse_fetch_answer(std::string_view response) {
    auto values = parse_imap_values(response);
    if (!values || values->size() < 3 || (*values)[0].kind != ImapValue::Kind::Number ||
        !(*values)[1].is_atom("FETCH") || (*values)[2].kind != ImapValue::Kind::List)
        return std::nullopt;
    FetchAnswer out;
    FetchedHeader &h = out.header;
    auto &items = (*values)[2].items;
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        const ImapValue &name = items[i];
        ImapValue &value = items[i + 1];
        if (name.kind != ImapValue::Kind::Atom) continue;
        const std::string upper = ascii_upper(name.text);
        if (upper == "UID") {
            if (!h.uid) h.uid = as_u32(value);
        } else if (upper == "FLAGS") {
            if (value.kind != ImapValue::Kind::List) continue;
            for (ImapValue &flag : value.items)
                if (flag.kind == ImapValue::Kind::Atom) h.flags.push_back(std::move(flag.text));
        } else if (upper == "RFC822.SIZE") {
            if (!h.size) h.size = as_u32(value);
        } else if (upper == "INTERNALDATE") {
            if (!h.internal_date && value.kind == ImapValue::Kind::String) h.internal_date = std::move(value.text);
        } else if (upper == "BODY[HEADER]" || upper == "RFC822.HEADER") {
            if (!h.header && value.kind == ImapValue::Kind::String) h.header = std::move(value.text);
        } else if (upper == "BODY[]" || upper == "RFC822") {
            if (!out.body && value.kind == ImapValue::Kind::String) out.body = std::move(value.text);
        }
    }
    return out;
}

std::string uid_set(std::span<const int64_t> uids) {
    std::string set;
    set.reserve(uids.size() * 7);
    for (size_t i = 0; i < uids.size(); ++i) {
        if (i) set += ',';
        set += std::to_string(uids[i]);
    }
    return set;
}

asio::awaitable<Result<std::vector<ListedMailbox>>> imap_list_all(ImapSession &session) {
    CORVID_CO_TRY(ImapExchange ex, co_await session.command("LIST \"\" \"*\""));
    CORVID_CO_TRY_VOID(accepted(ex));
    std::vector<ListedMailbox> out;
    for (const ImapResponse &r : ex.untagged)
        if (auto m = parse_list_answer(r.raw)) out.push_back(std::move(*m));
    co_return out;
}

std::string headers_from_command(int64_t start, bool by_uid) {
    return fmt::format("{}FETCH {}:* {}", by_uid ? "UID " : "", start, kHeaderFetchItems);
}

std::string headers_between_command(int64_t first, int64_t last) {
    return fmt::format("FETCH {}:{} {}", first, last, kHeaderFetchItems);
}

Result<std::vector<FetchedHeader>> headers_of(ImapExchange &ex) {
    CORVID_TRY_VOID(accepted(ex));
    std::vector<FetchedHeader> out;
    for (FetchAnswer &a : fetch_answers(ex)) out.push_back(std::move(a.header));
    return out;
}

std::string flags_command(int64_t first, int64_t last) {
    return fmt::format("UID FETCH {}:{} {}", first, last, kFlagFetchItems);
}

Result<std::vector<std::pair<int64_t, MessageFlags>>> flags_of(ImapExchange &ex) {
    CORVID_TRY_VOID(accepted(ex));
    std::vector<std::pair<int64_t, MessageFlags>> out;
    out.reserve(ex.untagged.size());
    for (ImapResponse &r : ex.untagged) {
        read_flag_answer(r.raw, append_to(out));
        std::string().swap(r.raw);
    }
    return out;
}

void sort_sync_answers(std::vector<ImapResponse> untagged, ImapExchange &headers, ImapExchange &search,
                       ImapExchange &flags) {
    // The flag re-read's responses stay where they are, closed up over the
    // others taken out, and the list then changes hands whole.
    auto kept = untagged.begin();
    for (auto it = untagged.begin(); it != untagged.end(); ++it) {
        switch (route_of(*it)) {
        case Route::Search: search.untagged.push_back(std::move(*it)); break;
        case Route::Headers: headers.untagged.push_back(std::move(*it)); break;
        case Route::Flags:
            if (kept != it) *kept = std::move(*it);
            ++kept;
            break;
        }
    }
    untagged.erase(kept, untagged.end());
    if (flags.untagged.empty()) {
        flags.untagged = std::move(untagged);
    } else {
        flags.untagged.insert(flags.untagged.end(), std::make_move_iterator(untagged.begin()),
                              std::make_move_iterator(untagged.end()));
    }
}

FlagAnswers::FlagAnswers(size_t expected) {
    read_.reserve(expected);
    sink_ = append_to(read_);
}

bool FlagAnswers::take(std::string_view response) {
    // The common flag line is read without building a response at all
    // (one with a '.' may name a header item, see route_of, and is sorted).
    if (response.find('.') == std::string_view::npos) {
        if (auto quick = quick_uid_flags(response)) {
            sink_(quick->first, quick->second);
            return true;
        }
    }
    const ImapResponse r = parse_imap_response(response);
    if (route_of(r) != Route::Flags) return false;
    read_flag_answer(r.raw, sink_);
    return true;
}

Result<std::vector<std::pair<int64_t, MessageFlags>>> FlagAnswers::finish(ImapExchange &ex) {
    auto rest = flags_of(ex);
    if (!rest) return std::move(rest).take_error();
    std::vector<std::pair<int64_t, MessageFlags>> out = std::move(read_);
    out.insert(out.end(), rest->begin(), rest->end());
    return out;
}

Result<void> FlagAnswers::finish(std::span<const ImapResponse> tagged, ImapExchange &rest) {
    for (const ImapResponse &answer : tagged) CORVID_TRY_VOID(accepted(answer));
    for (ImapResponse &r : rest.untagged) {
        read_flag_answer(r.raw, sink_);
        std::string().swap(r.raw);
    }
    return {};
}

asio::awaitable<Result<std::vector<FetchedHeader>>> imap_fetch_headers_from(ImapSession &session, int64_t start,
                                                                            bool by_uid) {
    CORVID_CO_TRY(ImapExchange ex, co_await session.command(headers_from_command(start, by_uid)));
    co_return headers_of(ex);
}

asio::awaitable<Result<std::vector<std::pair<int64_t, std::string>>>> imap_fetch_bodies(
    ImapSession &session, std::span<const int64_t> uids) {
    CORVID_CO_TRY(ImapExchange ex, co_await session.command(fmt::format("UID FETCH {} {}", uid_set(uids), kBodyFetchItems)));
    CORVID_CO_TRY_VOID(accepted(ex));
    std::vector<std::pair<int64_t, std::string>> out;
    for (FetchAnswer &a : fetch_answers(ex))
        if (a.header.uid && a.body) out.emplace_back(*a.header.uid, std::move(*a.body));
    co_return out;
}

}  // namespace corvid
