// Tests that need a network of their own: each such test runs again inside a
// fresh network namespace (loopback only, its own resolv.conf pointing at
// 127.0.0.1), where it may start a DNS server and servers on any port and
// address without touching anything outside.
#pragma once

#include <chrono>
#include <string>

namespace corvid::test {

enum class NetnsRole {
    Inside,       // this process runs inside the test's namespace: go on
    Outside,      // the test ran inside a namespace and its outcome is recorded
    Unavailable,  // namespaces cannot be made here (no root, no `ip`)
};

// In the outer process: makes a namespace, runs the current test inside it
// (this program again, filtered to the current test), waits, records a
// failure when the inner run failed, and removes the namespace and every
// process left in it. Inside: returns Inside at once.
NetnsRole enter_private_netns();

// Starts the body of a test only inside its own namespace.
#define CORVID_TEST_IN_PRIVATE_NETNS()                                                    \
    do {                                                                                  \
        const auto corvid_role_ = ::corvid::test::enter_private_netns();                  \
        if (corvid_role_ == ::corvid::test::NetnsRole::Outside) return;                   \
        if (corvid_role_ == ::corvid::test::NetnsRole::Unavailable)                       \
            GTEST_SKIP() << "network namespaces are not available (needs root and ip)"; \
    } while (0)

// Waits until ipv4:port (any loopback address) accepts TCP connections.
bool wait_for_address(const std::string &ipv4, int port, std::chrono::milliseconds limit);

// Debian's python3 (stdlib only) for the scripts under tests/scripts.
std::string python3();

}  // namespace corvid::test
