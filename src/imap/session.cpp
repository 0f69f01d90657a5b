// Opening an IMAP session: TCP, TLS or STARTTLS, greeting and LOGIN.
#include "imap/session.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "net/connect.h"

namespace corvid {

namespace {

// Opens and logs in to an IMAP session, then sends tagged commands and collects their answers,
// singly or pipelined. Received bytes wait in buffer_ until a framer finds a whole response, which
// is parsed and then consumed. A single command goes through exchange, which writes it and lets
// read_until gather responses up to its tagged answer. send_pipelined has to come before
// read_answer or read_answers: it puts its tags in unread_, and an answer that arrives while
// another is being read for moves to kept_. Too large an answer, or a continuation request with
// nothing to send, closes the stream.
Millis left_until(Clock::time_point deadline) {
    auto d = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    return d.count() > 0 ? d : Millis(1);
}

std::string login_rejected(const std::string &why) {
    return fmt::format("{}: {}", tr("Входът е отказан", "Login rejected"), why);
}

// The client's text for a negative tagged answer.
std::string answer_text(const ImapResponse &r) {
    // An answer "a3 NO denied" gives "NO denied". One without a known status word, such as "a3
    // WHAT now", gives "unexpected answer WHAT now".
    std::string s = r.status.empty() ? std::string("unexpected answer") : r.status;
    if (!r.text.empty()) s += " " + r.text;
    return s;
}

std::string stopped_answering_text() {
    return tr("сървърът спря да отговаря (120 сек.)", "the server stopped answering (120 s)");
}

std::string untagged_limit_text() {
    return tr("отговорът на сървъра на една команда е твърде голям",
              "the server's answer to one command is too large");
}

// Zero means that no lower bound is set. Relaxed access is enough, as no other data depends on
// this value.
std::atomic<size_t> g_untagged_bound_for_tests{0};

}  // namespace

// The test value can only lower the bound: zero, or a value at or above kMaxImapUntaggedBytes,
// leaves the constant in force.
size_t imap_untagged_byte_bound() {
    const size_t lowered = g_untagged_bound_for_tests.load(std::memory_order_relaxed);
    return lowered > 0 && lowered < kMaxImapUntaggedBytes ? lowered : kMaxImapUntaggedBytes;
}

void set_imap_untagged_bound_for_tests(size_t bytes) {
    g_untagged_bound_for_tests.store(bytes, std::memory_order_relaxed);
}

// Text joins the last part unless that is a literal, so a command built from text alone stays one
// part, as send_pipelined requires. parts_ must already hold a part.
ImapCommand &ImapCommand::text(std::string_view more) {
    if (parts_.back().literal)
        parts_.push_back({std::string(more), false});
    else
        parts_.back().bytes += more;
    return *this;
}

// A literal is a part of its own, so that exchange can stop before its bytes and wait for the
// server to ask for them.
ImapCommand &ImapCommand::literal(std::string_view bytes) {
    parts_.push_back({std::string(bytes), true});
    return *this;
}

// Adds the value quoted, or as a literal when it has bytes above 127. On CR, LF or NUL it returns
// false and leaves the command as it was.
bool ImapCommand::string(std::string_view value) {
    bool eight_bit = false;
    for (char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
        if (static_cast<unsigned char>(c) > 127) eight_bit = true;
    }
    if (eight_bit) {
        literal(value);
    } else {
        // imap_quote can't return none here, since the loop above has already refused the three
        // bytes it rejects.
        text(*imap_quote(value));
    }
    return true;
}

asio::awaitable<Result<ImapResponse>> ImapSession::read_response(Millis limit, LimitKind kind) {
    ImapFramer framer;
    CORVID_CO_TRY(const size_t length, co_await read_frame(stream_, buffer_, framer, limit, kind));
    ImapResponse response = parse_imap_response(buffer_.data().substr(0, length));
    // Consumed only after the parse has copied its texts out of the buffer. Bytes past `length`
    // belong to the next response and stay.
    buffer_.consume(length);
    co_return response;
}

// Gives the next whole response, or an empty optional when the wait ends first. A partly received
// response then stays in buffer_, and the next call scans it again from its start with a new
// framer.
asio::awaitable<Result<std::optional<ImapResponse>>> ImapSession::wait_response(Millis wait) {
    ImapFramer framer;
    const auto until = Clock::now() + wait;
    for (;;) {
        // The buffer is scanned before the clock is checked, so a response that is already whole
        // is returned even with a wait of zero.
        const Frame frame = framer.scan(buffer_.data());
        if (frame.state == Frame::State::Complete) {
            ImapResponse response = parse_imap_response(buffer_.data().substr(0, frame.length));
            buffer_.consume(frame.length);
            co_return std::optional<ImapResponse>(std::move(response));
        }
        if (frame.state == Frame::State::Invalid) {
            // Without a known end for this response there is no telling where the next one starts,
            // so the stream can't be used further.
            stream_.close();
            co_return fail(frame.error, std::string(frame.reason));
        }
        const auto left = std::chrono::duration_cast<Millis>(until - Clock::now());
        if (left.count() <= 0) co_return std::optional<ImapResponse>();
        CORVID_CO_TRY(const size_t got, co_await buffer_.fill_within(stream_, left));
        if (got == 0) co_return std::optional<ImapResponse>();
    }
}

// The limit covers each read and write, not the whole command, so a long answer may take longer as
// long as bytes keep coming. Only a timeout gets its own text; other errors pass through.
asio::awaitable<Result<ImapExchange>> ImapSession::command(const ImapCommand &command) {
    auto ex = co_await exchange(command, net_deadline(kImapCommandInactivity), LimitKind::Inactivity);
    if (!ex && ex.kind() == ErrorKind::timeout) co_return fail(ErrorKind::timeout, stopped_answering_text());
    co_return ex;
}

asio::awaitable<Result<ImapExchange>> ImapSession::command(std::string_view command) {
    // `this->` is needed because the parameter hides the method's name. The temporary ImapCommand
    // lives until the awaited call has finished.
    co_return co_await this->command(ImapCommand(command));
}

// Here the limit is for the whole exchange, from the first write to the tagged answer.
asio::awaitable<Result<ImapExchange>> ImapSession::command(const ImapCommand &command, Millis limit) {
    co_return co_await exchange(command, limit, LimitKind::Total);
}

asio::awaitable<Result<ImapExchange>> ImapSession::command(std::string_view command, Millis limit) {
    co_return co_await exchange(ImapCommand(command), limit, LimitKind::Total);
}

// Moves the answer out and removes its entry, so a kept answer is handed out once.
std::optional<ImapExchange> ImapSession::take_kept(std::string_view tag) {
    const auto it = std::find_if(kept_.begin(), kept_.end(), [&](const auto &k) { return k.first == tag; });
    if (it == kept_.end()) return std::nullopt;
    ImapExchange ex = std::move(it->second);
    kept_.erase(it);
    return ex;
}

// Adds responses to `ex` until the tagged answer for `tag` comes (false) or the server sends a
// continuation request (true). `deadline` counts only under a total limit; otherwise each read
// gets the whole `limit`.
asio::awaitable<Result<bool>> ImapSession::read_until(std::string_view tag, ImapExchange &ex, Millis limit,
                                                      LimitKind kind, Clock::time_point deadline) {
    // `ex` may hold responses from an earlier call for the same command, made before a literal.
    // Counting them again keeps one bound over the whole exchange.
    size_t held = 0;
    for (const ImapResponse &r : ex.untagged) held += imap_response_footprint(r);
    for (;;) {
        auto response = co_await read_response(kind == LimitKind::Total ? left_until(deadline) : limit, kind);
        if (!response) {
            // The stream is gone: no pipelined answer will come any more.
            unread_.clear();
            kept_.clear();
            co_return std::move(response).take_error();
        }
        if (response->kind == ImapResponse::Kind::Tagged) {
            if (response->tag == tag) {
                ex.tagged = std::move(*response);
                co_return false;
            }
            // A pipelined command's answer that is not the one read for: it
            // takes the untagged responses that came before it.
            if (const auto it = std::find(unread_.begin(), unread_.end(), response->tag); it != unread_.end()) {
                unread_.erase(it);
                ImapExchange early;
                early.tagged = std::move(*response);
                early.untagged = std::move(ex.untagged);
                ex.untagged.clear();
                // The responses counted so far have left with the early answer, so the count for
                // this command starts again.
                held = 0;
                std::string early_tag = early.tagged.tag;
                kept_.emplace_back(std::move(early_tag), std::move(early));
                continue;
            }
        }
        if (response->kind == ImapResponse::Kind::Continuation) co_return true;
        // A tagged response whose tag is neither `tag` nor in unread_ also gets here and is stored
        // among the untagged ones. Readers of that list have to look at `kind`.
        held += imap_response_footprint(*response);
        // Checked before storing, so the list never grows past either bound.
        if (held > imap_untagged_byte_bound() || ex.untagged.size() >= kMaxImapUntaggedCount) {
            stream_.close();
            unread_.clear();
            kept_.clear();
            co_return fail(ErrorKind::too_large, untagged_limit_text());
        }
        ex.untagged.push_back(std::move(*response));
    }
}

// Sends the text up to a literal, waits for the server's go-ahead, sends the literal and goes on.
// A 6-byte literal after "LOGIN " is sent as "a1 LOGIN {6}" and a line end, then, after "+", the
// six bytes, then the final line end.
asio::awaitable<Result<ImapExchange>> ImapSession::exchange(const ImapCommand &command, Millis limit,
                                                            LimitKind kind) {
    const auto deadline = Clock::now() + limit;
    // Under an inactivity limit every read and write gets the whole limit
    // afresh; otherwise what is left of the exchange's time.
    const auto budget = [&] { return kind == LimitKind::Total ? left_until(deadline) : limit; };
    const std::string tag = fmt::format("a{}", next_tag_++);
    ImapExchange ex;

    std::string line = tag + " ";
    for (const ImapCommand::Part &part : command.parts()) {
        if (!part.literal) {
            line += part.bytes;
            continue;
        }
        // Doubled braces print as single ones: a size of 12 gives "{12}".
        line += fmt::format("{{{}}}\r\n", part.bytes.size());
        CORVID_CO_TRY_VOID(co_await stream_.write_all(line, budget()));
        line.clear();
        CORVID_CO_TRY(const bool go_on, co_await read_until(tag, ex, limit, kind, deadline));
        if (!go_on) co_return ex;  // refused before the literal's bytes were sent
        // In pieces, so that an inactivity limit bounds each piece rather
        // than a large literal as a whole.
        constexpr size_t kPiece = 64 * 1024;
        for (size_t at = 0; at < part.bytes.size(); at += kPiece)
            CORVID_CO_TRY_VOID(
                co_await stream_.write_all(std::string_view(part.bytes).substr(at, kPiece), budget()));
    }
    line += "\r\n";
    CORVID_CO_TRY_VOID(co_await stream_.write_all(line, budget()));
    CORVID_CO_TRY(const bool continuation, co_await read_until(tag, ex, limit, kind, deadline));
    // The whole command has been sent, so there is nothing to answer this request with.
    if (continuation) {
        stream_.close();
        co_return fail(ErrorKind::protocol, "unexpected continuation request");
    }
    co_return ex;
}

// Sends all commands in one write and returns their tags in the same order, without reading an
// answer. Each tag is then to be passed to read_answer or read_answers, or all of them dropped
// with drop_pipelined.
asio::awaitable<Result<std::vector<std::string>>> ImapSession::send_pipelined(std::span<const ImapCommand> commands) {
    std::vector<std::string> tags;
    if (commands.empty()) co_return tags;
    std::string lines;
    for (const ImapCommand &command : commands) {
        // A literal would have to wait for the server's go-ahead in the middle of the write. This
        // return comes before anything is written; tag numbers already taken are just skipped.
        if (command.parts().size() != 1 || command.parts().front().literal)
            co_return fail(ErrorKind::invalid_input, "a command with a literal cannot be pipelined");
        tags.push_back(fmt::format("a{}", next_tag_++));
        lines += tags.back();
        lines += ' ';
        lines += command.parts().front().bytes;
        lines += "\r\n";
    }
    const Millis limit = net_deadline(kImapCommandInactivity);
    auto written = co_await stream_.write_all(lines, limit);
    if (!written) {
        if (written.kind() == ErrorKind::timeout) co_return fail(ErrorKind::timeout, stopped_answering_text());
        co_return std::move(written).take_error();
    }
    // Tags are recorded only after the write succeeded, so unread_ never lists a command whose
    // write failed.
    unread_.insert(unread_.end(), tags.begin(), tags.end());
    co_return tags;
}

// Looks in kept_ first, as the answer may have come while another was read for; then nothing is
// read. A tag found in neither list is refused, because waiting for it could only end in a
// timeout.
asio::awaitable<Result<ImapExchange>> ImapSession::read_answer(std::string_view tag) {
    if (auto kept = take_kept(tag)) co_return std::move(*kept);
    const auto it = std::find(unread_.begin(), unread_.end(), tag);
    if (it == unread_.end()) co_return fail(ErrorKind::invalid_input, "no pipelined command has this tag");
    unread_.erase(it);
    const Millis limit = net_deadline(kImapCommandInactivity);
    ImapExchange ex;
    auto read = co_await read_until(tag, ex, limit, LimitKind::Inactivity, Clock::now() + limit);
    if (!read) {
        if (read.kind() == ErrorKind::timeout) co_return fail(ErrorKind::timeout, stopped_answering_text());
        co_return std::move(read).take_error();
    }
    if (*read) {
        stream_.close();
        unread_.clear();
        kept_.clear();
        co_return fail(ErrorKind::protocol, "unexpected continuation request");
    }
    co_return ex;
}

// Reads the answers of several pipelined commands together: tagged[i] answers tags[i], and the
// untagged responses of all of them share one list. `take` may be empty; when it returns true for
// a response's bytes, that response is neither parsed nor stored.
asio::awaitable<Result<ImapBatch>> ImapSession::read_answers(std::span<const std::string> tags,
                                                             std::function<bool(std::string_view)> take) {
    ImapBatch batch;
    batch.tagged.resize(tags.size());
    std::vector<bool> answered(tags.size(), false);
    size_t left = tags.size();
    // Gives tags.size() when the tag is not asked for or is already answered.
    const auto index_of = [&](std::string_view tag) -> size_t {
        for (size_t i = 0; i < tags.size(); ++i)
            if (!answered[i] && tags[i] == tag) return i;
        return tags.size();
    };
    // Answers kept earlier arrived before anything still unread.
    for (auto it = kept_.begin(); it != kept_.end();) {
        const size_t i = index_of(it->first);
        if (i == tags.size()) {
            ++it;
            continue;
        }
        // These were parsed when they arrived, so `take` is not called for them and they go
        // straight into the batch.
        for (ImapResponse &r : it->second.untagged) batch.untagged.push_back(std::move(r));
        batch.tagged[i] = std::move(it->second.tagged);
        answered[i] = true;
        --left;
        // erase gives the next entry, which is why `it` is advanced only in the branch above.
        it = kept_.erase(it);
    }
    // Each tag still open must be awaited in unread_, or `left` would never reach zero.
    for (size_t i = 0; i < tags.size(); ++i) {
        if (answered[i]) continue;
        const auto it = std::find(unread_.begin(), unread_.end(), tags[i]);
        if (it == unread_.end()) co_return fail(ErrorKind::invalid_input, "no pipelined command has this tag");
        unread_.erase(it);
    }
    const Millis limit = net_deadline(kImapCommandInactivity);
    size_t held = 0;
    for (const ImapResponse &r : batch.untagged) held += imap_response_footprint(r);
    size_t taken = 0;  // untagged responses `take` read, counted against the same bound
    while (left > 0) {
        ImapFramer framer;
        // A response already whole in the buffer, as most of a long answer's
        // are, is taken without a read (and the coroutine one costs).
        const Frame buffered = framer.scan(buffer_.data());
        Result<size_t> length = buffered.length;
        // The same framer goes on to read_frame, so bytes it has already searched are not searched
        // again.
        if (buffered.state != Frame::State::Complete)
            length = co_await read_frame(stream_, buffer_, framer, limit, LimitKind::Inactivity);
        // Starts as a failure only to have a value; each path that goes on to the check below
        // assigns it first.
        Result<ImapResponse> response = fail(ErrorKind::io, std::string());
        if (length) {
            const std::string_view bytes = buffer_.data().substr(0, *length);
            // The "* " test keeps tagged answers and continuation requests from `take`, as the
            // loop needs them itself. The bytes lie in buffer_, so `take` must not hold on to the
            // view after it returns.
            const bool took = take && bytes.starts_with("* ") && take(bytes);
            if (!took) response = parse_imap_response(bytes);
            buffer_.consume(*length);
            if (took) {
                // Taken responses use no memory here but still count, so a server can't keep the
                // loop going without end. The bound grows with the batch: three tags allow three
                // times kMaxImapUntaggedCount.
                if (++taken + batch.untagged.size() >= kMaxImapUntaggedCount * tags.size()) {
                    stream_.close();
                    unread_.clear();
                    kept_.clear();
                    co_return fail(ErrorKind::too_large, untagged_limit_text());
                }
                continue;
            }
        } else {
            response = std::move(length).take_error();
        }
        if (!response) {
            unread_.clear();
            kept_.clear();
            if (response.kind() == ErrorKind::timeout) co_return fail(ErrorKind::timeout, stopped_answering_text());
            co_return std::move(response).take_error();
        }
        if (response->kind == ImapResponse::Kind::Tagged) {
            if (const size_t i = index_of(response->tag); i != tags.size()) {
                batch.tagged[i] = std::move(*response);
                answered[i] = true;
                --left;
                continue;
            }
            // Another pipelined command's answer: kept for when it is asked for.
            if (const auto it = std::find(unread_.begin(), unread_.end(), response->tag); it != unread_.end()) {
                unread_.erase(it);
                // Unlike in read_until, the early answer takes no untagged responses along: those
                // read before it stay in this batch.
                ImapExchange early;
                early.tagged = std::move(*response);
                std::string tag = early.tagged.tag;
                kept_.emplace_back(std::move(tag), std::move(early));
                continue;
            }
        }
        if (response->kind == ImapResponse::Kind::Continuation) {
            stream_.close();
            unread_.clear();
            kept_.clear();
            co_return fail(ErrorKind::protocol, "unexpected continuation request");
        }
        held += imap_response_footprint(*response);
        if (held > imap_untagged_byte_bound() ||
            taken + batch.untagged.size() >= kMaxImapUntaggedCount * tags.size()) {
            stream_.close();
            unread_.clear();
            kept_.clear();
            co_return fail(ErrorKind::too_large, untagged_limit_text());
        }
        batch.untagged.push_back(std::move(*response));
    }
    co_return batch;
}

// Reads and discards the answers still due, so that the next command does not meet them. It gives
// up at the first failure and then forgets all tags and kept answers.
asio::awaitable<void> ImapSession::drop_pipelined() {
    while (!unread_.empty()) {
        // A copy, because read_answer erases this entry from unread_ while it still needs the tag.
        const std::string tag = unread_.front();
        if (!co_await read_answer(tag)) break;
    }
    unread_.clear();
    kept_.clear();
}

// Returns a session that is ready for commands only after LOGIN was answered with OK. The account
// is taken by value, so it stays valid in the coroutine across each wait.
asio::awaitable<Result<ImapSession>> imap_connect(Account account) {
    auto tcp = co_await tcp_connect(account.in_host, account.in_port);
    if (!tcp) co_return std::move(tcp).take_error();

    std::optional<ImapSession> session;
    if (account.in_sec == Security::StartTls) {
        // This session serves only the unencrypted steps. The one returned is built anew on the
        // TLS stream, so nothing buffered before encryption can be read as an answer after it.
        ImapSession plain{Stream(std::move(*tcp))};
        // The greeting is not examined; a closed connection shows in the STARTTLS step.
        auto greeting = co_await plain.read_response(net_deadline(kImapStartTlsDeadline));
        if (!greeting && greeting.kind() == ErrorKind::timeout)
            co_return fail(ErrorKind::timeout, tr("няма поздрав от IMAP сървъра", "no IMAP greeting"));
        if (!greeting && greeting.kind() != ErrorKind::closed) co_return std::move(greeting).take_error();
        auto st = co_await plain.command("STARTTLS", net_deadline(kImapStartTlsDeadline));
        if (!st) co_return fail(st.kind(), fmt::format("STARTTLS: {}", st.error()));
        if (st->tagged.status != "OK")
            co_return fail(ErrorKind::protocol, fmt::format("STARTTLS: {}", answer_text(st->tagged)));
        // Whatever the server sent after its answer is dropped unread.
        TcpSocket socket = take_socket_for_tls(plain.stream(), plain.buffer());
        auto tls = co_await tls_connect(std::move(socket), account.in_host, account.in_port, account.cert_pin,
                                        ProbeProtocol::Imap);
        if (!tls) co_return std::move(tls).take_error();
        // No greeting is awaited on this branch after TLS: the server has already sent it before
        // STARTTLS.
        session.emplace(std::move(*tls));
    } else {
        if (account.in_sec == Security::Tls) {
            auto tls = co_await tls_connect(std::move(*tcp), account.in_host, account.in_port, account.cert_pin,
                                            ProbeProtocol::Direct);
            if (!tls) co_return std::move(tls).take_error();
            session.emplace(std::move(*tls));
        } else {
            session.emplace(Stream(std::move(*tcp)));
        }
        // With direct TLS or no encryption the greeting comes first on the new session. It must be
        // read here, or it would be counted among the responses to LOGIN.
        auto greeting = co_await session->read_response(net_deadline(kImapGreetingDeadline));
        if (!greeting && greeting.kind() == ErrorKind::timeout)
            co_return fail(ErrorKind::timeout, tr("няма поздрав от IMAP сървъра", "no IMAP greeting"));
        if (!greeting && greeting.kind() == ErrorKind::closed)
            co_return fail(ErrorKind::closed, tr("сървърът затвори връзката", "server closed the connection"));
        if (!greeting) co_return std::move(greeting).take_error();
    }

    // Asked before the login command is even built. The second argument is true only when the
    // account is set to use no encryption.
    if (!may_send_credentials(session->stream(), account.in_sec == Security::None))
        co_return fail(ErrorKind::invalid_input, login_rejected("the connection is not encrypted"));
    // Both values are checked before anything is written: a line break
    // must never reach the server, where it would end the command early.
    ImapCommand login_command("LOGIN ");
    // The password is added only if the login name was accepted. Plain values give a single quoted
    // line; one with bytes above 127 becomes a literal, and exchange then waits for the server
    // before sending it.
    const bool sendable = login_command.string(account.login()) && login_command.text(" ").string(account.password);
    if (!sendable)
        co_return fail(ErrorKind::invalid_input, login_rejected("a line break cannot be sent in a quoted string"));
    auto login = co_await session->command(login_command, net_deadline(kImapLoginDeadline));
    if (!login && login.kind() == ErrorKind::timeout)
        co_return fail(ErrorKind::timeout, tr("входът не отговаря (30 сек.)", "login timed out"));
    if (!login) co_return fail(login.kind(), login_rejected(login.error()));
    // A refusal by the server gets the authentication kind, while a failed exchange above keeps
    // its own kind, so a caller can tell a rejected login from a broken connection.
    if (login->tagged.status != "OK") co_return fail(ErrorKind::authentication, login_rejected(answer_text(login->tagged)));
    co_return std::move(*session);
}

// Collects the words after "CAPABILITY" from each such response: "* CAPABILITY IMAP4rev1 IDLE"
// gives "IMAP4rev1" and "IDLE". Words are kept as the server wrote them, and repeats are not
// removed.
ImapCapabilities capabilities_of(const std::vector<ImapResponse> &untagged) {
    ImapCapabilities caps;
    for (const ImapResponse &r : untagged) {
        // Status responses are passed over, so a capability list inside the text of an OK is not
        // read. The kind is checked because the list can also hold tagged responses with unknown
        // tags.
        if (r.kind != ImapResponse::Kind::Untagged || !r.status.empty()) continue;
        std::string_view rest = r.text;
        const size_t sp = rest.find(' ');
        if (ascii_upper(rest.substr(0, sp)) != "CAPABILITY") continue;
        rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
        while (!rest.empty()) {
            const size_t end = rest.find(' ');
            // Two spaces in a row put the next space at position 0; no empty capability is added
            // for that.
            if (end != 0) caps.emplace_back(rest.substr(0, end));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    return caps;
}

// The comparison is exact, letter case included, so `atom` must be spelled as the server sends it.
bool has_capability(const ImapCapabilities &caps, std::string_view atom) {
    return std::find(caps.begin(), caps.end(), atom) != caps.end();
}

asio::awaitable<Result<ImapCapabilities>> imap_capability(ImapSession &session) {
    CORVID_CO_TRY(ImapExchange ex, co_await session.command("CAPABILITY"));
    if (ex.tagged.status != "OK")
        co_return fail(ErrorKind::protocol, fmt::format("CAPABILITY: {}", answer_text(ex.tagged)));
    co_return capabilities_of(ex.untagged);
}

// The answer is ignored, since the stream is closed either way. The total limit keeps a silent
// server from holding up the close for more than about 20 seconds.
asio::awaitable<void> imap_logout(ImapSession &session) {
    if (session.stream().is_open()) (void)co_await session.command("LOGOUT", net_deadline(Millis(20'000)));
    session.stream().close();
}

}  // namespace corvid
