// The kinds of representative connection failures of the three protocol
// clients, against scripted peers: what the engine, the sync and the
// companion decide by, whatever the texts say.
#include <gtest/gtest.h>

#include <optional>

#include "support/client_login.h"
#include "support/peer_suite.h"
#include "support/process.h"
#include "support/scripted_peer.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;
using PeerScript = test::ScriptedPeer::Script;

using test::Client;

// A peer that sends `text` and waits for the client to go.
PeerScript says(std::string text) {
    return [text](test::PeerConnection &c) {
        c.send(text);
        c.wait_closed();
    };
}

// A peer that greets, reads one command and answers it with `answer`
// ("{tag}" stands for the command's tag), then waits for the client to go.
PeerScript answers(std::string greeting, std::string answer) {
    return [greeting, answer](test::PeerConnection &c) {
        c.send(greeting);
        const std::string command = c.read_line();
        std::string reply = answer;
        if (const size_t at = reply.find("{tag}"); at != std::string::npos)
            reply.replace(at, 5, command.substr(0, command.find(' ')));
        c.send(reply);
        c.wait_closed();
    };
}

// A peer that greets, reads one command and closes the connection.
PeerScript closes_after_command(std::string greeting) {
    return [greeting](test::PeerConnection &c) {
        c.send(greeting);
        c.read_line();
    };
}

// A peer that closes every connection at once.
PeerScript closes() {
    return [](test::PeerConnection &) {};
}

// A peer that sends one line without end.
PeerScript endless_line() {
    return [](test::PeerConnection &c) {
        while (c.send(std::string(64 * 1024, 'x'))) {
        }
    };
}

// A peer that speaks TLS at once with the given certificate.
PeerScript tls_with(test::CertFiles cert) {
    return [cert](test::PeerConnection &c) {
        if (c.start_tls(cert.cert, cert.key)) c.wait_closed();
    };
}

class ErrorKinds : public test::PeerSuite {
protected:
    static void SetUpTestSuite() {
        PeerSuite::SetUpTestSuite();
        stranger_ = test::make_self_signed(certs_->path(), "stranger", "/CN=stranger.test",
                                           "subjectAltName=DNS:stranger.test");
    }

    Result<void> run(Client client, const Account &a) { return test::connect_with(rt_, client, a); }

    static inline test::CertFiles stranger_;
};

TEST_F(ErrorKinds, RepresentativeFailures) {
    ASSERT_FALSE(stranger_.cert.empty());
    struct Case {
        const char *what;
        Client client;
        Security sec;
        PeerScript script;  // none: nothing listens on the port
        ErrorKind kind;
        bool pinned = true;  // the account pins the peer's "other.test" certificate
    } cases[] = {
        {"IMAP login never answered", Client::Imap, Security::None, answers("* OK hi\r\n", ""), ErrorKind::timeout},
        {"POP3 silent server", Client::Pop3, Security::None, says(""), ErrorKind::timeout},
        {"SMTP silent server", Client::Smtp, Security::None, says(""), ErrorKind::timeout},
        {"IMAP TLS handshake never answered", Client::Imap, Security::Tls, says(""), ErrorKind::timeout},

        {"IMAP nothing listening", Client::Imap, Security::None, nullptr, ErrorKind::refused},
        {"POP3 nothing listening", Client::Pop3, Security::Tls, nullptr, ErrorKind::refused},
        {"SMTP nothing listening", Client::Smtp, Security::None, nullptr, ErrorKind::refused},

        {"IMAP closed before the greeting", Client::Imap, Security::None, closes(), ErrorKind::closed},
        {"POP3 closed before the greeting", Client::Pop3, Security::None, closes(), ErrorKind::closed},
        {"SMTP closed before the greeting", Client::Smtp, Security::None, closes(), ErrorKind::closed},
        {"IMAP closed after LOGIN", Client::Imap, Security::None, closes_after_command("* OK hi\r\n"),
         ErrorKind::closed},

        {"IMAP STARTTLS answered with no status", Client::Imap, Security::StartTls,
         answers("* OK hi\r\n", "{tag} WHAT\r\n"), ErrorKind::protocol},
        {"POP3 greeting that is no +OK", Client::Pop3, Security::None, says("hello\r\n"), ErrorKind::protocol},
        {"SMTP greeting without a code", Client::Smtp, Security::None, says("hello\r\n"), ErrorKind::protocol},
        {"SMTP without STARTTLS on offer", Client::Smtp, Security::StartTls, answers("220 hi\r\n", "250 hi\r\n"),
         ErrorKind::protocol, false},
        {"POP3 line without end", Client::Pop3, Security::None, endless_line(), ErrorKind::too_large},

        {"IMAP TLS certificate other than the pin", Client::Imap, Security::Tls, tls_with(stranger_),
         ErrorKind::certificate},
        {"SMTP TLS certificate other than the pin", Client::Smtp, Security::Tls, tls_with(stranger_),
         ErrorKind::certificate},
        {"POP3 TLS certificate nobody vouches for", Client::Pop3, Security::Tls, tls_with(other_),
         ErrorKind::certificate, false},
    };
    set_deadline_cap_for_tests(1s);
    for (const auto &c : cases) {
        std::optional<test::ScriptedPeer> peer;
        uint16_t port = test::free_port();
        if (c.script) {
            peer.emplace(c.script);
            port = peer->port();
        }
        Account a = peer_account(c.client == Client::Pop3 ? AccountKind::Pop3 : AccountKind::Imap, port, c.sec,
                                 "u", "p");
        if (!c.pinned) a.cert_pin.clear();
        auto r = run(c.client, a);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.kind(), c.kind) << c.what << ": " << error_kind_name(r.kind()) << ", " << r.error();
    }
}

}  // namespace
}  // namespace corvid
