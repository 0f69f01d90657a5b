// POP3 connect, login and commands.
#include "pop3/session.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "net/connect.h"

namespace corvid {

namespace {

std::string without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return std::string(line);
}

}  // namespace

std::string pop3_command_for_display(std::string_view command) {
    if (command.size() >= 4 && command.starts_with("PASS")) return "PASS ***";
    return std::string(command);
}

asio::awaitable<Result<std::string>> pop3_read_line(Pop3Session &session) {
    LineResult r = co_await read_line(session.stream(), session.buffer(), net_deadline(kPop3LineDeadline));
    switch (r.status) {
    case IoStatus::Ok:
        co_return sanitize_utf8(r.line);
    case IoStatus::Timeout:
        co_return fail("POP3 timeout");
    case IoStatus::Eof:
        co_return fail(tr("POP3 сървърът затвори връзката", "POP3 server closed the connection"));
    case IoStatus::Failed:
        break;
    }
    co_return fail(r.error);
}

asio::awaitable<Result<std::string>> pop3_command(Pop3Session &session, std::string command) {
    IoResult w = co_await session.stream().write_all(command + "\r\n", net_deadline(kPop3LineDeadline));
    if (w.status == IoStatus::Timeout) co_return fail("POP3 timeout");
    if (!w.ok()) co_return fail(w.error.empty() ? std::string("connection closed") : w.error);
    auto reply = co_await pop3_read_line(session);
    if (!reply) co_return std::move(reply).take_error();
    if (!reply->starts_with("+OK"))
        co_return fail(fmt::format("{}: {}", pop3_command_for_display(command), without_line_end(*reply)));
    co_return std::move(*reply);
}

asio::awaitable<Result<Pop3Session>> pop3_connect(Account account) {
    auto tcp = co_await tcp_connect(account.in_host, account.in_port);
    if (!tcp) co_return std::move(tcp).take_error();
    std::optional<Pop3Session> session;
    if (account.in_sec == Security::Tls) {
        auto tls = co_await tls_connect(std::move(*tcp), account.in_host, account.in_port, account.cert_pin,
                                        ProbeProtocol::Direct);
        if (!tls) co_return std::move(tls).take_error();
        session.emplace(std::move(*tls));
    } else {
        session.emplace(Stream(std::move(*tcp)));
    }

    auto greeting = co_await pop3_read_line(*session);
    if (!greeting) co_return std::move(greeting).take_error();
    if (!greeting->starts_with("+OK")) co_return fail(without_line_end(*greeting));

    if (account.in_sec == Security::StartTls) {
        auto stls = co_await pop3_command(*session, "STLS");
        if (!stls) co_return std::move(stls).take_error();
        // Whatever the server sent after its answer is dropped unread.
        TcpSocket socket = take_socket_for_tls(session->stream(), session->buffer());
        auto tls = co_await tls_connect(std::move(socket), account.in_host, account.in_port, account.cert_pin,
                                        ProbeProtocol::Pop3);
        if (!tls) co_return std::move(tls).take_error();
        session.emplace(std::move(*tls));
    }

    const std::string rejected = tr("Входът е отказан", "Login rejected");
    if (!may_send_credentials(session->stream(), account.in_sec == Security::None))
        co_return fail(fmt::format("{}: {}", rejected, "the connection is not encrypted"));
    if (account.login().find_first_of("\r\n") != std::string::npos ||
        account.password.find_first_of("\r\n") != std::string::npos)
        co_return fail(fmt::format("{}: {}", rejected, "a line break cannot be sent in a command"));
    auto user = co_await pop3_command(*session, "USER " + account.login());
    if (!user) co_return fail(fmt::format("{}: {}", rejected, user.error()));
    auto pass = co_await pop3_command(*session, "PASS " + account.password);
    if (!pass) co_return fail(fmt::format("{}: {}", rejected, pass.error()));
    co_return std::move(*session);
}

}  // namespace corvid
