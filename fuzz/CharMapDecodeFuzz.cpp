// Explored-map images of any bytes and dimensions, decoded as the client
// applies them: the input is {32-bit width, 32-bit height, image bytes};
// the dimensions are brought within what message 139 lets through (a width
// a multiple of 32, at most 1024 x 1024 cells here). Nothing may be written
// outside the map's bits, and the bits are exactly width x height / 32
// words.
#include <cstdint>
#include <cstring>

#include "Base/Rtl/Prop.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliMapBits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > (1u << 20))
        return 0;
    uint32_t dims[2];
    std::memcpy(dims, data, 8);
    const uint32_t width = 32 * (dims[0] / 32 % 33), height = dims[1] % 1025;

    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    CharCliContext* c      = CharCliGetContext();
    c->accumMapInitDims[0] = width;
    c->accumMapInitDims[1] = height;
    c->accumMapInitData.Add(data + 8, uint32_t(size - 8));
    CharCliMapDecode();
    if (c->mapBits.Count() != width * height / 32 || c->mapDims[0] != width || c->mapDims[1] != height)
        __builtin_trap();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
