// Every preference at its zero default until the store can read and write
// them; value preferences keep what is set for this run.
#include "Client/Pref/Pref.h"

#include "Base/Rtl/Assert.h"

namespace {

bool s_initialized;
const char16_t s_emptyString[PREF_STRING_CHARS] = {};
uint32_t       s_values[PREF_VALUES];

}  // namespace

void PrefLoad() {
    s_initialized = true;
}

void PrefSave() {}

bool PrefIsLoaded() {
    return s_initialized;
}

uint32_t PrefGetEnum(uint32_t pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_ENUMS);
    return 0;
}

uint32_t PrefGetFlag(uint32_t pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_FLAGS);
    return 0;
}

const char16_t* PrefGetString(uint32_t pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_STRINGS);
    return s_emptyString;
}

uint32_t PrefGetValue(uint32_t pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_VALUES);
    return s_values[pref];
}

void PrefSetValue(uint32_t pref, uint32_t value) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_VALUES);
    s_values[pref] = value;
}
