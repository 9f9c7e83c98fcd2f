/*
 * Checks GUID parsing and printing against libuuid on 200 random values from a fixed seed, so a
 * failure repeats. Each value goes from raw bytes to libuuid's text, through the parser and back
 * to text, and then once more from a bare lower-case form. Malformed and overlong text and short
 * buffers are tested separately.
 */
#include <gtest/gtest.h>
#include <uuid/uuid.h>

#include <cstring>
#include <random>
#include <string>

#include "Base/Rtl/Guid.h"

// Copying each unit to a char loses nothing, since the text is only hex digits and dashes. The
// capacity counts the terminator.
static std::string Text(const Guid& g, unsigned chars = 64) {
    char16_t buf[64];
    GuidToString(g, buf, chars);
    return std::string(buf, buf + std::char_traits<char16_t>::length(buf));
}

TEST(Guid, TextAgreesWithLibuuid) {
    std::mt19937 rng(127);
    for (int i = 0; i < 200; ++i) {
        uuid_t u;
        for (auto& b : u)
            b = uint8_t(rng());
        char ref[37];
        uuid_unparse_upper(u, ref);

        Guid g;
        ASSERT_TRUE(GuidFromString(&g, ref)) << ref;
        EXPECT_EQ(Text(g), ref);
        // The first four bytes are read highest first, whatever the machine's byte order; the last
        // eight are kept as they stand.
        EXPECT_EQ(g.data1, uint32_t(u[0]) << 24 | u[1] << 16 | u[2] << 8 | u[3]);
        EXPECT_EQ(std::memcmp(g.data4, u + 8, 8), 0);

        // The lower-case form without dashes, with a 0x prefix, reads the same.
        char lower[37];
        uuid_unparse_lower(u, lower);
        std::string bare = "0x";
        for (char c : std::string(lower))
            if (c != '-')
                bare += c;
        Guid h;
        ASSERT_TRUE(GuidFromString(&h, bare.c_str())) << bare;
        EXPECT_EQ(std::memcmp(&g, &h, sizeof(g)), 0);
    }
}

TEST(Guid, MalformedTextLeavesZero) {
    const char* const bad[] = {
        "0123456789abcdef0123456789abcde",     // 31 digits
        "01234567 89abcdef0123456789abcdef",   // a space
        "0123456789abcdef0123456789abcdeg",    // not a digit
        "",
    };
    for (const char* text : bad) {
        Guid g;
        // Filled with junk so that the failed parse has to clear the whole value.
        std::memset(&g, 0xEE, sizeof(g));
        EXPECT_FALSE(GuidFromString(&g, text)) << text;
        const Guid zero = {};
        EXPECT_EQ(std::memcmp(&g, &zero, sizeof(g)), 0) << text;
    }
    // Characters after the 32nd digit are not looked at.
    Guid g;
    EXPECT_TRUE(GuidFromString(&g, "00112233-4455-6677-8899-AABBCCDDEEFF and more"));
    EXPECT_EQ(g.data1, 0x00112233u);
    EXPECT_EQ(g.data2, 0x4455);
    EXPECT_EQ(g.data3, 0x6677);
    // Cut to the capacity, always terminated.
    EXPECT_EQ(Text(g, 9), "00112233");
    // A capacity of 1 has room for the terminator alone.
    EXPECT_EQ(Text(g, 1), "");
}
