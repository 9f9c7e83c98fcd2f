// A host-name look-up through the same helper threads the connections use.
#pragma once
#include <cstdint>

// The first IPv4 address found for name (network byte order); 0 when none.
uint32_t HostLookupFirst(const char name[]);
