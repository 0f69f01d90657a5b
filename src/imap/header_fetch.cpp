// UID SEARCH and header FETCH: the command lines and the reading of their
// untagged answers.
#include "imap/header_fetch.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <limits>

#include "imap/commands.h"
#include "imap/values.h"

namespace corvid {

namespace {

// Sends UID SEARCH and header UID FETCH commands in the selected folder and turns the untagged
// responses into uids and header records. The tagged answer is checked first, so after a refusal
// no partial data is returned. Reading is kept apart from sending: the functions that take
// responses need no session and can serve commands sent elsewhere. Responses that do not fit are
// skipped rather than failing the whole answer, since a server may mix in others.
Result<void> accepted(const ImapResponse &tagged) {
    const ImapAnswer answer = imap_answer(tagged);
    if (answer.ok) return {};
    return fail(ErrorKind::protocol, answer.text);
}

// The range test must precede the cast: 4294967297 would otherwise turn into uid 1.
std::optional<uint32_t> as_uid(const ImapValue &value) {
    if (value.kind != ImapValue::Kind::Number || value.number == 0 ||
        value.number > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(value.number);
}

}  // namespace

std::vector<uint32_t> search_uids_of(std::span<const ImapResponse> untagged) {
    std::vector<uint32_t> uids;
    for (const auto &response : untagged) {
        auto values = parse_imap_values(response.raw);
        if (!values || values->empty() || !values->front().is_atom("SEARCH")) continue;
        // Starts at 1 to pass the word SEARCH itself. Uids of several SEARCH responses are joined
        // as they come, neither sorted nor freed of duplicates.
        for (size_t i = 1; i < values->size(); ++i)
            if (auto uid = as_uid((*values)[i])) uids.push_back(*uid);
    }
    return uids;
}

// A record comes back for any readable FETCH, even one holding only flags, so uid and header may
// be absent and the caller has to test them.
std::optional<FetchedHeader> fetched_header_of(const ImapResponse &response) {
    auto values = parse_imap_values(response.raw);
    // "* {seq} FETCH (name value ...)"
    if (!values || values->size() < 3 || (*values)[0].kind != ImapValue::Kind::Number ||
        !(*values)[1].is_atom("FETCH") || (*values)[2].kind != ImapValue::Kind::List)
        return std::nullopt;
    const auto &items = (*values)[2].items;
    FetchedHeader out;
    // Steps over name and value pairs; a last name without its value is ignored.
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        const ImapValue &name = items[i];
        const ImapValue &value = items[i + 1];
        if (name.kind != ImapValue::Kind::Atom) continue;
        if (name.is_atom("UID")) {
            // Repeated items differ: the first readable uid, the first date and the first header
            // stay, the last readable size wins, and flags add up.
            if (!out.uid) out.uid = as_uid(value);
        } else if (name.is_atom("FLAGS")) {
            if (value.kind != ImapValue::Kind::List) continue;
            for (const auto &flag : value.items)
                if (flag.kind == ImapValue::Kind::Atom) out.flags.push_back(flag.text);
        } else if (name.is_atom("RFC822.SIZE")) {
            if (value.kind == ImapValue::Kind::Number && value.number <= std::numeric_limits<uint32_t>::max())
                out.size = static_cast<uint32_t>(value.number);
        } else if (name.is_atom("INTERNALDATE")) {
            if (value.kind == ImapValue::Kind::String && !out.internal_date) out.internal_date = value.text;
        } else if (name.is_atom("BODY[HEADER]") || name.is_atom("RFC822.HEADER")) {
            if (out.header) continue;
            if (value.kind == ImapValue::Kind::String) out.header = value.text;
            else if (value.kind == ImapValue::Kind::Nil) out.header = std::string();
        }
    }
    return out;
}

Result<std::vector<uint32_t>> uids_found(const ImapExchange &ex) {
    CORVID_TRY_VOID(accepted(ex.tagged));
    return search_uids_of(ex.untagged);
}

asio::awaitable<Result<std::vector<uint32_t>>> imap_uid_search(ImapSession &session, std::string_view criterion) {
    CORVID_CO_TRY(ImapExchange ex, co_await session.command(fmt::format("UID SEARCH {}", criterion)));
    co_return uids_found(ex);
}

asio::awaitable<Result<std::vector<FetchedHeader>>> imap_fetch_headers(ImapSession &session,
                                                                        std::span<const uint32_t> uids) {
    std::vector<FetchedHeader> headers;
    // An empty uid set is not valid IMAP syntax, so the command is left out.
    if (uids.empty()) co_return headers;
    CORVID_CO_TRY(ImapExchange ex, co_await session.command(fmt::format("UID FETCH {} {}", fmt::join(uids, ","),
                                                                        kHeaderFetchItems)));
    CORVID_CO_TRY_VOID(accepted(ex.tagged));
    // The number of untagged responses is only an upper bound. Uids that no longer exist bring no
    // answer, so match records by uid and not by their place in the request.
    headers.reserve(ex.untagged.size());
    for (const auto &response : ex.untagged)
        if (auto header = fetched_header_of(response)) headers.push_back(std::move(*header));
    co_return headers;
}

}  // namespace corvid
