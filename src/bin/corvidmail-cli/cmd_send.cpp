// The send command: a message written from command-line options, built as
// the compose window builds it and put in the outbox; with --queue it is left
// due for the window's sender, otherwise this program sends it at once under
// the data folder's sending lock, with the row claimed in its own name, so
// that the window never sends it too and an interrupted send ends in "error".
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "base/text.h"
#include "base/time.h"
#include "base/utf8.h"
#include "bin/corvidmail-cli/commands.h"
#include "bin/corvidmail-cli/message_body.h"
#include "bin/corvidmail-cli/signal.h"
#include "engine/outbox_sender.h"
#include "engine/sent_copy.h"
#include "mime/message_view.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/process_owner.h"
#include "outgoing/address.h"
#include "outgoing/build_message.h"
#include "outgoing/template.h"
#include "store/accounts.h"
#include "store/contacts.h"
#include "store/drafts.h"
#include "store/messages.h"
#include "store/outbox.h"

namespace corvid::cli {
namespace {

// A row this program sends itself is due only this far ahead, so that a
// window running meanwhile never takes it as due.
constexpr int64_t kOwnSendDelay = 31'536'000;
// How long the command waits for the window's sender to finish its round.
constexpr auto kLockWait = std::chrono::seconds(300);

std::string no_account_text() { return "няма такъв акаунт за изпращане (--from ID или имейл)"; }

// Every backslash + "n" becomes a line break, left to right without overlap.
std::string unescape_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string join(const std::vector<std::string> &values) {
    std::string out;
    for (const auto &v : values) {
        if (!out.empty()) out += ", ";
        out += v;
    }
    return out;
}

// The first non-local account, or the first one whose id (in decimal) or
// address (A-Z in any case) is `from`.
const Account *find_send_account(const std::vector<Account> &accounts, const std::optional<std::string> &from) {
    for (const auto &a : accounts) {
        if (a.kind == AccountKind::Local) continue;
        if (!from || std::to_string(a.id) == *from || iequals_ascii(a.email, *from)) return &a;
    }
    return nullptr;
}

// The sending lock, waited for while the window's sender has it.
asio::awaitable<Result<FileLock>> take_sending_lock(const std::filesystem::path &data_dir) {
    const auto until = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        CORVID_CO_TRY(std::optional<FileLock> lock, FileLock::try_take(data_dir / kSendingLockName));
        if (lock) co_return std::move(*lock);
        if (std::chrono::steady_clock::now() >= until)
            co_return fail(ErrorKind::timeout, "друга програма изпраща писма в момента; опитайте пак");
        co_await sleep_for(Millis(200));
    }
}

}  // namespace

