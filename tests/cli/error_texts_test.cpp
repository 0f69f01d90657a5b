// What the built companion prints when a command cannot do what it was
// asked: connection errors without the certificate details meant for the
// window, refusals in the companion's language, texts the window would drop
// refused before anything is written, and a reply whose original cannot be
// had refused before it is queued.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/program.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/schema.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class CliErrorTexts : public ::testing::Test, protected CliDataFolder {
protected:
    // An account of `kind` whose servers are 127.0.0.1:`port` over TLS.
    int64_t account(AccountKind kind, const std::string &email, uint16_t port, const std::string &pin) {
        return with_store([&](const DbLock &db) {
            Account a;
            a.kind = kind;
            a.email = email;
            a.username = "u";
            a.password = "p";
            a.in_host = a.out_host = "127.0.0.1";
            a.in_port = a.out_port = port;
            a.in_sec = a.out_sec = Security::Tls;
            a.cert_pin = pin;
            a.enabled = true;
            return save_account(db, a).value_or(0);
        });
    }
    // A message of the account without a stored body.
    int64_t bodyless(int64_t account_id, int64_t uid) {
        return with_store([&](const DbLock &db) {
            const int64_t inbox = upsert_folder(db, account_id, "INBOX", "INBOX", "/", "inbox", false).value_or(0);
            MessageSummary s;
            s.uid = uid;
            return insert_message(db, account_id, inbox, s, std::nullopt).value_or(0);
        });
    }
    int64_t outbox_rows() {
        return with_store([](const DbLock &db) { return query_int(db, "SELECT COUNT(*) FROM outbox").value_or(-1); });
    }
};

// A server whose certificate is not the pinned one: every road that prints
// the connection's error prints it without the certificate detail.
TEST_F(CliErrorTexts, CertificateDetailsNeverReachTheOutput) {
    TempDir certs;
    const CertFiles cert = make_self_signed(certs.path(), "peer", "/CN=other.test", "subjectAltName=DNS:other.test");
    ASSERT_FALSE(cert.cert.empty());
    ScriptedPeer peer([&](PeerConnection &c) { c.start_tls(cert.cert, cert.key); });
    const int64_t a = account(AccountKind::Imap, "a@x.bg", peer.port(), std::string(64, '0'));
    const std::string id = std::to_string(bodyless(a, 5));
    const std::string fingerprint = openssl_fingerprint(cert.cert);
    ASSERT_EQ(fingerprint.size(), 64u);

    struct Case {
        Strings args;
        bool fails;
        const char *error_at;  // where the JSON output holds the error text
    } cases[] = {
        {{"read", id}, true, nullptr},
        {{"read", id, "--json"}, true, "/error"},
        {{"sync"}, false, nullptr},
        {{"sync", "--json"}, false, "/results/0/error"},
        {{"send", "--to", "b@x.bg", "--body", "x"}, true, nullptr},
        // The failed send's row, as the outbox listing shows it.
        {{"outbox"}, false, nullptr},
        {{"outbox", "--json"}, false, "/0/error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.status, c.fails ? 1 : 0) << r.out << r.err;
        const std::string shown = r.out + r.err;
        EXPECT_EQ(shown.find("\u27E6"), std::string::npos) << shown;
        EXPECT_EQ(shown.find(fingerprint), std::string::npos) << shown;
        EXPECT_EQ(shown.find("other.test"), std::string::npos) << shown;
        if (c.fails && !c.error_at) {
            EXPECT_TRUE(r.err.starts_with("ГРЕШКА: ")) << r.err;
            EXPECT_TRUE(r.err.ends_with("\n") && r.err.find('\n') == r.err.size() - 1) << r.err;
        }
        if (c.error_at) {
            const auto json = nlohmann::json::parse(r.out);
            const nlohmann::json::json_pointer at(c.error_at);
            ASSERT_TRUE(json.contains(at)) << r.out;
            const auto &error = json.at(at);
            ASSERT_TRUE(error.is_string()) << r.out;
            EXPECT_FALSE(error.get<std::string>().empty());
        }
    }
}

TEST_F(CliErrorTexts, RefusalsOfSendAndShow) {
    const int64_t pop = account(AccountKind::Pop3, "pop@x.bg", 1, "");
    const std::string pop_bodyless = std::to_string(bodyless(pop, 3));
    TempDir files;
    write_file(files / "latin1.txt", "caf\xE9\n");
    const std::string latin1 = (files / "latin1.txt").string();
    const std::string missing = (files / "missing.txt").string();
    struct Case {
        Strings args;
        std::string error;  // the whole standard error, or its start when it ends in ": "
    } cases[] = {
        {{"send", "--to", "b@x.bg", "--body-file", latin1}, "ГРЕШКА: " + latin1 + ": файлът не е текст в UTF-8\n"},
        {{"send", "--to", "b@x.bg", "--body-file", missing}, "ГРЕШКА: " + missing + ": "},
        // The original of a reply cannot be had: nothing is queued or sent.
        {{"send", "--to", "b@x.bg", "--body", "x", "--reply-to-id", pop_bodyless},
         "ГРЕШКА: писмото за --reply-to-id " + pop_bodyless +
             " не може да се вземе: съдържанието на писмото не е налично\n"},
        {{"send", "--to", "b@x.bg", "--body", "x", "--reply-to-id", "987654"},
         "ГРЕШКА: писмото за --reply-to-id 987654 не може да се вземе: няма такова писмо\n"},
        {{"show", "--search", "caf\xE9"}, "ГРЕШКА: текстът за търсене не е в UTF-8\n"},
        {{"show", "4", "--title", "caf\xE9"}, "ГРЕШКА: заглавието не е в UTF-8\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(r.err.starts_with(c.error) && r.err.size() > c.error.size() + 1) << r.err;
        } else {
            EXPECT_EQ(r.err, c.error);
        }
        EXPECT_EQ(outbox_rows(), 0);
        EXPECT_FALSE(fs::exists(data() / "ipc.txt"));
    }
}

}  // namespace
}  // namespace corvid::test
