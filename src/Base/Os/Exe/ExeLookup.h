// Host-name look-ups: the look-up thread "ExeLookup" calls each requester back
// with the host's IPv4 addresses, or with none when the name is unknown or the
// look-up was cancelled.
#pragma once
#include <cstdint>

#include "Base/Os/Exe/ExeAddr.h"

constexpr uint32_t EXE_LOOKUP_NAME_CHARS = 128;

// (parameter, the requested name, address count, addresses valid during the call).
using ExeLookupProc = void (*)(void* param, const char16_t name[], uint32_t addrCount,
                               const NetAddress addrs[]);

// A ":port" after the name replaces defaultPort unless it is 0. The cancel id
// is odd, never 0.
void ExeLookupStart(uint32_t* cancelId, ExeLookupProc lookupProc, const char16_t name[],
                    uint32_t defaultPort, void* param);
// Cancels the running look-ups of lookupProc with that id (0: all of them);
// each completes at once with no addresses.
void ExeLookupCancel(ExeLookupProc lookupProc, uint32_t cancelId);
