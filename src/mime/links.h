// The links of a message, the summary of the receiving server's
// authentication verdicts, and the warnings that help the user judge whether
// a message can be trusted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mime/gmime_seam.h"

namespace corvid {

struct MessageLink {
    std::string text;  // visible link text (at most 80 characters); empty for a plain-text address
    std::string url;   // the target exactly as written
};

// At most this many links are gathered from each of the HTML and the text
// scans before they stop (so a view holds at most kMaxLinks + 2).
inline constexpr size_t kMaxLinks = 300;

// Every top-level header value with this name (ASCII case ignored), in
// order, as UTF-8 with CR, LF and tab each replaced by a blank.
std::vector<std::string> header_values_named(const MimeMessage &message, std::string_view name);
// The lower-cased domain of an address (the text after the last "@").
std::string address_domain(std::string_view address);
// The lower-cased host of a URL (or of a text that looks like one).
std::string url_host(std::string_view url);

// At most this many anchors beyond the listed links have their text checked
// by the link warnings, so a message of thousands of anchors stays cheap.
inline constexpr size_t kMaxCheckedAnchors = 1000;

// The links of a message and the anchors the link warnings check.
struct LinkScan {
    // The anchors of the HTML (when has_html) and then the web addresses of
    // the plain text, each target listed once with the text of its first anchor.
    std::vector<MessageLink> links;
    // Every anchor's text and target in document order, each pair once: a
    // target written again under another text is checked under that text too.
    std::vector<MessageLink> anchors;
};
LinkScan scan_links(std::string_view html, bool has_html, std::string_view text);
// The links alone (scan_links(...).links).
std::vector<MessageLink> collect_links(std::string_view html, bool has_html, std::string_view text);
// "SPF=pass  DKIM=pass  DMARC=fail" from the topmost Authentication-Results
// header; appends one warning per failed check.
std::string summarize_authentication(const MimeMessage &message, std::vector<std::string> &warnings);
// Appends the display-name, Reply-To and link warnings (one per anchor of
// `anchors` whose text shows another site than its target).
void collect_warnings(const MimeMessage &message, std::string_view from_addr, std::string_view reply_to,
                      const std::vector<MessageLink> &anchors, std::vector<std::string> &warnings);

}  // namespace corvid
