#pragma once

#include <cstdlib>
#include <cstring>

// Soak runs are brief unless KV_SOAK=long asks for the full run: CI runs every
// label on small machines, and the long runs are for the engineer who changed
// what the soak exercises.
inline int SoakRounds(int brief, int full) {
    const char* mode = std::getenv("KV_SOAK");
    return mode && std::strcmp(mode, "long") == 0 ? full : brief;
}
