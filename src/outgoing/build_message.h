// Building the outgoing MIME message of a draft, and the content type of a
// file to attach.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/accounts.h"
#include "store/drafts.h"

namespace corvid {

// The product name written into the User-Agent header.
inline constexpr std::string_view kUserAgent = "Corvid Mail Rivorovorori 0.4.15";

// A message ready for SMTP.
struct OutgoingMessage {
    std::string raw;                  // the RFC 5322 message, CR LF line ends
    std::string env_from;             // envelope sender (the account's address)
    std::vector<std::string> env_to;  // To, then Cc, then Bcc addresses
};

// Builds the message of `draft` sent from `account`: headers, the plain and
// HTML alternatives (from the current HTML template) and the attached files.
// Bcc addresses travel only in the envelope. Errors are texts for the user:
// the account address, an unreadable recipient (naming it), no recipient, an
// unreadable file (naming its path).
Result<OutgoingMessage> build_message(const Account &account, const Draft &draft);

// The content type of a file by its extension (application/octet-stream when
// unknown).
std::string mime_type_for_file(std::string_view file_name);

// Folds a header line ("Name: value", without line end) at blanks so that
// lines stay within 78 characters where a blank allows it; the result ends
// with CR LF. Control characters in the value must be gone beforehand.
std::string fold_header(std::string_view name, std::string_view value);

}  // namespace corvid
