// A test suite for scripted peers: a self-signed "other.test" certificate
// for the peers' TLS, accounts that point at a peer, English texts while a
// test runs and no deadline cap left behind. Needs no real server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "base/text.h"
#include "net/runtime.h"
#include "store/accounts.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace corvid::test {

class PeerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { make_peer_certificate(); }
    static void TearDownTestSuite() {
        delete certs_;
        certs_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(other_.cert.empty()) << "no certificate for the scripted peers";
        set_english(true);
    }
    void TearDown() override {
        set_english(false);
        set_deadline_cap_for_tests(std::chrono::milliseconds(0));
    }

    static void make_peer_certificate() {
        certs_ = new TempDir;
        other_ = make_self_signed(certs_->path(), "other", "/CN=other.test", "subjectAltName=DNS:other.test");
    }

    // An account whose incoming and outgoing server is a scripted peer on
    // 127.0.0.1: plain, or TLS with the peer's "other.test" certificate pinned.
    static Account peer_account(AccountKind kind, uint16_t port, Security sec, const std::string &user,
                                const std::string &password) {
        Account a;
        a.kind = kind;
        a.in_host = a.out_host = "127.0.0.1";
        a.in_port = a.out_port = port;
        a.in_sec = a.out_sec = sec;
        a.username = user;
        a.password = password;
        a.cert_pin = openssl_fingerprint(other_.cert);
        return a;
    }

    Runtime rt_;
    static inline TempDir *certs_ = nullptr;
    static inline CertFiles other_;
};

}  // namespace corvid::test
