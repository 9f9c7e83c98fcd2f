/*
 * Turns IPv4 addresses from text into the socket record and back, and compares them. Parsing and
 * printing work on a host-order number, while the record keeps port and address in network order,
 * so the swap helpers stand between the two. Comparisons read the stored fields directly.
 */
#include "Base/Os/Exe/ExeAddr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Assert.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool EndsNumber(char c) {
    return !c || IsSpace(c) || c == ':';
}

// 6112 is 0x17E0 and becomes 0xE017; a second swap restores it, so the same helper serves reading
// and writing.
uint16_t Swap16(uint32_t v) {
    return uint16_t(((v & 0xFF) << 8) | ((v >> 8) & 0xFF));
}

uint32_t HostToNet32(uint32_t v) {
    const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    uint32_t net;
    std::memcpy(&net, bytes, 4);
    return net;
}

uint32_t NetToHost32(uint32_t net) {
    uint8_t bytes[4];
    std::memcpy(bytes, &net, 4);
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           bytes[3];
}

}  // namespace

uint32_t AddrParse(NetAddress* addr, const char str[], uint32_t defaultPort) {
    ASSERTMSG(addr, "addr");
    ASSERTMSG(str, "str");
    std::memset(addr, 0, sizeof(*addr));
    const char* p = str;
    while (IsSpace(*p))
        ++p;
    uint32_t host = 0;
    for (int part = 0; part < 4; ++part) {
        if (*p < '0' || *p > '9')
            return 0;
        char* end;
        // Base 0 takes hexadecimal and octal too: "0x7F" is 127, "010" is 8.
        unsigned long value = std::strtoul(p, &end, 0);
        if (value >= 256)
            return 0;
        host |= uint32_t(value) << (24 - 8 * part);
        p = end;
        // Fewer than four parts are accepted, the rest staying zero: "10.1" gives 10.1.0.0.
        if (EndsNumber(*p))
            break;
        if (part == 3 || *p != '.')
            return 0;
        ++p;
    }
    if (!host)
        return 0;
    uint32_t port = defaultPort;
    if (*p == ':') {
        char* end;
        unsigned long value = std::strtoul(p + 1, &end, 0);
        // Values over 32 bits become 0 and fail the range check; a bare cast would turn 4294967376
        // into port 80.
        port = value > 0xFFFFFFFFul ? 0 : uint32_t(value);
    }
    if (port < 1 || port > 65535)
        return 0;
    addr->family = NET_ADDRESS_FAMILY_IPV4;
    addr->port = Swap16(port);
    addr->address = HostToNet32(host);
    return 1;
}

void AddrToString(const NetAddress* addr, char16_t str[], uint32_t chars, uint32_t format) {
    ASSERTMSG(str, "str");
    ASSERTMSG(format < 2, "format < arrsize(s_fmts)");
    uint32_t host = NetToHost32(addr->address);
    char text[32];
    if (format == ADDR_FORMAT_HOST)
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u", host >> 24, (host >> 16) & 0xFF,
                      (host >> 8) & 0xFF, host & 0xFF);
    else
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u:%u", host >> 24, (host >> 16) & 0xFF,
                      (host >> 8) & 0xFF, host & 0xFF, AddrGetPort(addr));
    if (!chars)
        return;
    uint32_t i = 0;
    // Stops one short of the buffer so that the terminator fits; longer text is cut.
    for (; text[i] && i + 1 < chars; ++i)
        str[i] = char16_t(text[i]);
    str[i] = 0;
}

int32_t AddrCompare(const NetAddress* a, const NetAddress* b) {
    // The stored fields as they are, so the order matches the peers' tables.
    if (a->address != b->address)
        return a->address < b->address ? -1 : 1;
    int32_t d = int32_t(a->port) - int32_t(b->port);
    return (d > 0) - (d < 0);
}

bool AddrIsSameHost(const NetAddress* a, const NetAddress* b) {
    return a->address == b->address;
}

uint32_t AddrGetPort(const NetAddress* addr) {
    return Swap16(addr->port);
}

void AddrSetPort(NetAddress* addr, uint32_t port) {
    addr->port = Swap16(port);
}
