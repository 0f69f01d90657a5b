// Read-receipt requests and receipt and delivery-report summaries.
#include "mime/receipts.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "base/text.h"
#include "base/unicode_case.h"
#include "base/utf8.h"
#include "mime/text_utils.h"

namespace corvid {
namespace {

// Turns the parts of a received report message into one sentence for the reader. summarize_report
// first walks the parts, filling a shared list of name and value pairs and finding the subject of
// the reported message, and then words the result by the kind of report it met. The field names
// are lower-cased when they are collected, so the later lookups compare with lower-case literals.
// Addresses pass through dsn_field_value before they enter a sentence. A message without a report
// part gives an empty summary.
enum class ReportKind { None, Disposition, Delivery };

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty, since an empty text is found at every position.
void replace_all(std::string &s, std::string_view from, std::string_view to) {
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// Appends the "name: value" lines of a report body; continuation lines and
// lines without a colon are skipped.
void collect_fields(std::string_view body, std::vector<std::pair<std::string, std::string>> &fields) {
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = body.substr(start, end - start);
        // After a last line without a line feed this is one past the size, which ends the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == ' ' || line[0] == '\t') continue;
        // The first colon splits the line, so colons inside the value stay in it.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // "Final-Recipient: rfc822; R@x" is stored as "final-recipient" and "rfc822; R@x": the
        // name loses its case, the value keeps it.
        fields.emplace_back(unicode_lower(trim_unicode(line.substr(0, colon))),
                            std::string(trim_unicode(line.substr(colon + 1))));
    }
}

// Expects the action in lower case. A word not listed here, "failed" among them, is worded as not
// delivered.
std::string outcome_words(std::string_view action) {
    if (action == "relayed" || action == "delivered" || action == "expanded")
        return tr("доставено до", "delivered to");
    if (action == "delayed") return tr("забавено за", "delayed for");
    return tr("НЕ е доставено до", "NOT delivered to");
}

}  // namespace

std::string dsn_field_value(std::string_view value) {
    const size_t semi = value.rfind(';');
    if (semi != std::string_view::npos) value.remove_prefix(semi + 1);
    // Trimming comes first because a blank in front would stop the bracket loops: "rfc822; <r@x>"
    // becomes " <r@x>", then "<r@x>", then "r@x".
    value = trim_unicode(value);
    while (!value.empty() && (value.front() == '<' || value.front() == '>')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '<' || value.back() == '>')) value.remove_suffix(1);
    return std::string(value);
}

std::string read_receipt_request(const MimeMessage &message) {
    const auto values = message.raw_headers("Disposition-Notification-To");
    if (values.empty()) return {};
    return std::string(trim_unicode(sanitize_utf8(values.back())));
}

ReportSummary summarize_report(const MimeMessage &message) {
    ReportKind kind = ReportKind::None;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string subject;
    for (size_t i = 0; i < message.parts().size(); ++i) {
        const MimePart &part = message.parts()[i];
        // A part without a content type can't be matched against the report types.
        if (part.type.empty()) continue;
        const std::string t = ascii_lower(part.type) + "/" + ascii_lower(part.subtype);
        if (t == "message/rfc822" || t == "message/global" || t == "text/rfc822-headers" ||
            t == "message/global-headers") {
            // The first non-empty subject wins; an empty one leaves the search open for a later
            // part.
            if (!subject.empty()) continue;
            // A part that was parsed as a message is asked for its subject by index. Otherwise its
            // content is read as header text, with an empty line added so that the header block
            // ends even when the part holds nothing but headers.
            std::optional<std::string> candidate;
            if (part.embedded_message)
                candidate = message.embedded_subject(i);
            else
                candidate = subject_of_bytes(message.part_content(i) + "\r\n\r\n");
            if (candidate) subject = std::move(*candidate);
        } else if (t == "message/delivery-status" || t == "message/global-delivery-status" ||
                   t == "message/disposition-notification" ||
                   t == "message/global-disposition-notification") {
            // With several report parts the last one decides the kind, while the fields of all of
            // them gather in one list.
            kind = t.find("disposition") != std::string::npos ? ReportKind::Disposition
                                                                : ReportKind::Delivery;
            // For an expanded part the content is the attached message as written.
            collect_fields(sanitize_utf8(message.part_content(i)), fields);
        }
    }

    ReportSummary out;
    if (kind == ReportKind::None) return out;
    // The blank in front belongs to this text, so a sentence without a subject has no double
    // space.
    const std::string s = subject.empty() ? std::string() : fmt::format(" \u201E{}\u201C", subject);
    // The earliest field of a name counts when a receipt repeats it.
    auto first_field = [&](std::string_view name) -> std::optional<std::string> {
        for (const auto &[n, v] : fields)
            if (n == name) return v;
        return std::nullopt;
    };

    if (kind == ReportKind::Disposition) {
        const auto recipient = first_field("final-recipient");
        const std::string who = recipient ? dsn_field_value(*recipient) : std::string();
        // The value carries more than the outcome, as in "manual-action/MDN-sent-manually;
        // displayed", so the tests below search inside it. A missing field gives an empty text and
        // the neutral sentence.
        const std::string d = unicode_lower(first_field("disposition").value_or(""));
        std::string sentence;
        if (d.find("displayed") != std::string::npos)
            sentence = tr("Писмото{s} е прочетено от {w}.", "The message{s} was read by {w}.");
        else if (d.find("deleted") != std::string::npos)
            sentence = tr("Писмото{s} е изтрито от {w}, без да бъде прочетено.",
                          "The message{s} was deleted by {w} without being read.");
        else
            sentence = tr("Получено потвърждение за писмото{s} от {w}.",
                          "Receipt for the message{s} from {w}.");
        replace_all(sentence, "{s}", s);
        replace_all(sentence, "{w}", who.empty() ? std::string("?") : who);
        out.report = std::move(sentence);
        out.read = d.find("displayed") != std::string::npos;
        return out;
    }

    std::string recipient;
    std::string phrases;
    // Field order matters here: a recipient applies to the actions after it until the next
    // recipient. The fields a@x, failed, b@x, delivered give "NOT delivered to a@x, delivered to
    // b@x"; an action before the first recipient gets "?".
    for (const auto &[name, value] : fields) {
        if (name == "final-recipient") {
            recipient = dsn_field_value(value);
        } else if (name == "action") {
            if (!phrases.empty()) phrases += ", ";
            phrases += fmt::format("{} {}", outcome_words(unicode_lower(value)),
                                   recipient.empty() ? std::string("?") : recipient);
        }
    }
    // Without an action field there is no outcome to tell, so the sentence only names the report.
    if (!phrases.empty())
        out.report = fmt::format("{}{}: {}.", tr("Писмото", "The message"), s, phrases);
    else
        out.report = fmt::format("{}{}.", tr("Отчет за доставка на писмото", "Delivery report for the message"), s);
    return out;
}

}  // namespace corvid
