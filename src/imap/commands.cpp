// Single IMAP commands and the commands of queued operations: the command
// lines, the reading of their answers, and the own sessions of create,
// rename and append.
#include "imap/commands.h"

#include <fmt/format.h>

#include <charconv>

#include "base/text.h"
#include "imap/values.h"

namespace corvid {

namespace {

// Builds IMAP command lines, runs them on a session and reads the replies into small result types.
// Command builders hand out nothing for a name that cannot be sent, so each caller fails before
// any traffic. Replies split in two: a failed exchange is the error of the Result, while a NO or
// BAD is an ImapAnswer with ok false, which as_result turns into an error where the caller needs
// success. Functions that take a session work in its currently selected folder or change it; those
// that take an Account connect, send and log out themselves.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        // Only the text is folded, so a prefix must be passed in upper case; a lower-case letter
        // in it would never match.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != prefix[i]) return false;
    }
    return true;
}

Error unsendable_name() {
    return Error{ErrorKind::invalid_input, "validate: a mailbox name with a line break cannot be sent"};
}

// "{verb} {mailbox}", or none when the name cannot be sent.
std::optional<ImapCommand> mailbox_command(std::string_view verb, std::string_view path) {
    ImapCommand c(verb);
    c.text(" ");
    // The path goes through string(), not text(), because only string() reports a name that cannot
    // be sent.
    if (!c.string(path)) return std::nullopt;
    return c;
}

// For callers that cannot go on after a refusal: the server's words survive as the error text, but
// the nonexistent mark is lost. Callers that need that mark have to look at the ImapAnswer itself.
Result<void> as_result(const ImapAnswer &answer) {
    if (answer.ok) return {};
    return fail(ErrorKind::protocol, answer.text);
}

// The number of a "[{name} n]" response code at the start of `text`.
std::optional<uint32_t> number_code(std::string_view text, std::string_view name) {
    // With "[UIDNEXT 4392] next" and the name UIDNEXT, the bracket goes first, then the name and
    // its blank (8 characters), and 4392 is read up to the "]".
    if (text.empty() || text.front() != '[') return std::nullopt;
    text.remove_prefix(1);
    if (!starts_with_nocase(text, name) || text.size() <= name.size() || text[name.size()] != ' ')
        return std::nullopt;
    text.remove_prefix(name.size() + 1);
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test comes before *end, since a text cut off after the digits would otherwise be
    // read past its end. A number above 2^32-1 sets ec and gives none instead of a wrapped value.
    if (ec != std::errc() || end == text.data() || end == text.data() + text.size() || *end != ']')
        return std::nullopt;
    return value;
}

// The number of a "[UIDVALIDITY n]" response code at the start of `text`.
std::optional<uint32_t> uidvalidity_code(std::string_view text) {
    // The constant holds the bracket and the blank, so one prefix test covers what number_code
    // checks in three steps.
    constexpr std::string_view kCode = "[UIDVALIDITY ";
    if (!starts_with_nocase(text, kCode)) return std::nullopt;
    text.remove_prefix(kCode.size());
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data() || end == text.data() + text.size() || *end != ']')
        return std::nullopt;
    return value;
}

// The number of a "n EXISTS" response's text.
std::optional<uint32_t> exists_count(std::string_view text) {
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    // The 7 is the length of " EXISTS" with its blank: "23 EXISTS" gives 23, while anything after
    // the word makes the text unreadable here.
    if (!starts_with_nocase(text, " EXISTS") || text.size() != 7) return std::nullopt;
    return value;
}

