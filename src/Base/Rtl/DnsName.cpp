/*
 * Builds server host names from a word, one or two numbers and a base domain picked from a fixed
 * table by its DnsBase value, so the table's order has to follow that enum.
 */
#include "Base/Rtl/DnsName.h"

#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"

// Our settings.
static const char* const s_dnsBaseNames[] = {"kestrovane.net", "velmorax.net"};

const char* DnsNameGetBase(uint32_t dnsBase) {
    ASSERTMSG((unsigned)dnsBase < std::size(s_dnsBaseNames), "(unsigned)dnsBase < arrsize(s_dnsBaseNames)");
    return s_dnsBaseNames[dnsBase];
}

void DnsNameFormat(uint32_t dnsBase, const char16_t word[], uint32_t number, int32_t secondNumber,
                   unsigned chars, char16_t buffer[], uint32_t flags) {
    ASSERTMSG((unsigned)dnsBase < std::size(s_dnsBaseNames), "(unsigned)dnsBase < arrsize(s_dnsBaseNames)");
    ASSERT(word);
    ASSERT(buffer);
    ASSERT(chars);
    // Sixteen characters hold the longest case: a dot, a minus sign, ten digits and the terminator
    // make thirteen.
    char16_t second[16] = u"";
    if (secondNumber != 1 || (flags & DNS_NAME_FLAG_SECOND_NUMBER))
        StrPrintf(second, std::size(second), u".%d", secondNumber);
    StrPrintf(buffer, chars, u"%s%u%s.%S%s", word, number, second, s_dnsBaseNames[dnsBase],
              (flags & DNS_NAME_FLAG_TRAILING_DOT) ? u"." : u"");
}
