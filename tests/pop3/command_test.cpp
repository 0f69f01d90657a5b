// How a POP3 command may appear in an error text.
#include <gtest/gtest.h>

#include "pop3/session.h"

namespace corvid {
namespace {

TEST(Pop3Display, PasswordNeverShown) {
    EXPECT_EQ(pop3_command_for_display("PASS secret"), "PASS ***");
    EXPECT_EQ(pop3_command_for_display("PASS"), "PASS ***");
    EXPECT_EQ(pop3_command_for_display("PAS"), "PAS");
    EXPECT_EQ(pop3_command_for_display("USER bob"), "USER bob");
}

}  // namespace
}  // namespace corvid
