// POP3 connect, login, commands and multi-line answers.
#include "pop3/session.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/text.h"
#include "base/utf8.h"
#include "net/connect.h"
#include "pop3/response.h"

namespace corvid {

namespace {

// Strips every trailing CR and LF, however many, so that a server's reply can stand inside a
// one-line error text.
std::string without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return std::string(line);
}

}  // namespace

std::string pop3_command_for_display(std::string_view command) {
    // The match is on upper case, which is how pop3_connect writes the command. Whatever follows
    // the prefix is hidden, its length included.
    if (command.size() >= 4 && command.starts_with("PASS")) return "PASS ***";
    return std::string(command);
}

// Gives one status line as text of its own. It suits the greeting and command replies alike, as it
// does not look at "+OK"; that is left to the caller.
asio::awaitable<Result<std::string>> pop3_read_line(Pop3Session &session) {
    Pop3Framer framer(Pop3Framer::Reply::StatusLine);
    auto length = co_await read_frame(session.stream(), session.buffer(), framer, net_deadline(kPop3LineDeadline));
    if (!length && length.kind() == ErrorKind::timeout) co_return fail(ErrorKind::timeout, "POP3 timeout");
    if (!length && length.kind() == ErrorKind::closed)
        co_return fail(ErrorKind::closed, tr("POP3 сървърът затвори връзката", "POP3 server closed the connection"));
    if (!length) co_return std::move(length).take_error();
    std::string line = sanitize_utf8(session.buffer().data().substr(0, *length));
    // Only the line itself is consumed. The first bytes of a multi-line answer may have come in
    // the same read and must stay for pop3_read_long. The text was copied out before this, since
    // the buffer's view ends here.
    session.buffer().consume(*length);
    co_return line;
}

// The command is sent as it stands, so it must hold no CR or LF. It is taken by value because the
// coroutine still needs it for the error text after both waits.
asio::awaitable<Result<std::string>> pop3_command(Pop3Session &session, std::string command) {
    auto written = co_await session.stream().write_all(command + "\r\n", net_deadline(kPop3LineDeadline));
    if (!written && written.kind() == ErrorKind::timeout) co_return fail(ErrorKind::timeout, "POP3 timeout");
    if (!written && written.kind() == ErrorKind::closed) co_return fail(ErrorKind::closed, "connection closed");
    if (!written) co_return std::move(written).take_error();
    CORVID_CO_TRY(std::string reply, co_await pop3_read_line(session));
    // A refusal gets the kind protocol, which is how pop3_connect tells a login turned down from a
    // failed connection.
    if (!reply.starts_with("+OK"))
        co_return fail(ErrorKind::protocol,
                       fmt::format("{}: {}", pop3_command_for_display(command), without_line_end(reply)));
    co_return reply;
}

asio::awaitable<Result<Pop3Session>> pop3_connect(Account account) {
    auto tcp = co_await tcp_connect(account.in_host, account.in_port);
    if (!tcp) co_return std::move(tcp).take_error();
    // Optional because a Pop3Session cannot exist without a stream, and because the STLS step
    // below replaces it as a whole.
    std::optional<Pop3Session> session;
    if (account.in_sec == Security::Tls) {
        auto tls = co_await tls_connect(std::move(*tcp), account.in_host, account.in_port, account.cert_pin,
                                        ProbeProtocol::Direct);
        if (!tls) co_return std::move(tls).take_error();
        session.emplace(std::move(*tls));
    } else {
        session.emplace(Stream(std::move(*tcp)));
    }

    // The server speaks first, so the greeting is read before any command. With Tls it comes
    // through the encrypted stream, with StartTls still in clear.
    CORVID_CO_TRY(const std::string greeting, co_await pop3_read_line(*session));
    if (!greeting.starts_with("+OK")) co_return fail(ErrorKind::protocol, without_line_end(greeting));

    if (account.in_sec == Security::StartTls) {
        // A refused STLS ends the attempt; there is no falling back to a login in clear.
        auto stls = co_await pop3_command(*session, "STLS");
        if (!stls) co_return std::move(stls).take_error();
        // Whatever the server sent after its answer is dropped unread.
        TcpSocket socket = take_socket_for_tls(session->stream(), session->buffer());
        auto tls = co_await tls_connect(std::move(socket), account.in_host, account.in_port, account.cert_pin,
                                        ProbeProtocol::Pop3);
        if (!tls) co_return std::move(tls).take_error();
        // The new session starts with an empty buffer, so nothing received in clear can be taken
        // for an encrypted reply. No second greeting is read, as a POP3 server sends none after
        // STLS.
        session.emplace(std::move(*tls));
    }

    const std::string rejected = tr("Входът е отказан", "Login rejected");
    // The second argument is true only when the account itself is set to no security. The check
    // comes after the STLS step, so it looks at the stream that will carry the password.
    if (!may_send_credentials(session->stream(), account.in_sec == Security::None))
        co_return fail(ErrorKind::invalid_input, fmt::format("{}: {}", rejected, "the connection is not encrypted"));
    // A CR or LF in the name or password would end the command early, and the server would read
    // the rest as another command.
    if (account.login().find_first_of("\r\n") != std::string::npos ||
        account.password.find_first_of("\r\n") != std::string::npos)
        co_return fail(ErrorKind::invalid_input,
                       fmt::format("{}: {}", rejected, "a line break cannot be sent in a command"));
    // A refusal (-ERR) of USER or PASS is the login turned down; a failed
    // read or write keeps its own kind.
    const std::array<std::string, 2> commands{"USER " + account.login(), "PASS " + account.password};
    // The loop stops at the first failure, so the password is not sent when USER was refused.
    for (const std::string &command : commands) {
        auto reply = co_await pop3_command(*session, command);
        // A refused password reads "Login rejected: PASS ***: -ERR ...", with the kind
        // authentication. A timeout keeps its kind, so the caller does not take it for a wrong
        // password.
        if (!reply)
            co_return fail(reply.kind() == ErrorKind::protocol ? ErrorKind::authentication : reply.kind(),
                           fmt::format("{}: {}", rejected, reply.error()));
    }
    co_return std::move(*session);
}

