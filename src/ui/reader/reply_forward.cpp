// The reply and forward builder and the App operation that opens its draft.
#include "ui/reader/reply_forward.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/text.h"
#include "base/utf8.h"
#include "mime/extract_attachment.h"
#include "mime/text_utils.h"
#include "outgoing/address.h"
#include "platform/safe_files.h"
#include "ui/app/app.h"
#include "ui/kit/date_text.h"

namespace corvid {

namespace {

// Turns the message open in the reader into a new draft. The sending account is chosen first,
// because the draft's account id and its signature both hang on it; the subject, the recipients
// and the quoted text then follow from the kind of reply. A forward's attachments are written out
// as files before the draft goes to its compose window, and the draft holds only their paths. A
// signature stands above the quoted or forwarded text, after a "-- " line; an empty one leaves out
// that line too.
std::string signature_block(std::string_view signature) {
    if (signature.empty()) return {};
    return "\n\n-- \n" + std::string(signature);
}

}  // namespace

std::optional<Account> reply_account(const MessageView &view, const std::vector<Account> &accounts) {
    // A match on the id is not enough: a message of the local account falls through to the first
    // sending account.
    for (const Account &a : accounts)
        if (a.id == view.account_id && a.kind != AccountKind::Local) return a;
    const std::vector<Account> senders = sending_accounts(accounts);
    if (senders.empty()) return std::nullopt;
    return senders.front();
}

std::string reply_subject(std::string_view subject) {
    // Lower-casing serves the test only, so "RE: Lunch" comes back with its own capitals.
    if (ascii_lower(subject).starts_with("re:")) return std::string(subject);
    return "Re: " + std::string(subject);
}

std::string forward_subject(std::string_view subject) {
    // Tested without the colon, so that "Fw:" and "Fwd:" both count as already marked.
    if (ascii_lower(subject).starts_with("fw")) return std::string(subject);
    return "Fw: " + std::string(subject);
}

// Works on views into `text` and copies each line once. For example "a\r\n\nb" gives "> a", "> "
// and "> b": the empty line in the middle keeps its mark.
std::string quote_text(std::string_view text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Only a carriage return that belongs to a line break goes; one that ends the text without
        // a line feed is kept.
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        if (!out.empty() || start > 0) out += '\n';
        out += "> ";
        out += line;
        // After a last line without a line feed this is one past the size, which ends the loop.
        start = end + 1;
    }
    return out;
}

Draft build_reply_draft(const MessageView &view, ReplyKind kind, const std::vector<Account> &accounts,
                        const std::function<std::string(int64_t)> &signature_for, std::string_view date_text) {
    Draft d;
    const std::optional<Account> from = reply_account(view, accounts);
    // 0 stands for no account; the draft is still built, without a signature.
    d.account_id = from ? from->id : 0;
    // Calling an empty std::function throws, so `signature_for` is tested as well as the account.
    const std::string signature = signature_block(from && signature_for ? signature_for(from->id) : std::string());

    if (kind == ReplyKind::Forward) {
        d.subject = forward_subject(view.subject);
        // The message's own text is passed as arguments, never as the format string, so braces in
        // it stay plain characters. The early return leaves the recipients and the threading
        // fields unset.
        d.body = fmt::format("{}\n\n---------- {} ----------\n{} {}\n{} {}\n{} {}\n{} {}\n\n{}", signature,
                             tr("Препратено писмо", "Forwarded message"), tr("От:", "From:"), view.from,
                             tr("Дата:", "Date:"), date_text, tr("Тема:", "Subject:"), view.subject,
                             tr("До:", "To:"), view.to, view.text);
        return d;
    }

    d.subject = reply_subject(view.subject);
    d.to = view.reply_to.empty() ? view.from_addr : view.reply_to;
    // `d.to` must be filled by now, since the Cc list is worked out from it and from the account's
    // own address.
    if (kind == ReplyKind::ReplyAll)
        d.cc = reply_all_cc(view.to_mailboxes, view.cc_mailboxes, from ? from->email : std::string(), d.to);
    d.body = fmt::format("{}\n\n{} {}, {} {}:\n{}", signature, tr("На", "On"), date_text, view.from,
                         tr("написа", "wrote"), quote_text(view.text));
    if (!view.message_id.empty()) {
        // The view holds the id without angle brackets, so both fields add them.
        d.in_reply_to = "<" + view.message_id + ">";
        // The trim matters when there are no earlier references: the joined text would otherwise
        // begin with the space. With "<a@x>" before and "b@x" as the id, the result is "<a@x>
        // <b@x>".
        d.references = std::string(trim_ascii(view.references + " <" + view.message_id + ">"));
    }
    return d;
}

std::vector<std::string> write_forward_attachments(const MessageView &view, std::string_view raw,
                                                   const std::filesystem::path &root) {
    std::vector<std::string> paths;
    std::set<std::string> names;
    // The folder follows from the message id, so forwarding one message twice names the same
    // folder.
    const std::string folder = fmt::format("fw-{}", view.id);
    for (const AttachmentInfo &info : view.attachments) {
        auto attachment = extract_attachment(raw, info.index);
        if (!attachment) continue;
        // Two attachments of one name both stay: the later is numbered.
        const std::string safe = fit_file_name(safe_file_name(attachment->first), kMaxFileNameBytes - 7);
        // Each try numbers `safe` afresh, not the previous try: a third "a.txt" finds "a.txt" and
        // "a (1).txt" taken and becomes "a (2).txt".
        std::string name = safe;
        for (int n = 1; names.contains(name) && n <= kMaxNumberedName; ++n) name = numbered_name(safe, n);
        auto written = write_private_file(root, folder, name, attachment->second);
        if (!written) continue;
        // Recorded only after a successful write, so a failed one does not use up its name.
        names.insert(name);
        paths.push_back(written->string());
    }
    return paths;
}

void open_reply_or_forward(App &app, bool reply_all, bool forward) {
    if (!app.reader_view) return;
    const MessageView &view = *app.reader_view;
    const ReplyKind kind = forward ? ReplyKind::Forward : reply_all ? ReplyKind::ReplyAll : ReplyKind::Reply;
    Draft draft = build_reply_draft(
        view, kind, app.sidebar_accounts, [&](int64_t id) { return app.signature_for(id); },
        format_date_time(view.date));
    // When the raw message cannot be loaded, the draft still opens, without attachments.
    if (kind == ReplyKind::Forward && !view.attachments.empty()) {
        // The copy is taken under the store lock, which is released before
        // anything is extracted or written.
        if (const std::optional<std::string> raw = app.engine->load_body(view.id))
            draft.attachments = write_forward_attachments(view, *raw, browser_files_root());
    }
    app.push_compose_window(std::move(draft));
}

}  // namespace corvid