// The message data of one untagged FETCH answer: its BODY[] or RFC822 string.
std::optional<std::string> fetch_data(const ImapResponse &response) {
    // The values read as sequence number, FETCH, item list, so the list is at index 2.
    auto values = parse_imap_values(response.raw);
    if (!values || values->size() < 3 || !(*values)[1].is_atom("FETCH") ||
        (*values)[2].kind != ImapValue::Kind::List)
        return std::nullopt;
    const auto &items = (*values)[2].items;
    // Items alternate between name and value. Testing i + 1 drops a last name without a value and
    // also copes with an empty list, where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        const ImapValue &name = items[i];
        const ImapValue &value = items[i + 1];
        // A NIL body is not a String and is passed over, so it counts as no data, whereas an empty
        // string is returned as an empty message.
        if (name.kind != ImapValue::Kind::Atom || value.kind != ImapValue::Kind::String) continue;
        if (starts_with_nocase(name.text, "BODY[]") || name.is_atom("RFC822")) return value.text;
    }
    return std::nullopt;
}

// A flag list that goes out unchanged: parenthesized, one line, no literal.
bool sendable_flag_list(std::string_view flags) {
    // The size test must come first, because front() and back() are undefined on an empty view.
    // The shortest list that passes is "()".
    if (flags.size() < 2 || flags.front() != '(' || flags.back() != ')') return false;
    for (char c : flags)
        if (c == '\r' || c == '\n' || c == '\0' || c == '{' || static_cast<unsigned char>(c) > 127) return false;
    return true;
}

asio::awaitable<Result<ImapAnswer>> answer_of(ImapSession &session, const ImapCommand &command,
                                              std::optional<Millis> limit = std::nullopt) {
    // Two plain statements, not one conditional expression: g++ 12
    // destroys the temporaries of a co_await inside ?: twice.
    if (limit) {
        CORVID_CO_TRY(ImapExchange ex, co_await session.command(command, *limit));
        co_return imap_answer(ex.tagged);
    }
    CORVID_CO_TRY(ImapExchange ex, co_await session.command(command));
    co_return imap_answer(ex.tagged);
}

// Shared by COPY and MOVE: verb "UID COPY" and uid 42 give "UID COPY 42 {target}". A refusal comes
// back as an answer, not as an error, so the caller can tell a missing target from a broken
// connection.
asio::awaitable<Result<ImapAnswer>> uid_transfer(ImapSession &session, std::string_view verb, int64_t uid,
                                                 std::string_view target) {
    auto command = mailbox_command(fmt::format("{} {}", verb, uid), target);
    if (!command) co_return unsendable_name();
    co_return co_await answer_of(session, *command);
}

}  // namespace

ImapAnswer imap_answer(const ImapResponse &tagged) {
    ImapAnswer a;
    if (tagged.status == "OK") {
        a.ok = true;
        return a;
    }
    const bool bad = tagged.status == "BAD";
    a.text = fmt::format("{}: {}", bad ? "bad response" : "no response", tagged.text);
    // The code counts only with NO and only at the very start of the text; a BAD with the same
    // words leaves the mark false.
    a.nonexistent = tagged.status == "NO" && starts_with_nocase(tagged.text, "[NONEXISTENT]");
    return a;
}

Result<ImapCommand> select_command(std::string_view path, bool read_only) {
    auto command = mailbox_command(read_only ? "EXAMINE" : "SELECT", path);
    if (!command) return unsendable_name();
    return std::move(*command);
}

// The untagged data is gathered whatever the tagged answer was, so check answer.ok before relying
// on the numbers. When a value is sent more than once, the last one stays.
ImapSelection selection_of(const ImapExchange &ex) {
    ImapSelection s;
    s.answer = imap_answer(ex.tagged);
    for (const auto &u : ex.untagged) {
        if (u.status == "OK") {
            // One OK line is tried first as UIDVALIDITY and only then as UIDNEXT. OK lines with
            // other codes or plain text match neither and change nothing.
            if (auto v = uidvalidity_code(u.text)) s.uidvalidity = v;
            else if (auto n = number_code(u.text, "UIDNEXT")) s.uidnext = n;
        } else if (u.kind == ImapResponse::Kind::Untagged && u.status.empty()) {
            if (auto n = exists_count(u.text)) s.exists = *n;
        }
    }
    return s;
}

