/*
 * Checks how a host name is put together from a word, one or two numbers and a base name, what the
 * two flag bits change, and how the result is cut to the buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/DnsName.h"

static std::u16string Name(uint32_t base, const char16_t* word, uint32_t n, int32_t second,
                           uint32_t flags, unsigned chars = 128) {
    char16_t buf[128];
    DnsNameFormat(base, word, n, second, chars, buf, flags);
    return buf;
}

static std::u16string Wide(const char* s) {
    return std::u16string(s, s + std::char_traits<char>::length(s));
}

TEST(DnsName, Forms) {
    const std::u16string game = Wide(DnsNameGetBase(DNS_BASE_GAME));
    const std::u16string portal = Wide(DnsNameGetBase(DNS_BASE_PORTAL));
    // Bit 0 of flags ends the name with a dot. Bit 1 writes the second number even when it is 1,
    // which is otherwise left out.
    EXPECT_EQ(Name(DNS_BASE_GAME, u"Auth", 1, 1, 1), u"Auth1." + game + u".");
    EXPECT_EQ(Name(DNS_BASE_GAME, u"Auth", 1, 1, 0), u"Auth1." + game);
    EXPECT_EQ(Name(DNS_BASE_GAME, u"Auth", 1, 2, 0), u"Auth1.2." + game);
    EXPECT_EQ(Name(DNS_BASE_GAME, u"Auth", 1, 1, 2), u"Auth1.1." + game);
    EXPECT_EQ(Name(DNS_BASE_PORTAL, u"File", 12, -3, 3), u"File12.-3." + portal + u".");
    EXPECT_EQ(Name(DNS_BASE_GAME, u"File", 4294967295u, 1, 0), u"File4294967295." + game);
    // Cut to the capacity.
    EXPECT_EQ(Name(DNS_BASE_GAME, u"Auth", 1, 1, 1, 6), u"Auth1");
}

TEST(DnsNameDeathTest, BaseOutOfRange) {
    char16_t buf[64];
    // The two bases are 0 and 1, so 2 is the first value refused.
    EXPECT_DEATH(DnsNameFormat(2, u"File", 1, 1, 64, buf, 0), "dnsBase < arrsize");
}
