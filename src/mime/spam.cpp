// The spam verdict test on header text and subject.
#include "mime/spam.h"

#include <string>

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "mime/text_utils.h"

namespace corvid {

// Lower-cases the header text and looks for known verdict lines, then tests whether the subject,
// past its leading white space, starts with a known tag.
bool looks_like_spam(std::string_view headers, std::string_view subject) {
    // Lower case to match the folded text. The line feed ties a match to the start of a line, and
    // the open end lets "X-Spam-Status: Yes, score=7" match too.
    static constexpr std::string_view kVerdictLines[] = {
        "\nx-spam-flag: yes",        "\nx-spam-status: yes",      "\nx-spam: yes",
        "\nx-spam-verdict: spam",    "\nx-bitdefender-spam: yes", "\nx-ms-exchange-organization-scl: 9",
    };
    const std::string h = unicode_lower(headers);
    for (std::string_view line : kVerdictLines)
        if (h.find(line) != std::string::npos) return true;

    std::string_view s = subject;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t next = pos;
        if (!is_unicode_space(utf8_next(s, next))) break;
        pos = next;
    }
    const std::string lower = unicode_lower(s.substr(pos));
    static constexpr std::string_view kSubjectTags[] = {"[spam]", "***spam***", "{spam}", "[***spam***]"};
    for (std::string_view tag : kSubjectTags)
        if (lower.starts_with(tag)) return true;
    return false;
}

}  // namespace corvid
