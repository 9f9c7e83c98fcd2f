/*
 * Hands out rows of the effect table by index. CONST_EFFECTS as the none-value fails the assert,
 * so callers must test for it first.
 */
#include "Client/Const/ConstEffect.h"

#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
#include "Client/Const/Data/ConstEffect.inc"
static_assert(std::size(s_effect) == CONST_EFFECTS);
}  // namespace

const ConstEffectRow* ConstEffectGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_effect), "index < arrsize(s_effect)");
    return &s_effect[index];
}
