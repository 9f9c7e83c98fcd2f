// Profile text as the local preferences load it: nothing asserts, an enum
// never indexes past its options, and what the rows hold afterwards saves
// to a profile that loads back to the same rows.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Profile.h"
#include "Client/Pref/PrData.h"
#include "Client/Pref/Pref.h"

namespace {

struct PrefProfileRows {
    uint32_t flags[PREF_FLAGS];
    uint32_t enums[PREF_ENUMS];
    int32_t  values[PREF_VALUES];
    char16_t strings[PREF_STRINGS][PREF_STRING_CHARS];
};

void Take(PrefProfileRows* rows) {
    std::memset(rows, 0, sizeof(*rows));
    for (uint32_t i = 0; i < PREF_FLAGS; ++i)
        rows->flags[i] = PrefGetFlag(i) ? 1 : 0;
    for (uint32_t i = 0; i < PREF_ENUMS; ++i)
        rows->enums[i] = PrefGetEnumIndex(i);
    for (uint32_t i = 0; i < PREF_VALUES; ++i)
        rows->values[i] = PrefGetValue(i);
    for (uint32_t i = 0; i < PREF_STRINGS; ++i)
        for (uint32_t c = 0; c < PREF_STRING_CHARS && PrefGetString(i)[c]; ++c)
            rows->strings[i][c] = PrefGetString(i)[c];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384)
        return 0;
    PrefInit();
    HProfile profile = ProfileCreate();
    ProfileAddText(profile, data, size);
    PrefLoadLocalFrom(profile);
    ProfileClose(profile);
    PrefProfileRows before, after;
    Take(&before);
    HProfile saved = ProfileCreate();
    PrefSaveLocalTo(saved);
    PrefLoadLocalFrom(saved);
    ProfileClose(saved);
    Take(&after);
    if (std::memcmp(&before, &after, sizeof(before)))
        std::abort();
    return 0;
}
