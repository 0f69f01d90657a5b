// When a password may be sent (encryption, loopback or the user's choice), and parsing pin lists and
// address literals.
#include <gtest/gtest.h>

#include "net/connect.h"

namespace corvid {
namespace {

TEST(Credentials, OnlyOverEncryptionLoopbackOrByChoice) {
    // A stream without a peer is neither encrypted nor loopback.
    Stream none;
    EXPECT_FALSE(may_send_credentials(none, false));
    EXPECT_TRUE(may_send_credentials(none, true));

    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    TcpSocket client(io);
    client.connect(acceptor.local_endpoint());
    Stream loopback(std::move(client));
    EXPECT_TRUE(may_send_credentials(loopback, false));
}

TEST(Credentials, PinListsAndAddressLiterals) {
    EXPECT_FALSE(has_pins(""));
    EXPECT_FALSE(has_pins(" \n\t\u00A0"));
    EXPECT_TRUE(has_pins(" A "));
    EXPECT_TRUE(is_ip_literal("127.0.0.1"));
    EXPECT_TRUE(is_ip_literal("::1"));
    EXPECT_FALSE(is_ip_literal("localhost"));
    EXPECT_FALSE(is_ip_literal("mail.example.com"));
}

}  // namespace
}  // namespace corvid
