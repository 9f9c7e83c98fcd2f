/*
 * Checks the parsing, printing and comparing of IPv4 addresses held in a NetAddress. The parse
 * table takes inet_pton as its reference for the address bytes, so the expected hosts are written
 * in full dotted form. The other tests print a parsed address into buffers of different sizes,
 * compare addresses that differ in port or host, and pass a format that must trip an assertion.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "Base/Os/Exe/ExeAddr.h"

namespace {

TEST(ExeAddr, ParseTable) {
    struct Case {
        const char* text;
        uint32_t    defaultPort;
        uint32_t    ok;
        const char* host;  // dotted, as inet_pton reads it
        uint32_t    port;
    };
    const Case cases[] = {
        {"10.0.0.1:6112", 80, 1, "10.0.0.1", 6112},
        {" 127.1", 80, 1, "127.1.0.0", 80},
        {"\t192.168.1.20 trailing", 6112, 1, "192.168.1.20", 6112},
        {"1.2.3.4:0x50", 1, 1, "1.2.3.4", 80},  // base 0: hexadecimal port
        {"0x7f.0.0.010", 9, 1, "127.0.0.8", 9},  // hexadecimal and octal parts
        {"0.0.0.0", 80, 0, nullptr, 0},
        {"1.2.3.4:0", 80, 0, nullptr, 0},
        {"1.2.3.256", 80, 0, nullptr, 0},
        {"1.2.3.4:65536", 80, 0, nullptr, 0},
        {"1.2.3.4", 0, 0, nullptr, 0},  // no port at all
        {"1.2.3.4.5", 80, 0, nullptr, 0},
        {"1..3.4", 80, 0, nullptr, 0},
        {"host.example", 80, 0, nullptr, 0},
        {"", 80, 0, nullptr, 0},
        {"1.2.3.4x", 80, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        NetAddress a;
        // Garbage beforehand proves that AddrParse sets every byte itself, the padding in zero
        // included, on success and on failure.
        std::memset(&a, 0xCC, sizeof(a));
        ASSERT_EQ(AddrParse(&a, c.text, c.defaultPort), c.ok) << c.text;
        if (!c.ok) {
            NetAddress zero{};
            EXPECT_EQ(std::memcmp(&a, &zero, sizeof(a)), 0) << c.text;
            continue;
        }
        in_addr expected{};
        ASSERT_EQ(inet_pton(AF_INET, c.host, &expected), 1);
        EXPECT_EQ(a.family, 2);
        EXPECT_EQ(a.address, expected.s_addr) << c.text;
        // The field is in network byte order, while AddrGetPort returns the port in host order.
        EXPECT_EQ(a.port, htons(uint16_t(c.port))) << c.text;
        EXPECT_EQ(AddrGetPort(&a), c.port);
        for (uint8_t z : a.zero)
            EXPECT_EQ(z, 0);
    }
}

// Keeps the low byte of each unit, which is enough for the digits, dots and colons of a printed
// address.
std::string Narrow(const char16_t* s) {
    std::string out;
    while (*s)
        out += char(*s++);
    return out;
}

TEST(ExeAddr, FormatsCompareAndPorts) {
    NetAddress a, b;
    ASSERT_TRUE(AddrParse(&a, "192.168.10.3:6112", 0));
    char16_t text[32];
    AddrToString(&a, text, 32, ADDR_FORMAT_HOST);
    EXPECT_EQ(Narrow(text), "192.168.10.3");
    AddrToString(&a, text, 32, ADDR_FORMAT_HOST_PORT);
    EXPECT_EQ(Narrow(text), "192.168.10.3:6112");
    // Room for 8 units means 7 characters and the terminator, and "192.168" is exactly 7.
    AddrToString(&a, text, 8, ADDR_FORMAT_HOST_PORT);
    EXPECT_EQ(Narrow(text), "192.168");  // cut, terminated

    b = a;
    EXPECT_EQ(AddrCompare(&a, &b), 0);
    AddrSetPort(&b, 6113);
    EXPECT_TRUE(AddrIsSameHost(&a, &b));
    EXPECT_NE(AddrCompare(&a, &b), 0);
    // Just the antisymmetry is checked, not which address sorts first.
    EXPECT_EQ(AddrCompare(&a, &b), -AddrCompare(&b, &a));
    ASSERT_TRUE(AddrParse(&b, "192.168.10.4:6112", 0));
    EXPECT_FALSE(AddrIsSameHost(&a, &b));
    EXPECT_EQ(AddrCompare(&a, &b), -AddrCompare(&b, &a));
}

TEST(ExeAddr, FormatOutOfRangeFails) {
    // In this style the child process runs the test program afresh up to the death statement
    // instead of going on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    NetAddress a{};
    char16_t text[32];
    EXPECT_DEATH(AddrToString(&a, text, 32, 2), "format < arrsize");
}

}  // namespace
