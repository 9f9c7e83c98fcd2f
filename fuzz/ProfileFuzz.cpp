// The profile parser over arbitrary file bytes (either UTF-16 order or 8-bit
// text), then every section, key and value read back through each getter.
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HProfile profile = ProfileCreate();
    ProfileAddText(profile, data, size);
    HProfSectionEnum sections = ProfSectionEnumCreate(profile);
    while (const char16_t* section = ProfSectionEnumNext(sections)) {
        HProfKeyEnum keys = ProfKeyEnumCreate(profile, section);
        while (const char16_t* key = ProfKeyEnumNext(keys)) {
            uint32_t count = ProfileGetValueCount(profile, section, key);
            for (uint32_t i = 0; i <= count; ++i) {
                ProfileGetString(profile, section, key, u"", i);
                ProfileGetInt(profile, section, key, 0, i);
                ProfileGetUnsigned(profile, section, key, 0, i);
                ProfileGetFloat(profile, section, key, 0, i);
            }
            ProfileSetString(profile, section, key, u"x", count + 1);
        }
        ProfKeyEnumClose(keys);
    }
    ProfSectionEnumClose(sections);
    ProfileClose(profile);
    return 0;
}
