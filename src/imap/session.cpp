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

}  // namespace

std::string imap_io_text(IoStatus status, const std::string &error) {
    switch (status) {
    case IoStatus::Ok:
        return {};
    case IoStatus::Eof:
        return "connection closed by the server";
    case IoStatus::Timeout:
        return "timed out";
    case IoStatus::Failed:
        return error;
    }
    return error;
}

asio::awaitable<ImapRead> ImapSession::read_response(Millis limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const ImapFrame frame = frame_imap_response(buffer_.data());
        if (frame.state == ImapFrame::State::Complete) {
            ImapRead r;
            r.response = parse_imap_response(buffer_.data().substr(0, frame.length));
            buffer_.consume(frame.length);
            co_return r;
        }
        if (frame.state == ImapFrame::State::Invalid) {
            stream_.close();
            co_return ImapRead{IoStatus::Failed, "response too large", {}};
        }
        if (Clock::now() >= deadline) {
            stream_.close();
            co_return ImapRead{IoStatus::Timeout, {}, {}};
        }
        IoResult io = co_await buffer_.fill(stream_, left_until(deadline));
        if (!io.ok()) co_return ImapRead{io.status, io.error, {}};
    }
}

asio::awaitable<ImapExchange> ImapSession::command(std::string_view command, Millis limit) {
    const auto deadline = Clock::now() + limit;
    const std::string tag = fmt::format("a{}", next_tag_++);
    const std::string line = fmt::format("{} {}\r\n", tag, command);
    ImapExchange ex;
    IoResult w = co_await stream_.write_all(line, limit);
    if (!w.ok()) {
        ex.status = w.status;
        ex.error = w.error;
        co_return ex;
    }
    for (;;) {
        ImapRead r = co_await read_response(left_until(deadline));
        if (!r.ok()) {
            ex.status = r.status;
            ex.error = r.error;
            co_return ex;
        }
        if (r.response.kind == ImapResponse::Kind::Tagged && r.response.tag == tag) {
            ex.tagged = std::move(r.response);
            co_return ex;
        }
        ex.untagged.push_back(std::move(r.response));
    }
}

asio::awaitable<Result<ImapSession>> imap_connect(Account account) {
    auto tcp = co_await tcp_connect(account.in_host, account.in_port);
    if (!tcp) co_return std::move(tcp).take_error();

    std::optional<ImapSession> session;
    if (account.in_sec == Security::StartTls) {
        ImapSession plain{Stream(std::move(*tcp))};
        // The greeting is not examined; a closed connection shows in the STARTTLS step.
        ImapRead greeting = co_await plain.read_response(net_deadline(kImapStartTlsDeadline));
        if (greeting.status == IoStatus::Failed) co_return fail(greeting.error);
        if (greeting.status == IoStatus::Timeout)
            co_return fail(tr("няма поздрав от IMAP сървъра", "no IMAP greeting"));
        ImapExchange st = co_await plain.command("STARTTLS", net_deadline(kImapStartTlsDeadline));
        if (!st.ok()) co_return fail(fmt::format("STARTTLS: {}", imap_io_text(st.status, st.error)));
        if (st.tagged.status != "OK") co_return fail(fmt::format("STARTTLS: {}", answer_text(st.tagged)));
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
        ImapRead greeting = co_await session->read_response(net_deadline(kImapGreetingDeadline));
        if (greeting.status == IoStatus::Timeout)
            co_return fail(tr("няма поздрав от IMAP сървъра", "no IMAP greeting"));
        if (greeting.status == IoStatus::Eof)
            co_return fail(tr("сървърът затвори връзката", "server closed the connection"));
        if (greeting.status == IoStatus::Failed) co_return fail(greeting.error);
    }

    if (!may_send_credentials(session->stream(), account.in_sec == Security::None))
        co_return fail(login_rejected("the connection is not encrypted"));
    auto user = imap_quote(account.login());
    auto pass = imap_quote(account.password);
    if (!user || !pass) co_return fail(login_rejected("a line break cannot be sent in a quoted string"));
    ImapExchange login = co_await session->command(fmt::format("LOGIN {} {}", *user, *pass),
                                                   net_deadline(kImapLoginDeadline));
    if (login.status == IoStatus::Timeout) co_return fail(tr("входът не отговаря (30 сек.)", "login timed out"));
    if (!login.ok()) co_return fail(login_rejected(imap_io_text(login.status, login.error)));
    if (login.tagged.status != "OK") co_return fail(login_rejected(answer_text(login.tagged)));
    co_return std::move(*session);
}

asio::awaitable<void> imap_logout(ImapSession &session) {
    if (session.stream().is_open()) (void)co_await session.command("LOGOUT", net_deadline(Millis(20'000)));
    session.stream().close();
}

}  // namespace corvid
