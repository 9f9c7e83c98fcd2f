// IPv4 socket addresses as connects and look-ups carry them.
#pragma once
#include <cstdint>

// 24 bytes: family 2, port and address in network byte order, 16 zero bytes.
struct NetAddress {
    uint16_t family;
    uint16_t port;
    uint32_t address;
    uint8_t  zero[16];
};
static_assert(sizeof(NetAddress) == 24, "NetAddress is 24 bytes");

constexpr uint16_t NET_ADDRESS_FAMILY_IPV4 = 2;

enum AddrFormat : uint32_t {
    ADDR_FORMAT_HOST      = 0,  // "1.2.3.4"
    ADDR_FORMAT_HOST_PORT = 1,  // "1.2.3.4:6112"
};

// "a.b.c.d[:port]" with leading white space; the port is the default when not
// given. 1 on success, 0 when the text is no usable address (the record is zeroed).
uint32_t AddrParse(NetAddress* addr, const char str[], uint32_t defaultPort);
void     AddrToString(const NetAddress* addr, char16_t str[], uint32_t chars, uint32_t format);
int32_t  AddrCompare(const NetAddress* a, const NetAddress* b);
bool     AddrIsSameHost(const NetAddress* a, const NetAddress* b);
uint32_t AddrGetPort(const NetAddress* addr);
void     AddrSetPort(NetAddress* addr, uint32_t port);
