/*
 * Hands out one world's row of map grid words from an included static table checked against
 * WORLDS.
 */
#include "Client/Const/ConstWorld.h"

#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
#include "Client/Const/Data/ConstWorld.inc"
static_assert(std::size(s_worldData) == WORLDS);
}  // namespace

const ConstWorldData* ConstWorldGetData(uint32_t index) {
    ASSERTMSG(index < std::size(s_worldData), "index < arrsize(s_worldData)");
    return &s_worldData[index];
}
