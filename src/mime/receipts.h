// Read-receipt requests, and one-sentence summaries of the read receipts
// (message disposition notifications) and delivery reports (delivery status
// notifications) that the user received.
#pragma once

#include <string>
#include <string_view>

#include "mime/gmime_seam.h"

namespace corvid {

// The address part of a report field value such as Final-Recipient
// ("rfc822; <r@x>" -> "r@x"): the text after the last ";", trimmed, with
// leading and trailing angle brackets removed.
std::string dsn_field_value(std::string_view value);

// The raw value of the last Disposition-Notification-To header, trimmed;
// empty without one.
std::string read_receipt_request(const MimeMessage &message);

struct ReportSummary {
    std::string report;  // the sentence; empty when the message holds no report
    bool read = false;   // a receipt saying the message was displayed
};

// Scans every part for report fields and for the subject of the reported
// message, and words the result in the current language.
ReportSummary summarize_report(const MimeMessage &message);

}  // namespace corvid
