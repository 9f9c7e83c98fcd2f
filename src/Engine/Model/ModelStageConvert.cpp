/*
 * Turns stored texture operations into the numbers the graphics core takes by table lookup, and
 * stored texture flags by moving bits one by one and then dropping combinations that cannot stand.
 */
#include "Engine/Model/ModelStageConvert.h"

namespace {

constexpr uint32_t kPairs[3] = {0x3, 0x28, 0x50};
constexpr uint32_t kOps[13] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};

struct FlagMove {
    uint32_t file, word;
};
constexpr FlagMove kFlags[] = {
    {0x4, 0x8},       {0x8, 0x20},     {0x800, 0x10},    {0x1000, 0x40},   {0x20, 0x40000},
    {0x40, 0x800},    {0x80, 0x80},    {0x100, 0x100},   {0x200, 0x200},   {0x400, 0x400},
    {0x2000, 0x4000}, {0x4000, 0x8000}, {0x10, 0x200000}, {0x8000, 0x20000}, {0x10000, 0x80000},
};

}  // namespace

uint32_t ModelConvertTexOp(uint32_t fileOp) {
    return fileOp < 13 ? kOps[fileOp] : 0;
}

uint32_t ModelConvertTexFlags(uint32_t f) {
    uint32_t word = f & 3;
    for (const FlagMove& m : kFlags)
        if (f & m.file)
            word |= m.word;
    // Pairs go before the test below, since clearing one can leave the low bits alone: 0xD maps to
    // 0x29, drops to 0x1, and ends as 0.
    for (uint32_t pair : kPairs)
        if ((word & pair) == pair)
            word &= ~pair;
    if (!(word & 0x3))
        word &= ~0x7Bu;
    else if (!(word & 0x78))
        word &= ~0x3u;
    return word;
}
