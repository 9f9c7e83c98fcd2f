// Host names answered before the system's resolver: every name of one domain
// resolves to one address, so that the program can run against a server set
// on a single machine without touching the system's host files.
#pragma once
#include <cstdint>

// Names equal to domain or ending in "." + domain (any case, a trailing dot
// ignored) then resolve to address (IPv4, network byte order); other names
// still go to the system. A null or empty domain removes the map.
void OsHostMapSet(const char domain[], uint32_t address);
