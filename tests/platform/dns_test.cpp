// Mail exchanger look-ups: answers sorted by preference, the null exchanger and broken answers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/dns.h"

namespace corvid {
namespace {

// High byte first, the order DNS uses: 300 becomes 01 2C.
void put16(std::vector<uint8_t> &m, uint16_t v) {
    m.push_back(static_cast<uint8_t>(v >> 8));
    m.push_back(static_cast<uint8_t>(v & 0xFF));
}

// Each label follows its length and a zero byte ends the name: "example.test" becomes 7 example 4
// test 0, 14 bytes. An empty name skips the loop and leaves the lone zero, the root.
void put_name(std::vector<uint8_t> &m, const std::string &name) {
    size_t start = 0;
    while (start < name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        m.push_back(static_cast<uint8_t>(dot - start));
        m.insert(m.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    m.push_back(0);
}

// Type 15 is MX; for other types preference and exchange are ignored and an IPv4 address is sent.
struct Answer {
    uint16_t type;
    uint16_t preference;
    std::string exchange;
};

// A DNS response for "example.test" MX with the given answer records.
std::vector<uint8_t> response(const std::vector<Answer> &answers) {
    std::vector<uint8_t> m;
    put16(m, 0x1234);  // id
    put16(m, 0x8180);  // response, recursion desired and available
    put16(m, 1);       // questions
    put16(m, static_cast<uint16_t>(answers.size()));
    put16(m, 0);
    put16(m, 0);
    put_name(m, "example.test");
    put16(m, 15);
    put16(m, 1);
    for (const Answer &a : answers) {
        // The two high bits mark a pointer, and 12 is its offset: the question name starts right
        // after the 12-byte header.
        m.push_back(0xC0);  // pointer to the question name
        m.push_back(12);
        put16(m, a.type);
        put16(m, 1);
        put16(m, 0);
        put16(m, 300);
        // Built apart because its length has to go before it.
        std::vector<uint8_t> rdata;
        if (a.type == 15) {
            put16(rdata, a.preference);
            put_name(rdata, a.exchange);
        } else {
            rdata = {127, 0, 0, 1};
        }
        put16(m, static_cast<uint16_t>(rdata.size()));
        m.insert(m.end(), rdata.begin(), rdata.end());
    }
    return m;
}

TEST(MxAnswer, SortsByPreferenceKeepingAnswerOrderForTies) {
    auto msg = response({{15, 20, "c.example.test"},
                         {15, 10, "b.example.test"},
                         {1, 0, ""},
                         {15, 10, "a.example.test"},
                         {15, 5, "z.example.test"}});
    // "b" stays ahead of "a" at preference 10 because it was answered first; the address record
    // adds nothing.
    EXPECT_EQ(mx_hosts_from_answer(msg),
              (std::vector<std::string>{"z.example.test", "b.example.test", "a.example.test", "c.example.test"}));
}

TEST(MxAnswer, RootExchangeNamesNoServer) {
    auto msg = response({{15, 0, ""}, {15, 10, "mx.example.test"}});
    EXPECT_EQ(mx_hosts_from_answer(msg), std::vector<std::string>{"mx.example.test"});
}

TEST(MxAnswer, BrokenMessagesGiveNothing) {
    auto msg = response({{15, 10, "mx.example.test"}});
    EXPECT_TRUE(mx_hosts_from_answer({}).empty());
    // 12 header bytes and 8 of the name: the message ends after "example", inside the question.
    std::vector<uint8_t> cut(msg.begin(), msg.begin() + 20);
    EXPECT_TRUE(mx_hosts_from_answer(cut).empty());
    std::vector<uint8_t> short_rdata = msg;
    // The record still claims 19 bytes of data, but only 16 are left.
    short_rdata.resize(msg.size() - 3);
    EXPECT_TRUE(mx_hosts_from_answer(short_rdata).empty());
}

}  // namespace
}  // namespace corvid
