// Opening an IMAP session: TCP, TLS or STARTTLS, greeting and LOGIN.
#include "imap/session.h"

#include <fmt/format.h>

#include "base/text.h"
#include "net/connect.h"

namespace corvid {

namespace {

Millis left_until(Clock::time_point deadline) {
    auto d = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    return d.count() > 0 ? d : Millis(1);
}

std::string login_rejected(const std::string &why) {
    return fmt::format("{}: {}", tr("Входът е отказан", "Login rejected"), why);
}

// The client's text for a negative tagged answer.
std::string answer_text(const ImapResponse &r) {
    std::string s = r.status.empty() ? std::string("unexpected answer") : r.status;
    if (!r.text.empty()) s += " " + r.text;
    return s;
}

std::string untagged_limit_text() {
    return tr("отговорът на сървъра на една команда е твърде голям",
              "the server's answer to one command is too large");
}

}  // namespace

asio::awaitable<Result<ImapResponse>> ImapSession::read_response(Millis limit) {
    ImapFramer framer;
    CORVID_CO_TRY(const size_t length, co_await read_frame(stream_, buffer_, framer, limit));
    ImapResponse response = parse_imap_response(buffer_.data().substr(0, length));
    buffer_.consume(length);
    co_return response;
}

asio::awaitable<Result<ImapExchange>> ImapSession::command(std::string_view command, Millis limit) {
    const auto deadline = Clock::now() + limit;
    const std::string tag = fmt::format("a{}", next_tag_++);
    const std::string line = fmt::format("{} {}\r\n", tag, command);
    CORVID_CO_TRY_VOID(co_await stream_.write_all(line, limit));
    ImapExchange ex;
    size_t held = 0;
    for (;;) {
        CORVID_CO_TRY(ImapResponse response, co_await read_response(left_until(deadline)));
        if (response.kind == ImapResponse::Kind::Tagged && response.tag == tag) {
            ex.tagged = std::move(response);
            co_return ex;
        }
        held += response.raw.size();
        if (held > kMaxImapUntaggedBytes || ex.untagged.size() >= kMaxImapUntaggedCount) {
            stream_.close();
            co_return fail(ErrorKind::too_large, untagged_limit_text());
        }
        ex.untagged.push_back(std::move(response));
    }
}

asio::awaitable<Result<ImapSession>> imap_connect(Account account) {
    auto tcp = co_await tcp_connect(account.in_host, account.in_port);
    if (!tcp) co_return std::move(tcp).take_error();

    std::optional<ImapSession> session;
    if (account.in_sec == Security::StartTls) {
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
        auto greeting = co_await session->read_response(net_deadline(kImapGreetingDeadline));
        if (!greeting && greeting.kind() == ErrorKind::timeout)
            co_return fail(ErrorKind::timeout, tr("няма поздрав от IMAP сървъра", "no IMAP greeting"));
        if (!greeting && greeting.kind() == ErrorKind::closed)
            co_return fail(ErrorKind::closed, tr("сървърът затвори връзката", "server closed the connection"));
        if (!greeting) co_return std::move(greeting).take_error();
    }

    if (!may_send_credentials(session->stream(), account.in_sec == Security::None))
        co_return fail(ErrorKind::invalid_input, login_rejected("the connection is not encrypted"));
    auto user = imap_quote(account.login());
    auto pass = imap_quote(account.password);
    if (!user || !pass)
        co_return fail(ErrorKind::invalid_input, login_rejected("a line break cannot be sent in a quoted string"));
    auto login = co_await session->command(fmt::format("LOGIN {} {}", *user, *pass), net_deadline(kImapLoginDeadline));
    if (!login && login.kind() == ErrorKind::timeout)
        co_return fail(ErrorKind::timeout, tr("входът не отговаря (30 сек.)", "login timed out"));
    if (!login) co_return fail(login.kind(), login_rejected(login.error()));
    if (login->tagged.status != "OK") co_return fail(ErrorKind::authentication, login_rejected(answer_text(login->tagged)));
    co_return std::move(*session);
}

asio::awaitable<void> imap_logout(ImapSession &session) {
    if (session.stream().is_open()) (void)co_await session.command("LOGOUT", net_deadline(Millis(20'000)));
    session.stream().close();
}

}  // namespace corvid