asio::awaitable<Result<void>> cmd_send(CommandEnv &env) {
    const auto &opts = env.args.options;
    Db &store = env.ctx.db();

    std::vector<Account> accounts;
    {
        DbLock db = store.lock();
        accounts = list_accounts(db, false);
    }
    const Account *chosen = find_send_account(accounts, option_value(opts, "--from"));
    if (!chosen) co_return fail(ErrorKind::not_found, no_account_text());
    std::optional<Account> account;
    {
        DbLock db = store.lock();
        account = load_account(db, chosen->id);
    }
    if (!account) co_return fail(ErrorKind::not_found, no_account_text());

    Draft draft;
    draft.account_id = account->id;
    if (auto body = option_value(opts, "--body")) {
        draft.body = unescape_newlines(*body);
    } else if (auto file = option_value(opts, "--body-file")) {
        auto text = read_whole_file(*file);
        if (!text) co_return fail(ErrorKind::io, text.error());
        if (!is_valid_utf8(*text)) co_return fail(ErrorKind::invalid_input, fmt::format("{}: файлът не е текст в UTF-8", *file));
        draft.body = std::move(*text);
    } else {
        co_return fail(ErrorKind::invalid_input, "--body или --body-file");
    }
    draft.to = join(option_values(opts, "--to"));
    draft.cc = join(option_values(opts, "--cc"));
    draft.bcc = join(option_values(opts, "--bcc"));
    draft.subject = option_value(opts, "--subject").value_or("");
    for (const auto &path : option_values(opts, "--attach")) {
        std::error_code ec;
        const auto full = std::filesystem::absolute(path, ec);
        draft.attachments.push_back(ec ? path : full.string());
    }
    draft.read_receipt = env.ctx.shared->settings->get().always_read_receipt || has_option(opts, "--receipt");
    if (!account->signature.empty() && html_template().find("<!--signature-->") == std::string::npos)
        draft.body += "\n\n-- \n" + account->signature;

    // The replied-to message comes from the store, else from its server. A
    // reply whose original cannot be had is not sent: without its headers it
    // would reach the other side as a new conversation.
    if (auto reply_to = number_option(opts, "--reply-to-id")) {
        auto raw = co_await cli_fetch_body(env.ctx.shared, *reply_to);
        if (!raw)
            co_return fail(raw.kind(),
                           fmt::format("писмото за --reply-to-id {} не може да се вземе: {}", *reply_to, raw.error()));
        const MessageView view = parse_message_view(*raw, *reply_to, 0, 0);
        if (!view.message_id.empty()) {
            draft.in_reply_to = "<" + view.message_id + ">";
            draft.references = std::string(trim_unicode(fmt::format("{} <{}>", view.references, view.message_id)));
        }
    }

    const auto invalid = invalid_addresses(fmt::format("{},{},{}", draft.to, draft.cc, draft.bcc));
    if (!invalid.empty()) co_return fail(ErrorKind::invalid_input, "невалидни адреси: " + join(invalid));
    CORVID_CO_TRY(OutgoingMessage message, build_message(*account, draft));
    std::string env_to;
    for (const auto &to : message.env_to) {
        if (!env_to.empty()) env_to += ',';
        env_to += to;
    }
    const bool queue_only = has_option(opts, "--queue");

    // Sending here: the lock first, so that no row waits in the outbox
    // while the window's sender finishes its round.
    std::optional<FileLock> lock;
    if (!queue_only) {
        CORVID_CO_TRY(FileLock taken, co_await take_sending_lock(env.ctx.data_dir));
        lock = std::move(taken);
    }
    const int64_t now = now_unix();
    std::optional<int64_t> id;
    {
        DbLock db = store.lock();
        id = enqueue_outbox(db, account->id, message.raw, message.env_from, env_to, draft.subject,
                            queue_only ? now : now + kOwnSendDelay, write_draft_json(draft));
    }
    if (!id)
        co_return fail(ErrorKind::store, "съобщението не може да се запише в изходящата кутия");
    if (queue_only) {
        signal_refresh(env.ctx.data_dir);
        env.out.queued(*id);
        co_return ok();
    }

    // Claimed in this program's name: should it be stopped mid-way, the
    // row stays "sending" until a sender finds this program gone and moves
    // it to "error"; it is never sent again unseen.
    const std::string owner = process_owner_id();
    {
        DbLock db = store.lock();
        (void)fail_interrupted_outbox(db, [&](std::string_view o) { return o != owner && !process_owner_alive(o); });
        if (!claim_outbox_item(db, *id, owner))
            co_return fail(ErrorKind::store, "съобщението не може да се запише в изходящата кутия");
    }
    OutboxJob job{*id, account->id, std::move(message.raw), message.env_from, env_to, 0};
    const OutboxDelivery delivery = co_await deliver_outbox_job(*account, job);
    if (!delivery.sent) {
        DbLock db = store.lock();
        set_outbox_state(db, *id, "error", delivery.text, std::nullopt);
        co_return fail(ErrorKind::other, delivery.text);
    }
    const std::string note = delivery.refused.empty() ? std::string() : refused_recipients_text(delivery.refused);
    {
        DbLock db = store.lock();
        set_outbox_state(db, *id, "sent", note, std::nullopt);
    }
    std::vector<std::string> copy_errors = co_await copy_sent_to_server(env.ctx.shared, *account);
    lock.reset();
    if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
    if (!copy_errors.empty()) std::fprintf(stderr, "%s\n", shown_error(copy_errors.front()).c_str());
    {
        DbLock db = store.lock();
        for (const Mailbox &m : parse_mailbox_list(fmt::format("{},{},{}", draft.to, draft.cc, draft.bcc)))
            (void)note_contact_use(db, m.address, m.name, 3);
    }
    signal_refresh(env.ctx.data_dir);
    if (env.args.json) {
        env.out.value(Json{{"ok", true}, {"sent", true}, {"subject", draft.subject}, {"to", message.env_to}});
    } else {
        env.out.result_text(tr("Изпратено.", "Sent."));
    }
    co_return ok();
}

}  // namespace corvid::cli
