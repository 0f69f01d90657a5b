// A test suite that shares one set of private mail servers, one mail user and
// a self-signed "other.test" certificate (for scripted peers) among its tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/text.h"
#include "net/runtime.h"
#include "store/accounts.h"
#include "support/mail_servers.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace corvid::test {

class LiveSuite : public ::testing::Test {
protected:
    // Starts the servers (Postfix too with `with_smtp`) and adds the user.
    static void start_servers(bool with_smtp, const std::string &login, const std::string &password) {
        servers_ = new MailServers(with_smtp);
        if (servers_->ok()) servers_->add_user(login, password);
        certs_ = new TempDir;
        other_ = make_self_signed(certs_->path(), "other", "/CN=other.test", "subjectAltName=DNS:other.test");
    }
    static void TearDownTestSuite() {
        delete servers_;
        servers_ = nullptr;
        delete certs_;
        certs_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(servers_ && servers_->ok()) << (servers_ ? servers_->error() : "servers not started");
        set_english(true);
    }
    void TearDown() override {
        set_english(false);
        set_deadline_cap_for_tests(std::chrono::milliseconds(0));
    }

    // An incoming account for a scripted peer on 127.0.0.1: plain, or TLS
    // with the peer's "other.test" certificate pinned.
    static Account peer_account(AccountKind kind, uint16_t port, Security sec, const std::string &user,
                                const std::string &password) {
        Account a;
        a.kind = kind;
        a.in_host = "127.0.0.1";
        a.in_port = port;
        a.in_sec = sec;
        a.username = user;
        a.password = password;
        a.cert_pin = openssl_fingerprint(other_.cert);
        return a;
    }

    Runtime rt_;
    static inline MailServers *servers_ = nullptr;
    static inline TempDir *certs_ = nullptr;
    static inline CertFiles other_;
};

}  // namespace corvid::test
