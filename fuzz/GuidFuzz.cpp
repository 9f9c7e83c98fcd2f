// GUID text arrives from the portal: any text either reads as a GUID whose text
// form reads back to the same GUID, or fails leaving it all zero.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Rtl/Guid.h"
#include "Base/Rtl/Str.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // up to the first zero byte, as a C string
    Guid g;
    std::memset(&g, 0xEE, sizeof(g));
    if (!GuidFromString(&g, text.c_str())) {
        const Guid zero = {};
        Check(std::memcmp(&g, &zero, sizeof(g)) == 0);
        return 0;
    }
    char16_t wide[40];
    GuidToString(g, wide, 40);
    Check(StrLen(wide) == 36);
    char narrow[40];
    for (int i = 0; i < 37; ++i)
        narrow[i] = char(wide[i]);
    Guid again;
    Check(GuidFromString(&again, narrow) && std::memcmp(&g, &again, sizeof(g)) == 0);
    return 0;
}
