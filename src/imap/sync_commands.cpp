// The commands of a sync pass and the reading of their answers.
#include "imap/sync_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/utf8.h"
#include "imap/commands.h"
#include "imap/values.h"

namespace corvid {

namespace {

bool starts_with_nocase(std::string_view text, std::string_view upper_prefix) {
    if (text.size() < upper_prefix.size()) return false;
    return ascii_upper(text.substr(0, upper_prefix.size())) == upper_prefix;
}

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

Result<void> accepted(const ImapExchange &ex) {
    const ImapAnswer answer = imap_answer(ex.tagged);
    if (answer.ok) return {};
    return fail(ErrorKind::protocol, answer.text);
}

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

std::vector<int64_t> search_uids(const std::vector<ImapResponse> &untagged) {
    std::vector<int64_t> uids;
    for (const ImapResponse &r : untagged) {
        if (r.kind != ImapResponse::Kind::Untagged || !r.status.empty()) continue;
        std::string_view rest = r.text;
        if (!starts_with_nocase(rest, "SEARCH") || (rest.size() > 6 && rest[6] != ' ')) continue;
        rest.remove_prefix(6);
        while (!rest.empty()) {
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            int64_t uid = 0;
            auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), uid);
            if (ec != std::errc() || end == rest.data()) break;
            if (uid > 0) uids.push_back(uid);
            rest.remove_prefix(static_cast<size_t>(end - rest.data()));
        }
    }
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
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

asio::awaitable<Result<std::vector<FetchedHeader>>> imap_fetch_headers(ImapSession &session, std::string_view set,
                                                                       bool by_uid) {
    CORVID_CO_TRY(ImapExchange ex,
                  co_await session.command(fmt::format("{}FETCH {} {}", by_uid ? "UID " : "", set, kHeaderFetchItems)));
    CORVID_CO_TRY_VOID(accepted(ex));
    std::vector<FetchedHeader> out;
    for (FetchAnswer &a : fetch_answers(ex)) out.push_back(std::move(a.header));
    co_return out;
}

asio::awaitable<Result<std::vector<int64_t>>> imap_uid_search_all(ImapSession &session) {
    CORVID_CO_TRY(ImapExchange ex, co_await session.command("UID SEARCH ALL"));
    CORVID_CO_TRY_VOID(accepted(ex));
    co_return search_uids(ex.untagged);
}

asio::awaitable<Result<std::vector<std::pair<int64_t, MessageFlags>>>> imap_fetch_flags(ImapSession &session,
                                                                                        int64_t first, int64_t last) {
    CORVID_CO_TRY(ImapExchange ex, co_await session.command(fmt::format("UID FETCH {}:{} {}", first, last, kFlagFetchItems)));
    CORVID_CO_TRY_VOID(accepted(ex));
    std::vector<std::pair<int64_t, MessageFlags>> out;
    for (FetchAnswer &a : fetch_answers(ex))
        if (a.header.uid) out.emplace_back(*a.header.uid, fetch_flags(a.header));
    co_return out;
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
