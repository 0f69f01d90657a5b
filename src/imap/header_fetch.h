// Searching a folder by UID and fetching message headers: the UID SEARCH and
// the header UID FETCH commands, and the pure reading of their untagged
// answers into UIDs and FetchedHeader records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "imap/fetched_header.h"
#include "imap/response.h"
#include "imap/session.h"

namespace corvid {

// The items a header fetch asks for; BODY.PEEK leaves \Seen as it is.
inline constexpr std::string_view kHeaderFetchItems = "(UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])";

// The UIDs of the untagged SEARCH responses among `untagged`, in the order
// sent. Numbers that are not valid UIDs (0, above 2^32-1) are left out.
std::vector<uint32_t> search_uids_of(std::span<const ImapResponse> untagged);

// The header items of one untagged FETCH response; none when the response is
// not a FETCH or does not read. Items it does not know are skipped.
std::optional<FetchedHeader> fetched_header_of(const ImapResponse &response);

// The UIDs of a UID SEARCH answer; a NO or BAD fails as below. For a caller
// that pipelines the command.
Result<std::vector<uint32_t>> uids_found(const ImapExchange &ex);

// "UID SEARCH {criterion}" in the selected folder: the UIDs found. A NO or
// BAD fails (protocol) with "no response: …" / "bad response: …"; the
// criterion is sent as it is and must be the caller's own text.
asio::awaitable<Result<std::vector<uint32_t>>> imap_uid_search(ImapSession &session, std::string_view criterion);

// "UID FETCH {uids joined by ","} {kHeaderFetchItems}" in the selected
// folder: every untagged FETCH answer that reads, in the order received.
// Nothing is sent for an empty list. A NO or BAD fails (protocol) as above.
asio::awaitable<Result<std::vector<FetchedHeader>>> imap_fetch_headers(ImapSession &session,
                                                                        std::span<const uint32_t> uids);

}  // namespace corvid