// A refused SELECT is still a successful Result, with answer.ok false; only an unsendable path or
// a failed exchange gives an error.
asio::awaitable<Result<ImapSelection>> imap_select(ImapSession &session, std::string_view path, bool read_only) {
    CORVID_CO_TRY(const ImapCommand command, select_command(path, read_only));
    CORVID_CO_TRY(ImapExchange ex, co_await session.command(command));
    co_return selection_of(ex);
}

asio::awaitable<Result<bool>> imap_mailbox_exists(ImapSession &session, std::string_view path) {
    auto command = mailbox_command("LIST \"\"", path);
    if (!command) co_return unsendable_name();
    CORVID_CO_TRY(ImapExchange ex, co_await session.command(*command));
    CORVID_CO_TRY_VOID(as_result(imap_answer(ex.tagged)));
    for (const auto &u : ex.untagged) {
        auto values = parse_imap_values(u.raw);
        // LIST (attributes) delimiter name
        if (!values || values->size() != 4 || !(*values)[0].is_atom("LIST") ||
            (*values)[1].kind != ImapValue::Kind::List)
            continue;
        const ImapValue &name = (*values)[3];
        // LIST treats "*" and "%" in the path as wildcards, so the server may name other mailboxes
        // too. Only an answer with exactly this name decides.
        if ((name.kind != ImapValue::Kind::String && name.kind != ImapValue::Kind::Atom) || name.text != path)
            continue;
        bool selectable = true;
        for (const auto &attr : (*values)[1].items)
            if (attr.is_atom("\\NONEXISTENT") || attr.is_atom("\\NOSELECT")) selectable = false;
        co_return selectable;
    }
    co_return false;
}

asio::awaitable<Result<std::optional<std::string>>> imap_fetch_body(ImapSession &session, std::string_view path,
                                                                     uint32_t uid) {
    // EXAMINE replaces the folder the session had selected, so a caller that was working in
    // another one must select it again afterwards.
    CORVID_CO_TRY(ImapSelection examined, co_await imap_select(session, path, true));
    CORVID_CO_TRY_VOID(as_result(examined.answer));
    CORVID_CO_TRY(ImapExchange ex, co_await session.command(fmt::format("UID FETCH {} (UID BODY.PEEK[])", uid)));
    CORVID_CO_TRY_VOID(as_result(imap_answer(ex.tagged)));
    // Servers may slip in FETCH answers that carry only flags; fetch_data gives none for those and
    // the search goes on.
    for (const auto &u : ex.untagged)
        if (auto data = fetch_data(u)) co_return std::optional<std::string>(std::move(*data));
    co_return std::optional<std::string>();
}

asio::awaitable<Result<void>> imap_create_folder(Account account, std::string path, std::optional<Millis> limit) {
    // Built before connecting, so an unsendable name costs no connection. Account and path are
    // held by value in the coroutine frame and outlive every suspension.
    auto create = mailbox_command("CREATE", path);
    if (!create) co_return unsendable_name();
    CORVID_CO_TRY(ImapSession session, co_await imap_connect(std::move(account)));
    // The limit applies to each command separately: with 10 seconds, CREATE and SUBSCRIBE together
    // may take up to 20, and connecting is not counted.
    CORVID_CO_TRY(ImapAnswer created, co_await answer_of(session, *create, limit));
    CORVID_CO_TRY_VOID(as_result(created));
    // A server without subscriptions still has the folder.
    (void)co_await answer_of(session, *mailbox_command("SUBSCRIBE", path), limit);
    co_await imap_logout(session);
    co_return Result<void>{};
}

