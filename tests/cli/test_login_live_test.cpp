// The hidden `test-login` command of the built companion against the test
// bed's Dovecot and Postfix: the password from the command line, from the
// environment and from standard input, IMAP and POP3, both output modes, and
// a refused login that still ends with exit code 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/program.h"
#include "support/mail_servers.h"
#include "support/temp_dir.h"

namespace corvid::test {
namespace {

using Strings = std::vector<std::string>;

class TestLoginLive : public ::testing::Test, protected CliDataFolder {
protected:
    static void SetUpTestSuite() {
        servers_ = new MailServers;
        if (servers_->ok()) servers_->add_user("alice", "alice secret");
    }
    static void TearDownTestSuite() {
        delete servers_;
        servers_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(servers_->ok()) << servers_->error(); }

    // IN_HOST IN_PORT OUT_HOST OUT_PORT USER with the ports of implicit TLS.
    Strings login_args(uint16_t in_port) const {
        return {"test-login", "127.0.0.1", std::to_string(in_port), "127.0.0.1",
                std::to_string(servers_->submissions_port), "alice"};
    }
    static inline MailServers *servers_ = nullptr;
};

TEST_F(TestLoginLive, EveryWayOfGivingThePasswordLogsIn) {
    const std::string ok = "IMAP: OK\nSMTP: OK\n";
    const uint16_t imaps = servers_->imaps_port;
    const struct {
        const char *what;
        Strings extra;
        ProgramInput input;
    } cases[] = {
        {"positional", {"alice secret"}, {}},
        {"environment", {}, {"", {"CORVID_LOGIN_PASSWORD=alice secret"}}},
        {"standard input", {"--password-stdin"}, {"alice secret\n", {}}},
        {"standard input without a line end", {"--password-stdin"}, {"alice secret", {}}},
        // The command line wins over the environment.
        {"positional and environment", {"alice secret"}, {"", {"CORVID_LOGIN_PASSWORD=wrong"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Strings args = login_args(imaps);
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = run(args, c.input);
        EXPECT_EQ(r.out, ok);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(TestLoginLive, Pop3AndJsonAndARefusedLogin) {
    Strings pop3 = login_args(servers_->pop3s_port);
    pop3.insert(pop3.end(), {"alice secret", "--pop3", "--json"});
    auto r = run(pop3);
    EXPECT_EQ(r.out, "{\n  \"imap\": \"OK\",\n  \"smtp\": \"OK\"\n}\n");
    EXPECT_EQ(r.status, 0);

    // A wrong password fails both logins, and the command still succeeds.
    Strings wrong = login_args(servers_->imaps_port);
    wrong.push_back("not the password");
    r = run(wrong);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("IMAP: ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("IMAP: OK"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("SMTP: OK"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not the password"), std::string::npos) << "the password must not be shown";
}

TEST_F(TestLoginLive, NoArgumentsTriesEmptyHostsAndExitsZero) {
    const auto r = run({"test-login"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("IMAP: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nSMTP: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("OK"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace corvid::test
