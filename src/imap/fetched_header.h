// One message's answer to a header FETCH (UID, flags, size, internal date and
// the raw header block) and what the store keeps of it: the three flags, the
// internal date as Unix time, and the message summary completed from them.
// Pure functions: no store, no network, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mime/header_summary.h"
#include "store/messages.h"

namespace corvid {

// The items of one FETCH answer that storing a header needs.
struct FetchedHeader {
    std::optional<uint32_t> uid;
    // Every flag of the answer's FLAGS items, as the server wrote them.
    std::vector<std::string> flags;
    std::optional<uint32_t> size;  // RFC822.SIZE
    // The first INTERNALDATE item, as sent ("17-Jul-1996 02:44:25 -0700").
    std::optional<std::string> internal_date;
    // BODY[HEADER] or RFC822.HEADER, whichever came first.
    std::optional<std::string> header;
};

// The three flags the store keeps.
struct MessageFlags {
    bool seen = false;
    bool flagged = false;
    bool answered = false;

    bool operator==(const MessageFlags &) const = default;
};

// \Seen, \Flagged and \Answered among the answer's flags (letter case
// ignored, as for every IMAP flag); other flags are ignored.
MessageFlags fetch_flags(const FetchedHeader &answer);

// An INTERNALDATE ("%d-%b-%Y %H:%M:%S %z", the day possibly padded with a
// blank) as Unix seconds (UTC); none when it does not read.
std::optional<int64_t> parse_internal_date(std::string_view text);

// True when the header block names a multipart/mixed or multipart/report
// body (any letter case): the message carries attachments or is a report.
bool header_shows_attachments(std::string_view header);

// The stored summary of an answer whose header block was read into
// `summary`: uid, size (0 when absent), the flags, the header's date or else
// the internal date (0 when neither reads), and the attachment mark from the
// header block in place of the summary's own.
MessageSummary complete_fetched_summary(const FetchedHeader &answer, const HeaderSummary &summary);

}  // namespace corvid
