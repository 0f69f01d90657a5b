// A test suite that shares one set of private mail servers, one mail user and
// a self-signed "other.test" certificate (for scripted peers) among its tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/mail_servers.h"
#include "support/peer_suite.h"

namespace corvid::test {

class LiveSuite : public PeerSuite {
protected:
    // Starts the servers (Postfix too with `with_smtp`) and adds the user.
    static void start_servers(bool with_smtp, const std::string &login, const std::string &password) {
        servers_ = new MailServers(with_smtp);
        if (servers_->ok()) servers_->add_user(login, password);
        make_peer_certificate();
    }
    static void TearDownTestSuite() {
        delete servers_;
        servers_ = nullptr;
        PeerSuite::TearDownTestSuite();
    }
    void SetUp() override {
        ASSERT_TRUE(servers_ && servers_->ok()) << (servers_ ? servers_->error() : "servers not started");
        PeerSuite::SetUp();
    }

    static inline MailServers *servers_ = nullptr;
};

}  // namespace corvid::test
