/*
 * Answers look-ups for one mapped domain and passes other names to the system. OsHostMapSet fills
 * a shared record and installs Resolve as the look-up layer's resolver; a mutex guards the record
 * between the two.
 */
#include "Base/Os/OsHostMap.h"

#include <mutex>

#include "Base/Os/Linux/LxLookup.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr unsigned DOMAIN_CHARS = 256;

struct HostMap {
    std::mutex lock;  // look-ups run on helper threads
    char       domain[DOMAIN_CHARS];
    uint32_t   address;
};
HostMap s_map;

// Compares the tail of the name without regard to case: for "a.net", both "x.A.net" and "a.net."
// match.
bool InDomain(const char name[], const char domain[]) {
    unsigned n = StrLenA(name), d = StrLenA(domain);
    if (n && name[n - 1] == '.')
        --n;
    if (n < d)
        return false;
    const char* tail = name + n - d;
    if (StrCmpIA(tail, domain, d) != 0)
        return false;
    // "xkestrovane.net" is another domain.
    return n == d || tail[-1] == '.';
}

uint32_t Resolve(const char name[], uint32_t addrs[LX_LOOKUP_MAX_ADDRS], uint32_t* count) {
    {
        std::lock_guard<std::mutex> held(s_map.lock);
        if (s_map.domain[0] && InDomain(name, s_map.domain)) {
            addrs[0] = s_map.address;
            *count   = 1;
            return 0;
        }
    }
    // The lock is released by now, so a slow system look-up holds up neither other threads nor
    // OsHostMapSet.
    return LxLookupResolve(name, addrs, count);
}

}  // namespace

void OsHostMapSet(const char domain[], uint32_t address) {
    std::lock_guard<std::mutex> held(s_map.lock);
    if (!domain || !domain[0]) {
        s_map.domain[0] = 0;
        LxLookupSetResolver(nullptr);
        return;
    }
    StrCopyA(s_map.domain, domain, DOMAIN_CHARS);
    s_map.address = address;
    LxLookupSetResolver(Resolve);
}
