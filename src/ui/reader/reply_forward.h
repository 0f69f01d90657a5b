// Reply, reply all and forward: the pure builder that turns the reader's open
// message into a new draft, and the App operation around it that copies a
// forward's attachments to its own private folder and opens the compose window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mime/message_view.h"
#include "store/accounts.h"
#include "store/drafts.h"

namespace corvid {

struct App;

enum class ReplyKind : uint8_t { Reply, ReplyAll, Forward };

// The account a reply or forward is sent from: the message's own account
// unless it is the local one (or gone), else the first sending account;
// none without any sending account.
std::optional<Account> reply_account(const MessageView &view, const std::vector<Account> &accounts);

// "Re: " before the subject unless its lower-cased text begins with "re:".
std::string reply_subject(std::string_view subject);
// "Fw: " before the subject unless its lower-cased text begins with "fw".
std::string forward_subject(std::string_view subject);
// Every line of the text with "> " before it, joined by line feeds: a
// carriage return before a line feed is dropped, a final line feed gives no
// extra line and an empty text gives nothing.
std::string quote_text(std::string_view text);

// The draft of a reply, reply all or forward of `view` (without a forward's
// attachments): `signature_for` gives the chosen account's signature (empty:
// none), `date_text` is the message's date as shown.
Draft build_reply_draft(const MessageView &view, ReplyKind kind, const std::vector<Account> &accounts,
                        const std::function<std::string(int64_t)> &signature_for, std::string_view date_text);

// Writes the attachments of a forward, taken from the raw message, into the
// private folder `root`/"fw-{id}" (each under its safe name, a repeated name
// numbered "name (1).ext" onwards); the paths written, in attachment order.
// An attachment that cannot be extracted or written is left out.
std::vector<std::string> write_forward_attachments(const MessageView &view, std::string_view raw,
                                                   const std::filesystem::path &root);

// Reply (neither flag), reply all or forward (`forward` wins) of the message
// open in the reader, in a new compose window; nothing while no message is open.
void open_reply_or_forward(App &app, bool reply_all, bool forward);

}  // namespace corvid