// Takes the answer line by line out of the session's buffer instead of using Pop3Framer, so the
// read buffer need not hold the whole answer and each line can have its own deadline. On success
// the buffer stands right after the terminator, ready for the next reply.
asio::awaitable<Result<std::string>> pop3_read_long(Pop3Session &session, size_t max_bytes, Millis total) {
    ReadBuffer &buffer = session.buffer();
    const Millis line_limit = net_deadline(kPop3AnswerLineDeadline);
    const auto answer_deadline = Clock::now() + total;
    auto line_deadline = Clock::now() + line_limit;
    std::string body;
    size_t received = 0;  // bytes as sent, so that stuffing counts towards the bound
    size_t searched = 0;  // buffered bytes known to hold no LF
    // Past the bound the rest of the answer is not read at all: its end may
    // never come.
    const auto too_large = [&session] {
        session.stream().close();
        return fail(ErrorKind::too_large, "POP3 answer too large");
    };
    for (;;) {
        // The buffered bytes always begin a line.
        const std::string_view data = buffer.data();
        const size_t lf = data.find('\n', searched);
        if (lf != std::string_view::npos) {
            std::string_view line = data.substr(0, lf + 1);
            // Checked before the line is counted, so the terminator does not weigh on the bound: a
            // body of exactly max_bytes as sent is accepted.
            if (line == ".\r\n" || line == ".\n") {
                buffer.consume(line.size());
                co_return body;
            }
            // Counted before the dot is dropped: "..a\r\n" counts 5 bytes here but adds 4 to the
            // body.
            received += line.size();
            if (received > max_bytes) co_return too_large();
            if (line.starts_with("..")) line.remove_prefix(1);
            // The line is a view into the buffer, so it must be copied before the buffer lets go
            // of it.
            body += line;
            buffer.consume(lf + 1);
            searched = 0;
            line_deadline = Clock::now() + line_limit;  // every line has its own limit
            continue;
        }
        // A long line that arrives in many reads is searched once, not from its start after each
        // read.
        searched = data.size();
        // An unfinished line counts as soon as it can no longer be the terminator.
        const bool maybe_terminator = data.size() < 3 && std::string_view(".\r\n").starts_with(data);
        // With received already at max_bytes, a buffered "." or ".\r" waits for more, as it may be
        // the end, while ".a" or "x" fails at once without its LF.
        if (!maybe_terminator && received + data.size() > max_bytes) co_return too_large();
        // The nearer deadline decides. The cast drops fractions, so less than one millisecond left
        // counts as 0 and is a timeout. Time is checked only when more bytes are needed; complete
        // lines already buffered are still taken.
        const auto left = std::chrono::duration_cast<Millis>(std::min(line_deadline, answer_deadline) - Clock::now());
        if (left.count() <= 0) {
            session.stream().close();
            co_return fail(ErrorKind::timeout, "POP3 timeout");
        }
        // The view in data is not used after this; the next round asks the buffer for its bytes
        // again.
        auto filled = co_await buffer.fill(session.stream(), left);
        if (!filled && filled.kind() == ErrorKind::timeout) co_return fail(ErrorKind::timeout, "POP3 timeout");
        if (!filled && filled.kind() == ErrorKind::closed) co_return fail(ErrorKind::closed, "POP3 EOF");
        if (!filled) co_return std::move(filled).take_error();
    }
}

asio::awaitable<Result<std::vector<UidlEntry>>> pop3_uidl(Pop3Session &session, size_t max_bytes) {
    // The status line must be read first: pop3_read_long would otherwise take "+OK" as the first
    // line of the listing.
    CORVID_CO_TRY_VOID(co_await pop3_command(session, "UIDL"));
    CORVID_CO_TRY(const std::string listing, co_await pop3_read_long(session, max_bytes));
    std::vector<UidlEntry> entries;
    // rest is a view that shrinks over listing, so listing has to stay alive and unchanged until
    // the loop ends. The entries hold strings of their own.
    std::string_view rest = listing;
    while (auto entry = next_uidl_entry(rest)) entries.push_back(std::move(*entry));
    co_return entries;
}

asio::awaitable<Result<std::string>> pop3_retr(Pop3Session &session, uint32_t number, size_t max_bytes) {
    // A refusal, such as for a number the server does not know, returns here. No body follows it,
    // and waiting for one would run into the timeout.
    CORVID_CO_TRY_VOID(co_await pop3_command(session, fmt::format("RETR {}", number)));
    co_return co_await pop3_read_long(session, max_bytes);
}

asio::awaitable<Result<void>> pop3_dele(Pop3Session &session, uint32_t number) {
    // The number counts within this session, so it must come from a UIDL listing of the same
    // session.
    CORVID_CO_TRY_VOID(co_await pop3_command(session, fmt::format("DELE {}", number)));
    co_return ok();
}

asio::awaitable<Result<void>> pop3_quit(Pop3Session &session) {
    // A failure here matters to a caller that sent DELE: the server has not confirmed the removal.
    // The stream is not closed by this call.
    CORVID_CO_TRY_VOID(co_await pop3_command(session, "QUIT"));
    co_return ok();
}

}  // namespace corvid
