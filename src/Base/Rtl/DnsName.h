// DNS names of numbered servers: "<word><number>[.<second>].<base domain>[.]".
#pragma once
#include <cstdint>

enum DnsBase : uint32_t {
    DNS_BASE_GAME   = 0,  // the game's server domain
    DNS_BASE_PORTAL = 1,  // the account portal platform's domain
};

constexpr uint32_t DNS_NAME_FLAG_TRAILING_DOT  = 1;
constexpr uint32_t DNS_NAME_FLAG_SECOND_NUMBER = 2;  // even when it is 1

// Cut to the capacity, always terminated.
void DnsNameFormat(uint32_t dnsBase, const char16_t word[], uint32_t number, int32_t secondNumber,
                   unsigned chars, char16_t buffer[], uint32_t flags);

// The base domain's text.
const char* DnsNameGetBase(uint32_t dnsBase);
