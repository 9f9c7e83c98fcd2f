// The character's preference blob of any version as the server hands it back.
#include "PrefBlobFuzz.inc"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PrefFuzzBlob(PREF_LOCATION_CHAR, data, size);
    return 0;
}