asio::awaitable<Result<void>> imap_rename_folder(Account account, std::string old_path, std::string new_path) {
    auto rename = mailbox_command("RENAME", old_path);
    if (!rename) co_return unsendable_name();
    rename->text(" ");
    // Both names end up in one command, and each is checked on its own, so either can stop the
    // rename before a connection is opened.
    if (!rename->string(new_path)) co_return unsendable_name();
    CORVID_CO_TRY(ImapSession session, co_await imap_connect(std::move(account)));
    CORVID_CO_TRY(ImapAnswer renamed, co_await answer_of(session, *rename));
    CORVID_CO_TRY_VOID(as_result(renamed));
    co_await imap_logout(session);
    co_return Result<void>{};
}

asio::awaitable<Result<void>> imap_delete_folder(Account account, std::string path) {
    auto remove = mailbox_command("DELETE", path);
    if (!remove) co_return unsendable_name();
    CORVID_CO_TRY(ImapSession session, co_await imap_connect(std::move(account)));
    CORVID_CO_TRY(ImapAnswer removed, co_await answer_of(session, *remove));
    CORVID_CO_TRY_VOID(as_result(removed));
    co_await imap_logout(session);
    co_return Result<void>{};
}

asio::awaitable<Result<void>> imap_append(Account account, std::string path, std::optional<std::string> flags,
                                          std::string data, std::optional<Millis> limit) {
    auto append = mailbox_command("APPEND", path);
    if (!append) co_return unsendable_name();
    if (flags) {
        if (!sendable_flag_list(*flags))
            co_return fail(ErrorKind::invalid_input, "validate: the flag list cannot be sent");
        append->text(" ").text(*flags);
    }
    // The message has to come last: APPEND takes mailbox, then optional flags, then the literal.
    append->text(" ").literal(data);
    data.clear();
    CORVID_CO_TRY(ImapSession session, co_await imap_connect(std::move(account)));
    CORVID_CO_TRY(ImapAnswer appended, co_await answer_of(session, *append, limit));
    CORVID_CO_TRY_VOID(as_result(appended));
    co_await imap_logout(session);
    co_return Result<void>{};
}

asio::awaitable<Result<ImapAnswer>> imap_uid_store(ImapSession &session, int64_t uid, std::string_view operand) {
    // The temporary command lives until the co_await has finished, which answer_of relies on as it
    // takes the command by reference. The operand is put on the line as given.
    co_return co_await answer_of(session, ImapCommand(fmt::format("UID STORE {} {}", uid, operand)));
}

asio::awaitable<Result<ImapAnswer>> imap_uid_copy(ImapSession &session, int64_t uid, std::string_view target) {
    co_return co_await uid_transfer(session, "UID COPY", uid, target);
}

// MOVE takes the message out of the source folder itself, so no \Deleted flag or expunge is needed
// after it. There is no fallback to COPY here; a refusal is left to the caller.
asio::awaitable<Result<ImapAnswer>> imap_uid_move(ImapSession &session, int64_t uid, std::string_view target) {
    co_return co_await uid_transfer(session, "UID MOVE", uid, target);
}

asio::awaitable<void> imap_expunge(ImapSession &session, std::span<const int64_t> uids, bool has_uidplus) {
    // Without UIDPLUS the uids play no part, and EXPUNGE is sent even when the list is empty. With
    // it, an empty list sends nothing.
    if (!has_uidplus) {
        (void)co_await session.command("EXPUNGE");
        co_return;
    }
    // 2500 uids go out as three lines, starting at 0, 1000 and 2000, the last with 500. As start
    // stays below the size, no line is left without a uid.
    for (size_t start = 0; start < uids.size(); start += kMaxExpungeUids) {
        std::string line = "UID EXPUNGE ";
        const size_t end = std::min(uids.size(), start + kMaxExpungeUids);
        for (size_t i = start; i < end; ++i) {
            if (i > start) line += ',';
            line += std::to_string(uids[i]);
        }
        auto ex = co_await session.command(line);
        // Only a failed exchange ends the loop; a NO or BAD is not looked at, and the next group
        // is still sent.
        if (!ex) co_return;
    }
}

}  // namespace corvid
