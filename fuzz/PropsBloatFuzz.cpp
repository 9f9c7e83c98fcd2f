// Arbitrary bytes as a Stripped props chunk with a list of three names:
// whatever the bloat accepts, the load accepts too, with as many props.
#include <cstdint>
#include <cstdlib>

#include "Engine/Map/Props/Props.h"

namespace {
const char16_t FUZZ_NAMES[] = u"rock.mdl\0tree.mdl\0bark.tex\0";
constexpr uint32_t FUZZ_NAME_CHARS = sizeof(FUZZ_NAMES) / sizeof(char16_t);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20))
        return 0;
    TArray<uint8_t> out;
    if (!PropsBloat(uint32_t(size), data, FUZZ_NAMES, FUZZ_NAME_CHARS, nullptr, &out))
        return 0;
    CProps* props = PropsImport(Rect{-6144, -6144, 6144, 6144}, out.Count(), out.Ptr(), FUZZ_NAMES,
                                FUZZ_NAME_CHARS, true);
    if (!props)
        abort();
    const uint32_t stripped = uint32_t(data[6] | data[7] << 8);
    if (PropsGetCount(props) != stripped)
        abort();
    PropsDestroy(props);
    return 0;
}
